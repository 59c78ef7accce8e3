#include "app/scene_graph_shaders.h"

namespace riduridiz {

std::optional<std::string> scene_graph_shader_failure() { return std::nullopt; }

}  // namespace riduridiz
