// The dialog manager: DialogBoxParamA and its modal loop, the dialog class
// ("#32770") with the default handling of the real one, the dialog item
// calls, and IsDialogMessageA's keyboard interface.
//
// A dialog is built from its template (the program's resources, an
// in-memory DLGTEMPLATE read by dialog_template.cpp, or the platform's own
// tables; all in the resource compiler's form): the template's font gives
// the base units (average width of the 52 letters,
// cell height), the template's size is the client area, and x, y are
// relative to the owner's client area (the screen without an owner; the
// screen's centre with DS_CENTER), kept on the screen. Controls are created in template order, which is the
// order of tabbing and grouping. WM_INITDIALOG goes to the procedure with
// the first tab stop in wParam; TRUE gives that control the focus.
//
// While the dialog runs, its owner is disabled; EndDialog only marks the
// dialog finished, re-enables the owner and hides the dialog, and the
// modal loop destroys it when control returns there. The loop dispatches
// every other window's messages too, so the owner's timers keep running;
// each time the queue runs empty the owner gets one WM_ENTERIDLE (unless
// DS_NOIDLEMSG) before the loop waits, which is also where a test drives
// an offscreen dialog.
#include "user/dialog.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "display/backend.h"
#include "display/display.h"
#include "user/control_paint.h"
#include "user/dialog_internal.h"
#include "user/resources.h"
#include "user/user_internal.h"
#include "user/user_private.h"

