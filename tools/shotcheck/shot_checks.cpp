/*
 * Measures a ShotImage by plain scans, with no state kept between calls. The fractions run from 0
 * to 1, and an area or image with nothing to measure gives 0 instead of a division by zero. The
 * area search flood-fills from each unvisited pixel of the wanted colour and keeps the biggest
 * region that passes the fill test.
 */
#include "shot_checks.h"

#include <algorithm>
#include <vector>

double NonBlackFraction(const ShotImage& image, ShotRect rect, int blackLevel) {
    int x0 = std::max(rect.x, 0), y0 = std::max(rect.y, 0);
    int x1 = std::min(rect.x + rect.width, image.width), y1 = std::min(rect.y + rect.height, image.height);
    if (x1 <= x0 || y1 <= y0) return 0.0;
    long lit = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            uint32_t p = image.At(x, y);
            int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (std::max({r, g, b}) > blackLevel) ++lit;
        }
    }
    // Divides by the clipped area: a 20x10 rect at x 90 of a 100-wide image covers 10x10 pixels,
    // so 25 lit ones give 0.25.
    return double(lit) / (double(x1 - x0) * (y1 - y0));
}

bool FindColourArea(const ShotImage& image, uint32_t colour, double minFill, ShotRect* box, long* pixels) {
    std::vector<uint8_t> seen(image.pixels.size(), 0);
    std::vector<int> stack;
    long best = 0;
    for (int start = 0; start < static_cast<int>(image.pixels.size()); ++start) {
        if (seen[start] || image.pixels[start] != colour) continue;
        int minX = image.width, minY = image.height, maxX = -1, maxY = -1;
        long count = 0;
        seen[start] = 1;
        stack.push_back(start);
        while (!stack.empty()) {
            int i = stack.back();
            stack.pop_back();
            int x = i % image.width, y = i / image.width;
            ++count;
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
            auto visit = [&](int j) {
                if (!seen[j] && image.pixels[j] == colour) {
                    // Marked when pushed, not when popped, so a pixel with several matching
                    // neighbours is stacked and counted once.
                    seen[j] = 1;
                    stack.push_back(j);
                }
            };
            // Without the column tests, a step left from column 0 would land at the end of the row
            // above.
            if (x > 0) visit(i - 1);
            if (x + 1 < image.width) visit(i + 1);
            if (y > 0) visit(i - image.width);
            if (y + 1 < image.height) visit(i + image.width);
        }
        double fill = double(count) / (double(maxX - minX + 1) * (maxY - minY + 1));
        // A one-pixel frame of 100x50 has 296 pixels in a box of 5000, a fill of about 0.06, so a
        // minFill of 0.5 skips it. On equal counts the area met first stays.
        if (count > best && fill >= minFill) {
            best = count;
            *box = {minX, minY, maxX - minX + 1, maxY - minY + 1};
        }
    }
    *pixels = best;
    return best > 0;
}

double ChangedFraction(const ShotImage& a, const ShotImage& b) {
    if (a.pixels.empty() || a.pixels.size() != b.pixels.size()) return 0.0;
    long changed = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) changed += a.pixels[i] != b.pixels[i];
    return double(changed) / double(a.pixels.size());
}
