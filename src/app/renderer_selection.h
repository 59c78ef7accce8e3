// Asking Qt Quick for a scene-graph renderer by name, before any window.
#pragma once

#include <optional>
#include <string>

namespace riduridiz {

inline constexpr const char* PREFERRED_RENDERER = "skia";

// Selects the named scene-graph backend when Qt has it (built in, or a
// "scenegraph" plugin declaring that key) and returns nothing; otherwise
// leaves Qt on its default renderer and returns why it was refused.
std::optional<std::string> select_scene_graph_renderer(const std::string& name);

}  // namespace riduridiz
