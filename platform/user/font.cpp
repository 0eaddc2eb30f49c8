// FreeType and fontconfig behind font.h. Every glyph a font draws is
// rendered once, on first use, into a coverage mask kept with the font;
// drawing then only blends masks. Pen positions are kept in 26.6 fixed
// point and each glyph is placed on the pixel nearest its pen, so a string
// measures the same however it is split (offsets are consistent with
// drawing, which the edit control's caret relies on).
#include "user/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace user {

struct Glyph {
    bool loaded = false;
    int left = 0, top = 0;  // bitmap origin relative to the pen and the baseline
    int width = 0, height = 0;
    long advance = 0;  // 26.6
    std::vector<uint8_t> coverage;
};

struct Font {
    FT_Face face = nullptr;
    FontMetrics metrics{};
    Glyph bytes[256];
    std::map<unsigned, Glyph> others;
};

namespace {

FT_Library g_library = nullptr;
FcConfig* g_fontConfig = nullptr;  // our own, held for the process
std::map<std::string, std::unique_ptr<Font>> g_fonts;

// Windows-1252 code points for bytes 0x80..0x9F (0 where undefined).
const uint16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

unsigned CodePoint(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) return kCp1252High[byte - 0x80] ? kCp1252High[byte - 0x80] : '?';
    return byte;
}

void LoadGlyph(const Font* font, unsigned codePoint, Glyph* glyph) {
    glyph->loaded = true;
    FT_UInt index = FT_Get_Char_Index(font->face, codePoint);
    if (index == 0 && codePoint >= 0x80) index = FT_Get_Char_Index(font->face, '?');
    if (FT_Load_Glyph(font->face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) != 0) return;
    FT_GlyphSlot slot = font->face->glyph;
    glyph->advance = slot->advance.x;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
    const FT_Bitmap& b = slot->bitmap;
    glyph->left = slot->bitmap_left;
    glyph->top = slot->bitmap_top;
    glyph->width = (int)b.width;
    glyph->height = (int)b.rows;
    glyph->coverage.resize((size_t)glyph->width * glyph->height);
    for (int y = 0; y < glyph->height; ++y) {
        const uint8_t* row = b.buffer + (ptrdiff_t)y * b.pitch;
        if (b.pixel_mode == FT_PIXEL_MODE_GRAY) {
            memcpy(&glyph->coverage[(size_t)y * glyph->width], row, (size_t)glyph->width);
        } else if (b.pixel_mode == FT_PIXEL_MODE_MONO) {
            for (int x = 0; x < glyph->width; ++x)
                glyph->coverage[(size_t)y * glyph->width + x] = ((row[x / 8] >> (7 - x % 8)) & 1) ? 255 : 0;
        }
    }
}

const Glyph& GlyphFor(const Font* font, unsigned codePoint) {
    Font* f = const_cast<Font*>(font);  // the glyph cache fills lazily
    Glyph* glyph = codePoint < 256 ? &f->bytes[codePoint] : &f->others[codePoint];
    if (!glyph->loaded) LoadGlyph(font, codePoint, glyph);
    return *glyph;
}

unsigned CharAt(const char* text, int i, unsigned mask) { return mask ? mask : CodePoint((unsigned char)text[i]); }

std::string FindFontFile(const char* faceName, double pixelSize, bool bold, int* index) {
    if (!g_fontConfig) g_fontConfig = FcInitLoadConfigAndFonts();
    if (!g_fontConfig) return {};
    FcPattern* pattern = FcPatternCreate();
    // The face asked for, else the sans whose proportions are closest to the
    // classic dialog font (metric-compatible with the common UI sans), else
    // whatever sans the machine prefers.
    if (faceName && *faceName) FcPatternAddString(pattern, FC_FAMILY, (const FcChar8*)faceName);
    FcPatternAddString(pattern, FC_FAMILY, (const FcChar8*)"Liberation Sans");
    FcPatternAddString(pattern, FC_FAMILY, (const FcChar8*)"sans-serif");
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, pixelSize);
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(g_fontConfig, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(g_fontConfig, pattern, &result);
    std::string path;
    if (match) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) path = (const char*)file;
        if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return path;
}

}  // namespace

