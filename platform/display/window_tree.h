// A tree of windows that a backend composes itself: each window a record
// with a rectangle relative to its parent and pixels of its own, drawn
// parent first, children in creation order, each clipped to its parent
// chain. The offscreen backend composes its whole screen from it; the
// wayland backend composes each top-level window's buffer (the compositor
// knows only top-level surfaces, so child controls are drawn by us).
#pragma once

#include <stdint.h>

#include <map>
#include <memory>
#include <vector>

#include "display/backend.h"

namespace display {

struct TreeRect {
    int x0, y0, x1, y1;
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

TreeRect Intersect(TreeRect a, TreeRect b);

struct TreeWindow {
    WindowId id = 0;
    WindowId parent = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool mapped = false;
    bool topmost = false;
    bool hasBackground = false;
    uint32_t background = 0;
    bool opaque = false;  // pixels hold what it shows; else it is see-through
    bool foreign = false;
    std::vector<uint32_t> pixels;
    std::vector<WindowId> children;
};

struct WindowTree {
    std::map<WindowId, std::unique_ptr<TreeWindow>> windows;

    TreeWindow* Find(WindowId id) const;
    // Position of w's top-left in the coordinates its root window's x, y
    // are given in; false when it or an ancestor is missing.
    bool Origin(const TreeWindow* w, int* x, int* y) const;
    bool Viewable(const TreeWindow* w) const;
    // Draws w (at originX + w->x, originY + w->y) and its mapped children,
    // clipped to clip, into target (stride pixels a row; coordinates as
    // clip's, which must lie within target).
    void Draw(const TreeWindow* w, int originX, int originY, TreeRect clip, uint32_t* target, int stride) const;
    // The deepest mapped window of w's tree at (x, y), 0 when outside it.
    WindowId Deepest(const TreeWindow* w, int originX, int originY, int x, int y) const;
    // Removes w from its parent's list of children.
    void Unlink(const TreeWindow* w);
};

// The window's pixels anew: its background, or see-through without one.
void ResetPixels(TreeWindow* w);

// A new window of the given id, placed and painted as the description says
// (not yet linked to its parent).
std::unique_ptr<TreeWindow> NewTreeWindow(WindowId id, const WindowDesc& d);

}  // namespace display
