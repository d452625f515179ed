#include "entity/video_composition/video_composition.h"

#include <imgui.h>

#include <algorithm>
#include <utility>

#include "engine/engine.h"
#include "graphics/gl/fbo.h"
#include "generated_settings/entity_settings.h"
#include "graphics/gl/global.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/target/target.h"
#include "graphics/texture/texture.h"
#include "gui/gui_open_file.h"
#include "gui/imgui_user.h"
#include "modules/video_capture/video_capture_virtual_camera.h"
#include "scene/entity_register.h"
#include "utils/log.h"

namespace Mirn {

struct VideoComposition::Impl {
    Engine* engine = nullptr;
    bool graphics = false;
    Mesh quad;
    Shader shader;
    Target target;
    Texture output;
    std::unique_ptr<Fbo> readFbo;  // a source attached for blits
    Config::PanoramaVideoStream stream;
    std::unique_ptr<VideoCaptureVideoComposition> capture;
    GuiOpenFile saveDialog;
};

bool composition_rects_cover(const std::vector<Vec4i>& rects, Vec2i size) {
    if (rects.empty() || rects.size() > 64) return false;  // beyond that, clearing is cheaper than asking
    // The rectangle edges inside the picture cut it into cells; each cell must lie in a rectangle.
    std::vector<int32_t> xs{0, size.x}, ys{0, size.y};
    for (const Vec4i& r : rects) {
        for (int32_t x : {r.x, r.x + r.z}) xs.push_back(std::clamp(x, 0, size.x));
        for (int32_t y : {r.y, r.y + r.w}) ys.push_back(std::clamp(y, 0, size.y));
    }
    for (std::vector<int32_t>* v : {&xs, &ys}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
        for (size_t j = 0; j + 1 < ys.size(); ++j) {
            const int32_t x = xs[i], y = ys[j];
            const bool inside = std::any_of(rects.begin(), rects.end(), [&](const Vec4i& r) {
                return r.x <= x && x < r.x + r.z && r.y <= y && y < r.y + r.w;
            });
            if (!inside) return false;
        }
    }
    return true;
}

namespace {

// A source that a framebuffer blit copies as the drawn quad would: a plain 2D picture of a
// normalised or float colour format (integer formats cannot be blitted into the render format)
// without a channel swizzle (a blit copies stored channels), shown at its own size or larger.
bool composition_blits(const Texture& picture, const Vec4i& rect) {
    if (picture.type() != TextureType::Tex2d) return false;
    switch (picture.format()) {
        case TextureFormat::RGBA:
        case TextureFormat::BGRA:
        case TextureFormat::RGB:
        case TextureFormat::SRGBA:
        case TextureFormat::RGB32:
        case TextureFormat::RGBA16:
        case TextureFormat::RGBA32: break;
        default: return false;
    }
    return rect.z >= picture.width() && rect.w >= picture.height() && picture.tex()->hasIdentitySwizzle();
}

}  // namespace

std::unique_ptr<Entity> VideoComposition::create(Engine* engine, Config::EntitySettings* settings) {
    return std::make_unique<VideoComposition>(engine, settings);
}

VideoComposition::VideoComposition(Engine* engine, Config::EntitySettings* settings)
    : Entity(engine, settings), impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.engine = engine;
    m.graphics = engine != nullptr && *engine && engine->meshFactory().valid() && engine->shaderFactory().valid();
    if (m.graphics) {
        m.quad = engine->meshFactory().instanceVertTex("full_render_quad");
        m.shader = engine->shaderFactory().instanceVertFrag("video_composition");
    }
    m.stream.id = 0;
    m.stream.output_alignment_id = 0;
    // The capture holds a texture from the start: it needs the GL context that the factories
    // stand for.
    if (m.graphics) {
        const Uuid captureId = settings != nullptr ? settings->typeData.video_composition().capture_uuid : Uuid::generate();
        m.capture = std::make_unique<VideoCaptureVideoComposition>(engine, captureId);
    }
}

VideoComposition::~VideoComposition() = default;

const Texture& VideoComposition::outputTexture() const { return impl_->output; }
VideoCaptureVideoComposition* VideoComposition::capture() { return impl_->capture.get(); }

void VideoComposition::doUpdate(UpdateContext*, Mat4*) {
    if (getSettings() == nullptr || !impl_->capture || !impl_->shader.valid()) return;
    compose();
}

