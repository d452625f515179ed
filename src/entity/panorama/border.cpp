/*
 * Draws one quad with the border shader and edits the settings that feed it. create() fetches the
 * mesh and program once; without graphics the object stays empty, and destroy(), draw() and
 * draws() accept that empty state. draw() reads the settings afresh on each call, so an edit made
 * in drawGui() shows at the next draw without a rebuild.
 */
#include "entity/panorama/border.h"

#include "engine/engine.h"
#include "entity/panorama/video_color.h"
#include "entity/panorama/video_renderer.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "gui/imgui_user.h"
#include "math/mat4.h"
#include "utils/mirn_assert.h"

namespace Mirn {

struct Border::Impl {
    Engine* engine = nullptr;
    Mesh mesh;
    Shader program;
    int32_t draws = 0;
};

Border::Border() = default;
Border::~Border() = default;
Border::Border(Border&&) noexcept = default;
Border& Border::operator=(Border&&) noexcept = default;

Border Border::create(Engine* engine) {
    Border border;
    if (!engine_has_graphics(engine)) return border;
    border.impl_ = std::make_unique<Impl>();
    border.impl_->engine = engine;
    border.impl_->mesh = engine->meshFactory().instanceVertTex("full_render_quad");
    border.impl_->program = engine->shaderFactory().instanceVertFrag("border");
    return border;
}

void Border::destroy() {
    if (!impl_) return;
    impl_->program = Shader();
    impl_->mesh = Mesh();
    impl_.reset();
}

int32_t Border::draws() const { return impl_ ? impl_->draws : 0; }

void Border::draw(const Config::BorderSettings& settings, Vec2 imageSize, const Mat4& model,
                  const Mat4& viewProjection) {
    // An inactive border returns before the counter, so draws() counts only calls that reached the
    // mesh.
    if (!impl_ || !settings.active) return;
    Shader& program = impl_->program;
    program.setMat4("mvp", mat4_mul(viewProjection, model));
    program.setVec2("imageSize", imageSize);
    program.setFloat("border", settings.width);
    program.setVec4("border_color", settings.color);
    program.setFloat("antialiasing", settings.antialiasing);
    program.setInt("round_corners", settings.round_corners ? 1 : 0);
    enable_premultiplied_blending();
    impl_->mesh.draw(program);
    // Blending ends up off rather than as it was before, so a caller that had it on must switch it
    // on again.
    disable_blending();
    ++impl_->draws;
}

void Border::drawGui(Config::BorderSettings* settings) {
    MIRN_ASSERT(settings != nullptr);
    checkbox("Border", &settings->active);
    // The checkbox above has already written the new state, so the details appear or vanish in the
    // same frame. Hidden values are kept.
    if (!settings->active) return;
    if (ImGui::TreeNode("Border Settings")) {
        MirnDragFloat("Border Width", &settings->width, 0.0005f, 0.0f, 1.0f, "%.4f");
        MirnColorEdit4("Border Color", settings->color, ImGuiColorEditFlags_AlphaBar);
        MirnSliderFloat("Anti-Aliasing", &settings->antialiasing, 0.0f, 100.0f, "%.1f %%");
        checkbox("Round Corners", &settings->round_corners);
        ImGui::TreePop();
    }
}

}  // namespace Mirn