namespace user {

namespace {

constexpr const char* kDialogClass = "#32770";
constexpr UINT kStmSetIcon = 0x0170;
constexpr WPARAM kMsgfDialogBox = 0;  // MSGF_DIALOGBOX
// Says that something will drive dialogs on the offscreen display; DialogBoxFromTemplate refuses
// to open one there otherwise.
bool g_driven = false;

DWORD StyleOf(HWND hwnd) { return (DWORD)GetWindowLongA(hwnd, GWL_STYLE); }

// Registered with the window when the state is attached, so the window owns its DialogState. A
// held pointer must be fetched again after anything that may destroy the dialog.
void ReleaseDialog(void* data) { delete static_cast<DialogState*>(data); }

bool IsPushButton(HWND hwnd) {
    ControlState* c = ControlOf(hwnd);
    return c && c->kind == ControlKind::PushButton;
}

// Frames, static text and icons never take the focus. A window without a ControlState, such as one
// of the program's own classes, can when it is visible and enabled.
bool CanFocus(HWND hwnd) {
    ControlState* c = ControlOf(hwnd);
    if (c && (c->kind == ControlKind::GroupBox || c->kind == ControlKind::Text || c->kind == ControlKind::Icon))
        return false;
    return IsWindowVisible(hwnd) && IsWindowEnabled(hwnd);
}

// Item i describes controls[i], so an index returned by the navigation functions can be used
// directly on the same list.
std::vector<NavItem> NavItems(const std::vector<HWND>& controls) {
    std::vector<NavItem> items;
    for (HWND h : controls) items.push_back({StyleOf(h), CanFocus(h)});
    return items;
}

int IndexOf(const std::vector<HWND>& controls, HWND h) {
    auto it = std::find(controls.begin(), controls.end(), h);
    return it == controls.end() ? -1 : (int)(it - controls.begin());
}

// The control of the dialog that holds (or is inside) hwnd, or null.
HWND ControlHolding(HWND dialog, HWND hwnd) {
    // Climbs until the parent is the dialog, so a window nested inside a control yields the
    // control itself. The dialog's own handle yields null, which is why IsInsideDialog compares it
    // separately.
    for (HWND h = hwnd; h; h = GetParent(h)) {
        HWND parent = GetParent(h);
        if (parent == dialog) return h;
        if (!parent || TopLevelOf(h) == h) return nullptr;
    }
    return nullptr;
}

bool IsInsideDialog(HWND dialog, HWND hwnd) { return hwnd == dialog || ControlHolding(dialog, hwnd) != nullptr; }

// Redraws the dialog's canvas: group boxes first, since they are frames
// around other controls, then every other visible control in order.
void Compose(HWND dialog, DialogState* d) {
    RECT client;
    GetClientRect(dialog, &client);
    // The buffer is rebuilt only when the client size changes. Each side is at least one pixel,
    // because PresentDialogPart takes an empty canvas to mean that nothing was composed yet.
    if (client.right != d->width || client.bottom != d->height || d->canvas.empty()) {
        d->width = std::max<int>(client.right, 1);
        d->height = std::max<int>(client.bottom, 1);
        d->canvas.assign((size_t)d->width * d->height, kColorFace);
    }
    Canvas canvas = {d->canvas.data(), d->width, d->height, d->width, {0, 0, d->width, d->height}};
    FillSolid(canvas, canvas.clip, kColorFace);
    std::vector<HWND> controls = DialogControls(dialog);
    HWND focus = GetFocus();
    bool focusOnPushButton = IsPushButton(focus) && GetParent(focus) == dialog;
    for (int pass = 0; pass < 2; ++pass) {
        for (HWND h : controls) {
            ControlState* c = ControlOf(h);
            if (!c || !IsWindowVisible(h)) continue;
            // Pass 0 lets only group boxes through and pass 1 only the rest.
            if ((c->kind == ControlKind::GroupBox) != (pass == 0)) continue;
            Window* w = Find(h);
            if (!w) continue;
            const Font* font = c->font ? c->font : d->font;
            // A focused push button takes the default look from the button named by defId,
            // matching what DialogKey does for Enter. With defId 1 and the focus on button 2,
            // button 2 is drawn as default; with the focus in an edit field, button 1 is.
            bool defaultLook = c->kind == ControlKind::PushButton &&
                               (focusOnPushButton ? h == focus : GetDlgCtrlID(h) == d->defId && d->defId != 0);
            // Control rectangles are relative to the dialog and may hang over its edge, so drawing
            // is cut to the canvas: left -5 clips at 0. A control wholly outside is skipped.
            canvas.clip = {std::max<LONG>(w->rect.left, 0), std::max<LONG>(w->rect.top, 0),
                           std::min<LONG>(w->rect.right, d->width), std::min<LONG>(w->rect.bottom, d->height)};
            if (canvas.clip.right <= canvas.clip.left || canvas.clip.bottom <= canvas.clip.top) continue;
            DrawControl(canvas, h, w->rect, font, defaultLook);
        }
    }
    d->stale = false;
}

void PresentDialogPart(HWND dialog, DialogState* d, HWND target) {
    if (d->stale || d->canvas.empty()) Compose(dialog, d);
    if (target == dialog) {
        const uint64_t id = (uint64_t)(uintptr_t)dialog;
        display::PresentToWindow(id, 0, 0, d->width, d->height, d->canvas.data(), d->width * 4);
        // A window manager may have made the window larger than its template.
        int cw, ch;
        const display::Backend* b = display::Active();
        if (b && display::GetClientSize(id, &cw, &ch)) {
            if (cw > d->width) b->fillRect(id, d->width, 0, cw - d->width, ch, kColorFace);
            if (ch > d->height) b->fillRect(id, 0, d->height, std::min(cw, d->width), ch - d->height, kColorFace);
        }
        return;
    }
    Window* w = Find(target);
    if (!w) return;
    RECT r = {std::max<LONG>(w->rect.left, 0), std::max<LONG>(w->rect.top, 0), std::min<LONG>(w->rect.right, d->width),
              std::min<LONG>(w->rect.bottom, d->height)};
    if (r.right <= r.left || r.bottom <= r.top) return;
    const uint32_t* origin = d->canvas.data() + (size_t)r.top * d->width + r.left;
    display::PresentToWindow((uint64_t)(uintptr_t)target, r.left - w->rect.left, r.top - w->rect.top,
                             r.right - r.left, r.bottom - r.top, origin, d->width * 4);
}

// Draws nothing itself. Each control is a window that copies its own part of the canvas, so the
// children must be invalidated along with the dialog or they would keep showing old pixels.
void RefreshDialog(HWND dialog, DialogState* d) {
    d->stale = true;
    InvalidateRect(dialog, nullptr, FALSE);
    for (HWND h : DialogControls(dialog)) InvalidateRect(h, nullptr, FALSE);
}

LRESULT DefaultDialogMessage(HWND hwnd, DialogState* d, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // Begin and end validate the window; without them WM_PAINT would keep coming back. The
            // pixels come from the canvas and not through the device context.
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            if (d) PresentDialogPart(hwnd, d, hwnd);
            return 0;
        }
        // Claims the background as erased, since the canvas already includes it.
        case WM_ERASEBKGND: return 1;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN: ActivateOnClick(hwnd); return 0;
        case WM_CLOSE: {
            // As the close box: IDCANCEL, unless a Cancel button exists and is disabled.
            HWND cancel = GetDlgItem(hwnd, IDCANCEL);
            if (cancel && !IsWindowEnabled(cancel)) {
                MessageBeep(0);
                return 0;
            }
            // Posted, so the procedure sees the command after WM_CLOSE has returned, just as if
            // the button had been clicked.
            PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)cancel);
            return 0;
        }
        // The id is in the low word and DC_HASDEFID in the high word. 0 means no default button,
        // so an id of 0 can't be one.
        case DM_GETDEFID: return d && d->defId ? MAKELRESULT(d->defId, DC_HASDEFID) : 0;
        case DM_SETDEFID:
            if (d) {
                d->defId = (int)wParam;
                // The default look may move from one button to another, so the whole canvas is
                // redrawn.
                RefreshDialog(hwnd, d);
            }
            return TRUE;
        case WM_SETFOCUS:
        case WM_ACTIVATE:
            if (msg == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) return 0;
            if (d) {
                // The dialog hands the focus on to a control: the last one that had it if it still
                // exists and is enabled, otherwise the first tab stop.
                HWND target = d->lastFocus && IsWindow(d->lastFocus) && IsWindowEnabled(d->lastFocus)
                                  ? d->lastFocus
                                  : nullptr;
                if (!target) {
                    std::vector<HWND> controls = DialogControls(hwnd);
                    std::vector<NavItem> items = NavItems(controls);
                    int first = FirstTabStop(items.data(), (int)items.size());
                    if (first >= 0) target = controls[first];
                }
                // Setting the focus again would also select an edit field's text again, so a
                // target that already has it is left alone.
                if (target && GetFocus() != target) DialogSetFocus(hwnd, target);
            }
            return 0;
        case WM_INITDIALOG: return 0;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// Messages whose answer is the procedure's return value itself; for the
