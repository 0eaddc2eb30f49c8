// The classic grey 3D look of dialogs and their controls, drawn into
// canvases. Pure drawing: every function takes the rectangle, the font and
// the state it shows, and touches only the canvas, so the look can be
// tested without windows.
//
// Colours are those of the classic scheme: face 0xC0C0C0, highlight
// white, shadow 0x808080, dark shadow black, window (edit field) white,
// selection navy with white text.
#pragma once

#include <windows.h>

#include "user/font.h"
#include "user/resources.h"

namespace user {

constexpr uint32_t kColorFace = 0xC0C0C0;
constexpr uint32_t kColorHighlight = 0xFFFFFF;
constexpr uint32_t kColorShadow = 0x808080;
constexpr uint32_t kColorDarkShadow = 0x000000;
constexpr uint32_t kColorWindow = 0xFFFFFF;
constexpr uint32_t kColorText = 0x000000;
constexpr uint32_t kColorGrayText = 0x808080;
constexpr uint32_t kColorSelection = 0x000080;
constexpr uint32_t kColorSelectionText = 0xFFFFFF;

// Size of a radio button's circle, and the gap between it and its text.
constexpr int kRadioSize = 12;
constexpr int kRadioTextGap = 4;

void FillSolid(Canvas& canvas, const RECT& rect, uint32_t color);

// The dotted focus rectangle: every other pixel of the outline.
void DrawFocusRect(Canvas& canvas, const RECT& rect);

void PaintPushButton(Canvas& canvas, const RECT& rect, const Font* font, const char* text, bool defaultLook,
                     bool pressed, bool focused, bool enabled);

void PaintRadioButton(Canvas& canvas, const RECT& rect, const Font* font, const char* text, bool checked,
                      bool pressed, bool focused, bool enabled);

// Etched frame whose top runs through the middle of the caption's line.
// Only the frame and the caption are drawn: the inside stays as it was.
void PaintGroupBox(Canvas& canvas, const RECT& rect, const Font* font, const char* text, bool enabled);

// Static text, SS_LEFT / SS_CENTER / SS_RIGHT; words wrap at blanks and a
// word longer than the line is cut at the rectangle.
void PaintStaticText(Canvas& canvas, const RECT& rect, const Font* font, const char* text, int align, bool enabled);

// An icon image blended over what is there, top-left at (x, y).
void PaintIcon(Canvas& canvas, int x, int y, const ResourceIconImage* image);

// A single-line edit field. scroll is how many pixels of the text lie left
// of the visible area.
struct EditView {
    const char* text;
    int length;
    int selStart, selEnd;  // selStart <= selEnd
    int caret;
    int scroll;
    bool focused;
    bool password;
    bool enabled;
    bool border;
};
constexpr unsigned kPasswordMask = 0x25CF;  // BLACK CIRCLE

void PaintEdit(Canvas& canvas, const RECT& rect, const Font* font, const EditView& view);

// Where an edit field's text starts, relative to its rectangle's top-left.
POINT EditTextOrigin(bool border);

}  // namespace user
