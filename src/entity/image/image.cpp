#include "entity/image/image.h"

#include <imgui.h>

#include <optional>

#include "engine/engine.h"
#include "entity/entity_context.h"
#include "entity/panorama/border.h"
#include "entity/panorama/missing_file_card.h"
#include "generated_settings/entity_settings.h"
#include "graphics/gl/global.h"
#include "graphics/gl/sample_uniform_view.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/texture/texture.h"
#include "graphics/texture/texture_factory.h"
#include "gui/gui_open_file.h"
#include "gui/imgui_user.h"
#include "math/mat4.h"
#include "utils/path.h"

namespace Mirn {

namespace {

bool has_graphics(Engine* engine) {
    return engine != nullptr && *engine && engine->meshFactory().valid() && engine->shaderFactory().valid() &&
           engine->textureFactory().valid();
}

// The picture of a settings path: relative paths inside the project's folder, the file's top row
// at the top (v = 1), mipmapped, clamped. No path is no picture yet (a new entity before its file
// is picked), not a file that failed: resolved, it would name the project's folder. A file that
// is not there (a recording moved away from its pictures) is said by `missing`, which the view
// and the panel show; the load is asked for all the same, so the factory's log line stays.
Texture load_picture(Engine* engine, const std::string& path, MissingFileCard& missing) {
    missing.clear();
    if (path.empty()) return {};
    const std::string resolved = path_resolve(path, engine->projectDirectory());
    missing.check(path, resolved);
    return engine->textureFactory().instanceFromPath(resolved, TextureFilter::Mipmap, TextureWrap::ClampToEdge,
                                                     TextureWrap::ClampToEdge, true);
}

// A picture that has pixels to draw (the factory's placeholder counts: it is transparent).
bool drawable(const Texture& t) { return t.valid() && t.type() != TextureType::Invalid && t.id() != 0; }

// The file picker and the path row shared by both kinds; true when a file was chosen.
bool pick_picture(Engine* engine, const char* label, GuiOpenFile& dialog, std::string& path) {
    PickedPath picked;
    const bool chosen = MirnSelectFile(engine->widgetServices(), label, "png,jpg,jpeg", dialog, picked);
    if (chosen) path = picked.relativePath.empty() ? picked.path : picked.relativePath;
    if (!path.empty()) {
        ImGui::TextUnformatted(path.c_str());
        tooltip_if_last_item_hovered("%s", path.c_str());
    }
    return chosen;
}

}  // namespace


// ---- Image ----------------------------------------------------------------------------------------

struct Image::Impl {
    Engine* engine = nullptr;
    bool graphics = false;
    Mesh quad;
    Shader shader;
    Texture texture;
    MissingFileCard missing;
    GuiOpenFile dialog;
    Border border;
};

std::unique_ptr<Entity> Image::create(Engine* engine, Config::EntitySettings* settings) {
    return std::make_unique<Image>(engine, settings);
}

Image::Image(Engine* engine, Config::EntitySettings* settings) : Entity(engine, settings), impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.engine = engine;
    m.graphics = has_graphics(engine);
    if (!m.graphics) return;
    m.quad = engine->meshFactory().instanceVertTex("quad");
    m.shader = engine->shaderFactory().instanceVertFrag("image_premultiplied");
    m.border = Border::create(engine);
    loadTexture();
}

Image::~Image() = default;

const Texture& Image::texture() const { return impl_->texture; }

void Image::loadTexture() {
    Impl& m = *impl_;
    const Config::EntitySettings* s = getSettings();
    if (!m.graphics || s == nullptr) return;
    m.texture = load_picture(m.engine, s->typeData.image().texture, m.missing);
}

void Image::doDraw(DrawContext*, const Mat4& model, const Mat4& viewProjection) {
    Impl& m = *impl_;
    const Config::EntitySettings* s = getSettings();
    if (s == nullptr || !m.graphics) return;
    const Texture picture = m.missing.missing() ? m.missing.shown(m.engine) : m.texture;
    if (!drawable(picture)) return;
    const Config::ImageSettings& image = s->typeData.image();
    const Vec2 size{static_cast<float>(picture.width()), static_cast<float>(picture.height())};
    if (m.border.valid()) m.border.draw(image.border, size, model, viewProjection);
    // The picture lies on its border's plane: pulled towards the viewer, without writing depth.
    if (image.border.active) {
        set_polygon_offset(-1.0f, -3.0f);
        set_depth_write(false);
    }
    m.shader.setTexture("tex", picture);
    m.shader.setMat4("mvp", mat4_mul(viewProjection, model));
    m.shader.setVec2("imageSize", size);
    set_blending(true, BlendFactor::One, BlendFactor::OneMinusSrcAlpha);
    m.quad.draw(m.shader);
    set_blending(false, BlendFactor::One, BlendFactor::OneMinusSrcAlpha);
    if (image.border.active) {
        set_polygon_offset(0.0f, 0.0f);
        set_depth_write(true);
    }
}

