// The dialog manager's arithmetic, free of windows: dialog units to pixels
// from the dialog font's base units, and the keyboard interface's walk
// over controls (tab stops and groups), which the manager applies to the
// dialog's child windows in creation order.
#pragma once

#include <windows.h>

#include "user/resources.h"

namespace user {

struct DialogUnits {
    int baseX;  // average width of "A..Za..z", rounded
    int baseY;  // the font's cell height
};

// MulDiv(x, baseX, 4) and MulDiv(y, baseY, 8), rounded to nearest, for the
// position and the size separately (as the real platform converts them).
RECT DialogUnitsToPixels(const DialogUnits& units, int x, int y, int cx, int cy);

// A control as the keyboard interface sees it.
struct NavItem {
    uint32_t style;
    bool canFocus;  // visible, enabled, and not a static or group box
};

// The next (or previous) control with WS_TABSTOP that can take the focus,
// wrapping around; from may be -1 (start before the first). -1 when none.
int NextTabStop(const NavItem* items, int count, int from, bool backward);

// The first and last index of the group holding index: a group starts at
// a WS_GROUP control (the first control starts one anyway) and runs up to
// the next one.
void GroupBounds(const NavItem* items, int count, int index, int* first, int* last);

// The next (or previous) focusable control in from's group, wrapping
// inside the group. from itself when no other control of the group can
// take the focus.
int NextInGroup(const NavItem* items, int count, int from, bool backward);

// The first WS_TABSTOP control that can take the focus: WM_INITDIALOG's
// wParam. -1 when there is none.
int FirstTabStop(const NavItem* items, int count);

}  // namespace user
