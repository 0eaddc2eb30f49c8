// GDI's doors for the window layer and the dialog manager.
#pragma once

#include <stdint.h>
#include <windows.h>

namespace gdi {

// The colour a brush paints (stock brushes and system-colour brushes,
// COLOR_x + 1); false for the null brush or one GDI does not know.
bool BrushColour(HBRUSH brush, uint32_t* xrgb);

// Lets another part of the platform make brushes (the dialog manager's
// solid brushes); asked for brushes GDI does not know.
void SetBrushResolver(bool (*resolver)(HBRUSH brush, uint32_t* xrgb));

}  // namespace gdi
