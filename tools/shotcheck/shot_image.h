// Screenshots for checks: an X window dump (the XWD files that "xwd" writes)
// or a PNG, read into one plain XRGB8888 image, and PNG written back.
//
// XWD: a header of 25 32-bit fields in the writer's byte order (xwd writes
// big-endian; the file version, 7, tells which), the window name, the
// colour map, then the rows in the image's own byte order. True- and
// direct-colour images of 16, 24 or 32 bits per pixel are decoded with the
// header's channel masks; 8-bit images through the colour map. Anything
// else, and any size that does not add up, is refused with a reason.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct ShotImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, row-major, no padding

    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Decodes an XWD or PNG file held in memory; false with *error on failure.
bool DecodeShot(const std::vector<uint8_t>& bytes, ShotImage* image, std::string* error);
bool DecodeXwd(const std::vector<uint8_t>& bytes, ShotImage* image, std::string* error);
bool DecodePng(const std::vector<uint8_t>& bytes, ShotImage* image, std::string* error);

// Reads a file ("-" is standard input) and decodes it.
bool ReadShot(const std::string& path, ShotImage* image, std::string* error);

bool WritePng(const std::string& path, const ShotImage& image, std::string* error);
