#pragma once
// The program's built-in vertex tables, computed on the build machine and written into the
// model table. Headerless float arrays: ".vert" positions of independent triangles (x, y, z),
// ".tex" texture coordinates matching the ".vert" of the same name (u, v), ".line" end points
// of segments (x, y, z).

#include <string>
#include <vector>

namespace mirn_resources::gen {

struct Model {
    std::string name;
    std::vector<float> floats;
};

std::vector<Model> builtin_models();

}  // namespace mirn_resources::gen
