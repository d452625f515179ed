#pragma once
// Mirn::GltfModel::Impl: the private state of a glTF model entity (gltf_model.h), shared by its
// update, drawing and property editor. Render thread only, except the texture list, which the
// draw holds locked for its whole duration.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "entity/gltf_model/gltf_model.h"
#include "entity/gltf_model/gltf_model_data.h"
#include "graphics/environment/light_probe.h"
#include "graphics/gl/ssbo.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader.h"
#include "graphics/texture/texture.h"
#include "gui/gui_open_file.h"
#include "entity/panorama/missing_file_card.h"
#include "utils/mutex.h"

namespace Mirn {

using GltfTextureList = Mutex<std::vector<Texture>>;  // "GltfModel::textures"

struct GltfModel::Impl {
    Engine* engine = nullptr;
    bool graphics = false;  // mesh, shader and texture factories exist (a GL context)
    std::shared_ptr<GltfModelData> data;
    std::string loadProblem;  // why the file did not load, shown on the entity; empty when it did
    MissingFileCard missing;  // the model's file is not there: its card stands in its place
    std::shared_ptr<GltfTextureList> textures;
    std::vector<std::vector<Mesh>> meshes;  // [node][primitive]
    std::vector<Ssbo> joint_buffers;        // one per skin, 64 bytes per joint
    Texture default_texture;                // 1x1 white, nearest, repeat
    Texture default_cube;                   // 1x1 cube, black
    double clock = 0.0;
    Shader shader;
    Texture brdf_lut;
    GuiOpenFile file_dialog;
    std::unique_ptr<LightProbe> light_probe;
    std::unordered_set<GltfModel*> collecting;
    std::unordered_set<GltfModel*> drawn;
    bool show_colliders = false;
    std::unique_ptr<Ssbo> instance_matrices;  // made with the GL objects (a buffer name needs a context)
    std::unique_ptr<Ssbo> instance_normals;
    bool noise_define = false;
    bool fog_define = false;
    int32_t last_draw_calls = 0;
    int32_t last_light_count = 0;
};

}  // namespace Mirn