// others a handled message answers DWL_MSGRESULT.
bool AnswersDirectly(UINT msg) {
    // The colour messages answer with a brush handle and WM_INITDIALOG with the focus choice;
    // taking DWL_MSGRESULT instead would lose those answers.
    return msg == WM_INITDIALOG || msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORBTN || msg == WM_CTLCOLORDLG ||
           msg == WM_CTLCOLORSTATIC;
}

// The dialog procedure goes first, and a nonzero return ends the handling. The state is attached
// only after CreateWindowExA returns, so messages sent during creation skip the procedure and the
// defaults must cope with a null d.
LRESULT CALLBACK DialogClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    DialogState* d = DialogOf(hwnd);
    if (d && d->proc) {
        INT_PTR handled = d->proc(hwnd, msg, wParam, lParam);
        if (handled) return AnswersDirectly(msg) ? handled : GetWindowLongPtrA(hwnd, DWL_MSGRESULT);
        d = DialogOf(hwnd);  // the procedure may have destroyed the dialog
        if (!IsWindow(hwnd)) return 0;
    }
    return DefaultDialogMessage(hwnd, d, msg, wParam, lParam);
}

// Moves focus in answer to Tab or an arrow key; an auto radio button that
// an arrow moves into is clicked.
void MoveFocus(HWND dialog, HWND from, bool tab, bool backward) {
    std::vector<HWND> controls = DialogControls(dialog);
    std::vector<NavItem> items = NavItems(controls);
    // DialogKey passes a null from when the focus is on the dialog itself, and at is then -1.
    int n = (int)controls.size(), at = IndexOf(controls, from);
    int to = tab ? NextTabStop(items.data(), n, at, backward) : NextInGroup(items.data(), n, at, backward);
    // Stops when there is nowhere else to go, so the current control isn't selected or clicked
    // again.
    if (to < 0 || to == at) return;
    HWND target = controls[to];
    DialogSetFocus(dialog, target);
    if (!tab) {
        ControlState* c = ControlOf(target);
        if (c && c->kind == ControlKind::RadioButton && c->autoButton) ClickButton(target);
    }
}

