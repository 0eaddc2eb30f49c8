// Drawing of the classic controls. Edges are drawn as the classic scheme
// draws them: a raised edge is highlight above and left, dark shadow below
// and right, with shadow just inside the lower right; a sunken field is the
// mirror image. Everything is clipped to the canvas's clip rectangle.
#include "user/control_paint.h"

#include <string.h>

namespace user {

namespace {

// Paints the dialog controls into a pixel canvas, working only from the rectangle, font and state
// passed in. Each painter lays down its background or frame first, then the text, and the focus
// mark or caret last, because later strokes cover earlier ones. Fills and lines end in FillSolid
// and single dots in Pixel, both of which respect the canvas's clip. Text goes through
// ClippedText, which narrows that clip for the length of one call.
RECT Intersect(const RECT& a, const RECT& b) {
    RECT r = {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
              a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// The clip test is the only guard on the write, so callers may pass points outside the canvas as
// long as the clip lies within it.
void Pixel(Canvas& c, int x, int y, uint32_t color) {
    if (x >= c.clip.left && x < c.clip.right && y >= c.clip.top && y < c.clip.bottom)
        c.pixels[(ptrdiff_t)y * c.pitch + x] = color;
}

// The far end is exclusive, as in a RECT: x0 = 0 and x1 = 3 colour pixels 0, 1 and 2.
void HLine(Canvas& c, int x0, int x1, int y, uint32_t color) { FillSolid(c, {x0, y, x1, y + 1}, color); }
void VLine(Canvas& c, int x, int y0, int y1, uint32_t color) { FillSolid(c, {x, y0, x + 1, y1}, color); }

// One ring of an edge: topLeft on the top and left sides, bottomRight on
// the others (the corners go to bottomRight, as the classic look has it).
void Ring(Canvas& c, const RECT& r, uint32_t topLeft, uint32_t bottomRight) {
    // For a 4x4 rectangle at the origin the top covers x 0 to 2 and the left side y 0 to 2. The
    // two bottomRight lines run the full 0 to 3 and so own three of the four corners.
    HLine(c, r.left, r.right - 1, r.top, topLeft);
    VLine(c, r.left, r.top, r.bottom - 1, topLeft);
    HLine(c, r.left, r.right, r.bottom - 1, bottomRight);
    VLine(c, r.right - 1, r.top, r.bottom, bottomRight);
}

// Nothing stops the sides from crossing: a 3 pixel wide rectangle deflated by 2 ends up with right
// < left. Intersect makes that empty and DrawFocusRect returns on it.
RECT Deflate(const RECT& r, int d) { return {r.left + d, r.top + d, r.right - d, r.bottom - d}; }

// Text clipped to a rectangle (and the canvas's clip).
void ClippedText(Canvas& c, const RECT& box, const Font* font, int x, int y, const char* text, int length,
                 uint32_t color, unsigned mask = 0) {
    RECT saved = c.clip;
    // Intersecting with the old clip means a box can only narrow the drawing area. The old clip
    // has to be put back, or all later drawing would stay confined to this box.
    c.clip = Intersect(saved, box);
    DrawText(c, font, x, y, text, length, color, mask);
    c.clip = saved;
}

// Text in the enabled colour, or embossed grey when disabled.
void StateText(Canvas& c, const RECT& box, const Font* font, int x, int y, const char* text, int length,
               bool enabled) {
    if (enabled) return ClippedText(c, box, font, x, y, text, length, kColorText);
    // The highlight copy goes first, one pixel down and right, so the grey text covers it wherever
    // the two overlap.
    ClippedText(c, box, font, x + 1, y + 1, text, length, kColorHighlight);
    ClippedText(c, box, font, x, y, text, length, kColorGrayText);
}

}  // namespace

void FillSolid(Canvas& canvas, const RECT& rect, uint32_t color) {
    RECT r = Intersect(rect, canvas.clip);
    for (int y = r.top; y < r.bottom; ++y) {
        // pitch counts pixels, not bytes, since it is added to a uint32_t pointer.
        uint32_t* row = canvas.pixels + (ptrdiff_t)y * canvas.pitch;
        for (int x = r.left; x < r.right; ++x) row[x] = color;
    }
}

void DrawFocusRect(Canvas& canvas, const RECT& r) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    for (int x = r.left; x < r.right; ++x) {
        // The dots are counted from the rectangle's own corner, so the pattern does not depend on
        // its position: left = 10 and right = 15 give 10, 12 and 14.
        if (((x - r.left) & 1) == 0) {
            Pixel(canvas, x, r.top, kColorText);
            Pixel(canvas, x, r.bottom - 1, kColorText);
        }
    }
    for (int y = r.top; y < r.bottom; ++y) {
        if (((y - r.top) & 1) == 0) {
            Pixel(canvas, r.left, y, kColorText);
            Pixel(canvas, r.right - 1, y, kColorText);
        }
    }
}

void PaintPushButton(Canvas& c, const RECT& rect, const Font* font, const char* text, bool defaultLook,
                     bool pressed, bool focused, bool enabled) {
    FillSolid(c, rect, kColorFace);
    RECT r = rect;
    if (defaultLook) {
        // The default ring takes the outermost pixel, and the bevel moves one pixel inward to make
        // room.
        Ring(c, r, kColorDarkShadow, kColorDarkShadow);
        r = Deflate(r, 1);
    }
    int shift = 0;
    if (pressed) {
        Ring(c, r, kColorShadow, kColorShadow);
        shift = 1;
    } else {
        Ring(c, r, kColorHighlight, kColorDarkShadow);
        RECT inner = Deflate(r, 1);
        HLine(c, inner.left, inner.right, inner.bottom - 1, kColorShadow);
        VLine(c, inner.right - 1, inner.top, inner.bottom, kColorShadow);
    }
    int length = (int)strlen(text);
    int width = MeasureText(font, text, length), height = GetFontMetrics(font).height;
    // Centred on rect rather than r, so the default ring does not shift the caption. In a 75 pixel
    // button a 30 pixel text starts 22 in; a text wider than the button gets a negative offset and
    // is cut at both ends.
    int x = rect.left + (rect.right - rect.left - width) / 2 + shift;
    int y = rect.top + (rect.bottom - rect.top - height) / 2 + shift;
    StateText(c, Deflate(rect, 2), font, x, y, text, length, enabled);
    if (focused) DrawFocusRect(c, Deflate(rect, 4));
}

void PaintRadioButton(Canvas& c, const RECT& rect, const Font* font, const char* text, bool checked, bool pressed,
                      bool focused, bool enabled) {
    FillSolid(c, rect, kColorFace);
    const int size = kRadioSize;
    int top = rect.top + (rect.bottom - rect.top - size) / 2;
    int left = rect.left;
    // The circle, pixel by pixel from its distance to the centre: two rings
    // (shadow over highlight outside, dark shadow over face inside), a
    // white or (pressed, disabled) face-coloured middle and the dot.
    const float centre = (size - 1) / 2.0f;
    // With size 12 the centre is 5.5. Pixel (0, 0) has d2 = 60.5 and is skipped, leaving the face
    // colour; pixel (5, 0) has d2 = 30.5 and falls in the outer ring, on its upper left side.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float dx = x - centre, dy = y - centre, d2 = dx * dx + dy * dy;
            bool upperLeft = dx + dy < 0;
            uint32_t color;
            if (d2 > 6.0f * 6.0f) continue;
            else if (d2 > 5.0f * 5.0f) color = upperLeft ? kColorShadow : kColorHighlight;
            else if (d2 > 4.0f * 4.0f) color = upperLeft ? kColorDarkShadow : kColorFace;
            else color = (pressed || !enabled) ? kColorFace : kColorWindow;
            // Offsets from the centre are odd halves, so (0.5, 1.5) with d2 = 2.5 is inside 2.56
            // and (1.5, 1.5) with 4.5 is not: the dot is a 4x4 block without its corners.
            if (checked && d2 <= 1.6f * 1.6f) color = enabled ? kColorText : kColorGrayText;
            Pixel(c, left + x, top + y, color);
        }
    int length = (int)strlen(text);
    const FontMetrics& m = GetFontMetrics(font);
    int textX = left + size + kRadioTextGap;
    int textY = rect.top + (rect.bottom - rect.top - m.height) / 2;
    StateText(c, rect, font, textX, textY, text, length, enabled);
    if (focused) {
        int width = MeasureText(font, text, length);
        // One pixel of air on each side of the text; the box is then cut to the control so a long
        // caption cannot push it outside.
        RECT box = {textX - 1, textY, textX + width + 1, textY + m.height};
        DrawFocusRect(c, Intersect(box, rect));
    }
}

void PaintGroupBox(Canvas& c, const RECT& rect, const Font* font, const char* text, bool enabled) {
    const FontMetrics& m = GetFontMetrics(font);
    int lineY = rect.top + m.height / 2;
    // Etched: a shadow outline with a highlight outline one pixel below and right.
    RECT frame = {rect.left, lineY, rect.right - 1, rect.bottom - 1};
    Ring(c, frame, kColorShadow, kColorShadow);
    RECT light = {rect.left + 1, lineY + 1, rect.right, rect.bottom};
    // Stops two pixels short of the right edge so it does not overwrite the shadow's right side:
    // in a 10 pixel wide box the shadow is at x = 8 and this line covers 1 to 7.
    HLine(c, light.left, light.right - 2, light.top, kColorHighlight);
    VLine(c, light.left, light.top, light.bottom - 2, kColorHighlight);
    HLine(c, rect.left, rect.right, rect.bottom - 1, kColorHighlight);
    VLine(c, rect.right - 1, lineY, rect.bottom, kColorHighlight);
    int length = (int)strlen(text);
    // Without a caption the top line stays unbroken.
    if (length == 0) return;
    int textX = rect.left + m.averageWidth + 2, width = MeasureText(font, text, length);
    // Clears a gap in the frame, two pixels wider than the text on both sides, before the caption
    // is drawn into it.
    FillSolid(c, {textX - 2, rect.top, textX + width + 2, rect.top + m.height}, kColorFace);
    StateText(c, rect, font, textX, rect.top, text, length, enabled);
}

void PaintStaticText(Canvas& c, const RECT& rect, const Font* font, const char* text, int align, bool enabled) {
    FillSolid(c, rect, kColorFace);
    const int lineHeight = GetFontMetrics(font).height, width = rect.right - rect.left;
    int y = rect.top;
    const char* p = text;
    // A line that starts above the bottom edge is still drawn, and the clip cuts what hangs over.
    while (*p && y < rect.bottom) {
        // Take words while they fit; a first word that does not fit is cut.
        const char* lineEnd = p;
        const char* scan = p;
        while (*scan && *scan != '\n') {
            // A word includes the blanks before it, so the measured width counts the gap too. If 8
            // characters fit, "one two three" takes "one", then "one two", and breaks before "
            // three".
            const char* wordEnd = scan;
            while (*wordEnd == ' ') ++wordEnd;
            while (*wordEnd && *wordEnd != ' ' && *wordEnd != '\n') ++wordEnd;
            // The first word is accepted whatever its width. Otherwise an overlong word would
            // never be taken and the remaining lines would stay blank.
            if (lineEnd != p && MeasureText(font, p, (int)(wordEnd - p)) > width) break;
            lineEnd = scan = wordEnd;
        }
        int length = (int)(lineEnd - p);
        while (length > 0 && p[length - 1] == ' ') --length;
        int textWidth = MeasureText(font, p, length);
        int x = rect.left;
        // For an overlong word the difference is negative, so centred text is cut at both ends and
        // right-aligned text at its left.
        if (align == SS_CENTER) x += (width - textWidth) / 2;
        else if (align == SS_RIGHT) x += width - textWidth;
        StateText(c, rect, font, x, y, p, length, enabled);
        y += lineHeight;
        p = lineEnd;
        // Only one newline is consumed per line, so "a\n\nb" keeps its empty line. The blanks at
        // the break are dropped.
        if (*p == '\n') ++p;
        while (*p == ' ') ++p;
    }
}

void PaintIcon(Canvas& c, int x0, int y0, const ResourceIconImage* image) {
    if (!image) return;
    for (int y = 0; y < image->height; ++y) {
        int py = y0 + y;
        if (py < c.clip.top || py >= c.clip.bottom) continue;
        for (int x = 0; x < image->width; ++x) {
            int px = x0 + x;
            if (px < c.clip.left || px >= c.clip.right) continue;
            uint32_t s = image->argb[(size_t)y * image->width + x], a = s >> 24;
            if (a == 0) continue;
            uint32_t& d = c.pixels[(ptrdiff_t)py * c.pitch + px];
            uint32_t inv = 255 - a, out = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                // Mixes by alpha and rounds to the nearest value: 200 over 100 with a = 128 gives
                // (25600 + 12700 + 127) / 255 = 150. The largest sum yields 255, so a channel
                // cannot spill into its neighbour.
                uint32_t v = (((s >> shift) & 255) * a + ((d >> shift) & 255) * inv + 127) / 255;
                out |= v << shift;
            }
            d = out;
        }
    }
}

