// The dialog font and the classic look, drawn into small canvases.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "user/control_paint.h"
#include "user/font.h"

namespace {

// The painting functions draw into a plain array of 32-bit pixels filled with one known colour,
// and the cases then read single pixels or count those that differ from a colour. No dialog or
// window is opened. A TestCanvas must not be copied, since its canvas points into its own pixel
// vector and the copy would go on drawing into the first one. DialogFont supplies the font for
// every case, and each case asserts that it is not null before using it.
struct TestCanvas {
    std::vector<uint32_t> pixels;
    user::Canvas canvas;
    TestCanvas(int w, int h, uint32_t fill) : pixels((size_t)w * h, fill) {
        // The pitch is counted in pixels, not bytes, and equals the width here. The clip starts as
        // the whole canvas; a case may narrow it before drawing.
        canvas = {pixels.data(), w, h, w, {0, 0, w, h}};
    }
    // There is no bounds check. In a 75 x 23 canvas the last pixel is at(74, 22), index 22 * 75 +
    // 74 = 1724.
    uint32_t at(int x, int y) const { return pixels[(size_t)y * canvas.pitch + x]; }
    // Right and bottom are exclusive, as in a RECT: {0, 0, 10, 20} looks at columns 0 to 9.
    int CountNot(uint32_t color, RECT r) const {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += at(x, y) != color;
        return n;
    }
};

const user::Font* DialogFont() {
    const user::Font* font = user::OpenFont("MS Sans Serif", 8, false);
    // ASSERT cannot be used in a function that returns a value, so this only records the failure
    // and the callers stop on null themselves.
    EXPECT_NE(font, nullptr);
    return font;
}

TEST(DialogFont, EightPointsGiveAnElevenPixelSansWithSensibleBaseUnits) {
    const user::Font* font = DialogFont();
    ASSERT_NE(font, nullptr);
    // Comparing the pointers shows that a second request gives the same font object and not an
    // equal copy.
    EXPECT_EQ(user::OpenFont("MS Sans Serif", 8, false), font);  // opened once
    const user::FontMetrics& m = user::GetFontMetrics(font);
    EXPECT_GE(m.height, 11);
    EXPECT_LE(m.height, 14);
    EXPECT_GE(m.averageWidth, 5);
    EXPECT_LE(m.averageWidth, 8);
    EXPECT_LT(m.ascent, m.height);
    // Offsets agree with measuring each prefix, which the caret relies on.
    const char* text = "Number of balls";
    int n = (int)strlen(text);
    // One offset for each caret position, including the one after the last character: 15
    // characters give 16 offsets.
    std::vector<int> offsets(n + 1);
    user::MeasureOffsets(font, text, n, offsets.data());
    for (int i = 0; i <= n; ++i) EXPECT_EQ(offsets[i], user::MeasureText(font, text, i)) << i;
    EXPECT_GT(offsets[n], offsets[0]);
    // The password mask has one width per character, whatever the text.
    EXPECT_EQ(user::MeasureText(font, "iiii", 4, user::kPasswordMask),
              user::MeasureText(font, "WWWW", 4, user::kPasswordMask));
}

TEST(DialogFont, TextIsAntialiasedAndStaysInsideTheClip) {
    const user::Font* font = DialogFont();
    ASSERT_NE(font, nullptr);
    TestCanvas t(80, 20, user::kColorFace);
    // Columns 10 to 39 may be drawn. The text starts at x = 5, so its first letter begins outside
    // the clip and has to be cut and not moved.
    t.canvas.clip = {10, 0, 40, 20};
    user::DrawText(t.canvas, font, 5, 2, "Cancel Cancel", -1, user::kColorText);
    EXPECT_EQ(t.CountNot(user::kColorFace, {0, 0, 10, 20}), 0);
    EXPECT_EQ(t.CountNot(user::kColorFace, {40, 0, 80, 20}), 0);
    int dark = 0, grey = 0;
    for (uint32_t p : t.pixels) {
        // The low byte alone sorts the pixels: below 0x40 is the body of a letter, and anything
        // else that is not the face colour is a blend of text and background.
        if ((p & 0xFF) < 0x40) ++dark;
        else if (p != user::kColorFace) ++grey;
    }
    EXPECT_GT(dark, 10);
    EXPECT_GT(grey, 10);  // antialiased edges
}

TEST(ClassicLook, PushButtonEdgesAndDefaultFrame) {
    const user::Font* font = DialogFont();
    ASSERT_NE(font, nullptr);
    // The fill is unlike the colours tested for, so a pixel the painter left out fails its check.
    TestCanvas plain(75, 23, 0x123456);
    // The first three flags are default, pressed and focused, as the three buttons in this case
    // show; the last is true throughout.
    user::PaintPushButton(plain.canvas, {0, 0, 75, 23}, font, "Cancel", false, false, false, true);
    EXPECT_EQ(plain.at(0, 0), user::kColorHighlight);
    // The lower right edge is two pixels thick: dark shadow on the outermost pixel, shadow one
    // further in.
    EXPECT_EQ(plain.at(74, 22), user::kColorDarkShadow);
    EXPECT_EQ(plain.at(73, 21), user::kColorShadow);
    EXPECT_EQ(plain.at(2, 2), user::kColorFace);
    EXPECT_GT(plain.CountNot(user::kColorFace, {3, 3, 72, 20}), 20);  // the caption

    TestCanvas def(75, 23, 0x123456);
    user::PaintPushButton(def.canvas, {0, 0, 75, 23}, font, "OK", true, false, true, true);
    EXPECT_EQ(def.at(0, 0), user::kColorDarkShadow);  // the default button's extra frame
    // The frame takes one pixel on each side, so the highlight found at (0, 0) on the plain button
    // is at (1, 1) here.
    EXPECT_EQ(def.at(1, 1), user::kColorHighlight);
    EXPECT_EQ(def.at(4, 4), user::kColorText);  // focus rectangle, dotted
    EXPECT_EQ(def.at(5, 4), user::kColorFace);

    TestCanvas pressed(75, 23, 0x123456);
    user::PaintPushButton(pressed.canvas, {0, 0, 75, 23}, font, "OK", true, true, true, true);
    // Pressing turns the highlight into shadow. Column 73 is the edge inside the frame, so (72,
    // 20) being face colour shows that the lower right has no second edge line.
    EXPECT_EQ(pressed.at(1, 1), user::kColorShadow);
    EXPECT_EQ(pressed.at(72, 20), user::kColorFace);
}

TEST(ClassicLook, RadioButtonShowsItsCheck) {
    const user::Font* font = DialogFont();
    ASSERT_NE(font, nullptr);
    // The two canvases differ only in the checked flag, so the different centre pixels below come
    // from it.
    TestCanvas off(120, 16, 0), on(120, 16, 0);
    user::PaintRadioButton(off.canvas, {0, 0, 120, 16}, font, "Static View", false, false, false, true);
    user::PaintRadioButton(on.canvas, {0, 0, 120, 16}, font, "Static View", true, false, false, true);
    // The circle is centred vertically in the 16-pixel row and starts at the left edge, so centre
    // serves as its x and, added to top, as its y.
    int top = (16 - user::kRadioSize) / 2, centre = (user::kRadioSize - 1) / 2;
    EXPECT_EQ(off.at(centre, top + centre), user::kColorWindow);
    EXPECT_EQ(on.at(centre, top + centre), user::kColorText);
    EXPECT_EQ(off.at(1, top + 3), user::kColorShadow);  // outer ring, upper left
    EXPECT_GT(off.CountNot(user::kColorFace, {user::kRadioSize + 2, 0, 120, 16}), 20);
}

TEST(ClassicLook, SunkenEditWithSelectionAndCaret) {
    const user::Font* font = DialogFont();
    ASSERT_NE(font, nullptr);
    TestCanvas t(66, 20, 0x123456);
    // Four characters with "23" selected (from 1 up to 3) and the caret at 3, the end of the
    // selection.
    user::EditView view = {"1234", 4, 1, 3, 3, 0, true, false, true, true};
    user::PaintEdit(t.canvas, {0, 0, 66, 20}, font, view);
    // A sunken edge reverses the button's: shadow at the upper left, highlight at the lower right.
    EXPECT_EQ(t.at(0, 0), user::kColorShadow);
    EXPECT_EQ(t.at(1, 1), user::kColorDarkShadow);
    EXPECT_EQ(t.at(65, 19), user::kColorHighlight);
    EXPECT_EQ(t.at(64, 18), user::kColorFace);
    EXPECT_EQ(t.at(50, 10), user::kColorWindow);
    POINT origin = user::EditTextOrigin(true);
    // The selection's ends are the widths of the text before them: one character for the start,
    // three for the end.
    int selStart = origin.x + user::MeasureText(font, "1234", 1);
    int selEnd = origin.x + user::MeasureText(font, "1234", 3);
    int navy = 0;
    for (int x = selStart; x < selEnd; ++x) navy += t.at(x, origin.y + 1) == user::kColorSelection;
    // Glyph pixels may cover part of this row, so some selection colour is enough.
    EXPECT_GT(navy, 0);
    EXPECT_EQ(t.at(selEnd, origin.y + 2), user::kColorText);  // caret at the selection's end
}

}  // namespace