// Returns true when the key is used up. False makes IsDialogMessageA translate and dispatch it, so
// the focused control gets it as ordinary input.
bool DialogKey(HWND dialog, const MSG* msg) {
    HWND focus = GetFocus();
    // The focused window says which keys it wants for itself; with no focus the code is 0 and the
    // dialog takes them all.
    LRESULT code = focus ? SendMessageA(focus, WM_GETDLGCODE, msg->wParam, (LPARAM)msg) : 0;
    bool shift = (KeyState(VK_SHIFT) & 0x80) != 0;
    HWND control = ControlHolding(dialog, focus);
    switch (msg->wParam) {
        case VK_TAB:
            if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) return false;
            MoveFocus(dialog, control, true, shift);
            return true;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
            if (code & (DLGC_WANTARROWS | DLGC_WANTALLKEYS)) return false;
            // With no control focused, an arrow key is still used up but moves nothing.
            if (control) MoveFocus(dialog, control, false, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
            return true;
        case VK_RETURN: {
            if (code & DLGC_WANTALLKEYS) return false;
            int id = IDOK;
            // A focused push button wins. Otherwise the dialog is asked by message, so its
            // procedure can supply the answer, and IDOK is what remains when there is no default.
            if (control && IsPushButton(control)) {
                id = GetDlgCtrlID(control);
            } else {
                LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
                if (HIWORD(def) == DC_HASDEFID) id = LOWORD(def);
            }
            HWND button = GetDlgItem(dialog, id);
            if (button && !IsWindowEnabled(button)) {
                MessageBeep(0);
                return true;
            }
            // The command goes out even when no control has this id, with a null handle, so a
            // dialog without an OK button still hears of Enter.
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button);
            return true;
        }
        case VK_ESCAPE: {
            if (code & DLGC_WANTALLKEYS) return false;
            HWND cancel = GetDlgItem(dialog, IDCANCEL);
            // A disabled Cancel button blocks Escape with a beep, the same rule as for WM_CLOSE.
            if (cancel && !IsWindowEnabled(cancel)) {
                MessageBeep(0);
                return true;
            }
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)cancel);
            return true;
        }
        default: return false;
    }
}

const char* TextOf(const char* text) { return text ? text : ""; }

