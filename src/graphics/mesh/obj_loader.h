#pragma once
// Wavefront OBJ files as one drawable mesh of independent triangles, and optionally as a list of
// their triangles in model space for ray queries on the CPU. The subset read: "v" positions,
// "vt" texture coordinates, triangular and quadrilateral "f" faces (1-based absolute indices),
// and "g" group lines; everything else is ignored. Every call builds a new, uncached mesh.
//
// Render thread only (it creates GL objects).

#include <string>
#include <vector>

#include "graphics/mesh/mesh_factory.h"
#include "math/ray.h"

namespace Mirn {

// True on success. A face that refers to a vertex or texture coordinate that does not exist
// (yet: faces may refer only to lines before the next group line) logs "Error parsing obj
// file" and gives false. The mesh is assigned only on success with at least one triangle;
// triangles are appended to *triangles (not cleared first). A file that cannot be read gives
// no triangles and true.
bool instance_obj(const std::string& path, Mesh& mesh, std::vector<Triangle>* triangles);

}  // namespace Mirn
