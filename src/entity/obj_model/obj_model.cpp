/*
 * Loads a mesh with an optional texture from the paths in the settings and draws it, or a card in
 * its place when the model's file is missing. The constructor loads once and the panel loads again
 * after either file is picked; drawing uses what those loads left behind. Without graphics
 * services nothing is loaded or drawn, though a working engine still lets the paths be edited.
 */
#include "entity/obj_model/obj_model.h"

#include <imgui.h>

#include "engine/engine.h"
#include "entity/panorama/missing_file_card.h"
#include "generated_settings/entity_settings.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/mesh/obj_loader.h"
#include "graphics/shader/shader.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/texture/texture.h"
#include "graphics/texture/texture_factory.h"
#include "gui/gui_open_file.h"
#include "gui/imgui_user.h"
#include "math/mat4.h"
#include "utils/log.h"
#include "utils/looked_in.h"
#include "utils/path.h"

namespace Mirn {

struct ObjModel::Impl {
    Engine* engine = nullptr;
    bool graphics = false;
    Mesh mesh;
    Shader shader;
    Texture texture;
    MissingFileCard missing;  // the model's file is not there: its card stands in its place
    GuiOpenFile modelDialog;
    GuiOpenFile textureDialog;
};

std::unique_ptr<Entity> ObjModel::create(Engine* engine, Config::EntitySettings* settings) {
    return std::make_unique<ObjModel>(engine, settings);
}

ObjModel::ObjModel(Engine* engine, Config::EntitySettings* settings)
    : Entity(engine, settings), impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.engine = engine;
    m.graphics = engine != nullptr && *engine && engine->meshFactory().valid() && engine->shaderFactory().valid() &&
                 engine->textureFactory().valid();
    if (!m.graphics) return;
    m.shader = engine->shaderFactory().instanceVertFrag("model");
    loadObj();
}

ObjModel::~ObjModel() = default;

const Mesh& ObjModel::mesh() const { return impl_->mesh; }
const Texture& ObjModel::texture() const { return impl_->texture; }

// True means that a mesh was loaded; the texture's outcome does not change the result.
bool ObjModel::loadObj() {
    Impl& m = *impl_;
    const Config::EntitySettings* settings = getSettings();
    if (!m.graphics || settings == nullptr) return false;
    const Config::ObjModelSettings& s = settings->typeData.model();
    // Cleared ahead of the empty-path return, so a card from an earlier path does not outlive it.
    m.missing.clear();
    if (s.mesh.empty()) return false;
    const std::string base = m.engine->projectDirectory();
    // The reader answers an unreadable file with success and no mesh: both count as failure here.
    Mesh loaded;
    const std::string resolved = path_resolve(s.mesh, base);
    m.missing.check(s.mesh, resolved);
    // Reads into a local, so a failed load leaves the previous mesh untouched.
    if (!instance_obj(resolved, loaded, nullptr) || !loaded.valid()) {
        MIRN_LOG_ERROR("Failed to load model \"%s\"%s", s.mesh.c_str(), looked_in_text(s.mesh, resolved).c_str());
        return false;
    }
    m.mesh = std::move(loaded);
    // A texture is optional: an empty path still counts as success and leaves the current texture
    // as it is.
    if (s.texture.empty()) return true;
    m.texture = m.engine->textureFactory().instanceFromPath(path_resolve(s.texture, base), TextureFilter::Mipmap,
                                                            TextureWrap::Repeat, TextureWrap::Repeat, true);
    return true;
}

void ObjModel::doDraw(DrawContext*, const Mat4& model, const Mat4& viewProjection) {
    Impl& m = *impl_;
    if (!m.graphics || !m.shader.valid()) return;
    // Tested before the mesh, because a mesh from an earlier load may still be held and would be
    // drawn instead of the card.
    if (m.missing.missing()) {
        m.missing.draw(m.engine, mat4_mul(viewProjection, model));  // in the model's place
        return;
    }
    m.shader.setMat4("mvp", mat4_mul(viewProjection, model));
    const Texture picture = m.texture.valid() ? m.texture : m.engine->defaultTexture();  // black without one
    if (picture.valid()) m.shader.setTexture("tex", picture);
    if (m.mesh.valid()) m.mesh.draw(m.shader);
}

void ObjModel::doDrawGuiProperties(GuiParameters*) {
    Impl& m = *impl_;
    Config::EntitySettings* settings = getSettings();
    if (settings == nullptr || m.engine == nullptr || !*m.engine) return;
    Config::ObjModelSettings& s = settings->typeData.model();
    auto path_row = [](const std::string& path, const char* none) {
        if (path.empty()) {
            ImGui::TextColored(ImVec4(0.5f, 0.5f, 0.5f, 1.0f), "%s", none);
        } else {
            // The path goes through "%s" so that a percent sign in a file name is not read as a
            // format.
            ImGui::TextColored(ImVec4(0.98f, 0.98f, 0.98f, 1.0f), "%s", path.c_str());
        }
    };
    auto pick = [&](const char* label, const char* filter, GuiOpenFile& dialog, std::string& path) {
        PickedPath picked;
        if (!MirnSelectFile(m.engine->widgetServices(), label, filter, dialog, picked)) return;
        // `path` refers into the settings and must be set before loadObj, which reads it from
        // there. A relative path is preferred and is resolved against the project's folder at load
        // time.
        path = picked.relativePath.empty() ? picked.path : picked.relativePath;
        // Mesh and texture load together, so a texture pick reads the model again. With no model
        // chosen yet, loadObj returns early and the texture path waits in the settings for the
        // next successful model load.
        loadObj();
    };
    pick("Open Model", "obj", m.modelDialog, s.mesh);
    // Shows the stored path, even when loading it failed.
    path_row(s.mesh, "No model loaded");
    m.missing.drawLine();
    pick("Open Texture", "png,jpg,jpeg,bmp", m.textureDialog, s.texture);
    path_row(s.texture, "No texture loaded");
}

}  // namespace Mirn
