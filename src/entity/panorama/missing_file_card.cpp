/*
 * Tells the user that a configured file is missing, with a card drawn in the scene and a red line
 * in the GUI. check looks at the disk and stores the reason, which the other methods only display,
 * so it has to run again whenever the path or the file may have changed.
 */
#include "entity/panorama/missing_file_card.h"

#include <imgui.h>

#include "engine/engine.h"
#include "graphics/gl/global.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "gui/imgui_user.h"
#include "math/color.h"
#include "sync/transfer_services.h"
#include "utils/looked_in.h"
#include "utils/path.h"

namespace Mirn {

// An empty path means that no file was chosen and passes. Clearing the reason first removes the
// card once the file is there.
bool MissingFileCard::check(const std::string& given, const std::string& resolved) {
    reason_.clear();
    if (given.empty() || file_exists(resolved)) return true;
    reason_ = missing_file_text(given, resolved);
    return false;
}

Texture MissingFileCard::shown(Engine* engine) {
    ImDrawContext* context = nullptr;
    // overlayContext is a callable that may be unset, so it is tested before the call.
    if (engine != nullptr && engine->transferServices().dropDetector.overlayContext) {
        context = engine->transferServices().dropDetector.overlayContext();
    }
    return card_.show(context, kCannotOpenTitle, reason_);
}

void MissingFileCard::draw(Engine* engine, const Mat4& mvp) {
    if (engine == nullptr || !missing()) return;
    // Fetched at the first draw that needs them and then kept; one that is still invalid is
    // requested again on the next draw.
    if (!quad_.valid()) quad_ = engine->meshFactory().instanceVertTex("quad");
    if (!shader_.valid()) shader_ = engine->shaderFactory().instanceVertFrag("image_premultiplied");
    const Texture picture = shown(engine);
    if (!picture.valid() || !quad_.valid() || !shader_.valid()) return;
    shader_.setTexture("tex", picture);
    shader_.setMat4("mvp", mvp);
    shader_.setVec2("imageSize", Vec2{static_cast<float>(picture.width()), static_cast<float>(picture.height())});
    // Premultiplied colours already contain their alpha, hence the factor One; SrcAlpha would
    // apply it twice and darken soft edges.
    set_blending(true, BlendFactor::One, BlendFactor::OneMinusSrcAlpha);
    quad_.draw(shader_);
    set_blending(false, BlendFactor::One, BlendFactor::OneMinusSrcAlpha);
}

void MissingFileCard::drawLine() const {
    if (!missing()) return;
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(color_red()));
    // Passing the reason through "%s" keeps a percent sign in a path from being read as a format.
    ImGui::TextWrapped("%s", reason_.c_str());
    ImGui::PopStyleColor();
}

}  // namespace Mirn
