// The predefined control classes: "BUTTON" (push, default push, radio,
// check box, group box), "EDIT" (single line) and "STATIC" (text, icon).
// Each keeps a ControlState as the window's internal data; the window text
// of buttons and statics lives with the window (DefWindowProcA), an edit
// field keeps its own text so that selection and caret stay consistent
// with it.
//
// Behaviour follows the real controls where dialogs lean on it: BM_SETCHECK
// changes only its button; a click (mouse or Space, on release) on an auto
// radio button checks it and unchecks the other auto radio buttons of its
// group; WM_GETTEXT copies at most the buffer less one character and always
// terminates; an edit field takes typed characters up to EM_LIMITTEXT, and
// without ES_AUTOHSCROLL only as many as fit its width.
#include <string.h>

#include <string_view>

#include <algorithm>

#include "display/display.h"
#include "user/control_paint.h"
#include "user/dialog_internal.h"
#include "user/resources.h"
#include "user/user_internal.h"

namespace user {

namespace {

// Runs the window procedures of the button, edit and static classes and draws their windows. Each
// procedure attaches a ControlState on WM_CREATE, then offers every later message to CommonMessage
// and goes on by itself when that returns false. Visible changes are reported through
// ControlChanged, and DrawControl later reads the state back to paint it. Mouse, Space and
// BM_CLICK all meet in ClickButton, which settles the check marks before the parent hears
// BN_CLICKED.
constexpr UINT kStmSetIcon = 0x0170;  // STM_SETICON
constexpr UINT kStmGetIcon = 0x0171;  // STM_GETICON

DWORD StyleOf(HWND hwnd) { return (DWORD)GetWindowLongA(hwnd, GWL_STYLE); }

// A control that never got WM_SETFONT draws and measures with the default dialog font, while
// WM_GETFONT still answers null for it.
const Font* FontOf(const ControlState* c) { return c->font ? c->font : DefaultDialogFont(); }

void Notify(HWND control, WORD code) {
    HWND parent = GetParent(control);
    // Sent rather than posted: the parent's handler has finished when this returns. Callers
    // therefore notify last, once their own state is settled.
    if (parent) SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), (LPARAM)control);
}

// Text that was typed into a control is overwritten before its memory goes
// back, so a password typed into an ES_PASSWORD field does not linger in
// freed memory. Every edit goes through here or through WipeText.
void WipeText(std::string* text) {
    // Growing to the full capacity first brings leftovers of an earlier, longer text into range
    // without a reallocation. explicit_bzero is used because a plain memset before a free may be
    // optimised away.
    if (text->capacity() > 0) {
        text->resize(text->capacity());
        explicit_bzero(text->data(), text->size());
    }
    text->clear();
}

// Cleanup function that Attach registers together with the state. The wipe has to come before the
// delete, while the text's memory still belongs to the string.
void ReleaseControl(void* data) {
    ControlState* c = static_cast<ControlState*>(data);
    WipeText(&c->text);
    delete c;
}

ControlState* Attach(HWND hwnd, ControlKind kind) {
    ControlState* c = new ControlState;
    c->kind = kind;
    SetWindowInternal(hwnd, c, ReleaseControl);
    return c;
}

