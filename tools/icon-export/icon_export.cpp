// icon-export OUTDIR SIZE...: writes the program's icon, as its resources
// hold it, as OUTDIR/<SIZE>x<SIZE>/apps/plonkade.png for each size, the
// layout of an icon theme. Run by the build, so the desktop's icon is the
// one the program's windows carry.
//
// A size the icon has is written as it is. Another is resampled from the
// image closest above it (area averaging), or from the largest one when
// none is larger (bilinear), in premultiplied alpha so that transparent
// pixels lend no colour to the edges.
#include <errno.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "resource.h"
#include "user/resources.h"

namespace {

struct Premultiplied {
    float r, g, b, a;
};

Premultiplied Load(uint32_t argb) {
    float a = (float)(argb >> 24) / 255.0f;
    return {(float)((argb >> 16) & 255) / 255.0f * a, (float)((argb >> 8) & 255) / 255.0f * a,
            (float)(argb & 255) / 255.0f * a, a};
}

uint32_t Store(Premultiplied p) {
    auto channel = [](float v) { return (uint32_t)std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    if (p.a <= 0.0f) return 0;
    return channel(p.a) << 24 | channel(p.r / p.a) << 16 | channel(p.g / p.a) << 8 | channel(p.b / p.a);
}

// Area averaging: each target pixel is the mean of the source area it covers.
std::vector<uint32_t> Shrink(const user::ResourceIconImage& from, int size) {
    std::vector<uint32_t> out((size_t)size * size);
    double scale = (double)from.width / size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double x0 = x * scale, x1 = (x + 1) * scale, y0 = y * scale, y1 = (y + 1) * scale;
            Premultiplied sum = {0, 0, 0, 0};
            double total = 0;
            for (int sy = (int)y0; sy < (int)std::ceil(y1) && sy < from.height; ++sy) {
                double wy = std::min(y1, sy + 1.0) - std::max(y0, (double)sy);
                for (int sx = (int)x0; sx < (int)std::ceil(x1) && sx < from.width; ++sx) {
                    double w = wy * (std::min(x1, sx + 1.0) - std::max(x0, (double)sx));
                    Premultiplied p = Load(from.argb[(size_t)sy * from.width + sx]);
                    sum = {sum.r + (float)(p.r * w), sum.g + (float)(p.g * w), sum.b + (float)(p.b * w),
                           sum.a + (float)(p.a * w)};
                    total += w;
                }
            }
            float k = total > 0 ? (float)(1.0 / total) : 0.0f;
            out[(size_t)y * size + x] = Store({sum.r * k, sum.g * k, sum.b * k, sum.a * k});
        }
    }
    return out;
}

std::vector<uint32_t> Grow(const user::ResourceIconImage& from, int size) {
    std::vector<uint32_t> out((size_t)size * size);
    auto at = [&](int x, int y) {
        return Load(from.argb[(size_t)std::clamp(y, 0, from.height - 1) * from.width + std::clamp(x, 0, from.width - 1)]);
    };
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float sx = (x + 0.5f) * from.width / size - 0.5f, sy = (y + 0.5f) * from.height / size - 0.5f;
            int ix = (int)std::floor(sx), iy = (int)std::floor(sy);
            float fx = sx - ix, fy = sy - iy;
            Premultiplied p[4] = {at(ix, iy), at(ix + 1, iy), at(ix, iy + 1), at(ix + 1, iy + 1)};
            float w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
            Premultiplied sum = {0, 0, 0, 0};
            for (int i = 0; i < 4; ++i)
                sum = {sum.r + p[i].r * w[i], sum.g + p[i].g * w[i], sum.b + p[i].b * w[i], sum.a + p[i].a * w[i]};
            out[(size_t)y * size + x] = Store(sum);
        }
    }
    return out;
}

bool WriteRgbaPng(const std::string& path, int size, const std::vector<uint32_t>& argb) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) {
        fprintf(stderr, "icon-export: cannot write %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row((size_t)size * 4);
    bool ok = png && info && !setjmp(png_jmpbuf(png));
    if (ok) {
        png_init_io(png, file);
        png_set_IHDR(png, info, (png_uint_32)size, (png_uint_32)size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                uint32_t p = argb[(size_t)y * size + x];
                png_byte* o = &row[(size_t)x * 4];
                o[0] = (png_byte)(p >> 16);
                o[1] = (png_byte)(p >> 8);
                o[2] = (png_byte)p;
                o[3] = (png_byte)(p >> 24);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, info);
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    if (fclose(file) != 0) ok = false;
    if (!ok) fprintf(stderr, "icon-export: cannot write %s\n", path.c_str());
    return ok;
}

bool MakeFolders(const std::string& path) {
    for (size_t at = path.find('/', 1); ; at = path.find('/', at + 1)) {
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            fprintf(stderr, "icon-export: cannot make %s: %s\n", part.c_str(), strerror(errno));
            return false;
        }
        if (at == std::string::npos) return true;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: icon-export OUTDIR SIZE...\n");
        return 2;
    }
    const user::ResourceIcon* icon = user::FindIconResource(MAKEINTRESOURCE(IDI_SAVER));
    if (!icon || icon->imageCount <= 0) {
        fprintf(stderr, "icon-export: the program has no icon %d\n", IDI_SAVER);
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        int size = atoi(argv[i]);
        if (size < 1 || size > 1024) {
            fprintf(stderr, "icon-export: bad size \"%s\"\n", argv[i]);
            return 2;
        }
        const user::ResourceIconImage* from = user::PickIconImage(icon, size);
        std::vector<uint32_t> pixels;
        if (from->width == size && from->height == size) pixels.assign(from->argb, from->argb + (size_t)size * size);
        else if (from->width > size) pixels = Shrink(*from, size);
        else pixels = Grow(*from, size);
        std::string folder = std::string(argv[1]) + "/" + argv[i] + "x" + argv[i] + "/apps";
        if (!MakeFolders(folder) || !WriteRgbaPng(folder + "/plonkade.png", size, pixels)) return 1;
    }
    return 0;
}
