#include "graphics/detector/status_card.h"

#include "graphics/gl/global.h"
#include "graphics/im_draw/im_draw_context.h"
#include "math/color.h"

namespace Mirn {

// 16:9 at a size whose texts stay legible when the card is drawn small (a 2D video in a corner).
static constexpr Vec2i kCardSize{960, 540};

void build_card_texts(ImDraw& overlay, ImDrawContext* context, const std::string& title, const std::string& detail,
                      bool detailTwice) {
    overlay.destroy();
    if (context == nullptr) return;
    overlay = ImDraw::create(*context, Ray{});
    const Vec3 up{0, 1, 0}, right{1, 0, 0};
    const Vec4 red = color_red();
    if (!detailTwice) {
        // A status: its title on one line above the middle, its reason (a sentence) wrapped
        // below, scaled down when it needs more lines than fit.
        overlay.addTextAligned(title.c_str(), Vec3{0, 0.25f, 0}, Vec2{1.9f, 0.7f}, 0.3f, up, right,
                               ImDrawTextAlign::Center, red);
        if (!detail.empty()) {
            overlay.addTextAligned(detail.c_str(), Vec3{0, -0.45f, 0}, Vec2{1.8f, 0.8f}, 0.14f, up, right,
                                   ImDrawTextAlign::Center, red);
        }
        return;
    }
    overlay.addTextAligned(title.c_str(), Vec3{0, 0, 0}, Vec2{2, 2}, 0.45f, up, right, ImDrawTextAlign::Center, red);
    for (float y : {0.7f, -0.7f}) {
        overlay.addTextAligned(detail.c_str(), Vec3{0, y, 0}, Vec2{2, 0.5f}, 0.11f, up, right, ImDrawTextAlign::Center,
                               red);
    }
}

void paint_card(const Texture& texture, ImDraw& overlay, ImDrawContext* context, Fbo& fbo) {
    const ViewportRect viewport = get_viewport();
    set_viewport_size(texture.size());
    fbo.attachTexture(TargetAttachment::Color, texture, CubeFace::None, 0);
    fbo.bind(true);
    fbo.clear(Vec4{0.0f, 0.0f, 0.0f, 1.0f});
    if (overlay.isValid() && context != nullptr) {
        // The texture's rows run top-down as the pictures arrive: mirror the vertical axis.
        Mat4 mirrored = mat4_identity();
        mirrored.at(1, 1) = -1.0f;
        overlay.draw(*context, mirrored, ImDrawViewport{1, 0, 0, 0, 0});
    }
    fbo.unbind();
    texture.tex()->generateMipmaps();
    set_viewport_rect(viewport);
}

StatusCard::~StatusCard() { overlay_.destroy(); }

const Texture& StatusCard::show(ImDrawContext* context, const std::string& title, const std::string& detail) {
    if (!texture_.valid()) {
        texture_ = Texture::create(kCardSize, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Mipmap,
                                   TextureWrap::ClampToEdge);
    }
    if (painted_ && context == context_ && title == title_ && detail == detail_) return texture_;
    context_ = context;
    title_ = title;
    detail_ = detail;
    build_card_texts(overlay_, context, title, detail, false);
    if (!fbo_) fbo_ = std::make_unique<Fbo>();
    paint_card(texture_, overlay_, context, *fbo_);
    painted_ = true;
    ++paints_;
    return texture_;
}

}  // namespace Mirn
