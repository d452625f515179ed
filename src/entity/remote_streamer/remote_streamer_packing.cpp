/*
 * Turns the share of the screen that each packed video covers into a frame size to request and a
 * share of that frame per video, and sends both to the streamer. updateAutoPacking drives it: it
 * collects the measured occupations, has plan_auto_packing compute sizes and shares, encodes the
 * results as byte messages and sends them over the link's channels. What has already been sent is
 * kept in `packing`, so unchanged values wait for a timed repeat. An open calibration panel
 * overrides both the frame size and the entries of the videos it shows.
 */
#include "entity/remote_streamer/remote_streamer_packing.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "entity/panorama_video_api.h"
#include "entity/remote_streamer/remote_streamer_impl.h"
#include "common/scene_events.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "config/panorama_video_settings_helpers.h"
#include "modules/video_capture/stream_selector.h"
#include "modules/video_capture/video_capture_clone.h"
#include "network/com_channel_manager.h"
#include "scene/entity_register.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/video_packing/auto_packer.h"
#include "window/window.h"

namespace Mirn {

namespace {

// Raised every frame by the calibration panel while it is open with automatic packing on.
constexpr int32_t kSceneEventCalibrationOpen = 12;
// Once packing.viewportTimer passes this age, the video messages and the viewport message go out
// again even if nothing changed.
constexpr double kRepeatSeconds = 1.0;

// The clamp comes before the cast because converting a double outside the range of uint16_t is
// undefined. Fractions are cut off, so a caller that needs rounding up applies it first.
uint16_t to_u16(double value) { return static_cast<uint16_t>(std::clamp(value, 0.0, 65535.0)); }

// Shifting writes the low byte first whatever the byte order of the host.
void put_u16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

// Example: a 1920 x 1080 window with occupations 1.0 and 0.5 needs 3110400 pixels, more than the
// screen's 2073600. The side becomes floor(1763.6) = 1763, and the shares are 2073600 / 3108169 =
// 0.667 and half of that, 0.334.
AutoPackingPlan plan_auto_packing(Vec2i window, const std::vector<float>& occupations, bool calibrating) {
    const Vec2i size{std::max(window.x, kAutoPackingMinScreen.x), std::max(window.y, kAutoPackingMinScreen.y)};
    const double screen = static_cast<double>(size.x) * size.y;
    AutoPackingPlan plan;
    plan.target = size;
    double total = 0.0;
    for (float occupation : occupations) total += std::clamp(static_cast<double>(occupation), 0.0, 1.0) * screen;
    // Rounding the side down can leave a square no larger than the screen. At 128 x 92 (11776
    // pixels) a total of 11800 gives n = 108 and 11664 pixels, so the window size stays the
    // target.
    if (total > screen) {
        const double n = std::min(std::floor(std::sqrt(total)), 46340.0);  // n * n stays inside i32
        if (n * n > screen) plan.target = {static_cast<int32_t>(n), static_cast<int32_t>(n)};
    }
    // This has to come before the area is taken, since the shares are relative to the final
    // target. A video that fills a 1920 x 1080 screen then gets 2073600 / 8294400 = 0.25.
    if (calibrating) plan.target = kAutoPackingCalibrationTarget;
    const double area = static_cast<double>(plan.target.x) * plan.target.y;
    plan.fractions.reserve(occupations.size());
    for (float occupation : occupations) {
        // Converts a share of the screen into a share of the target. The clamp below matters when
        // the screen is larger than the calibration target: 5120 x 2880 would give 1.78. The area
        // cannot be zero, because the screen has a minimum size.
        const double share = std::clamp(static_cast<double>(occupation), 0.0, 1.0) * screen / area;
        plan.fractions.push_back(static_cast<float>(std::clamp(share, 0.0, 1.0)));
    }
    return plan;
}

std::array<uint8_t, 12> auto_packer_video_message(const std::array<int32_t, 4>& viewport, float fraction,
                                                  uint8_t videoId) {
    // Layout: bytes 0 to 7 hold the four viewport values, 8 and 9 the share, 10 the video id, and
    // 11 is zero.
    std::array<uint8_t, 12> out{};
    for (size_t i = 0; i < 4; ++i) put_u16(out.data() + 2 * i, to_u16(viewport[i]));
    // Rounding up keeps a tiny non-zero share from being sent as 0. A fraction of 0.25 gives
    // 16383.75, so 16384 is sent as the bytes 00 40.
    put_u16(out.data() + 8, to_u16(std::ceil(65535.0 * std::clamp(static_cast<double>(fraction), 0.0, 1.0))));
    out[10] = videoId;
    out[11] = 0;
    return out;
}

namespace {

// The packed videos that the open calibration panel shows through the selected panorama's
// clones: they are asked for whole and at full size.
std::vector<uint8_t> calibration_videos(Engine& engine) {
    // An empty list means that no calibration is going on, and the caller plans for the normal
    // target. Two clones of one source add its index twice, which makes no difference because the
    // list is just searched.
    std::vector<uint8_t> out;
    Scene* scene = engine.sceneManager().getActiveScene();
    if (scene == nullptr || !scene->getEvents().has(kSceneEventCalibrationOpen)) return out;
    Entity* selected = scene->getSelectedEntity();
    // With nothing selected both casts yield null, so the check below covers that case as well as
    // an entity of the wrong kind.
    auto* panorama = dynamic_cast<PanoramaVideoApi*>(selected);
    auto* owner = dynamic_cast<HasVideoCaptures*>(selected);
    if (panorama == nullptr || owner == nullptr || panorama->getPanoramaVideoSettings() == nullptr) return out;
    std::vector<Config::PanoramaVideoStream*> streams = owner->getStreams();
    for (VideoCaptureBase* capture : owner->getVideoCaptures()) {
        if (dynamic_cast<VideoCaptureClone*>(capture) == nullptr) continue;
        Config::PanoramaVideoStream* stream =
            find_stream_ptr({streams.data(), static_cast<int32_t>(streams.size())}, capture->streamId());
        if (stream == nullptr) continue;
        // A clone shows another capture's picture, so the reference in its stream settings is
        // followed to the source. The clone member is read only after the capture has proved to be
        // a VideoCaptureClone.
        const std::string& reference = stream->typeData.video.capture.implData.clone().clone_stream;
        VideoCaptureBase* source = StreamSelector::findCapture(&engine.entityRegister(), &engine.sceneManager(), owner,
                                                               reference.c_str());
        // The cast also drops a reference that led to no capture, and sources that are not packed
        // by a remote streamer.
        if (dynamic_cast<VideoCaptureRemoteStreamer*>(source) != nullptr) out.push_back(source->captureIndex());
    }
    return out;
}

void send(ComChannelManager& channels, const Uuid& link, const char* id, const uint8_t* data, size_t size) {
    channels.sendMessage(link, id, Slice<const uint8_t>(data, static_cast<int32_t>(size)));
}

}  // namespace

void RemoteStreamer::Impl::updateAutoPacking(const Uuid& link) {
    const Config::ProjectSettings& project = engine->projectSettings();
    ComChannelManager* channelsOrNull = channels();
    // Leaving here keeps packing.active as it is, so a reset still owed to the streamer goes out
    // once channels exist.
    if (channelsOrNull == nullptr) return;
    ComChannelManager& channels = *channelsOrNull;
    if (!project.automatic_video_packing) {
        // The flag makes the reset go out once after packing is switched off, not in every
        // following update.
        if (packing.active) {
            const uint8_t reset = 1;
            send(channels, link, kAutoPackerResetMessage, &reset, 1);
            packing.active = false;
        }
        return;
    }
    packing.active = true;
    const std::vector<uint8_t> calibrating = calibration_videos(*engine);

    // The plan is made from what the screen analysis measured; the shares it gives go out in the
    // messages but never replace the measurement, so a frame without a new analysis plans alike.
    std::vector<float> occupations;
    occupations.reserve(packed.size());
    for (const auto& capture : packed) occupations.push_back(capture->screenOccupation());
    // Without a window (tools, tests) the screen counts as its smallest size.
    Window& window = engine->window();
    const Vec2i screen = window.valid() ? window.size() : kAutoPackingMinScreen;
    const AutoPackingPlan plan = plan_auto_packing(screen, occupations, !calibrating.empty());
    // Decided once, before the loop, so that the video messages and the viewport message below
    // repeat in the same update.
    const bool repeat = packing.viewportTimer.elapsed() > kRepeatSeconds;

    for (size_t k = 0; k < packed.size(); ++k) {
        VideoCaptureRemoteStreamer& capture = *packed[k];
        const std::array<int32_t, 4> viewport = capture.viewport();
        capture.setViewport(viewport[0], viewport[1], viewport[2], viewport[3], capture.screenOccupation());
        if (!capture.viewportChanged() && !repeat) continue;
        // Without clearing the flag the message would be sent again in every update.
        capture.clearViewportChanged();
        const bool whole = std::find(calibrating.begin(), calibrating.end(), capture.captureIndex()) != calibrating.end();
        const std::array<uint8_t, 12> message =
            whole ? auto_packer_video_message({0, 65535, 0, 65535}, 1.0f, capture.captureIndex())
                  : auto_packer_video_message(viewport, plan.fractions[k], capture.captureIndex());
        send(channels, link, kAutoPackerVideoMessage, message.data(), message.size());
    }

    // Comparing with the last size sent lets a new target go out at once, while an unchanged one
    // waits for the repeat.
    if (repeat || plan.target != packing.lastViewport) {
        const std::vector<uint8_t> viewport = AutoPacker::encode_viewport_message(plan.target);
        send(channels, link, kAutoPackerViewportMessage, viewport.data(), viewport.size());
        packing.lastViewport = plan.target;
        // The fixed resolution travels only alongside a viewport message, so a change of this
        // setting reaches the streamer with the next one.
        if (project.automatic_video_packing_use_fixed_streamer_resolution) {
            const std::vector<uint8_t> fixed =
                AutoPacker::encode_fixed_resolution_message(project.automatic_video_packing_fixed_streamer_resolution);
            send(channels, link, kAutoPackerFixedStreamerResolutionMessage, fixed.data(), fixed.size());
        }
        packing.viewportTimer.reset();
    }
}

}  // namespace Mirn