bool InsideClient(HWND hwnd, LPARAM lParam) {
    RECT r;
    GetClientRect(hwnd, &r);
    int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    // The right and bottom edges count as outside: in a client area 80 wide, x = 79 is inside and
    // x = 80 is not.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Messages common to all three classes. True when handled.
bool CommonMessage(HWND hwnd, ControlState* c, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (msg) {
        case WM_SETFONT:
            // Only the pointer is kept, so the font must outlive its use by the control. A zero
            // wParam brings back the default font.
            c->font = reinterpret_cast<const Font*>(wParam);
            if (lParam) ControlChanged(hwnd);
            *result = 0;
            return true;
        case WM_GETFONT: *result = (LRESULT)c->font; return true;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // The empty begin/end pair marks the window as painted; without it WM_PAINT would keep
            // coming. The pixels themselves come from PaintControlWindow.
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            PaintControlWindow(hwnd);
            *result = 0;
            return true;
        }
        // Claims the background is erased, because the painters fill it themselves or deliberately
        // leave it alone.
        case WM_ERASEBKGND: *result = 1; return true;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
            ActivateOnClick(hwnd);
            return false;  // the control goes on with its own handling
        case WM_ENABLE:
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            if (msg == WM_SETFOCUS)
                if (DialogState* d = DialogOf(GetParent(hwnd))) d->lastFocus = hwnd;
            ControlChanged(hwnd);
            *result = 0;
            return false;  // buttons and edits add their own handling
        default: return false;
    }
}

// ---------------------------------------------------------------------------
// BUTTON

ControlKind ButtonKind(DWORD style) {
    // Every type not named here, BS_DEFPUSHBUTTON among them, is treated as a push button.
    switch (style & BS_TYPEMASK) {
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return ControlKind::RadioButton;
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE: return ControlKind::CheckBox;
        case BS_GROUPBOX: return ControlKind::GroupBox;
        default: return ControlKind::PushButton;
    }
}

// A group box lets the mouse through to the control beneath it, as the
// real one does by answering HTTRANSPARENT.
bool ForwardThroughGroupBox(HWND box, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND parent = GetParent(box);
    if (!parent) return false;
    POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // The point goes from the box's coordinates to the screen's and on to the sibling's. With the
    // box at screen (100, 100) and a sibling at (110, 120), a click at (15, 25) is (115, 125) on
    // screen and (5, 5) in the sibling.
    ClientToScreen(box, &p);
    for (HWND sibling : DialogControls(parent)) {
        if (sibling == box || !IsWindowVisible(sibling)) continue;
        ControlState* s = ControlOf(sibling);
        // Other group boxes are passed over, since two overlapping ones would otherwise forward
        // the same message to each other without end.
        if (s && s->kind == ControlKind::GroupBox) continue;
        RECT r;
        GetWindowRect(sibling, &r);
        if (p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom) continue;
        POINT local = p;
        ScreenToClient(sibling, &local);
        SendMessageA(sibling, msg, wParam, MAKELPARAM(local.x, local.y));
        return true;
    }
    return false;
}

