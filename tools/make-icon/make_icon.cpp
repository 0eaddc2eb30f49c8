// make-icon OUT.ico: draws the saver's icon and writes it as an icon file
// with 16, 32 and 48 pixel images (32-bit colour with alpha, plus the
// 1-bit mask older readers want). Run by hand when the artwork changes;
// the .ico it writes is committed under resources/.
//
// The picture: a few shaded balls resting over a perspective floor grid on
// a dark rounded tile. Everything is drawn procedurally by point sampling
// a 6 x 6 grid per pixel, so each size is antialiased from the same shapes.
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <vector>

namespace {

struct Rgba {
    float r, g, b, a;  // premultiplied
};

Rgba Over(Rgba top, Rgba under) {
    float k = 1.0f - top.a;
    return {top.r + under.r * k, top.g + under.g * k, top.b + under.b * k, top.a + under.a * k};
}

Rgba Solid(float r, float g, float b, float a) { return {r * a, g * a, b * a, a}; }

struct Ball {
    float x, y, radius;
    float r, g, b;
};

const Ball kBalls[] = {
    {0.30f, 0.60f, 0.150f, 0.90f, 0.18f, 0.15f},
    {0.66f, 0.44f, 0.120f, 0.98f, 0.80f, 0.15f},
    {0.70f, 0.74f, 0.125f, 0.20f, 0.80f, 0.30f},
    {0.44f, 0.27f, 0.095f, 0.25f, 0.50f, 0.98f},
};

// Point sample of the picture at (u, v) in [0, 1], v down.
Rgba Sample(float u, float v) {
    // Tile: rounded square.
    const float radius = 0.18f;
    float cx = fminf(fmaxf(u, radius), 1 - radius), cy = fminf(fmaxf(v, radius), 1 - radius);
    if ((u - cx) * (u - cx) + (v - cy) * (v - cy) > radius * radius) return {0, 0, 0, 0};
    Rgba color = Solid(0.05f + 0.05f * v, 0.07f + 0.06f * v, 0.14f + 0.10f * v, 1);

    // Floor grid below the horizon, lines converging on a vanishing point.
    const float horizon = 0.42f;
    if (v > horizon) {
        float depth = (v - horizon) / (1 - horizon);  // 0 far .. 1 near
        float z = 1.0f / depth;                        // distance along the floor
        float x = (u - 0.5f) * z;                      // floor x at that distance
        float fz = z * 1.6f - floorf(z * 1.6f), fx = x * 2.2f - floorf(x * 2.2f);
        float width = 0.09f * z;
        bool line = fz < width * 0.9f || fx < width * 0.5f || fx > 1 - width * 0.5f;
        if (line) color = Over(Solid(0.25f, 0.62f, 0.95f, 0.85f * fminf(1, depth * 2)), color);
    }

    // Shadows, then balls, far ones first.
    for (const Ball& b : kBalls) {
        float sx = (u - b.x) / (b.radius * 1.1f), sy = (v - (b.y + b.radius * 0.95f)) / (b.radius * 0.35f);
        if (sx * sx + sy * sy < 1) color = Over(Solid(0, 0, 0, 0.45f), color);
    }
    for (const Ball& b : kBalls) {
        float dx = (u - b.x) / b.radius, dy = (v - b.y) / b.radius;
        float d2 = dx * dx + dy * dy;
        if (d2 >= 1) continue;
        float nz = sqrtf(1 - d2);
        const float lx = -0.45f, ly = -0.55f, lz = 0.70f;  // unit light from the upper left
        float diffuse = fmaxf(0, dx * lx + dy * ly + nz * lz);
        float hz = 2 * (dx * lx + dy * ly + nz * lz) * nz - lz;  // reflection's z
        float specular = powf(fmaxf(0, hz), 24);
        float shade = 0.18f + 0.82f * diffuse;
        color = Solid(fminf(1, b.r * shade + specular), fminf(1, b.g * shade + specular),
                      fminf(1, b.b * shade + specular), 1);
    }
    return color;
}

void Put16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}
void Put32(std::vector<uint8_t>& out, unsigned v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// One image as a bottom-up 32-bit DIB with its AND mask.
std::vector<uint8_t> RenderImage(int size) {
    const int grid = 6;
    std::vector<uint8_t> dib;
    Put32(dib, 40);
    Put32(dib, (unsigned)size);
    Put32(dib, (unsigned)size * 2);  // colour and mask
    Put16(dib, 1);
    Put16(dib, 32);
    for (int i = 0; i < 6; ++i) Put32(dib, 0);
    std::vector<uint8_t> alpha((size_t)size * size);
    for (int row = size - 1; row >= 0; --row)
        for (int x = 0; x < size; ++x) {
            Rgba sum = {0, 0, 0, 0};
            for (int j = 0; j < grid; ++j)
                for (int i = 0; i < grid; ++i) {
                    Rgba s = Sample((x + (i + 0.5f) / grid) / size, (row + (j + 0.5f) / grid) / size);
                    sum.r += s.r, sum.g += s.g, sum.b += s.b, sum.a += s.a;
                }
            float n = (float)(grid * grid), a = sum.a / n;
            auto channel = [&](float premultiplied) {
                float c = a > 0 ? premultiplied / n / a : 0;
                return (uint8_t)lroundf(fminf(1, fmaxf(0, c)) * 255);
            };
            uint8_t alpha8 = (uint8_t)lroundf(a * 255);
            dib.push_back(channel(sum.b));
            dib.push_back(channel(sum.g));
            dib.push_back(channel(sum.r));
            dib.push_back(alpha8);
            alpha[(size_t)row * size + x] = alpha8;
        }
    int maskStride = ((size + 31) / 32) * 4;
    for (int row = size - 1; row >= 0; --row)
        for (int byte = 0; byte < maskStride; ++byte) {
            uint8_t bits = 0;
            for (int bit = 0; bit < 8; ++bit) {
                int x = byte * 8 + bit;
                if (x >= size || alpha[(size_t)row * size + x] == 0) bits |= (uint8_t)(0x80 >> bit);
            }
            dib.push_back(bits);
        }
    return dib;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make-icon OUT.ico\n");
        return 2;
    }
    const int sizes[] = {16, 32, 48};
    std::vector<std::vector<uint8_t>> images;
    for (int size : sizes) images.push_back(RenderImage(size));

    std::vector<uint8_t> file;
    Put16(file, 0);
    Put16(file, 1);  // icon
    Put16(file, 3);
    unsigned offset = 6 + 16 * 3;
    for (int i = 0; i < 3; ++i) {
        file.push_back((uint8_t)sizes[i]);
        file.push_back((uint8_t)sizes[i]);
        file.push_back(0);  // no palette
        file.push_back(0);
        Put16(file, 1);   // planes
        Put16(file, 32);  // bits per pixel
        Put32(file, (unsigned)images[i].size());
        Put32(file, offset);
        offset += (unsigned)images[i].size();
    }
    for (auto& image : images) file.insert(file.end(), image.begin(), image.end());

    FILE* out = fopen(argv[1], "wb");
    if (!out || fwrite(file.data(), 1, file.size(), out) != file.size() || fclose(out) != 0) {
        fprintf(stderr, "make-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
