// Dialog units and the walk over tab stops and groups; see dialog_layout.h.
#include "user/dialog_layout.h"

namespace user {

RECT DialogUnitsToPixels(const DialogUnits& u, int x, int y, int cx, int cy) {
    int left = MulDiv(x, u.baseX, 4), top = MulDiv(y, u.baseY, 8);
    // The size is rounded apart from the position, so equal sizes stay equal anywhere: with baseX
    // 6, x 7 and cx 7 each give 11, so right is 22, not the 21 that converting 14 would give.
    return {left, top, left + MulDiv(cx, u.baseX, 4), top + MulDiv(cy, u.baseY, 8)};
}

int NextTabStop(const NavItem* items, int count, int from, bool backward) {
    if (count <= 0) return -1;
    // Without a start, step 1 must land on index 0 going forward or count - 1 going backward.
    int start = from < 0 ? (backward ? 0 : count - 1) : from;
    // Running through count itself tries the start last, so a lone tab stop returns itself.
    for (int step = 1; step <= count; ++step) {
        int i = ((start + (backward ? -step : step)) % count + count) % count;
        if (items[i].canFocus && (items[i].style & WS_TABSTOP)) return i;
    }
    return -1;
}

void GroupBounds(const NavItem* items, int count, int index, int* first, int* last) {
    int f = index;
    while (f > 0 && !(items[f].style & WS_GROUP)) --f;
    int l = index;
    while (l + 1 < count && !(items[l + 1].style & WS_GROUP)) ++l;
    *first = f;
    *last = l;
}

int NextInGroup(const NavItem* items, int count, int from, bool backward) {
    // GroupBounds indexes items unchecked, so a bad index has to stop here.
    if (from < 0 || from >= count) return from;
    int first, last;
    GroupBounds(items, count, from, &first, &last);
    int size = last - first + 1;
    for (int step = 1; step < size; ++step) {
        // Wraps relative to first: in group 2..4, forward from 4 gives (2 + 1) % 3 = 0, so 2.
        int i = first + ((from - first + (backward ? -step : step)) % size + size) % size;
        if (items[i].canFocus) return i;
    }
    return from;
}

int FirstTabStop(const NavItem* items, int count) { return NextTabStop(items, count, -1, false); }

}  // namespace user