HWND CreateDialogFromTemplate(HINSTANCE instance, const ResourceDialog* t, HWND owner, DLGPROC proc, LPARAM param,
                              DialogState** out) {
    // The font comes first because all sizes derive from it. A missing face name or a size of 0 or
    // less falls back to MS Sans Serif and 8 points.
    const Font* font = OpenFont(t->faceName ? t->faceName : "MS Sans Serif", t->pointSize > 0 ? t->pointSize : 8,
                                false);
    if (!font) return nullptr;
    // A dialog unit is a quarter of the average width across and an eighth of the height down.
    // With a 6 by 13 font, 100 by 80 units come to 150 by 130 pixels.
    DialogUnits units = {GetFontMetrics(font).averageWidth, GetFontMetrics(font).height};
    RECT r = DialogUnitsToPixels(units, t->x, t->y, t->cx, t->cy);
    POINT origin = {r.left, r.top};
    // DS_ABSALIGN means that x and y are already screen coordinates.
    if (owner && !(t->style & DS_ABSALIGN)) ClientToScreen(owner, &origin);
    display::DesktopMode screen = display::GetDesktopMode();
    int width = r.right - r.left, height = r.bottom - r.top;
    if (t->style & DS_CENTER) origin = {(screen.width - width) / 2, (screen.height - height) / 2};
    // Keeps the dialog on the screen: 300 wide at x = 600 on an 800-wide screen moves to 500. The
    // outer max wins for a dialog larger than the screen, so its top left corner stays visible at
    // 0.
    origin.x = std::max<LONG>(0, std::min<LONG>(origin.x, screen.width - width));
    origin.y = std::max<LONG>(0, std::min<LONG>(origin.y, screen.height - height));

    // WS_VISIBLE is held back so that nothing shows before the controls exist and WM_INITDIALOG
    // has run; DialogBoxFromTemplate shows the window afterwards.
    HWND dialog = CreateWindowExA(t->exStyle | WS_EX_DLGMODALFRAME, t->className ? t->className : kDialogClass,
                                  TextOf(t->caption), t->style & ~WS_VISIBLE, origin.x, origin.y, width, height, owner,
                                  nullptr, instance, nullptr);
    if (!dialog) return nullptr;
    DialogState* d = new DialogState;
    d->proc = proc;
    d->font = font;
    d->units = units;
    d->owner = owner;
    // From here on the window owns d, so later failures only destroy the window. This must precede
    // the controls, which find the dialog's state through their parent.
    SetWindowInternal(dialog, d, ReleaseDialog);
    MarkDialogWindow(dialog);
    SetWindowLongPtrA(dialog, DWL_DLGPROC, (LONG_PTR)proc);

    for (int i = 0; i < t->itemCount; ++i) {
        const ResourceDialogItem& item = t->items[i];
        RECT cr = DialogUnitsToPixels(units, item.x, item.y, item.cx, item.cy);
        // Ids are kept to 16 bits, so a template id of -1 becomes 65535; GetDlgItem masks its
        // argument to match.
        HWND control = CreateWindowExA(item.exStyle, item.className, TextOf(item.text), item.style, cr.left, cr.top,
                                       cr.right - cr.left, cr.bottom - cr.top, dialog,
                                       (HMENU)(intptr_t)(item.id & 0xFFFF), instance, nullptr);
        // One control that can't be created, for instance because its class is unknown, gives up
        // the whole dialog.
        if (!control) {
            DestroyWindow(dialog);
            return nullptr;
        }
        SendMessageA(control, WM_SETFONT, (WPARAM)font, FALSE);
        // Only a static control with the icon style and a resource number gets an icon. A null
        // instance would ask LoadIconA for a system icon, so 1 is passed in its place.
        if (item.textResource >= 0 && !strcmp(item.className, "STATIC") && (item.style & SS_TYPEMASK) == SS_ICON)
            SendMessageA(control, kStmSetIcon,
                         (WPARAM)LoadIconA(instance ? instance : (HINSTANCE)1, MAKEINTRESOURCEA(item.textResource)),
                         0);
        // The first default push button in template order wins.
        if (!d->defId && !strcmp(item.className, "BUTTON") && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            d->defId = item.id;
    }

    std::vector<HWND> controls = DialogControls(dialog);
    std::vector<NavItem> items = NavItems(controls);
    int first = FirstTabStop(items.data(), (int)items.size());
    HWND firstControl = first >= 0 ? controls[first] : nullptr;
    // Sent once all controls exist, so the procedure can fill them in. The answer comes back
    // unchanged through DialogClassProc.
    LRESULT focusIt = SendMessageA(dialog, WM_INITDIALOG, (WPARAM)firstControl, param);
    // The procedure may have destroyed the dialog, and its state with it, or just the first
    // control, so both handles are checked before use.
    if (!IsWindow(dialog)) return nullptr;
    if (focusIt && firstControl && IsWindow(firstControl)) DialogSetFocus(dialog, firstControl);
    *out = DialogOf(dialog);
    return dialog;
}

// Another client destroyed the window (or the dialog around it): a modal
// dialog ends as its Cancel button would end it, and its loop destroys
// what is left, so the program goes on as after a cancelled dialog.
bool EndVanishedDialog(HWND hwnd) {
    HWND top = TopLevelOf(hwnd);
    DialogState* d = DialogOf(top);
    if (!d || !d->modal) return false;
    const display::Backend* b = display::Active();
    if (b && b->windowExists((display::WindowId)(uintptr_t)top)) return false;  // only a control went
    if (!d->ended) {
        SendMessageA(top, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)GetDlgItem(top, IDCANCEL));
        d = DialogOf(top);
        if (d && !d->ended) EndDialog(top, IDCANCEL);
        PostMessageA(top, WM_NULL, 0, 0);  // this runs inside GetMessageA: wake the modal loop
    }
    return true;
}

}  // namespace

void SetDialogsDriven(bool driven) { g_driven = driven; }
bool DialogsDriven() { return g_driven; }

// The internal slot can hold other kinds of data, so the tag decides. Other types stored there
// must keep their tag in the same place.
DialogState* DialogOf(HWND hwnd) {
    if (!hwnd) return nullptr;
    auto* d = static_cast<DialogState*>(GetWindowInternal(hwnd));
    return d && d->tag == kDialogTag ? d : nullptr;
}

// Returns a copy in creation order, so a loop over it survives handlers that add or remove
// children. Handles in it can go stale meanwhile.
std::vector<HWND> DialogControls(HWND dialog) {
    Window* w = Find(dialog);
    return w ? w->children : std::vector<HWND>();
}