void Image::doDrawGuiProperties(GuiParameters*) {
    Impl& m = *impl_;
    Config::EntitySettings* s = getSettings();
    if (s == nullptr || m.engine == nullptr || !*m.engine) return;
    if (pick_picture(m.engine, "Open Image", m.dialog, s->typeData.image().texture)) loadTexture();
    m.missing.drawLine();
    Border::drawGui(&s->typeData.image().border);
}

// ---- EquirectangularImage -----------------------------------------------------------------------

struct EquirectangularImage::Impl {
    Engine* engine = nullptr;
    bool graphics = false;
    Mesh sphere;
    Shader shader;
    Texture texture;
    MissingFileCard missing;
    GuiOpenFile dialog;
};

std::unique_ptr<Entity> EquirectangularImage::create(Engine* engine, Config::EntitySettings* settings) {
    return std::make_unique<EquirectangularImage>(engine, settings);
}

EquirectangularImage::EquirectangularImage(Engine* engine, Config::EntitySettings* settings)
    : Entity(engine, settings), impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.engine = engine;
    m.graphics = has_graphics(engine);
    if (!m.graphics) return;
    m.sphere = engine->meshFactory().instanceGenerated(MeshGeneratorDesc::equirectangularSphere(20, 40));
    m.shader = engine->shaderFactory().instanceVertFrag("equirectangular_image");
    loadTexture();
}

EquirectangularImage::~EquirectangularImage() = default;

const Texture& EquirectangularImage::texture() const { return impl_->texture; }

void EquirectangularImage::loadTexture() {
    Impl& m = *impl_;
    const Config::EntitySettings* s = getSettings();
    if (!m.graphics || s == nullptr) return;
    m.texture = load_picture(m.engine, s->typeData.equirectangular_image().texture, m.missing);
}

void EquirectangularImage::doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) {
    Impl& m = *impl_;
    if (!m.graphics) return;
    if (m.missing.missing()) m.texture = m.missing.shown(m.engine);
    if (!drawable(m.texture)) return;
    // The seam at u = 0 / 1 would pick the smallest mipmap level (the coordinate jumps across the
    // whole picture between neighbouring fragments): plain linear sampling.
    if (m.texture.filter() != TextureFilter::Nearest && m.texture.filter() != TextureFilter::Linear) {
        m.texture.setFilterLinear();
    }
    Mat4 scale = mat4_identity();
    scale[0] = scale[5] = scale[10] = kEquirectangularImageRadius;
    m.shader.setTexture("tex", m.texture);
    m.shader.setMat4("mvp", mat4_mul(viewProjection, mat4_mul(model, scale)));
    set_blending(true, BlendFactor::One, BlendFactor::OneMinusSrcAlpha);
    {
        // The sphere seen from inside: one layer without an edge in the view.
        std::optional<SampleUniformDraws> uniform;
        Vec3 eye;
        if (context != nullptr && view_eye_position(*context, eye) && seen_from_inside(mat4_mul(model, scale), eye)) {
            uniform.emplace();
        }
        m.sphere.draw(m.shader);
    }
    set_blending(false, BlendFactor::One, BlendFactor::OneMinusSrcAlpha);
}

void EquirectangularImage::doDrawGuiProperties(GuiParameters*) {
    Impl& m = *impl_;
    Config::EntitySettings* s = getSettings();
    if (s == nullptr || m.engine == nullptr || !*m.engine) return;
    if (pick_picture(m.engine, "Open Equirectangular Image", m.dialog, s->typeData.equirectangular_image().texture)) {
        loadTexture();
    }
    m.missing.drawLine();
    if (m.texture.valid() && !m.missing.missing()) ImGui::Text("Resolution: %dx%d", m.texture.width(), m.texture.height());
}

}  // namespace Mirn
