/*
 * Accumulates frames in one texture: each update queues a render, and the render clears the
 * target's depth but not its colour before it draws. The settings are read afresh at each render,
 * and a changed resolution replaces the texture, which wipes the trail. The finished texture gets
 * its mipmaps and then goes to the read-back, which works only while getDownloadedImage has
 * requests pending. Without a working engine, mesh factory and shader factory the graphics flag
 * stays false and nothing is rendered.
 */
#include "entity/scene_camera/persistence_map.h"

#include <imgui.h>

#include "engine/engine.h"
#include "entity/entity_context.h"
#include "entity/panorama/only_render_list.h"
#include "entity/scene_camera/scene_camera_common.h"
#include "generated_settings/entity_settings.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/target/target.h"
#include "gui/gui_open_file.h"
#include "gui/imgui_user.h"
#include "math/mat4.h"

namespace Mirn {

struct PersistenceMap::Impl {
    explicit Impl(Engine* owner) : engine(owner) {
        graphics = engine != nullptr && *engine && engine->meshFactory().valid() && engine->shaderFactory().valid();
    }
    // A new texture and target of that size, cleared once: the map starts afresh.
    void resize(Vec2i wanted) {
        // Keeps the size asked for, not the clamped one. renderNow compares it with the settings,
        // so a resolution above the limit would otherwise make a new texture, and lose the trail,
        // every frame. Needs a working engine, so callers test graphics first.
        size = wanted;
        const Vec2i made = clamp_picture_size(wanted, "Persistence map resolution");
        texture = Texture::create(made, TextureType::Tex2d, engine->renderPixelFormat(), TextureFilter::Mipmap,
                                  TextureWrap::ClampToEdge);
        target.destroy();
        target = Target::fromTexture(texture, CubeFace::None, TextureFormat::DepthStencil32F8);
        target.bind();
        target.clear(Vec4{0, 0, 0, 0});
        target.unbind();
        readBack.reset();
    }

