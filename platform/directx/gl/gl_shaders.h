// The hardware device's fixed-function pipeline as GLSL ES 3.00 shaders.
#pragma once

#include "directx/gl/gl_context.h"

namespace directx {

// Builds the drawing program and looks up its uniforms; false (with the
// compiler's log on standard error) when it does not build.
bool GlBuildPrograms(GlRoot& g);

}  // namespace directx
