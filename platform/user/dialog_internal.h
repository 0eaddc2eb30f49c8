// What the dialog manager (dialog*.cpp) and the control classes
// (control_windows.cpp) share. Only these files include it.
//
// Drawing model: a dialog keeps one canvas of its client size, and every
// control of the dialog is drawn into it in one pass (group boxes first,
// then the others in creation order). Each window, the dialog and every
// control, shows its own rectangle of that canvas. So overlapping windows
// (a group box over its radio buttons) show the same pixels whatever
// stacking order the display gives them, and the two display backends get
// identical pictures. Any change of a control's state marks the canvas
// stale and invalidates the dialog and its controls; the WM_PAINT that
// follows redraws the canvas once and presents it.
//
// A control outside a dialog draws itself alone into its own canvas.
#pragma once

#include <windows.h>

#include <deque>
#include <string>
#include <vector>

#include "user/dialog_layout.h"
#include "user/font.h"

namespace user {

constexpr uint32_t kDialogTag = 0x444C4731;   // "DLG1"
constexpr uint32_t kControlTag = 0x43544C31;  // "CTL1"

enum class ControlKind { PushButton, RadioButton, CheckBox, GroupBox, Text, Icon, Edit };

struct ControlState {
    uint32_t tag = kControlTag;
    ControlKind kind = ControlKind::Text;
    bool autoButton = false;  // BS_AUTORADIOBUTTON, BS_AUTOCHECKBOX
    int check = BST_UNCHECKED;
    bool pushed = false;     // drawn pressed
    bool mouseDown = false;  // a left button press began on this control
    bool spaceDown = false;
    HICON icon = nullptr;
    const Font* font = nullptr;  // WM_SETFONT; null: the platform's 8-point sans

    // Edit fields. anchor is where a selection started, caret where it ends.
    std::string text;
    int limit = 0x7FFFFFFE;
    int anchor = 0, caret = 0;
    int scroll = 0;
    bool dragging = false;

    std::vector<uint32_t> canvas;  // only for a control outside a dialog
};

struct DialogState {
    uint32_t tag = kDialogTag;
    DLGPROC proc = nullptr;
    bool modal = false;
    bool ended = false;
    INT_PTR result = 0;
    HWND owner = nullptr;
    const Font* font = nullptr;
    DialogUnits units{};
    int defId = 0;
    HWND lastFocus = nullptr;
    bool stale = true;
    int width = 0, height = 0;
    std::vector<uint32_t> canvas;
};

DialogState* DialogOf(HWND hwnd);
ControlState* ControlOf(HWND hwnd);

// Registers "#32770", "BUTTON", "EDIT" and "STATIC" unless they exist.
void EnsureDialogClasses();

// The font controls and dialogs use when none was set.
const Font* DefaultDialogFont();

// A control changed how it looks: redraw it (and, in a dialog, the dialog).
void ControlChanged(HWND control);

// WM_PAINT of a control: shows its part of the dialog's canvas, or draws
// itself alone.
void PaintControlWindow(HWND control);

// A click in a window that is not in front brings its top-level window
// forward and gives it the keyboard. Without a window manager nobody else
// would: the X server leaves the focus where it was.
void ActivateOnClick(HWND hwnd);

// Focus to a control as the dialog manager gives it: an edit field gets
// its whole text selected.
void DialogSetFocus(HWND dialog, HWND control);

// Clicks a button as the mouse or Space would: an auto radio button checks
// itself and unchecks the other auto radio buttons of its group, then the
// parent gets BN_CLICKED.
void ClickButton(HWND button);

// The control classes, registered by EnsureDialogClasses.
void RegisterControlClasses();

// Draws one control into a canvas at rect (canvas coordinates).
void DrawControl(Canvas& canvas, HWND control, const RECT& rect, const Font* font, bool defaultLook);

// A control outside a dialog: draws and presents its own canvas.
void PaintStandaloneControl(HWND control);

// A template read from memory, in the resource compiler's form; the
// strings the records point at live here.
struct ParsedDialog {
    ResourceDialog dialog{};
    std::vector<ResourceDialogItem> items;
    std::deque<std::string> strings;
};

// Reads a DLGTEMPLATE or DLGTEMPLATEEX. False for a template naming a
// class by an atom that is not a predefined control.
bool ParseDialogTemplate(const void* data, ParsedDialog* out);

// The dialog's controls in creation order.
std::vector<HWND> DialogControls(HWND dialog);

}  // namespace user
