/*
 * Puts one RTP receiver handle behind the hooks of NetworkReceiverCapture. The constructor makes
 * the handle, the hooks start, relabel, stop and query the receiver through it, and the destructor
 * frees it. Port and codec are read from the stream configuration at each call and not kept here,
 * so an edit in the panel reaches the receiver with the next start.
 */
#include "modules/video_capture/video_capture_rtp.h"

#include <algorithm>
#include <string>

#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "mirn_rs/video/rtp.h"
#include "modules/video_capture/video_capture_hw_decode.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

using Codec = Config::NvdecCodec;

VideoCaptureRtp::VideoCaptureRtp(Engine& engine, const Config::PanoramaVideoStream& stream)
    : NetworkReceiverCapture(engine, stream), receiver_(mirn_rs::video::rtp::rtp_receiver_new()) {
    MIRN_ASSERT(receiver_ != nullptr);
}

// The stop belongs here and not in a base destructor: by then the overrides of this class can no
// longer be reached, and receiver_ must stay valid until the receiver has stopped.
VideoCaptureRtp::~VideoCaptureRtp() {
    stop();
    mirn_rs::video::rtp::rtp_receiver_free(receiver_);
}

// Tells only whether a port was entered: 70000 counts as a target here and is refused, with the
// error, by checkTarget.
bool VideoCaptureRtp::hasTarget(const Config::PanoramaVideoStream& stream) const {
    return stream.typeData.video.capture.implData.rtp().port != 0;
}

bool VideoCaptureRtp::checkTarget(const Config::PanoramaVideoStream& stream) const {
    const int32_t port = stream.typeData.video.capture.implData.rtp().port;
    if (port == 0) {
        MIRN_LOG_ERROR("RTP receiver port is not set");
        return false;
    }
    if (port < 0 || port > 65535) {
        MIRN_LOG_ERROR("RTP receiver port %d is not a UDP port (1 to 65535)", port);
        return false;
    }
    return true;
}

bool VideoCaptureRtp::startReceiver(const Config::PanoramaVideoStream& stream, mirn_rs::video::FrameCallback callback,
                                    void* userData, const std::string& label) {
    // The narrowing to 16 bits relies on the range test in checkTarget; 70000 would otherwise
    // arrive as port 4464.
    return mirn_rs::video::rtp::rtp_receiver_start(receiver_, callback, userData,
                                                   static_cast<uint16_t>(stream.typeData.video.capture.implData.rtp().port),
                                                   stream.typeData.video.image_transfer.nvdec_codec == Codec::h264,
                                                   label.c_str());
}

std::string VideoCaptureRtp::targetText(const Config::PanoramaVideoStream& stream) const {
    return "UDP port " + std::to_string(stream.typeData.video.capture.implData.rtp().port);
}

void VideoCaptureRtp::relabelReceiver(const std::string& label) {
    mirn_rs::video::rtp::rtp_receiver_set_label(receiver_, label.c_str());
}

void VideoCaptureRtp::stopReceiver() { mirn_rs::video::rtp::rtp_receiver_stop(receiver_); }

bool VideoCaptureRtp::receiverRunning() { return mirn_rs::video::rtp::rtp_receiver_is_running(receiver_); }

void VideoCaptureRtp::drawStreamGui(Config::PanoramaVideoStream& stream) {
    int32_t& port = stream.typeData.video.capture.implData.rtp().port;
    Codec& codec = stream.typeData.video.image_transfer.nvdec_codec;
    if (captureState() == CaptureState::running) {
        if (ImGui::Button("Stop")) stop();
        ImGui::Text("%s on port %d", received_codec_name(codec), port);
        return;
    }
    if (ImGui::Button("Start")) init(stream);
    static constexpr const char* kCodecs[] = {"MJPEG", "H.264"};
    static constexpr Codec kValues[] = {Codec::m_j_p_e_g, Codec::h264};
    // A codec other than H.264 is shown as MJPEG, but the stored value changes only once the user
    // picks an entry.
    int index = codec == Codec::h264 ? 1 : 0;
    if (MirnComboCStrings("Codec", &index, kCodecs, 2)) codec = kValues[index];
    MirnDragInt("Port", &port, 0.1f, 0, 65535, "%d");
    // 0 stays allowed as "not set"; -5 becomes 0 and 70000 becomes 65535.
    port = std::clamp(port, 0, 65535);
}

}  // namespace Mirn
