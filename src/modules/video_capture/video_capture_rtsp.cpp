/*
 * Puts one RTSP receiver handle behind the hooks of NetworkReceiverCapture and turns the
 * receiver's state into text for the user. The handle lives from the constructor to the
 * destructor; URL, login and codec stay in the stream configuration and are handed over at each
 * start. Texts that show the URL go through a step that removes or hides the login data, which a
 * new message has to do as well.
 */
#include "modules/video_capture/video_capture_rtsp.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "mirn_rs/video/rtsp.h"
#include "mirn_rs/video/url.h"
#include "modules/video_capture/video_capture_hw_decode.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

using Codec = Config::NvdecCodec;

namespace {

// The receiver's phase as the source's panel shows it.
std::string rtsp_status_text(const mirn_rs::video::rtsp::RtspReceiverStatus& status) {
    using Phase = mirn_rs::video::rtsp::RtspReceiverPhase;
    // There is no default case, so a compiler can warn when a new phase lacks a text; stopped
    // leaves the switch for the return below.
    switch (status.phase) {
        case Phase::connecting: return "Connecting";
        case Phase::playing: return "Playing";
        case Phase::retrying: {
            // Rounded up so that the countdown does not reach 0 early: 1.2 s left reads "2 s". A
            // time already past, such as -1.5, gives -1 here and is shown as 0.
            const int seconds = static_cast<int>(std::ceil(status.retryInS));
            return "Retrying in " + std::to_string(std::max(seconds, 0)) + " s";
        }
        case Phase::stopped: break;
    }
    return "Stopped";
}

}  // namespace

VideoCaptureRtsp::VideoCaptureRtsp(Engine& engine, const Config::PanoramaVideoStream& stream)
    : NetworkReceiverCapture(engine, stream), receiver_(mirn_rs::video::rtsp::rtsp_receiver_new()) {
    MIRN_ASSERT(receiver_ != nullptr);
}

// Stopping comes first, while the overrides of this class still exist and the handle is valid;
// freeing the handle before that would leave stopReceiver with a dangling pointer.
VideoCaptureRtsp::~VideoCaptureRtsp() {
    stop();
    mirn_rs::video::rtsp::rtsp_receiver_free(receiver_);
}

bool VideoCaptureRtsp::hasTarget(const Config::PanoramaVideoStream& stream) const {
    return !stream.typeData.video.capture.implData.rtsp().url.empty();
}

// Looks at the same condition as hasTarget but logs the reason. Only an empty text is refused
// here; a malformed URL passes and is left to the receiver.
bool VideoCaptureRtsp::checkTarget(const Config::PanoramaVideoStream& stream) const {
    if (stream.typeData.video.capture.implData.rtsp().url.empty()) {
        MIRN_LOG_ERROR("Empty RTSP url");
        return false;
    }
    return true;
}

bool VideoCaptureRtsp::startReceiver(const Config::PanoramaVideoStream& stream, mirn_rs::video::FrameCallback callback,
                                     void* userData, const std::string& label) {
    const Config::PanoramaVideoStreamCaptureVideoRtsp& rtsp = stream.typeData.video.capture.implData.rtsp();
    return mirn_rs::video::rtsp::rtsp_receiver_start(receiver_, callback, userData, rtsp.url.c_str(), rtsp.username.c_str(),
                                                     rtsp.password.c_str(),
                                                     stream.typeData.video.image_transfer.nvdec_codec == Codec::h264,
                                                     label.c_str());
}

std::string VideoCaptureRtsp::targetText(const Config::PanoramaVideoStream& stream) const {
    // As the receiver reads it ("rtsp://" put in front), without user name and password; a text
    // that does not parse is shown with its password hidden.
    const std::string& text = stream.typeData.video.capture.implData.rtsp().url;
    // Required by the parser's signature and not used further: when parsing fails, the redacted
    // text is shown instead of the reason.
    std::string error;
    const std::optional<mirn_rs::video::Url> url =
        mirn_rs::video::rtsp::parse_receiver_url(mirn_rs::video::rtsp::to_valid_utf8(text.c_str()), error);
    return url ? url->withoutCredentials() : mirn_rs::video::redact_url_text(text);
}

void VideoCaptureRtsp::relabelReceiver(const std::string& label) {
    mirn_rs::video::rtsp::rtsp_receiver_set_label(receiver_, label.c_str());
}

void VideoCaptureRtsp::stopReceiver() { mirn_rs::video::rtsp::rtsp_receiver_stop(receiver_); }

// Any state other than 0 counts as running.
bool VideoCaptureRtsp::receiverRunning() { return mirn_rs::video::rtsp::rtsp_receiver_state(receiver_) != 0; }

// Chooses the status by the receiver's last error alone: with none it is still connecting,
// otherwise the error is shown together with the target, although the receiver goes on trying.
SourceStatus VideoCaptureRtsp::statusBeforePicture(const Config::PanoramaVideoStream& stream) {
    const std::string error = mirn_rs::video::rtsp::rtsp_receiver_status(receiver_).lastError;
    if (error.empty()) return {SourceStatus::Kind::connecting, {}};
    // The receiver's errors name the server's address, never the login.
    return {SourceStatus::Kind::failed, "Cannot open " + targetText(stream) + ": " + error + "; tried again every 2 s"};
}

void VideoCaptureRtsp::drawStreamGui(Config::PanoramaVideoStream& stream) {
    Config::PanoramaVideoStreamCaptureVideoRtsp& rtsp = stream.typeData.video.capture.implData.rtsp();
    Codec& codec = stream.typeData.video.image_transfer.nvdec_codec;
    // While the capture runs, the panel offers no fields to edit, so URL, login and codec cannot
    // be changed here under a running receiver.
    if (captureState() == CaptureState::running) {
        if (ImGui::Button("Stop")) stop();
        ImGui::Text("%s from %s", received_codec_name(codec), mirn_rs::video::redact_url_text(rtsp.url).c_str());
        // Fetched once per draw, so the phase and the retry time in the text belong to the same
        // moment.
        const mirn_rs::video::rtsp::RtspReceiverStatus status = mirn_rs::video::rtsp::rtsp_receiver_status(receiver_);
        ImGui::TextUnformatted(rtsp_status_text(status).c_str());
        return;
    }
    if (ImGui::Button("Start")) init(stream);
    static constexpr const char* kCodecs[] = {"H.264", "HEVC (H.265)", "MJPEG"};
    static constexpr Codec kValues[] = {Codec::h264, Codec::h265, Codec::m_j_p_e_g};
    // The index is shared by kCodecs and kValues, so both arrays must keep the same order and
    // length, and the 3 passed to the combo must match them.
    int index = codec == Codec::h264 ? 0 : codec == Codec::h265 ? 1 : 2;
    if (MirnComboCStrings("Codec", &index, kCodecs, 3)) codec = kValues[index];
    MirnInputText("URL", rtsp.url);
    MirnInputText("Username", rtsp.username);
    MirnInputText("Password", rtsp.password, ImGuiInputTextFlags_Password);
}

}  // namespace Mirn