// Two pixels of border rings plus one of margin, or the margin alone. The edit control uses the
// same numbers for hit testing and visible width, so they must stay in step with the painting.
POINT EditTextOrigin(bool border) { return border ? POINT{3, 3} : POINT{1, 1}; }

void PaintEdit(Canvas& c, const RECT& rect, const Font* font, const EditView& v) {
    FillSolid(c, rect, v.enabled ? kColorWindow : kColorFace);
    RECT inside = rect;
    if (v.border) {
        Ring(c, rect, kColorShadow, kColorHighlight);
        Ring(c, Deflate(rect, 1), kColorDarkShadow, kColorFace);
        inside = Deflate(rect, 2);
    }
    POINT origin = EditTextOrigin(v.border);
    int x = rect.left + origin.x - v.scroll, y = rect.top + origin.y;
    unsigned mask = v.password ? kPasswordMask : 0;
    // Text keeps one pixel away from the inside edges, while the caret below is clipped to the
    // full inside and can still show next to the last visible character.
    RECT textBox = {inside.left + 1, inside.top, inside.right - 1, inside.bottom};
    ClippedText(c, textBox, font, x, y, v.text, v.length, v.enabled ? kColorText : kColorGrayText, mask);

    const int height = GetFontMetrics(font).height;
    if (v.focused && v.selEnd > v.selStart) {
        // The selected part is painted a second time over the band, starting at its own measured
        // position. Clipping it to the band keeps the light text off the unselected background.
        int start = x + MeasureText(font, v.text, v.selStart, mask);
        int end = x + MeasureText(font, v.text, v.selEnd, mask);
        RECT band = Intersect({start, y, end, y + height}, textBox);
        FillSolid(c, band, kColorSelection);
        ClippedText(c, band, font, start, y, v.text + v.selStart, v.selEnd - v.selStart, kColorSelectionText, mask);
    }
    if (v.focused) {
        int caretX = x + MeasureText(font, v.text, v.caret, mask);
        RECT caret = Intersect({caretX, y, caretX + 1, y + height}, inside);
        FillSolid(c, caret, kColorText);
    }
}

}  // namespace user
