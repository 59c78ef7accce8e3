// Whether Qt Quick's default hardware renderer can build its shaders here.
// On Windows that renderer is Direct3D 11, which compiles the scene graph's
// HLSL at run time with the system's shader compiler; a compiler that
// refuses them (Wine's) leaves the window blank, with a warning per shader
// and no fallback of Qt's own. Elsewhere the shaders need no compiler at run
// time.
#pragma once

#include <string>

#include "core/result.h"

namespace riduridiz {

// Compiles two of the scene graph's own shaders (a vertex and a pixel
// shader, each with a constant buffer) as the Direct3D 11 renderer would.
// Fails with why they cannot be built (the compiler's first message);
// always succeeds outside Windows.
Result<void, std::string> build_scene_graph_shaders();

}  // namespace riduridiz
