/*
 * Turns the bytes of a screenshot into 0x00RRGGBB pixels and writes such pixels back as PNG.
 * ReadShot loads the whole file, DecodeShot picks a decoder by the leading bytes, and the decoder
 * checks format and sizes before it touches *image. A failure returns false with the reason in
 * *error, and ReadShot puts the path in front of a decoder's reason.
 */
#include "shot_image.h"

#include <errno.h>
#include <png.h>
#include <stdio.h>
#include <string.h>

namespace {

const int kXwdHeaderFields = 25;
const uint32_t kXwdVersion = 7;
// Also keeps an image to at most 32768 * 32768 = 2^30 pixels, which fits the int indexes used by
// FindColourArea.
const int kMaxSide = 32768;

// The order is part of the format: each name's value is the index of its field in the header array
// h, so moving or inserting a name shifts the lookups after it.
enum XwdField {
    HeaderSize, FileVersion, PixmapFormat, PixmapDepth, PixmapWidth, PixmapHeight, XOffset,
    ByteOrder, BitmapUnit, BitmapBitOrder, BitmapPad, BitsPerPixel, BytesPerLine, VisualClass,
    RedMask, GreenMask, BlueMask, BitsPerRgb, ColormapEntries, NColors,
};

const uint32_t kZPixmap = 2;
const uint32_t kMsbFirst = 1;
const uint32_t kTrueColor = 4, kDirectColor = 5;

uint32_t Read32(const uint8_t* p, bool bigEndian) {
    return bigEndian ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                     : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

uint16_t Read16(const uint8_t* p, bool bigEndian) {
    return bigEndian ? uint16_t((p[0] << 8) | p[1]) : uint16_t((p[1] << 8) | p[0]);
}

// One channel of a pixel, scaled from its mask's width to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;

    // Mask 0x07E0 gives shift 5 and max 63. A zero mask has to return early, because the loop
    // below would find no set bit to stop at; max then stays 0 and Contiguous is false.
    explicit Channel(uint32_t m) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        max = m >> shift;
    }
    // An unbroken run of ones shares no bit with the next number: 63 & 64 is 0, while a mask with
    // a gap, such as 5, gives 5 & 6 = 4.
    bool Contiguous() const { return max && (max & (max + 1)) == 0; }
    // Adding max / 2 rounds to the nearest value: 32 of 63 becomes (32 * 255 + 31) / 63 = 130. max
    // must not be 0, so DecodeXwd tests Contiguous first.
    uint32_t Get(uint32_t pixel) const { return (((pixel & mask) >> shift) * 255 + max / 2) / max; }
};

}  // namespace

bool DecodeXwd(const std::vector<uint8_t>& bytes, ShotImage* image, std::string* error) {
    if (bytes.size() < kXwdHeaderFields * 4) {
        *error = "not an XWD dump: too short for its header";
        return false;
    }
    bool headerBig = true;
    // A version stored as 00 00 00 07 means a big-endian header, 07 00 00 00 a little-endian one.
    // The colour map is read in the same order.
    if (Read32(&bytes[4], true) != kXwdVersion) {
        headerBig = false;
        if (Read32(&bytes[4], false) != kXwdVersion) {
            *error = "not an XWD dump (no version 7 header)";
            return false;
        }
    }
    uint32_t h[kXwdHeaderFields];
    for (int i = 0; i < kXwdHeaderFields; ++i) h[i] = Read32(&bytes[i * 4], headerBig);

    if (h[PixmapFormat] != kZPixmap) {
        *error = "XWD dump is not in ZPixmap format (format " + std::to_string(h[PixmapFormat]) + ")";
        return false;
    }
    uint32_t width = h[PixmapWidth], height = h[PixmapHeight], bpp = h[BitsPerPixel];
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
        *error = "XWD dump has an unusable size " + std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        *error = "XWD dump has " + std::to_string(bpp) + " bits per pixel; 8, 16, 24 and 32 are read";
        return false;
    }
    uint64_t stride = h[BytesPerLine];
    uint64_t colormapAt = h[HeaderSize];
    // A colour map entry takes 12 bytes. The sums use 64 bits, since in 32 bits large header
    // values could wrap and make a short file seem long enough.
    uint64_t dataAt = colormapAt + uint64_t(h[NColors]) * 12;
    // Rows may be padded but not shorter than their pixels: 100 pixels of 16 bits need at least
    // 200 bytes. The last test covers the colour map too, as the rows start after it.
    if (h[HeaderSize] < kXwdHeaderFields * 4 || stride < uint64_t(width) * bpp / 8 ||
        dataAt + stride * height > bytes.size()) {
        *error = "XWD dump is truncated or its sizes do not add up";
        return false;
    }

    bool paletted = h[VisualClass] != kTrueColor && h[VisualClass] != kDirectColor;
    std::vector<uint32_t> palette;
    if (paletted) {
        if (bpp != 8) {
            *error = "XWD dump of a colour-mapped visual with " + std::to_string(bpp) + " bits per pixel";
            return false;
        }
        // A full 256 entries let any byte serve as an index; those the map does not list stay
        // black.
        palette.assign(256, 0);
        for (uint32_t i = 0; i < h[NColors]; ++i) {
            const uint8_t* c = &bytes[colormapAt + i * 12];
            uint32_t index = Read32(c, headerBig);
            if (index < 256) {
                // The map holds 16-bit channels, of which the high byte is kept: 0xC0C0 becomes
                // 0xC0.
                palette[index] = (uint32_t(Read16(c + 4, headerBig) >> 8) << 16) |
                                 (uint32_t(Read16(c + 6, headerBig) >> 8) << 8) | (Read16(c + 8, headerBig) >> 8);
            }
        }
    }
    Channel red(h[RedMask]), green(h[GreenMask]), blue(h[BlueMask]);
    if (!paletted && !(red.Contiguous() && green.Contiguous() && blue.Contiguous())) {
        *error = "XWD dump has unusable channel masks";
        return false;
    }

    // The pixels have a byte order field of their own, which may differ from the header's order.
    bool dataBig = h[ByteOrder] == kMsbFirst;
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->pixels.assign(size_t(width) * height, 0);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = &bytes[dataAt + stride * y];
        uint32_t* out = &image->pixels[size_t(y) * width];
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t v;
            const uint8_t* p = row + size_t(x) * (bpp / 8);
            switch (bpp) {
            case 8: out[x] = palette[p[0]]; continue;
            case 16: v = Read16(p, dataBig); break;
            case 24: v = dataBig ? (uint32_t(p[0]) << 16) | (p[1] << 8) | p[2] : (uint32_t(p[2]) << 16) | (p[1] << 8) | p[0]; break;
            default: v = Read32(p, dataBig); break;
            }
            out[x] = (red.Get(v) << 16) | (green.Get(v) << 8) | blue.Get(v);
        }
    }
    return true;
}

