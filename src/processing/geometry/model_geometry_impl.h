#pragma once
// The state of Mirn::ModelGeometry, shared by its loading and its editor. Render thread only.

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/gui_open_file.h"
#include "processing/geometry/model_geometry.h"

namespace Mirn {

struct ModelGeometry::Impl {
    Engine* engine = nullptr;  // not owned: services, project folder, active scene
    GuiOpenFile fileDialog;    // the "Model From File" picker; empty until used
    // Keyed by `model_path` exactly as the settings write it; never pruned while the provider lives.
    std::unordered_map<std::string, Mesh> meshes;
    Mesh box;     // built-in "cube"
    Mesh sphere;  // built-in "sphere"
    Mesh quad;    // built-in "quad"
    std::unordered_map<std::string, std::vector<Triangle>> triangles;
    std::set<std::string> warnedMissing;  // paths already reported as missing at a draw

    // The entity a record's `transform_entity_id` names in the active scene; null without one.
    Entity* findTransformEntity(const std::string& reference) const;
    // The OBJ file as a mesh (and its triangles when asked); false when it cannot be read or
    // parsed or holds no triangle. Outputs untouched on failure.
    static bool loadObj(const std::string& path, Mesh& mesh, std::vector<Triangle>* triangles);
};

}  // namespace Mirn
