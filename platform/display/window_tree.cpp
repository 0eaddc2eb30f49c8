#include "display/window_tree.h"

#include <string.h>

#include <algorithm>

namespace display {

TreeRect Intersect(TreeRect a, TreeRect b) {
    return TreeRect{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

TreeWindow* WindowTree::Find(WindowId id) const {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second.get();
}

bool WindowTree::Origin(const TreeWindow* w, int* x, int* y) const {
    int ox = 0, oy = 0;
    for (const TreeWindow* p = w; p; p = p->parent ? Find(p->parent) : nullptr) {
        ox += p->x;
        oy += p->y;
        if (p->parent && !Find(p->parent)) return false;
    }
    *x = ox;
    *y = oy;
    return true;
}

bool WindowTree::Viewable(const TreeWindow* w) const {
    for (const TreeWindow* p = w; p; p = p->parent ? Find(p->parent) : nullptr)
        if (!p->mapped) return false;
    return true;
}

void WindowTree::Draw(const TreeWindow* w, int originX, int originY, TreeRect clip, uint32_t* target,
                      int stride) const {
    if (!w->mapped) return;
    int sx = originX + w->x, sy = originY + w->y;
    TreeRect r = Intersect(clip, TreeRect{sx, sy, sx + w->width, sy + w->height});
    if (r.Empty()) return;
    if (w->opaque) {
        for (int y = r.y0; y < r.y1; ++y)
            memcpy(&target[(size_t)y * stride + r.x0], &w->pixels[(size_t)(y - sy) * w->width + (r.x0 - sx)],
                   (size_t)(r.x1 - r.x0) * 4);
    }
    for (WindowId c : w->children)
        if (const TreeWindow* child = Find(c)) Draw(child, sx, sy, r, target, stride);
}

WindowId WindowTree::Deepest(const TreeWindow* w, int originX, int originY, int x, int y) const {
    if (!w->mapped) return 0;
    int sx = originX + w->x, sy = originY + w->y;
    if (x < sx || y < sy || x >= sx + w->width || y >= sy + w->height) return 0;
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
        if (const TreeWindow* c = Find(*it))
            if (WindowId hit = Deepest(c, sx, sy, x, y)) return hit;
    return w->id;
}

void WindowTree::Unlink(const TreeWindow* w) {
    if (!w->parent) return;
    if (TreeWindow* p = Find(w->parent))
        p->children.erase(std::remove(p->children.begin(), p->children.end(), w->id), p->children.end());
}

void ResetPixels(TreeWindow* w) {
    w->pixels.assign((size_t)w->width * w->height, w->hasBackground ? w->background : 0);
    w->opaque = w->hasBackground;
}

std::unique_ptr<TreeWindow> NewTreeWindow(WindowId id, const WindowDesc& d) {
    auto w = std::make_unique<TreeWindow>();
    w->id = id;
    w->parent = d.parent;
    w->x = d.x;
    w->y = d.y;
    w->width = d.width;
    w->height = d.height;
    w->topmost = d.topmost;
    w->hasBackground = d.hasBackground;
    w->background = d.background;
    ResetPixels(w.get());
    return w;
}

}  // namespace display