void SetPushed(HWND hwnd, ControlState* c, bool pushed) {
    // Mouse moves call this over and over while the button is held, so an unchanged state must not
    // cause a redraw.
    if (c->pushed == pushed) return;
    c->pushed = pushed;
    ControlChanged(hwnd);
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ControlState* c = ControlOf(hwnd);
    // Handled before the null test because the state does not exist until Attach. Messages that
    // arrive even earlier fall through to DefWindowProcA.
    if (msg == WM_CREATE) {
        DWORD style = StyleOf(hwnd);
        c = Attach(hwnd, ButtonKind(style));
        DWORD type = style & BS_TYPEMASK;
        // Marks the types whose check ClickButton changes by itself. The plain ones only report
        // the click and leave BM_SETCHECK to the parent.
        c->autoButton = type == BS_AUTORADIOBUTTON || type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE;
        return 0;
    }
    if (!c) return DefWindowProcA(hwnd, msg, wParam, lParam);
    LRESULT result = 0;
    if (CommonMessage(hwnd, c, msg, wParam, lParam, &result)) return result;
    const bool checkable = c->kind == ControlKind::RadioButton || c->kind == ControlKind::CheckBox;
    switch (msg) {
        case WM_GETDLGCODE:
            switch (c->kind) {
                case ControlKind::RadioButton: return DLGC_BUTTON | DLGC_RADIOBUTTON;
                case ControlKind::GroupBox: return DLGC_STATIC;
                case ControlKind::PushButton:
                    // Read from the live style rather than from stored state, so a change made by
                    // BM_SETSTYLE shows at once.
                    return DLGC_BUTTON |
                           ((StyleOf(hwnd) & BS_TYPEMASK) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
                default: return DLGC_BUTTON;
            }
        case BM_GETCHECK: return checkable ? c->check : 0;
        case BM_SETCHECK:
            if (checkable) {
                int state = (int)wParam;
                // A radio button knows only on and off, so a wParam of 2 becomes BST_CHECKED. A
                // check box stores the value as given.
                if (c->kind == ControlKind::RadioButton) state = state ? BST_CHECKED : BST_UNCHECKED;
                if (state != c->check) {
                    c->check = state;
                    ControlChanged(hwnd);
                }
            }
            return 0;
        case BM_GETSTATE:
            // The parts occupy separate bits: checked (1), pushed (4) and focused (8) together
            // read 13.
            return (checkable ? c->check : 0) | (c->pushed ? BST_PUSHED : 0) | (GetFocus() == hwnd ? BST_FOCUS : 0);
        case BM_SETSTATE: SetPushed(hwnd, c, wParam != 0); return 0;
        case BM_SETSTYLE:
            // The low 16 bits hold the button's own styles and are replaced; the upper half, with
            // WS_CHILD, WS_VISIBLE and WS_DISABLED, has to survive.
            SetWindowLongA(hwnd, GWL_STYLE, (LONG)((StyleOf(hwnd) & ~0xFFFFu) | (wParam & 0xFFFF)));
            c->kind = ButtonKind((DWORD)wParam);
            if (lParam) ControlChanged(hwnd);
            return 0;
        case BM_CLICK: ClickButton(hwnd); return 0;
        case WM_SETTEXT: {
            // The default procedure stores the text, so it must run before the redraw is
            // requested.
            LRESULT r = DefWindowProcA(hwnd, msg, wParam, lParam);
            ControlChanged(hwnd);
            return r;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (c->kind == ControlKind::GroupBox) return ForwardThroughGroupBox(hwnd, msg, wParam, lParam), 0;
            // Checked here because ForwardThroughGroupBox sends clicks without looking at whether
            // the control is enabled.
            if (!IsWindowEnabled(hwnd)) return 0;
            if (GetFocus() != hwnd) SetFocus(hwnd);
            // mouseDown lasts for the whole press, while pushed follows the pointer: dragging off
            // the button lifts it, and dragging back presses it again.
            c->mouseDown = true;
            SetPushed(hwnd, c, true);
            return 0;
        case WM_MOUSEMOVE:
            if (c->kind == ControlKind::GroupBox) return ForwardThroughGroupBox(hwnd, msg, wParam, lParam), 0;
            if (c->mouseDown) SetPushed(hwnd, c, (wParam & MK_LBUTTON) && InsideClient(hwnd, lParam));
            return 0;
        case WM_LBUTTONUP:
            if (c->kind == ControlKind::GroupBox) return ForwardThroughGroupBox(hwnd, msg, wParam, lParam), 0;
            if (c->mouseDown) {
                // Both flags are cleared before ClickButton, because the parent's handler runs
                // inside that call and may look at the button. Nothing uses c after it.
                c->mouseDown = false;
                bool inside = InsideClient(hwnd, lParam);
                SetPushed(hwnd, c, false);
                if (inside) ClickButton(hwnd);
            }
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_SPACE && c->kind != ControlKind::GroupBox) {
                // Pressing only arms the click, which happens on release as with the mouse.
                // Auto-repeated key downs change nothing further.
                c->spaceDown = true;
                SetPushed(hwnd, c, true);
            }
            return 0;
        case WM_KEYUP:
            if (wParam == VK_SPACE && c->spaceDown) {
                c->spaceDown = false;
                SetPushed(hwnd, c, false);
                ClickButton(hwnd);
            }
            return 0;
        case WM_KILLFOCUS:
            // Losing focus cancels a press in progress: with both flags clear, a later release of
            // Space or the mouse button clicks nothing.
            c->spaceDown = c->mouseDown = false;
            c->pushed = false;
            return 0;
        case WM_SETFOCUS:
        case WM_ENABLE: return 0;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// EDIT

int SelStart(const ControlState* c) { return std::min(c->anchor, c->caret); }
// The anchor stays put and the caret moves, so either may come first: anchor 5 with caret 2
// selects 2 to 5. Equal values mean no selection.
int SelEnd(const ControlState* c) { return std::max(c->anchor, c->caret); }

int VisibleTextWidth(HWND hwnd) {
    RECT r;
    GetClientRect(hwnd, &r);
    bool border = (StyleOf(hwnd) & WS_BORDER) != 0;
    // The text's left margin is assumed on the right as well: a bordered field 100 pixels wide
    // shows 100 - 2 * 3 = 94 pixels of text.
    return (r.right - r.left) - 2 * EditTextOrigin(border).x;
}

// Passed to every measurement in this class. Measuring the real letters of a password would put
// caret and clicks in places that don't match the circles on screen.
unsigned MaskOf(HWND hwnd) { return (StyleOf(hwnd) & ES_PASSWORD) ? kPasswordMask : 0; }

// Keeps the caret inside the visible part of the field.
void ScrollToCaret(HWND hwnd, ControlState* c) {
    const Font* font = FontOf(c);
    int caretX = MeasureText(font, c->text.c_str(), c->caret, MaskOf(hwnd));
    int width = VisibleTextWidth(hwnd);
    // With width 94 and the caret at 120, scroll becomes 27, which puts the caret on 93, the last
    // visible column. The next test handles a caret that lies left of the view.
    if (caretX - c->scroll > width - 1) c->scroll = caretX - width + 1;
    if (caretX < c->scroll) c->scroll = caretX;
    if (c->scroll < 0) c->scroll = 0;
}

void EditChanged(HWND hwnd, ControlState* c, bool contentChanged) {
    // The scroll offset is corrected before the redraw is requested, and EN_CHANGE goes out last.
    // Mere caret and selection moves do not notify the parent.
    ScrollToCaret(hwnd, c);
    ControlChanged(hwnd);
    if (contentChanged) Notify(hwnd, EN_CHANGE);
}

// Replaces the selection with text; false (nothing changes) when the
// result would pass the limit or, without ES_AUTOHSCROLL, the width.
bool ReplaceSelection(HWND hwnd, ControlState* c, std::string_view insert) {
    int start = SelStart(c), end = SelEnd(c);
    std::string next;
    // Reserving the final size keeps the appends from reallocating, which would free a partial
    // copy of the text without wiping it.
    next.reserve(c->text.size() + insert.size());
    next.append(c->text, 0, (size_t)start);
    next.append(insert);
    next.append(c->text, (size_t)end, std::string::npos);
    // Deletion always passes, so a text that WM_SETTEXT made longer than the limit can still be
    // shortened. The limit applies to the result: with limit 8, typing over 3 selected characters
    // of 8 gives 6 and is accepted.
    bool fits = insert.empty() || ((int)next.size() <= c->limit &&
                                   ((StyleOf(hwnd) & ES_AUTOHSCROLL) ||
                                    MeasureText(FontOf(c), next.c_str(), (int)next.size(), MaskOf(hwnd)) <=
                                        VisibleTextWidth(hwnd)));
    if (fits) {
        WipeText(&c->text);
        c->text.swap(next);
        c->anchor = c->caret = start + (int)insert.size();
    }
    // After a swap this holds the old buffer, after a refusal the rejected text; both are wiped.
    WipeText(&next);
    return fits;
}

// Character index nearest to a client x coordinate.
int IndexAt(HWND hwnd, ControlState* c, int x) {
    bool border = (StyleOf(hwnd) & WS_BORDER) != 0;
    // Converts from client to text pixels: x = 10 with margin 3 and scroll 27 is 34 pixels into
    // the text.
    int textX = x - EditTextOrigin(border).x + c->scroll;
    int n = (int)c->text.size();
    // One more entry than characters, because the end of the last one is needed as well.
    std::vector<int> offsets(n + 1);
    MeasureOffsets(FontOf(c), c->text.c_str(), n, offsets.data(), MaskOf(hwnd));
    // The middle of each character decides. For one spanning 0 to 8 the limit is 4, so 3 lands
    // before it and 4 after. Points left of the text give 0, points beyond it n.
    for (int i = 0; i < n; ++i)
        if (textX < (offsets[i] + offsets[i + 1] + 1) / 2) return i;
    return n;
}

void MoveCaret(HWND hwnd, ControlState* c, int to, bool extend) {
    // Clamping here lets EditKey ask for one step past either end without checking.
    to = std::clamp(to, 0, (int)c->text.size());
    if (!extend && c->anchor != c->caret) {
        // Left/Right without Shift collapse the selection at its edge.
        c->caret = to;
        c->anchor = to;
    } else {
        c->caret = to;
        if (!extend) c->anchor = to;
    }
    EditChanged(hwnd, c, false);
}

LRESULT EditKey(HWND hwnd, ControlState* c, WPARAM vk) {
    bool shift = (KeyState(VK_SHIFT) & 0x80) != 0;
    int n = (int)c->text.size();
    switch (vk) {
        case VK_LEFT:
            // With a selection, a plain arrow jumps to its edge instead of taking a step: for 2 to
            // 5, Left goes to 2 and Right to 5.
            if (!shift && c->anchor != c->caret) MoveCaret(hwnd, c, SelStart(c), false);
            else MoveCaret(hwnd, c, c->caret - 1, shift);
            return 0;
        case VK_RIGHT:
            if (!shift && c->anchor != c->caret) MoveCaret(hwnd, c, SelEnd(c), false);
            else MoveCaret(hwnd, c, c->caret + 1, shift);
            return 0;
        case VK_HOME: MoveCaret(hwnd, c, 0, shift); return 0;
        case VK_END: MoveCaret(hwnd, c, n, shift); return 0;
        case VK_DELETE:
            if (c->anchor == c->caret) {
                if (c->caret >= n) return 0;
                // With nothing selected, the next character is selected and removed by the common
                // path. At the end of the text the return above also avoids a needless EN_CHANGE.
                c->anchor = c->caret + 1;
            }
            ReplaceSelection(hwnd, c, "");
            EditChanged(hwnd, c, true);
            return 0;
        default: return 0;
    }
}

LRESULT EditChar(HWND hwnd, ControlState* c, WPARAM ch) {
    // Has to come before the filter for control characters below, which would swallow Backspace.
    if (ch == VK_BACK) {
        if (c->anchor == c->caret) {
            if (c->caret == 0) return 0;
            c->anchor = c->caret - 1;
        }
        ReplaceSelection(hwnd, c, "");
        EditChanged(hwnd, c, true);
        return 0;
    }
    if (ch < 0x20 || ch > 0xFF || ch == 0x7F) return 0;  // controls: Tab, Enter, Ctrl+letters
    // The text holds one byte per typed character, which is why caret positions serve directly as
    // string indexes.
    const char typed = (char)ch;
    if (!ReplaceSelection(hwnd, c, std::string_view(&typed, 1))) {
        // A refused character leaves text, caret and selection alone, and the parent gets no
        // EN_CHANGE.
        MessageBeep(0);
        return 0;
    }
    EditChanged(hwnd, c, true);
    return 0;
}

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ControlState* c = ControlOf(hwnd);
    if (msg == WM_CREATE) {
        c = Attach(hwnd, ControlKind::Edit);
        const CREATESTRUCTA* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        // lpszName may carry a small integer instead of an address, which must not be read as a
        // string.
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) c->text = cs->lpszName;
        return 0;
    }
    if (!c) return DefWindowProcA(hwnd, msg, wParam, lParam);
    LRESULT result = 0;
    if (CommonMessage(hwnd, c, msg, wParam, lParam, &result)) return result;
    switch (msg) {
        case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        case WM_SETTEXT: {
            const char* text = reinterpret_cast<const char*>(lParam);
            WipeText(&c->text);
            // Null counts as empty text. Neither the limit nor the field's width is applied here;
            // those govern typing only.
            c->text = text ? text : "";
            c->anchor = c->caret = 0;
            c->scroll = 0;
            EditChanged(hwnd, c, true);
            return TRUE;
        }
        case WM_GETTEXT: {
            char* buffer = reinterpret_cast<char*>(lParam);
            int max = (int)wParam;
            // With no room even for the terminator, nothing is written.
            if (!buffer || max <= 0) return 0;
            // A 5 byte buffer receives 4 characters and the terminator, and the return value is 4.
            int n = std::min((int)c->text.size(), max - 1);
            memcpy(buffer, c->text.data(), (size_t)n);
            buffer[n] = 0;
            return n;
        }
        case WM_GETTEXTLENGTH: return (LRESULT)c->text.size();
        // Zero stands for the largest limit. Larger requests are capped so that the value still
        // fits a positive int.
        case EM_LIMITTEXT: c->limit = wParam ? (int)std::min<WPARAM>(wParam, 0x7FFFFFFE) : 0x7FFFFFFE; return 0;
        case EM_GETSEL: {
            int start = SelStart(c), end = SelEnd(c);
            // Both pointers are optional. The return value has only 16 bits per position, so in
            // very long texts only the pointers give the full numbers.
            if (wParam) *reinterpret_cast<DWORD*>(wParam) = (DWORD)start;
            if (lParam) *reinterpret_cast<DWORD*>(lParam) = (DWORD)end;
            return MAKELRESULT(start, end);
        }
        case EM_SETSEL: {
            int n = (int)c->text.size();
            int start = (int)(LONG)wParam, end = (int)(LONG)lParam;
            if (start < 0) {  // -1: no selection, the caret stays
                c->anchor = c->caret;
            } else {
                // A negative end means the end of the text, so (0, -1) selects everything. With
                // start above end, as in (5, 2), the caret ends up before the anchor.
                if (end < 0 || end > n) end = n;
                c->anchor = std::min(start, n);
                c->caret = end;
            }
            EditChanged(hwnd, c, false);
            return 0;
        }
        case WM_KEYDOWN: return EditKey(hwnd, c, wParam);
        case WM_CHAR: return EditChar(hwnd, c, wParam);
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            if (!IsWindowEnabled(hwnd)) return 0;
            if (GetFocus() != hwnd) SetFocus(hwnd);
            int at = IndexAt(hwnd, c, GET_X_LPARAM(lParam));
            bool extend = (wParam & MK_SHIFT) != 0;
            // A click moves both ends to the same place; with Shift the anchor stays and the
            // selection stretches to the click. Dragging afterwards moves only the caret.
            c->caret = at;
            if (!extend) c->anchor = at;
            c->dragging = true;
            EditChanged(hwnd, c, false);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (c->dragging && (wParam & MK_LBUTTON)) {
                int at = IndexAt(hwnd, c, GET_X_LPARAM(lParam));
                // Moves within the same character cause no redraw.
                if (at != c->caret) {
                    c->caret = at;
                    EditChanged(hwnd, c, false);
                }
            } else {
                // A move without the left button ends the drag, which covers a release this window
                // never saw.
                c->dragging = false;
            }
            return 0;
        case WM_LBUTTONUP: c->dragging = false; return 0;
        case WM_KILLFOCUS: c->dragging = false; return 0;
        case WM_SETFOCUS:
        case WM_ENABLE: return 0;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// STATIC

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ControlState* c = ControlOf(hwnd);
    if (msg == WM_CREATE) {
        bool icon = (StyleOf(hwnd) & SS_TYPEMASK) == SS_ICON;
        c = Attach(hwnd, icon ? ControlKind::Icon : ControlKind::Text);
        return 0;
    }
    if (!c) return DefWindowProcA(hwnd, msg, wParam, lParam);
    LRESULT result = 0;
    if (CommonMessage(hwnd, c, msg, wParam, lParam, &result)) return result;
    switch (msg) {
        case WM_GETDLGCODE: return DLGC_STATIC;
        case kStmSetIcon: {
            // The previous icon goes back to the sender; nothing here destroys it.
            HICON old = c->icon;
            c->icon = reinterpret_cast<HICON>(wParam);
            // An icon control takes the icon's size, whatever the template said.
            RECT r;
            if (GetWindowRect(hwnd, &r)) {
                POINT origin = {r.left, r.top};
                // GetWindowRect answers in screen coordinates but MoveWindow places a child
                // relative to its parent, so without this the control would jump by the parent's
                // position.
                if (HWND parent = GetParent(hwnd)) ScreenToClient(parent, &origin);
                int size = GetSystemMetrics(11 /* SM_CXICON */);
                if (size <= 0) size = 32;
                MoveWindow(hwnd, origin.x, origin.y, size, size, TRUE);
            }
            ControlChanged(hwnd);
            return (LRESULT)old;
        }
        case kStmGetIcon: return (LRESULT)c->icon;
        case WM_SETTEXT: {
            LRESULT r = DefWindowProcA(hwnd, msg, wParam, lParam);
            ControlChanged(hwnd);
            return r;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ENABLE: return 0;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

// The window's internal data may be of another kind, and the cast checks nothing. The tag decides,
// and callers get null for windows that are not controls.
ControlState* ControlOf(HWND hwnd) {
    auto* c = static_cast<ControlState*>(GetWindowInternal(hwnd));
    return c && c->tag == kControlTag ? c : nullptr;
}

void RegisterControlClasses() {
    struct {
        const char* name;
        WNDPROC proc;
    } classes[] = {{"BUTTON", ButtonProc}, {"EDIT", EditProc}, {"STATIC", StaticProc}};
    for (auto& k : classes) {
        WNDCLASSA wc = {};
        // Makes the classes usable from every module of the process, not just the one registering
        // them.
        wc.style = CS_GLOBALCLASS;
        wc.lpfnWndProc = k.proc;
        wc.lpszClassName = k.name;
        RegisterClassA(&wc);  // fails harmlessly when it exists
    }
}

void ClickButton(HWND button) {
    ControlState* c = ControlOf(button);
    if (!c) return;
    if (c->autoButton && c->kind == ControlKind::RadioButton) {
        HWND parent = GetParent(button);
        if (parent) {
            std::vector<HWND> controls = DialogControls(parent);
            std::vector<NavItem> items;
            int self = -1;
            for (size_t i = 0; i < controls.size(); ++i) {
                // items runs parallel to controls, so the bounds found in one index the other.
                items.push_back({StyleOf(controls[i]), true});
                if (controls[i] == button) self = (int)i;
            }
            if (self >= 0) {
                int first, last;
                GroupBounds(items.data(), (int)items.size(), self, &first, &last);
                for (int i = first; i <= last; ++i) {
                    // Only automatic radio buttons are cleared; other controls that share the
                    // group keep their state.
                    ControlState* other = ControlOf(controls[i]);
                    if (i != self && other && other->kind == ControlKind::RadioButton && other->autoButton)
                        SendMessageA(controls[i], BM_SETCHECK, BST_UNCHECKED, 0);
                }
            }
        }
        // Runs after the others were cleared, so two automatic buttons are not left checked by one
        // click. Going through BM_SETCHECK also brings its redraw on a change.
        SendMessageA(button, BM_SETCHECK, BST_CHECKED, 0);
    } else if (c->autoButton && c->kind == ControlKind::CheckBox) {
        bool three = (StyleOf(button) & BS_TYPEMASK) == BS_AUTO3STATE;
        // Two states alternate 0, 1, 0; three run 0, 1, 2 and back to 0.
        SendMessageA(button, BM_SETCHECK, (c->check + 1) % (three ? 3 : 2), 0);
    }
    // Last, so that the parent's handler reads the new check states.
    Notify(button, BN_CLICKED);
}

// Draws one control at rect (canvas coordinates).
void DrawControl(Canvas& canvas, HWND hwnd, const RECT& rect, const Font* font, bool defaultLook) {
    ControlState* c = ControlOf(hwnd);
    if (!c) return;
    // Captions and static texts are drawn up to 511 characters; an edit field is drawn from its
    // own full text instead.
    char text[512];
    GetWindowTextA(hwnd, text, sizeof text);
    DWORD style = StyleOf(hwnd);
    bool enabled = IsWindowEnabled(hwnd) != 0, focused = GetFocus() == hwnd;
    switch (c->kind) {
        case ControlKind::PushButton:
            PaintPushButton(canvas, rect, font, text, defaultLook, c->pushed, focused, enabled);
            break;
        case ControlKind::RadioButton:
        case ControlKind::CheckBox:
            // Check boxes share the radio button's look, and the third state is drawn like
            // checked.
            PaintRadioButton(canvas, rect, font, text, c->check != BST_UNCHECKED, c->pushed, focused, enabled);
            break;
        case ControlKind::GroupBox: PaintGroupBox(canvas, rect, font, text, enabled); break;
        case ControlKind::Text: PaintStaticText(canvas, rect, font, text, (int)(style & SS_TYPEMASK), enabled); break;
        case ControlKind::Icon: {
            FillSolid(canvas, rect, kColorFace);
            const ResourceIconImage* image = PickIconImage(IconFromHandle(c->icon), rect.right - rect.left);
            PaintIcon(canvas, rect.left, rect.top, image);
            break;
        }
        case ControlKind::Edit: {
            // The view only borrows the text's memory, so it must not outlive this call or an edit
            // of the text.
            EditView view = {c->text.c_str(), (int)c->text.size(), SelStart(c), SelEnd(c), c->caret, c->scroll,
                             focused, (style & ES_PASSWORD) != 0, enabled, (style & WS_BORDER) != 0};
            PaintEdit(canvas, rect, font, view);
            break;
        }
    }
}

void PaintStandaloneControl(HWND hwnd) {
    ControlState* c = ControlOf(hwnd);
    RECT client;
    // An empty client area has no pixels to draw or present.
    if (!c || !GetClientRect(hwnd, &client) || client.right <= 0 || client.bottom <= 0) return;
    const Font* font = FontOf(c);
    if (!font) return;
    // Resizes and refills the buffer kept with the control, so nothing from the last paint shows
    // through where a painter leaves the inside untouched.
    c->canvas.assign((size_t)client.right * client.bottom, kColorFace);
    Canvas canvas = {c->canvas.data(), client.right, client.bottom, client.right, client};
    bool defaultLook = c->kind == ControlKind::PushButton && (StyleOf(hwnd) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    DrawControl(canvas, hwnd, client, font, defaultLook);
    // The stride here is in bytes, 4 per pixel, whereas the canvas's pitch counts pixels: a width
    // of 100 gives 400 here and 100 there.
    display::PresentToWindow((uint64_t)(uintptr_t)hwnd, 0, 0, client.right, client.bottom, c->canvas.data(),
                             client.right * 4);
}

}  // namespace user
