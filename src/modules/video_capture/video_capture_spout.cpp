/*
 * Builds a source whose picture never changes: creation logs a warning with the stream's id and
 * sender, then sets up an Impl holding one small texture. The base class is given no transfer, so
 * consumers reach the Impl through the imageTransfer override. The panel goes on editing the
 * stream's stored settings, though no picture depends on them.
 */
#include "modules/video_capture/video_capture_spout.h"

#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "modules/video_capture/rendered_transfer.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

struct VideoCaptureSpout::Impl final : RenderedTransfer {
    Impl() : RenderedTransfer("VideoCaptureSpout::Impl::frameTimeHistory", "Spout") {
        // A real texture instead of an empty handle gives consumers something to bind and a size
        // of 1 x 1.
        current = Texture::create({1, 1}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear,
                                  TextureWrap::ClampToEdge);
    }
    // Only kind 0 is the picture; other kinds get an empty texture.
    Texture texture(const ImageTransferSettings&, int32_t kind) override { return kind == 0 ? current : Texture(); }
    Vec2i currentSize() const override { return texture_size(current); }

    Texture current;
};

std::unique_ptr<VideoCaptureBase> VideoCaptureSpout::create(Engine* engine, const Config::PanoramaVideoStream& stream) {
    MIRN_ASSERT(engine != nullptr);
    MIRN_LOG_WARN("%s: stream %d (sender \"%s\") shows nothing", kSpoutUnavailable, stream.id,
                  stream.typeData.video.capture.implData.spout().source.c_str());
    // The constructor is private, which std::make_unique cannot reach, hence the plain new.
    return std::unique_ptr<VideoCaptureBase>(new VideoCaptureSpout(stream, engine, std::make_unique<Impl>()));
}

VideoCaptureSpout::VideoCaptureSpout(const Config::PanoramaVideoStream& stream, Engine* engine,
                                     std::unique_ptr<Impl> impl)
    : VideoCaptureBase(stream.id, stream.uuid, &engine->entityRegister(), nullptr), impl_(std::move(impl)) {}

VideoCaptureSpout::~VideoCaptureSpout() = default;

ImageTransferApi* VideoCaptureSpout::imageTransfer(const Config::PanoramaVideoStream&) { return impl_.get(); }

void VideoCaptureSpout::drawStreamGui(Config::PanoramaVideoStream& stream) {
    auto& s = stream.typeData.video.capture.implData.spout();
    ImGui::TextColored(ImVec4(1.0f, 0.6f, 0.0f, 1.0f), "%s", kSpoutUnavailable);
    MirnComboGetter("Source", s.source.c_str());
    tooltip_if_last_item_hovered("No Spout sources found");
    checkbox("Use Alpha Channel", &s.use_alpha_channel);
    checkbox("Log Spout Messages", &s.log_spout_messages);
    ImGui::TextUnformatted("(Not connected)");
}

}  // namespace Mirn