const Font* DefaultDialogFont() { return OpenFont("MS Sans Serif", 8, false); }

void EnsureDialogClasses() {
    WNDCLASSA wc = {};
    wc.style = CS_GLOBALCLASS | CS_SAVEBITS;
    wc.lpfnWndProc = DialogClassProc;
    wc.lpszClassName = kDialogClass;
    RegisterClassA(&wc);  // fails harmlessly when it exists
    RegisterControlClasses();
    SetVanishedWindowHandler(EndVanishedDialog);
}

// Inside a dialog the control is part of the shared canvas, so everything is composed again;
// elsewhere only the control itself is repainted.
void ControlChanged(HWND control) {
    HWND parent = GetParent(control);
    if (DialogState* d = DialogOf(parent)) {
        RefreshDialog(parent, d);
        return;
    }
    InvalidateRect(control, nullptr, FALSE);
}

void PaintControlWindow(HWND control) {
    HWND parent = GetParent(control);
    if (DialogState* d = DialogOf(parent)) return PresentDialogPart(parent, d, control);
    PaintStandaloneControl(control);
}

void ActivateOnClick(HWND hwnd) {
    HWND top = TopLevelOf(hwnd);
    if (top && GetForegroundWindow() != top) SetForegroundWindow(top);
}

void DialogSetFocus(HWND dialog, HWND control) {
    (void)dialog;
    // An edit field reports DLGC_HASSETSEL and gets all its text selected (0 to -1), so typing
    // replaces it.
    LRESULT code = SendMessageA(control, WM_GETDLGCODE, 0, 0);
    SetFocus(control);
    if (code & DLGC_HASSETSEL) SendMessageA(control, EM_SETSEL, 0, -1);
}

}  // namespace user

using namespace user;