bool DecodePng(const std::vector<uint8_t>& bytes, ShotImage* image, std::string* error) {
    png_image png;
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        *error = std::string("unreadable PNG: ") + png.message;
        return false;
    }
    if (png.width == 0 || png.height == 0 || png.width > kMaxSide || png.height > kMaxSide) {
        // png_image_finish_read would release the reader's memory, but this path returns before
        // reaching it.
        png_image_free(&png);
        *error = "PNG has an unusable size";
        return false;
    }
    png.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(size_t(png.width) * png.height * 3);
    // A row stride of 0 means packed rows, matching the width * height * 3 buffer. With no
    // background given, transparent pixels blend onto the buffer, which starts as zeros, and so
    // darken towards black.
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
        *error = std::string("unreadable PNG: ") + png.message;
        return false;
    }
    image->width = static_cast<int>(png.width);
    image->height = static_cast<int>(png.height);
    image->pixels.resize(size_t(png.width) * png.height);
    for (size_t i = 0; i < image->pixels.size(); ++i) {
        image->pixels[i] = (uint32_t(rgb[i * 3]) << 16) | (uint32_t(rgb[i * 3 + 1]) << 8) | rgb[i * 3 + 2];
    }
    return true;
}

bool DecodeShot(const std::vector<uint8_t>& bytes, ShotImage* image, std::string* error) {
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Whatever lacks the PNG signature goes to DecodeXwd, so a file of another kind is normally
    // refused with an XWD message.
    if (bytes.size() >= 8 && memcmp(bytes.data(), kPngSignature, 8) == 0) return DecodePng(bytes, image, error);
    return DecodeXwd(bytes, image, error);
}

bool ReadShot(const std::string& path, ShotImage* image, std::string* error) {
    FILE* f = path == "-" ? stdin : fopen(path.c_str(), "rb");
    if (!f) {
        *error = "cannot open " + path + ": " + strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart,
    // and it must be asked before fclose ends the stream.
    bool failed = ferror(f);
    if (f != stdin) fclose(f);
    if (failed) {
        *error = "cannot read " + path;
        return false;
    }
    if (!DecodeShot(bytes, image, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

bool WritePng(const std::string& path, const ShotImage& image, std::string* error) {
    png_image png;
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(image.pixels.size() * 3);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        // The casts keep the low byte after each shift, so 0x00C08040 is stored as C0, 80, 40, the
        // order PNG_FORMAT_RGB expects.
        rgb[i * 3] = uint8_t(image.pixels[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(image.pixels[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(image.pixels[i]);
    }
    if (!png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr)) {
        *error = "cannot write " + path + ": " + png.message;
        return false;
    }
    return true;
}