const Font* OpenFont(const char* faceName, int pointSize, bool bold) {
    std::string key = std::string(faceName ? faceName : "") + "/" + std::to_string(pointSize) + (bold ? "b" : "");
    auto found = g_fonts.find(key);
    if (found != g_fonts.end()) return found->second.get();

    if (!g_library && FT_Init_FreeType(&g_library) != 0) {
        fprintf(stderr, "plonkade: the font engine cannot start\n");
        return nullptr;
    }
    int pixels = MulDiv(pointSize > 0 ? pointSize : 8, 96, 72);
    int index = 0;
    std::string path = FindFontFile(faceName, pixels, bold, &index);
    auto font = std::make_unique<Font>();
    if (path.empty() || FT_New_Face(g_library, path.c_str(), index, &font->face) != 0) {
        fprintf(stderr, "plonkade: no font to draw dialogs with (wanted \"%s\" or any sans-serif)\n",
                faceName ? faceName : "");
        return nullptr;
    }
    FT_Set_Pixel_Sizes(font->face, 0, (FT_UInt)pixels);

    // The cell follows the font's Windows metrics where it has them, as the
    // real platform's tmHeight does.
    const TT_OS2* os2 = (const TT_OS2*)FT_Get_Sfnt_Table(font->face, FT_SFNT_OS2);
    double scale = (double)pixels / font->face->units_per_EM;
    int ascent, descent;
    if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
        ascent = (int)lround(os2->usWinAscent * scale);
        descent = (int)lround(os2->usWinDescent * scale);
    } else {
        ascent = (int)((font->face->size->metrics.ascender + 63) >> 6);
        descent = (int)((-font->face->size->metrics.descender + 63) >> 6);
    }
    font->metrics.ascent = ascent;
    font->metrics.height = ascent + descent;
    const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    font->metrics.averageWidth = (MeasureText(font.get(), letters, 52) + 26) / 52;
    const Font* result = font.get();
    g_fonts[key] = std::move(font);
    return result;
}

const FontMetrics& GetFontMetrics(const Font* font) { return font->metrics; }

void MeasureOffsets(const Font* font, const char* text, int length, int* offsets, unsigned mask) {
    long pen = 0;
    offsets[0] = 0;
    for (int i = 0; i < length; ++i) {
        pen += GlyphFor(font, CharAt(text, i, mask)).advance;
        offsets[i + 1] = (int)((pen + 32) >> 6);
    }
}

int MeasureText(const Font* font, const char* text, int length, unsigned mask) {
    if (length < 0) length = (int)strlen(text);
    long pen = 0;
    for (int i = 0; i < length; ++i) pen += GlyphFor(font, CharAt(text, i, mask)).advance;
    return (int)((pen + 32) >> 6);
}

int DrawText(Canvas& canvas, const Font* font, int x, int top, const char* text, int length, uint32_t color,
             unsigned mask) {
    if (length < 0) length = (int)strlen(text);
    const int baseline = top + font->metrics.ascent;
    const uint32_t cr = (color >> 16) & 255, cg = (color >> 8) & 255, cb = color & 255;
    long pen = (long)x << 6;
    for (int i = 0; i < length; ++i) {
        const Glyph& g = GlyphFor(font, CharAt(text, i, mask));
        int gx = (int)((pen + 32) >> 6) + g.left, gy = baseline - g.top;
        pen += g.advance;
        int x0 = gx > canvas.clip.left ? gx : (int)canvas.clip.left;
        int x1 = gx + g.width < canvas.clip.right ? gx + g.width : (int)canvas.clip.right;
        int y0 = gy > canvas.clip.top ? gy : (int)canvas.clip.top;
        int y1 = gy + g.height < canvas.clip.bottom ? gy + g.height : (int)canvas.clip.bottom;
        for (int y = y0; y < y1; ++y) {
            const uint8_t* src = &g.coverage[(size_t)(y - gy) * g.width];
            uint32_t* dst = canvas.pixels + (ptrdiff_t)y * canvas.pitch;
            for (int px = x0; px < x1; ++px) {
                uint32_t a = src[px - gx];
                if (a == 0) continue;
                uint32_t d = dst[px], inv = 255 - a;
                uint32_t r = (cr * a + ((d >> 16) & 255) * inv + 127) / 255;
                uint32_t gg = (cg * a + ((d >> 8) & 255) * inv + 127) / 255;
                uint32_t b = (cb * a + (d & 255) * inv + 127) / 255;
                dst[px] = r << 16 | gg << 8 | b;
            }
        }
    }
    return (int)((pen + 32) >> 6);
}

}  // namespace user

#if defined(__SANITIZE_ADDRESS__)
// fontconfig loses a few bytes while it parses its configuration files, once
// per process, in its own code; the leak checker is told so that our own
// leaks stay visible.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