INT_PTR user::DialogBoxFromTemplate(HINSTANCE hInstance, const ResourceDialog* t, HWND hWndParent,
                                    DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    if (hWndParent && !IsWindow(hWndParent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (!t) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (!display::Ensure()) return -1;
    if (!strcmp(display::BackendName(), "offscreen") && !DialogsDriven()) {
        EndIfDialogWasNeededToEnd();
        fprintf(stderr, "plonkade: no display to show the dialog on\n");
        return -1;
    }
    EnsureDialogClasses();

    DialogState* d = nullptr;
    HWND dialog = CreateDialogFromTemplate(hInstance, t, hWndParent, lpDialogFunc, dwInitParam, &d);
    if (!dialog || !d) return -1;
    d->modal = true;
    HWND owner = d->owner;
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (d->ended) {  // EndDialog during WM_INITDIALOG
        INT_PTR result = d->result;
        DestroyWindow(dialog);
        return result;
    }
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    ShowWindow(dialog, SW_SHOW);
    UpdateWindow(dialog);
    RefreshDialog(dialog, d);

    const bool idleMessages = !(t->style & DS_NOIDLEMSG);
    INT_PTR result = -1;
    MSG msg;
    bool idleSent = false;  // once each time the queue runs dry, then wait
    for (;;) {
        d = DialogOf(dialog);
        if (!d) break;  // destroyed behind the manager's back
        if (d->ended) {
            result = d->result;
            break;
        }
        if (idleMessages && owner && !idleSent && !PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            idleSent = true;
            SendMessageA(owner, WM_ENTERIDLE, kMsgfDialogBox, (LPARAM)dialog);
            continue;  // the idle handler may have ended the dialog or queued input
        }
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        idleSent = false;
        if (got == 0) {  // WM_QUIT ends the dialog and goes on to the caller's loop
            PostQuitMessage((int)msg.wParam);
            break;
        }
        if (got == -1) break;
        if (!IsDialogMessageA(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    if (ownerWasEnabled && IsWindow(owner) && !IsWindowEnabled(owner)) EnableWindow(owner, TRUE);
    if (IsWindow(dialog)) DestroyWindow(dialog);
    return result;
}

INT_PTR WINAPI DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                               LPARAM dwInitParam) {
    // Checked ahead of the template lookup, so a bad owner returns 0 even when the template is
    // missing too.
    if (hWndParent && !IsWindow(hWndParent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const ResourceDialog* t = FindDialogResource(lpTemplateName);
    if (!t) {
        SetLastError(1814);  // ERROR_RESOURCE_NAME_NOT_FOUND
        return -1;
    }
    return DialogBoxFromTemplate(hInstance, t, hWndParent, lpDialogFunc, dwInitParam);
}

INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE hInstance, LPCDLGTEMPLATEA hDialogTemplate, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    if (hWndParent && !IsWindow(hWndParent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The parsed template lives on this stack frame, which is long enough because the call below
    // returns only after the dialog has closed.
    ParsedDialog parsed;
    if (!ParseDialogTemplate(hDialogTemplate, &parsed)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    return DialogBoxFromTemplate(hInstance, &parsed.dialog, hWndParent, lpDialogFunc, dwInitParam);
}

BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult) {
    DialogState* d = DialogOf(hDlg);
    if (!d) return FALSE;
    d->ended = true;
    d->result = nResult;
    // During WM_INITDIALOG modal is still false: the owner isn't disabled yet, and the mark and
    // result are enough for DialogBoxFromTemplate.
    if (d->modal) {
        // The owner gets the activation back before the dialog goes away.
        if (d->owner && IsWindow(d->owner)) EnableWindow(d->owner, TRUE);
        ShowWindow(hDlg, SW_HIDE);
    }
    return TRUE;
}

// Searches direct children only, and the first in creation order wins when ids repeat. Asking for
// -1 finds a control stored as 65535.
HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
    for (HWND h : DialogControls(hDlg))
        if (GetDlgCtrlID(h) == (nIDDlgItem & 0xFFFF) || GetDlgCtrlID(h) == nIDDlgItem) return h;
    return nullptr;
}

// 0 stands for an invalid window but can also be a real id.
int WINAPI GetDlgCtrlID(HWND hWnd) {
    if (!IsWindow(hWnd)) return 0;
    return (int)GetWindowLongPtrA(hWnd, GWL_ID);
}

BOOL WINAPI SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString) {
    HWND item = GetDlgItem(hDlg, nIDDlgItem);
    return item ? (BOOL)SendMessageA(item, WM_SETTEXT, 0, (LPARAM)(lpString ? lpString : "")) : FALSE;
}

// A usable buffer ends up terminated even when the item is missing or has no text. The count
// returned leaves out the terminator.
UINT WINAPI GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax) {
    if (!lpString || cchMax <= 0) return 0;
    HWND item = GetDlgItem(hDlg, nIDDlgItem);
    if (!item) {
        lpString[0] = 0;
        return 0;
    }
    LRESULT n = SendMessageA(item, WM_GETTEXT, (WPARAM)cchMax, (LPARAM)lpString);
    if (n <= 0) lpString[0] = 0;
    return n > 0 ? (UINT)n : 0;
}

LRESULT WINAPI SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(hDlg, nIDDlgItem);
    return item ? SendMessageA(item, Msg, wParam, lParam) : 0;
}

BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
    HWND item = GetDlgItem(hDlg, nIDButton);
    if (!item) return FALSE;
    SendMessageA(item, BM_SETCHECK, uCheck, 0);
    return TRUE;
}

// A missing button reads as 0, the same as an unchecked one.
UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton) {
    return (UINT)SendDlgItemMessageA(hDlg, nIDButton, BM_GETCHECK, 0, 0);
}

// TRUE means the message is finished with, and the caller must not translate or dispatch it again.
// Messages for windows outside the dialog return FALSE and are left to the caller's loop.
BOOL WINAPI IsDialogMessageA(HWND hDlg, LPMSG lpMsg) {
    if (!lpMsg || !DialogOf(hDlg) || !IsInsideDialog(hDlg, lpMsg->hwnd)) return FALSE;
    if (lpMsg->message == WM_KEYDOWN && DialogKey(hDlg, lpMsg)) return TRUE;
    if (lpMsg->message == WM_CHAR && (lpMsg->wParam == '\t' || lpMsg->wParam == '\r' || lpMsg->wParam == 0x1B)) {
        LRESULT code = SendMessageA(lpMsg->hwnd, WM_GETDLGCODE, lpMsg->wParam, (LPARAM)lpMsg);
        if (!(code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE))) return TRUE;  // the key already did its work
    }
    TranslateMessage(lpMsg);
    DispatchMessageA(lpMsg);
    return TRUE;
}
