// shotcheck: checks a screenshot (an XWD dump or a PNG) and says why in one
// line. Exit 0 when every check asked for passes, 1 when one fails, 2 when
// the command line or the image is unusable.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "shot_checks.h"
#include "shot_image.h"

namespace {

void Usage() {
    fprintf(stderr,
            "usage: shotcheck IMAGE [--png OUT.png] [--size WxH]\n"
            "                 [--nonblack X,Y,W,H|all --min-fraction F [--max-fraction F]] [--black-level N]\n"
            "                 [--find-rect [RRGGBB] [--min-rect WxH] [--min-fill F]] [--changed-from OTHER --min-changed F]\n"
            "IMAGE is an XWD dump (xwd -root -silent, xwd -id ID) or a PNG; - reads standard input.\n"
            "--nonblack: the fraction of pixels in the area brighter than the black level (default 24)\n"
            "            must be at least --min-fraction (and at most --max-fraction when given).\n"
            "--find-rect: the largest area of exactly RRGGBB (default C0C0C0, a dialog's face)\n"
            "            must exist (at least --min-rect, default 16x16); its box is reported.\n"
            "            With --min-fill, only areas filling at least F of their box count.\n"
            "--changed-from: at least the fraction F of the pixels differ from image OTHER (same size).\n");
}

// The extra %c catches anything after the height: "640x480" fills two values and passes,
// "640x480px" fills three and is refused. Sides must be positive, which lets main use a width of 0
// for "no size asked for". w and h may be overwritten even when this returns false.
bool ParseSize(const char* text, int* w, int* h) {
    char tail;
    return sscanf(text, "%dx%d%c", w, h, &tail) == 2 && *w > 0 && *h > 0;
}

// Uses the same trailing %c as ParseSize: "0,0,64,32" fills four values, "0,0,64,32x" five. x and
// y may be negative, because NonBlackFraction clips the area to the image.
bool ParseRect(const char* text, ShotRect* r) {
    char tail;
    return sscanf(text, "%d,%d,%d,%d%c", &r->x, &r->y, &r->width, &r->height, &tail) == 4 && r->width > 0 &&
           r->height > 0;
}

// end == text means strtod found no number, and a nonzero *end means something follows it, so
// "abc" and "0.5%" both fail. NaN fails too, since its comparisons with 0 and 1 are false.
bool ParseFraction(const char* text, double* f) {
    char* end;
    *f = strtod(text, &end);
    return end != text && *end == 0 && *f >= 0 && *f <= 1;
}

std::string Percent(double f) {
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%.2f%%", f * 100);
    return buffer;
}

std::string RectText(const ShotRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

// value is null when an option was the last word of the command line, so it must be replaced
// before it reaches %s. The result is main's exit status, hence "return Bad(...)".
int Bad(const char* what, const char* value) {
    fprintf(stderr, "shotcheck: bad %s \"%s\"\n", what, value ? value : "");
    Usage();
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* pngOut = nullptr;
    int wantW = 0, wantH = 0, minRectW = 16, minRectH = 16;
    bool checkNonBlack = false, nonBlackAll = false, findRect = false;
    ShotRect area;
    // Both defaults lie outside the 0 to 1 that ParseFraction accepts, so they mark an option not
    // given. They also make the later comparisons harmless: no fraction is below -1 or above 2.
    double minFraction = -1, maxFraction = 2;
    int blackLevel = 24;
    uint32_t faceColour = 0xC0C0C0;
    const char* other = nullptr;
    double minChanged = -1;
    double minFill = 0;

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Null at the last argument. Options with a value test this first, then step i past it so
        // that the loop does not parse the value again.
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else if (a == "--png") {
            if (!next) return Bad("--png", next);
            pngOut = argv[++i];
        } else if (a == "--size") {
            if (!next || !ParseSize(next, &wantW, &wantH)) return Bad("--size", next);
            ++i;
        } else if (a == "--nonblack") {
            if (next && strcmp(next, "all") == 0) {
                // The image is not read yet, so "all" is only noted here and becomes a rectangle
                // once the size is known.
                nonBlackAll = true;
            } else if (!next || !ParseRect(next, &area)) {
                return Bad("--nonblack area", next);
            }
            checkNonBlack = true;
            ++i;
        } else if (a == "--min-fraction") {
            if (!next || !ParseFraction(next, &minFraction)) return Bad("--min-fraction", next);
            ++i;
        } else if (a == "--max-fraction") {
            if (!next || !ParseFraction(next, &maxFraction)) return Bad("--max-fraction", next);
            ++i;
        } else if (a == "--black-level") {
            char* end;
            long v = next ? strtol(next, &end, 10) : -1;
            // !next must come before *end, because end is set only when next exists. The top is
            // 254 since a lit channel must exceed the level, and none can exceed 255.
            if (!next || *end || v < 0 || v > 254) return Bad("--black-level", next);
            blackLevel = static_cast<int>(v);
            ++i;
        } else if (a == "--find-rect") {
            findRect = true;
            // The colour is optional, so the next word is taken only when it is exactly six hex
            // digits. In "--find-rect shot.png" the word is left for the next turn of the loop and
            // becomes the image.
            if (next && strlen(next) == 6 && strspn(next, "0123456789abcdefABCDEF") == 6) {
                faceColour = static_cast<uint32_t>(strtoul(next, nullptr, 16));
                ++i;
            }
        } else if (a == "--changed-from") {
            if (!next) return Bad("--changed-from", next);
            other = argv[++i];
        } else if (a == "--min-changed") {
            if (!next || !ParseFraction(next, &minChanged)) return Bad("--min-changed", next);
            ++i;
        } else if (a == "--min-fill") {
            if (!next || !ParseFraction(next, &minFill)) return Bad("--min-fill", next);
            ++i;
        } else if (a == "--min-rect") {
            if (!next || !ParseSize(next, &minRectW, &minRectH)) return Bad("--min-rect", next);
            ++i;
        } else if (!input && (a == "-" || a[0] != '-')) {
            // Only one image is accepted: a second plain word fails the !input test and ends in
            // Bad, like an unknown option.
            input = argv[i];
        } else {
            return Bad("argument", argv[i]);
        }
    }
    if (!input) return Bad("command line: no image given", "");
    if (other && minChanged < 0) return Bad("command line: --changed-from needs --min-changed", "");
    if (checkNonBlack && minFraction < 0 && maxFraction > 1) {
        return Bad("command line: --nonblack needs --min-fraction or --max-fraction", "");
    }

    ShotImage image;
    std::string error;
    if (!ReadShot(input, &image, &error)) {
        fprintf(stderr, "shotcheck: %s\n", error.c_str());
        return 2;
    }
    // Done before the checks, so the PNG is there to look at even when a check then fails.
    if (pngOut && !WritePng(pngOut, image, &error)) {
        fprintf(stderr, "shotcheck: %s\n", error.c_str());
        return 2;
    }

    std::string report = std::to_string(image.width) + "x" + std::to_string(image.height);
    // From here a failed check clears ok and adds its reason to the report instead of returning,
    // so the one line can name several failures.
    bool ok = true;
    if (wantW && (image.width != wantW || image.height != wantH)) {
        ok = false;
        report += " (want " + std::to_string(wantW) + "x" + std::to_string(wantH) + ")";
    }
    if (checkNonBlack) {
        if (nonBlackAll) area = {0, 0, image.width, image.height};
        double f = NonBlackFraction(image, area, blackLevel);
        report += "; " + Percent(f) + " non-black in " + RectText(area);
        if (f < minFraction) {
            ok = false;
            report += " (want at least " + Percent(minFraction) + ")";
        }
        if (f > maxFraction) {
            ok = false;
            report += " (want at most " + Percent(maxFraction) + ")";
        }
    }
    if (findRect) {
        ShotRect box;
        long pixels = 0;
        char colour[8];
        snprintf(colour, sizeof colour, "%06X", faceColour);
        if (!FindColourArea(image, faceColour, minFill, &box, &pixels)) {
            ok = false;
            report += std::string("; no ") + colour + " area";
        } else {
            report += std::string("; ") + colour + " area at " + RectText(box) + " (" + std::to_string(pixels) +
                      " pixels)";
            // Each side is tested by itself: a solid 200x10 area has 2000 pixels, far more than
            // 16x16, yet fails the default for its height.
            if (box.width < minRectW || box.height < minRectH) {
                ok = false;
                report += " (want at least " + std::to_string(minRectW) + "x" + std::to_string(minRectH) + ")";
            }
        }
    }
    if (other) {
        ShotImage before;
        if (!ReadShot(other, &before, &error)) {
            fprintf(stderr, "shotcheck: %s\n", error.c_str());
            return 2;
        }
        // ChangedFraction compares by index and sees only pixel counts, so 4x2 and 2x4 would look
        // comparable to it. A different size is a failed check (exit 1), unlike an unreadable file
        // (exit 2).
        if (before.width != image.width || before.height != image.height) {
            ok = false;
            report += std::string("; ") + other + " has another size";
        } else {
            double f = ChangedFraction(before, image);
            report += "; " + Percent(f) + " changed from " + other;
            if (f < minChanged) {
                ok = false;
                report += " (want at least " + Percent(minChanged) + ")";
            }
        }
    }
    printf("shotcheck: %s: %s\n", ok ? "ok" : "FAIL", report.c_str());
    return ok ? 0 : 1;
}
