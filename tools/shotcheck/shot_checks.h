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

// The bounding box of the largest 4-connected area of exactly colour;
// false when the image has no pixel of it. *pixels is the area's size.
bool FindColourArea(const ShotImage& image, uint32_t colour, ShotRect* box, long* pixels);