    Engine* engine = nullptr;
    bool graphics = false;
    Vec2i size{0, 0};
    Texture texture;
    Target target;
    bool textureWindow = false;
    PictureReadBack readBack;
    GuiOpenFile saveDialog;
    Uuid picked;
};

std::unique_ptr<Entity> PersistenceMap::create(Engine* engine, Config::EntitySettings* settings) {
    return std::make_unique<PersistenceMap>(engine, settings, std::make_unique<Impl>(engine));
}

PersistenceMap::PersistenceMap(Engine* engine, Config::EntitySettings* settings, std::unique_ptr<Impl> impl)
    : Entity(engine, settings), impl_(std::move(impl)) {
    // The capture takes its id from the settings; without settings it gets a new one each time the
    // entity is made.
    makeCapture(*this, settings != nullptr ? settings->typeData.persistence_map().capture_uuid : Uuid::generate(), true,
                static_cast<HasDownloader*>(this));
    if (const Config::PersistenceMapSettings* s = mapSettings(); s != nullptr && impl_->graphics) {
        impl_->resize(Vec2i{s->width, s->height});
    }
}

PersistenceMap::~PersistenceMap() {
    if (impl_) impl_->target.destroy();
}

Config::PersistenceMapSettings* PersistenceMap::mapSettings() const {
    Config::EntitySettings* s = getSettings();
    return s != nullptr ? &s->typeData.persistence_map() : nullptr;
}

// For example, the world point (3, 10, 5) becomes (3, -5, 10) in view space.
Mat4 PersistenceMap::viewOf() {
    Mat4 v;
    v.at(0, 0) = 1.0f;   // view x = world x
    v.at(1, 2) = -1.0f;  // view y = -world z
    v.at(2, 1) = 1.0f;   // view z = world y: the camera looks down -y
    v.at(3, 3) = 1.0f;
    return v;
}

// With size_x 100 and size_z 50, the view point (3, -5, 10) lands at x 0.06, y 0.2 and depth 0.21.
// A size of zero counts as 1, which avoids a division by zero.
Mat4 PersistenceMap::projectionOf(const Config::PersistenceMapSettings& s) {
    Mat4 p;
    p.at(0, 0) = 2.0f / static_cast<float>(s.size_x != 0 ? s.size_x : 1);
    p.at(1, 1) = -2.0f / static_cast<float>(s.size_z != 0 ? s.size_z : 1);
    // Depth is 0.02 * height + 0.01, so height -0.5 gives 0 and height 49.5 gives 1.
    p.at(2, 2) = 0.02f;
    p.at(2, 3) = 0.01f;
    p.at(3, 3) = 1.0f;
    return p;
}

Mat4 PersistenceMap::viewProjectionOf(const Config::PersistenceMapSettings& s) {
    return mat4_mul(projectionOf(s), viewOf());
}

void PersistenceMap::doUpdate(UpdateContext* context, Mat4*) {
    if (mapSettings() == nullptr || context == nullptr || context->deferredCalls == nullptr) return;
    // Only queues the work; render gets the entity back as a void pointer and passes it on to
    // renderNow.
    context->deferredCalls->push_back({&PersistenceMap::render, this, this});
}

void PersistenceMap::render(void* entity) { static_cast<PersistenceMap*>(entity)->renderNow(); }

void PersistenceMap::renderNow() {
    Config::PersistenceMapSettings* s = mapSettings();
    Impl& m = *impl_;
    if (s == nullptr || !m.graphics) return;
    Engine& engine = *getEngine();
    const std::vector<Entity*> entities = entities_to_render(engine, *this, s->only_render_entities);
    if (!(Vec2i{s->width, s->height} == m.size)) m.resize(Vec2i{s->width, s->height});
    m.target.bind();
    // Depth has to start over each frame: kept depth would let a high surface from an earlier
    // frame hide something lower that moves there now.
    m.target.clearDepth();
    DrawContext context;
    context.targetSize = m.target.size();
    context.viewport = Vec4i{0, 0, m.target.size().x, m.target.size().y};
    context.offscreenView = true;
    set_view_and_projection(context, viewOf(), projectionOf(*s));
    const Mat4 viewProjection = viewProjectionOf(*s);
    {
        // Seen from above with +z up the picture: a mirror of a camera's view.
        const MirroredWinding mirrored;
        for (Entity* e : entities) {
            // Each entity gets its own copy of the context, so changes made while drawing one
            // don't reach the next.
            DrawContext entityContext = context;
            e->drawRecursive(&entityContext, mat4_identity(), viewProjection);
        }
        // With a chosen list the picture holds those entities alone, so the extras are left out.
        if (s->only_render_entities.empty()) draw_scene_extras(engine, getUuid(), context, viewProjection, true);
    }
    m.target.unbind();
    // The smaller mipmap levels would otherwise still show the previous frame.
    m.texture.generateMipmaps();
    m.readBack.run(engine, m.texture, DownloadFormat::rgb);
}

Texture PersistenceMap::getDownloadTexture(DownloadTextureKind kind) {
    return kind == DownloadTextureKind::picture ? impl_->texture : Texture();
}

DownloadedPicture PersistenceMap::getDownloadedImage() {
    const Config::PersistenceMapSettings* s = mapSettings();
    const DownloadedPicture picture = impl_->readBack.request(s != nullptr ? Vec2i{s->width, s->height} : Vec2i{});
    return s != nullptr ? picture : DownloadedPicture{};
}

void PersistenceMap::doDrawGuiProperties(GuiParameters*) {
    Config::PersistenceMapSettings* s = mapSettings();
    Engine* engine = getEngine();
    if (s == nullptr || engine == nullptr || !*engine) return;
    Impl& m = *impl_;
    // The entity's address keeps the widget ids of two persistence maps apart.
    ImGui::PushID(this);
    int resolution[2] = {s->width, s->height};
    // The edit only changes the settings; the next renderNow sees the difference and starts a new
    // texture.
    if (MirnDragInt2("Resolution", resolution, 0.05f, 10, 8192, "%d px")) {
        s->width = resolution[0];
        s->height = resolution[1];
    }
    int size[2] = {s->size_x, s->size_z};
    if (MirnDragInt2("Size", size, 0.05f, 10, 8192, "%d m")) {
        s->size_x = size[0];
        s->size_z = size[1];
    }
    draw_only_render_gui(*engine, m.picked, s->only_render_entities);
    tooltip_if_last_item_hovered("Only render referenced objects. Multiple entities can be selected.");
    draw_texture_preview(m.texture, m.textureWindow);
    if (m.texture.valid()) MirnSaveTextureButton(engine->widgetServices(), &m.saveDialog, m.texture);
    ImGui::PopID();
}

}  // namespace Mirn
