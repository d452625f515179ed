// The panorama video's property editor: the renderer's section, then the inputs. Render
// thread, inside a Dear ImGui frame.

#include <algorithm>

#include "common/display_names.h"
#include "config/panorama_video_settings_helpers.h"
#include "entity/panorama/equirectangular_video.h"
#include "entity/panorama/panorama_video.h"
#include "entity/panorama/panorama_video_impl.h"
#include "entity/panorama/panorama_video_utils.h"
#include "entity/panorama/video_color.h"
#include "entity/panorama/video_cube.h"
#include "entity/panorama/virtual_screen.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "math/color.h"
#include "sync/image_transfer_api.h"
#include "utils/str.h"

namespace Mirn {

namespace {

using CaptureType = Config::PanoramaVideoStreamCaptureVideoType;

constexpr int32_t kMaxInputs = 16;

struct InputType {
    CaptureType type;
    const char* name;
};

// The input kinds the editor offers (sub-kinds of GStreamer and FFmpeg are chosen in their own
// editors).
const InputType kInputTypes[] = {
    {CaptureType::unspecified, "No Input"}, {CaptureType::clone, "Clone Stream"},
    {CaptureType::dshow, "Direct Show"},    {CaptureType::encoder_test, "Encoder Test"},
    {CaptureType::ffmpeg, "FFmpeg"},        {CaptureType::spinnaker, "FLIR (Spinnaker)"},
    {CaptureType::gig_e, "GigE"},           {CaptureType::gstreamer, "GStreamer Pipeline"},
    {CaptureType::ids, "IDS"},              {CaptureType::image, "Image"},
    {CaptureType::lucid, "Lucid (Arena)"},  {CaptureType::ndi, "NDI"},
    {CaptureType::rtp, "RTP"},              {CaptureType::rtsp, "RTSP"},
    {CaptureType::spout, "Spout"},          {CaptureType::open_vr, "OpenVR"},
};
constexpr int32_t kInputTypeCount = static_cast<int32_t>(sizeof(kInputTypes) / sizeof(kInputTypes[0]));

int32_t input_type_index(CaptureType type) {
    for (int32_t i = 0; i < kInputTypeCount; ++i) {
        if (kInputTypes[i].type == type) return i;
    }
    return -1;
}

const char* input_type_name(CaptureType type) {
    const int32_t i = input_type_index(type);
    if (i >= 0) return kInputTypes[i].name;
    return type == CaptureType::raw_recording ? "TRAW" : "Custom";
}

std::string input_status_text(VideoCaptureBase* capture, Config::PanoramaVideoStream& stream) {
    const char* name = input_type_name(stream.typeData.video.capture.impl);
    ImageTransferApi* transfer = capture != nullptr ? capture->imageTransfer(stream) : nullptr;
    if (transfer != nullptr && transfer->status().hasUploaded) {
        const Texture texture = transfer->texture(stream_transfer_settings(stream), 0);
        if (texture.valid()) {
            const float interval = transfer->frameInterval(ImGui::GetTime());
            if (interval > 0) return format_string("%s, %dx%d, %.1f fps", name, texture.width(), texture.height(), 1.0f / interval);
            return format_string("%s, %dx%d, - fps", name, texture.width(), texture.height());
        }
    }
    return name;
}

void delay_gui(int32_t* delayFrames, ImageTransferApi* transfer) {
    if (transfer == nullptr) {
        MirnInactiveText("Delay");
        return;
    }
    if (!ImGui::TreeNode("Delay")) return;
    MirnDragInt("Delay", delayFrames, 0.1f, 0, 20000, "%d frames", ImGuiSliderFlags_AlwaysClamp);
    const ImageTransferStatus status = transfer->status();
    if (status.bufferCount != 0 && status.bufferedFrames != status.bufferCount) {
        ImGui::TextColored(ImVec4(1.0f, 0.6f, 0.0f, 1.0f), "Buffering: %.0f %% (%d/%d)",
                           status.bufferedFrames * 100.0 / status.bufferCount, status.bufferedFrames, status.bufferCount);
    }
    if (status.bufferCount > 15) {
        const int32_t n = status.bufferCount;
        const ImVec4 colour = n < 61 ? ImVec4(0.6f, 0.6f, 0.6f, 1) : n <= 180 ? ImVec4(1, 1, 1, 1)
                              : n <= 720 ? ImVec4(1.0f, 0.6f, 0.0f, 1) : ImVec4(1, 0.2f, 0.2f, 1);
        ImGui::TextColored(colour, "A long delay will use a lot of memory");
    }
    ImGui::TreePop();
}

}  // namespace

void PanoramaVideo::addInput() {
    Config::PanoramaVideoSettings* pv = getPanoramaVideoSettings();
    if (!impl_ || pv == nullptr) return;
    int32_t id = 0;
    for (const auto& capture : impl_->captures) id = std::max(id, capture->streamId());
    for (const Config::PanoramaVideoStream& stream : pv->streams) id = std::max(id, stream.id);
    Config::PanoramaVideoStream stream;
    stream.id = std::max(1, id + 1);
    stream.uuid = Uuid::generate();
    stream.color = random_color(176.0f / 255.0f, 250.0f / 255.0f);
    stream.type = Config::PanoramaVideoStreamType::video;
    Config::PanoramaVideoStreamCaptureVideo& capture = stream.typeData.video.capture;
    capture.impl = CaptureType::clone;
    capture.implData.clone.sync_calibration = true;
    capture.implData.clone.sync_crop_and_vignetting = true;
    capture.implData.clone.sync_stream_name_from_streamer = true;
    pv->streams.push_back(std::move(stream));
    recreateVideoRenderer(1);
    createVideoCaptureFor(pv, pv->streams.back());
    attachFrameCacheManagers();
}

void PanoramaVideo::deleteInput(int32_t streamId) {
    Config::PanoramaVideoSettings* pv = getPanoramaVideoSettings();
    if (!impl_ || pv == nullptr) return;
    pv->streams.erase(std::remove_if(pv->streams.begin(), pv->streams.end(),
                                     [&](const Config::PanoramaVideoStream& s) { return s.id == streamId; }),
                      pv->streams.end());
    recreateVideoRenderer(1);
    auto& captures = impl_->captures;
    captures.erase(std::remove_if(captures.begin(), captures.end(),
                                  [&](const std::unique_ptr<VideoCaptureBase>& c) { return c->streamId() == streamId; }),
                   captures.end());
    attachFrameCacheManagers();
}

void PanoramaVideo::changeInputType(int32_t streamId, int32_t captureType) {
    Config::PanoramaVideoSettings* pv = getPanoramaVideoSettings();
    if (!impl_ || pv == nullptr) return;
    Config::PanoramaVideoStream* stream = find_stream(pv->streams, streamId);
    if (stream == nullptr) return;
    Config::PanoramaVideoStreamCaptureVideo& capture = stream->typeData.video.capture;
    capture = Config::PanoramaVideoStreamCaptureVideo{};
    capture.impl = static_cast<CaptureType>(captureType);
    Config::PanoramaVideoStreamVideo& video = stream->typeData.video;
    switch (capture.impl) {
        case CaptureType::clone:
            capture.implData.clone.sync_calibration = true;
            capture.implData.clone.sync_crop_and_vignetting = true;
            capture.implData.clone.sync_stream_name_from_streamer = true;
            break;
        case CaptureType::gstreamer:
        case CaptureType::ndi:
            video.width = 1920;
            video.height = 1080;
            break;
        case CaptureType::ids:
            video.width = 3840;
            video.height = 2160;
            break;
        case CaptureType::rtsp:
        case CaptureType::rtp:
            video.width = 1920;
            video.height = 1080;
            video.image_transfer.nvdec_codec = Config::NvdecCodec::m_j_p_e_g;
            break;
        case CaptureType::ffmpeg: capture.implData.ffmpeg.force_custom_gui = true; break;
        default: break;
    }
    recreateVideoRenderer(1);
    auto& captures = impl_->captures;
    captures.erase(std::remove_if(captures.begin(), captures.end(),
                                  [&](const std::unique_ptr<VideoCaptureBase>& c) { return c->streamId() == streamId; }),
                   captures.end());
    createVideoCaptureFor(pv, *stream);
    attachFrameCacheManagers();
}

void PanoramaVideo::doDrawGuiProperties(GuiParameters* parameters) {
    Config::PanoramaVideoSettings* pv = getPanoramaVideoSettings();
    if (!impl_ || pv == nullptr) return;
    if (impl_->renderer) {
        impl_->renderer->drawRendererGui(parameters, pv, impl_->captureList());
    } else if (pv->type == Config::PanoramaVideoType::panorama_video_config) {
        VideoCube::drawInactiveGui();
    } else {
        draw_inactive_video_gui();
    }

    const bool stitched = pv->type == Config::PanoramaVideoType::panorama_video_config;
    if (!stitched) {
        // One input: made once when missing (never again when its capture cannot be made).
        if (impl_->captures.empty() && !impl_->singleInputAdded && get_enabled_streams(pv).empty()) {
            impl_->singleInputAdded = true;
            addInput();
        }
        if (impl_->captures.size() != 1) {
            MirnInactiveHeader("Input###_input_header");
            return;
        }
    }

    VideoCaptureList sorted = impl_->captureList();
    std::sort(sorted.begin(), sorted.end(),
              [](VideoCaptureBase* a, VideoCaptureBase* b) { return a->streamId() < b->streamId(); });
    const std::string header = stitched ? format_string("Inputs (%d)###_input_header", static_cast<int>(sorted.size()))
                                        : std::string("Input###_input_header");
    if (!ImGui::CollapsingHeader(header.c_str())) return;
    if (stitched) {
        if (sorted.size() >= static_cast<size_t>(kMaxInputs)) {
            MirnInactiveButton("Add");
        } else if (ImGui::Button("Add")) {
            addInput();
            return;
        }
    }
    for (VideoCaptureBase* capture : sorted) {
        Config::PanoramaVideoStream* stream = find_stream(pv->streams, capture->streamId());
        if (stream == nullptr) continue;  // gone from the settings; the capture goes at the next rebuild
        const std::string name = stream->name.empty() ? format_string("Input %d", stream->id)
                                                      : format_string("%s (%d)", stream->name.c_str(), stream->id);
        const std::string label =
            format_string("%s: %s###_input_%d", name.c_str(), input_status_text(capture, *stream).c_str(), stream->id);
        const bool open = ImGui::TreeNode(label.c_str());
        ImGui::SameLine();
        MirnStatusDot(im_color(stream->color));
        if (!open) continue;
        const int32_t streamId = stream->id;
        int32_t index = input_type_index(stream->typeData.video.capture.impl);
        std::vector<const char*> names;
        for (const InputType& t : kInputTypes) names.push_back(t.name);
        if (index < 0) {
            names.push_back(input_type_name(stream->typeData.video.capture.impl));
            index = static_cast<int32_t>(names.size()) - 1;
        }
        if (MirnComboCStrings("Type", &index, names.data(), static_cast<int>(names.size())) && index < kInputTypeCount) {
            changeInputType(streamId, static_cast<int32_t>(kInputTypes[index].type));
            ImGui::TreePop();
            return;
        }
        capture->drawStreamGui(*stream);
        MirnTextAndColorEdit("Id##_input", stream->name, stream->color);
        ImageTransferApi* transfer = capture->imageTransfer(*stream);
        if (stream->typeData.video.capture.impl != CaptureType::unspecified &&
            stream->typeData.video.capture.impl != CaptureType::clone) {
            delay_gui(&stream->typeData.video.image_transfer.delay_frames, transfer);
        }
        if (stitched) {
            const char* const eyes[] = {"Both", "Left", "Right", "None"};
            int eye = static_cast<int>(stream->typeData.video.visible_in_eye);
            if (MirnComboCStrings("Visible In Eye", &eye, eyes, 4)) {
                stream->typeData.video.visible_in_eye = static_cast<StereoEye>(eye);
                recreateVideoRenderer(1);
            }
            if (ImGui::Button("Delete")) {
                ImGui::TreePop();
                deleteInput(streamId);
                return;
            }
        }
        ImGui::TreePop();
    }
}

}  // namespace Mirn