void VideoComposition::compose() {
    Impl& m = *impl_;
    Config::VideoCompositionSettings& s = getSettings()->typeData.video_composition();
    const int32_t maxSide = get_max_texture_size();
    const Vec2i wanted = s.composition_size_px;
    const Vec2i size{std::clamp(wanted.x, 1, maxSide), std::clamp(wanted.y, 1, maxSide)};
    if (size != wanted) {
        MIRN_LOG_WARN("Video composition \"%s\": %d x %d px clamped to %d x %d px (GL limit %d)", getName().c_str(),
                      wanted.x, wanted.y, size.x, size.y, maxSide);
        s.composition_size_px = size;
    }
    if (!m.output.valid() || m.output.size() != size) {
        m.target = Target();
        m.output = Texture::create(size, TextureType::Tex2d, m.engine->renderPixelFormat(), TextureFilter::Mipmap,
                                   TextureWrap::ClampToEdge);
        m.target = Target::fromTexture(m.output, CubeFace::None, TextureFormat::DepthStencil32F8);
    }
    if (!m.target.valid()) return;

    // The pictures of this frame's sources and their rectangles (sizes below 1 taken as 1).
    EntityRegister& entities = m.engine->entityRegister();
    std::vector<std::pair<Texture, Vec4i>> drawn;
    std::vector<Vec4i> rects;
    for (const Config::VideoCompositionSource& source : s.sources) {
        Texture picture = entities.getVideoCaptureShared(source.video_src_uuid);
        // The composition's own picture cannot be read while it is drawn into.
        if (!picture.valid() || picture.handle() == m.output.handle()) continue;
        const Vec4i rect{source.origin_px.x, source.origin_px.y, std::max(1, source.size_px.x),
                         std::max(1, source.size_px.y)};
        drawn.emplace_back(std::move(picture), rect);
        rects.push_back(rect);
    }

    const ViewportRect viewport = get_viewport();
    m.target.bind();
    // Sources replace what lies below them (no blending): when they cover the whole picture the
    // background would be overwritten everywhere, and clearing a large target is not free.
    if (!composition_rects_cover(rects, size)) m.target.clear(s.clear_color);
    // Every source's quad lies at the same depth: with the depth test on, a later source could
    // not cover an earlier one.
    set_depth_test(false);
    for (auto& [picture, rect] : drawn) {
        // Copies and enlargements sample the source's full-size level only: a framebuffer blit
        // gives the same pixels at a fraction of a drawn quad's cost. Reductions are drawn, so
        // that the source's mipmaps keep them free of aliasing.
        if (composition_blits(picture, rect)) {
            if (!m.readFbo) m.readFbo = std::make_unique<Fbo>();
            m.readFbo->attachTexture(TargetAttachment::Color, picture, CubeFace::None, 0);
            m.readFbo->blitToRect(m.target.framebufferId(), picture.size(), rect, picture.size() != Vec2i{rect.z, rect.w});
            continue;
        }
        m.shader.setTexture("src_tex", picture);
        set_viewport(rect.x, rect.y, rect.z, rect.w);
        m.quad.draw(m.shader);
    }
    set_depth_test(true);
    m.target.unbind();
    set_viewport_rect(viewport);
    m.capture->setTexture(m.output);
}

std::vector<VideoCaptureBase*> VideoComposition::getVideoCaptures() {
    if (!impl_->capture) return {};
    return {impl_->capture.get()};
}

VideoCaptureBase* VideoComposition::getVideoCaptureByStreamId(int32_t streamId) {
    return streamId == 0 ? impl_->capture.get() : nullptr;
}

bool VideoComposition::hasVideoCaptures() { return impl_->capture != nullptr; }

std::vector<Config::PanoramaVideoStream*> VideoComposition::getStreams() {
    Config::PanoramaVideoStream& stream = impl_->stream;
    stream.type = Config::PanoramaVideoStreamType::video;
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::video_composition;
    return {&stream};
}

std::vector<VideoCaptureInfo> VideoComposition::describeVideoCaptures() {
    VideoCaptureVideoComposition* capture = impl_->capture.get();
    if (capture == nullptr) return {};
    return {{capture, capture->captureId(), capture->streamId(), capture->imageTransfer(impl_->stream), capture->name()}};
}

void VideoComposition::doDrawGuiProperties(GuiParameters*) {
    Impl& m = *impl_;
    Config::EntitySettings* settings = getSettings();
    if (settings == nullptr || m.engine == nullptr || !*m.engine) return;
    Config::VideoCompositionSettings& s = settings->typeData.video_composition();
    EntityRegister& entities = m.engine->entityRegister();
    if (m.output.valid() && m.output.width() > 1 && m.output.height() > 1) {
        MirnTextureThumbnail(m.capture->picture());  // drawn reduced: through the levels
        MirnSaveTextureButton(m.engine->widgetServices(), &m.saveDialog, m.output);
    }
    MirnDragInt2("Resolution", &s.composition_size_px.x, 0.1f, 1, 64000, "%d px");
    MirnColorEdit4("Background", s.clear_color, 0x50000);
    if (ImGui::Button("Add Source")) {
        Config::VideoCompositionSource source;
        source.uuid = Uuid::generate();
        source.size_px = Vec2i{960, 540};
        s.sources.push_back(source);
    }
    size_t removed = s.sources.size();
    for (size_t i = 0; i < s.sources.size(); ++i) {
        Config::VideoCompositionSource& source = s.sources[i];
        const std::string label = std::to_string(i + 1) + ": " + entities.getCaptureDisplayName(source.video_src_uuid) +
                                  "###_src_" + source.uuid.toString();
        if (!ImGui::TreeNode(label.c_str())) continue;
        const bool first = i == 0;
        const bool last = i + 1 == s.sources.size();
        if (first ? MirnInactiveSquareButton("\xEE\xA0\xAD") : MirnSquareButton("\xEE\xA0\xAD")) {
            if (!first) std::swap(s.sources[i], s.sources[i - 1]);
        }
        tooltip_if_last_item_hovered("Move up in list");
        ImGui::SameLine();
        if (last ? MirnInactiveSquareButton("\xEE\xA0\xAA") : MirnSquareButton("\xEE\xA0\xAA")) {
            if (!last) std::swap(s.sources[i], s.sources[i + 1]);
        }
        tooltip_if_last_item_hovered("Move down in list");
        ImGui::SameLine();
        if (ImGui::Button("Delete##_src")) removed = i;
        Config::VideoCompositionSource& current = s.sources[i];
        if (entities.drawVideoCaptureCombo("Source", current.video_src_uuid)) {
            const Texture picture = entities.getVideoCaptureShared(current.video_src_uuid);
            if (picture.valid()) current.size_px = picture.size();
        }
        MirnDragInt2("Origin", &current.origin_px.x, 0.1f, 0, 0, "%d px");
        MirnDragInt2("Size", &current.size_px.x, 0.1f, 1, 64000, "%d px");
        ImGui::TreePop();
    }
    if (removed < s.sources.size()) s.sources.erase(s.sources.begin() + static_cast<std::ptrdiff_t>(removed));
}

}  // namespace Mirn
