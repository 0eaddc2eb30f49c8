// The questions the end-to-end tests ask of a screenshot: how much of an
// area is lit, and where a dialog's grey face is.
#pragma once

#include <stdint.h>

#include "shot_image.h"

struct ShotRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// Fraction of the pixels of rect (clipped to the image) with a channel
// above blackLevel; 0 for a rect that misses the image.
double NonBlackFraction(const ShotImage& image, ShotRect rect, int blackLevel);

// The bounding box of the largest 4-connected area of exactly colour that
// fills at least minFill of its box (0 takes any; 0.5 skips thin frames and
// lines, keeping solid faces and fields); false when there is none.
// *pixels is the area's size.
bool FindColourArea(const ShotImage& image, uint32_t colour, double minFill, ShotRect* box, long* pixels);

// Fraction of pixels that differ between two images of the same size.
double ChangedFraction(const ShotImage& a, const ShotImage& b);
