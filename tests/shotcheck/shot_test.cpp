// Screenshot decoding and checks on small synthetic images: XWD dumps in
// the layouts X servers produce, PNG round trips, and the two checks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "shot_checks.h"
#include "shot_image.h"

namespace {

// The defaults describe a 32 bpp dump with LSB pixel data, so a case sets only the fields in which
// its layout differs. MakeXwd does not check the fields against each other: masks, bpp and
// visualClass have to agree.
struct XwdSpec {
    int bpp = 32;
    bool headerBig = true;  // xwd always writes the header big-endian
    bool dataBig = false;   // the server's image byte order
    uint32_t visualClass = 4;  // TrueColor
    uint32_t masks[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    std::vector<uint32_t> colormap;  // 8-bit: index -> 0xRRGGBB
    int padBytes = 0;  // extra bytes at the end of each row
};

// Appends the low bytes of v and drops the rest. Put(out, 0x1234, 2, true) adds 0x12, 0x34; with
// big false it adds 0x34, 0x12.
void Put(std::vector<uint8_t>& out, uint64_t v, int bytes, bool big) {
    for (int i = 0; i < bytes; ++i) {
        int shift = big ? (bytes - 1 - i) * 8 : i * 8;
        out.push_back(uint8_t(v >> shift));
    }
}

// A dump of a width x height image whose pixel values (already in the
// visual's own encoding) are given row by row.
std::vector<uint8_t> MakeXwd(const XwdSpec& s, int width, int height, const std::vector<uint32_t>& values) {
    // The written-out \0 is part of the name, while the one the compiler adds is left off by the -
    // 1. That gives 5 bytes, so headerSize is 105.
    const char name[] = "test\0";
    uint32_t headerSize = 100 + sizeof name - 1;
    // Bytes per row, padding included: 3 pixels at 32 bpp with 4 pad bytes give 16.
    uint32_t stride = width * s.bpp / 8 + s.padBytes;
    // 25 words of 4 bytes make the fixed 100-byte header. The order matters beyond the decoder:
    // RefusesBrokenDumpsWithAReason patches single words by byte offset (version at 4, format at
    // 8, width at 16).
    uint32_t h[25] = {headerSize, 7, 2, uint32_t(s.bpp == 32 ? 24 : s.bpp), uint32_t(width), uint32_t(height), 0,
                      s.dataBig, 32, s.dataBig, 32, uint32_t(s.bpp), stride, s.visualClass,
                      s.masks[0], s.masks[1], s.masks[2], 8, uint32_t(s.colormap.size()), uint32_t(s.colormap.size()),
                      uint32_t(width), uint32_t(height), 0, 0, 0};
    std::vector<uint8_t> out;
    for (uint32_t v : h) Put(out, v, 4, s.headerBig);
    out.insert(out.end(), name, name + sizeof name - 1);
    // Each entry takes 12 bytes and follows the header's byte order, not the pixel data's.
    // Multiplying by 0x101 repeats an 8-bit channel to fill 16 bits, so 0xC0 becomes 0xC0C0.
    for (size_t i = 0; i < s.colormap.size(); ++i) {
        Put(out, i, 4, s.headerBig);
        for (int shift : {16, 8, 0}) Put(out, ((s.colormap[i] >> shift) & 0xFF) * 0x101, 2, s.headerBig);
        out.push_back(7);
        out.push_back(0);
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) Put(out, values[y * width + x], s.bpp / 8, s.dataBig);
        // The filler is not zero, so a decoder that ignored the stride would take it for a pixel
        // that is in no expected picture.
        for (int i = 0; i < s.padBytes; ++i) out.push_back(0xEE);
    }
    return out;
}

// The cases encode the same six colours as a 3 x 2 image, each in its own layout, so one list of
// expected pixels serves them all. Only 16 bpp needs a looser comparison, because 565 cannot hold
// 0xC0C0C0 exactly.
TEST(ShotImage, DecodesXwdLayouts) {
    const std::vector<uint32_t> want = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xC0C0C0};
    struct Case {
        const char* name;
        XwdSpec layout;
        std::vector<uint32_t> values;
    };
    XwdSpec msb;
    msb.dataBig = true;
    XwdSpec littleHeader;
    littleHeader.headerBig = false;
    XwdSpec padded;
    padded.padBytes = 4;
    XwdSpec bgr;
    // Red and blue swap places in the pixel value, so pure red is stored as 0x0000FF and must
    // still decode to 0xFF0000.
    bgr.masks[0] = 0x0000FF, bgr.masks[2] = 0xFF0000;
    XwdSpec rgb24;
    rgb24.bpp = 24;
    XwdSpec rgb565;
    rgb565.bpp = 16, rgb565.masks[0] = 0xF800, rgb565.masks[1] = 0x07E0, rgb565.masks[2] = 0x001F;
    XwdSpec paletted;
    // The map's order differs from that of the expected colours: grey is index 1 here but comes
    // last in the picture. Taking indices for colours, or for positions in the picture, therefore
    // fails.
    paletted.bpp = 8, paletted.visualClass = 3, paletted.colormap = {0, 0xC0C0C0, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF};
    const Case cases[] = {
        {"32 bpp, LSB data (x86 server)", {}, want},
        {"32 bpp, MSB data", msb, want},
        {"header written little-endian", littleHeader, want},
        {"rows padded", padded, want},
        {"BGR masks", bgr, {0, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0xC0C0C0}},
        {"24 bpp", rgb24, want},
        {"16 bpp 565", rgb565, {0x0000, 0xFFFF, 0xF800, 0x07E0, 0x001F, 0xC618}},
        {"8 bpp colour map", paletted, {0, 2, 3, 4, 5, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShotImage image;
        std::string error;
        ASSERT_TRUE(DecodeShot(MakeXwd(c.layout, 3, 2, c.values), &image, &error)) << error;
        ASSERT_EQ(image.width, 3);
        ASSERT_EQ(image.height, 2);
        // At(2, 1) is the sixth pixel, the grey one. 0xC618 holds 24, 48 and 24: 24 * 255 / 31
        // rounds to 0xC5 and 48 * 255 / 63 to 0xC2. The other five colours have only empty or full
        // channels, which survive 565 unchanged.
        if (c.layout.bpp == 16) {
            // 565 grey C0C0C0 is 0xC618, which reads back as C5C2C5 (five and six bits, rounded).
            EXPECT_EQ(image.At(2, 1), 0xC5C2C5u);
            EXPECT_EQ(std::vector<uint32_t>(image.pixels.begin(), image.pixels.begin() + 5),
                      std::vector<uint32_t>(want.begin(), want.begin() + 5));
        } else {
            EXPECT_EQ(image.pixels, want);
        }
    }
}

// Most cases damage one spot of a dump that is otherwise good, so the reason given must be about
// that spot. The error text is matched by a fragment, which leaves the rest of the wording free.
TEST(ShotImage, RefusesBrokenDumpsWithAReason) {
    std::vector<uint32_t> values(6, 0);
    std::vector<uint8_t> good = MakeXwd({}, 3, 2, values);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* mentions;
    };
    std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    std::vector<uint8_t> version = good;
    // The header is big-endian, so the last byte of a word is its lowest: byte 7 turns version 7
    // into 6, and byte 11 below turns format 2 into 1.
    version[7] = 6;
    std::vector<uint8_t> xyPixmap = good;
    xyPixmap[11] = 1;
    std::vector<uint8_t> hugeWidth = good;
    // This is the highest byte of the width, which grows from 3 to 0x7F000003 while the data stays
    // 24 bytes long.
    hugeWidth[16] = 0x7F;
    XwdSpec noMasks;
    // The green mask now has two runs of bits with a gap between them, so no single shift and
    // width describes the channel.
    noMasks.masks[1] = 0xF0F000;
    const Case cases[] = {
        {"empty", {}, "too short"},
        {"truncated rows", truncated, "truncated"},
        {"wrong version", version, "version 7"},
        {"XY pixmap", xyPixmap, "ZPixmap"},
        {"absurd width", hugeWidth, "unusable size"},
        {"split channel mask", MakeXwd(noMasks, 3, 2, values), "channel masks"},
        {"PNG signature, broken body", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}, "PNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShotImage image;
        std::string error;
        EXPECT_FALSE(DecodeShot(c.bytes, &image, &error));
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
}

TEST(ShotImage, PngRoundTrip) {
    ShotImage image;
    image.width = 4, image.height = 3;
    // Each channel steps by its own amount and none carries into the next: the last pixel is
    // 0xE7D1BB. All twelve pixels differ, so swapped channels or rows would show.
    for (int i = 0; i < 12; ++i) image.pixels.push_back(uint32_t(i) * 0x151311);
    // The process id keeps test processes running at the same time from sharing the file.
    auto path = std::filesystem::temp_directory_path() / ("shot-" + std::to_string(getpid()) + ".png");
    std::string error;
    ASSERT_TRUE(WritePng(path, image, &error)) << error;
    ShotImage back;
    ASSERT_TRUE(ReadShot(path, &back, &error)) << error;
    std::filesystem::remove(path);
    EXPECT_EQ(back.width, 4);
    EXPECT_EQ(back.height, 3);
    EXPECT_EQ(back.pixels, image.pixels);
    EXPECT_FALSE(ReadShot("/nonexistent/shot.png", &back, &error));
    EXPECT_NE(error.find("/nonexistent/shot.png"), std::string::npos);
}

ShotImage Canvas(int w, int h, uint32_t fill) {
    ShotImage image;
    image.width = w, image.height = h;
    image.pixels.assign(size_t(w) * h, fill);
    return image;
}

// Does no clipping, so the rectangle must lie inside the image. Later fills paint over earlier
// ones, and the tests below rely on that.
void Fill(ShotImage& image, ShotRect r, uint32_t colour) {
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) image.pixels[size_t(y) * image.width + x] = colour;
}

TEST(ShotChecks, NonBlackFractionCountsPixelsAboveTheBlackLevel) {
    ShotImage image = Canvas(10, 10, 0x000000);
    Fill(image, {0, 0, 5, 2}, 0x400000);  // 10 lit pixels
    // 0x10 is 16, between the two black levels used below: dark at 24, lit at 8. The fraction thus
    // goes from 10 to 20 of 100 pixels.
    Fill(image, {0, 9, 10, 1}, 0x101010);  // 10 near-black pixels
    EXPECT_DOUBLE_EQ(NonBlackFraction(image, {0, 0, 10, 10}, 24), 0.10);
    EXPECT_DOUBLE_EQ(NonBlackFraction(image, {0, 0, 10, 10}, 8), 0.20);
    EXPECT_DOUBLE_EQ(NonBlackFraction(image, {0, 0, 5, 2}, 24), 1.0);
    // Clipped to the image: only the 5x2 lit corner is inside.
    EXPECT_DOUBLE_EQ(NonBlackFraction(image, {-5, -8, 10, 10}, 24), 1.0);
    // With no overlap there are no pixels to divide by, and the result must be 0.
    EXPECT_DOUBLE_EQ(NonBlackFraction(image, {20, 20, 5, 5}, 24), 0.0);
}

TEST(ShotChecks, FindsTheLargestAreaOfTheColour) {
    ShotImage image = Canvas(40, 30, 0x000000);
    Fill(image, {2, 2, 3, 3}, 0xC0C0C0);      // a small grey patch
    Fill(image, {10, 5, 20, 15}, 0xC0C0C0);   // the dialog face
    Fill(image, {12, 8, 5, 2}, 0x000080);     // a control on it: the box stays whole
    Fill(image, {10, 21, 20, 1}, 0xC0C0C0);   // touching only diagonally: not part of it
    // This pixel, at (9, 20), touches the face's corner (10, 19) and the strip's end (10, 21) only
    // diagonally. If diagonal neighbours counted, all three would join and the box would become 21
    // x 17.
    image.pixels[20 * 40 + 9] = 0xC0C0C0;
    ShotRect box;
    long pixels = 0;
    ASSERT_TRUE(FindColourArea(image, 0xC0C0C0, 0.0, &box, &pixels));
    EXPECT_EQ(box.x, 10);
    EXPECT_EQ(box.y, 5);
    EXPECT_EQ(box.width, 20);
    EXPECT_EQ(box.height, 15);
    // The 5 x 2 control lies inside the box but is another colour, so it is left out of the count:
    // 300 - 10 = 290.
    EXPECT_EQ(pixels, 20 * 15 - 10);
    // With no pixel of exactly this colour the search fails; one step of blue away is not a match.
    EXPECT_FALSE(FindColourArea(image, 0xC0C0C1, 0.0, &box, &pixels));
}

TEST(ShotChecks, AFillFloorSkipsFramesForTheSolidField) {
    // A dialog: a long white highlight along two edges (more pixels than the
    // field), and the white edit field with its text.
    ShotImage image = Canvas(200, 100, 0xC0C0C0);
    Fill(image, {0, 0, 200, 1}, 0xFFFFFF);
    Fill(image, {0, 0, 1, 100}, 0xFFFFFF);
    Fill(image, {50, 40, 30, 8}, 0xFFFFFF);
    Fill(image, {52, 42, 6, 4}, 0x000000);
    ShotRect box;
    long pixels = 0;
    ASSERT_TRUE(FindColourArea(image, 0xFFFFFF, 0.0, &box, &pixels));
    // The two edges share a corner: 200 + 100 - 1 = 299 pixels, more than the field's 240 - 24 =
    // 216, so without a floor the frame wins.
    EXPECT_EQ(pixels, 299);
    // The frame fills 299 of its 200 x 100 box, about 1.5 percent, and is skipped. The field fills
    // 216 of 240, or 0.9, and passes. A floor of 1.0 rejects both.
    ASSERT_TRUE(FindColourArea(image, 0xFFFFFF, 0.5, &box, &pixels));
    EXPECT_EQ(box.x, 50);
    EXPECT_EQ(box.y, 40);
    EXPECT_EQ(box.width, 30);
    EXPECT_EQ(box.height, 8);
    EXPECT_FALSE(FindColourArea(image, 0xFFFFFF, 1.0, &box, &pixels));
}

}  // namespace

namespace {

TEST(ShotChecks, ChangedFractionComparesPixelByPixel) {
    ShotImage a = Canvas(10, 10, 0x000000), b = a;
    // One step of blue is enough for a pixel to count as changed, so 30 of 100 differ.
    Fill(b, {0, 0, 10, 3}, 0x000001);
    EXPECT_DOUBLE_EQ(ChangedFraction(a, a), 0.0);
    EXPECT_DOUBLE_EQ(ChangedFraction(a, b), 0.3);
    // Images of different sizes give 0, the same result as identical ones.
    EXPECT_DOUBLE_EQ(ChangedFraction(a, Canvas(5, 5, 0)), 0.0);
}

}  // namespace
