// The panorama video's property editor: the renderer's section, then the inputs (type, the
// source's own settings, preview, delay, eye) and the operations that add, retype and delete
// them. Render thread, inside a Dear ImGui frame.

#include <algorithm>
#include <cmath>

#include "common/display_names.h"
#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "entity/panorama/equirectangular_video.h"
#include "entity/panorama/flex_item_gui.h"
#include "entity/panorama/input_delay_gui.h"
#include "entity/panorama/only_render_list.h"
#include "entity/panorama/panorama_video.h"
#include "entity/panorama/panorama_video_impl.h"
#include "entity/panorama/panorama_video_utils.h"
#include "entity/panorama/stream_picture.h"
#include "entity/panorama/video_color.h"
#include "entity/panorama/video_cube.h"
#include "entity/panorama/virtual_screen.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/capture_kind_info.h"
#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "gui/panels/property_widgets.h"
#include "modules/video_capture/capture_statistics_gui.h"
#include "math/color.h"
#include "sync/image_transfer_api.h"
#include "utils/checked_cast.h"
#include "utils/chrono.h"
#include "utils/str.h"

namespace Mirn {

namespace {

using CaptureType = Config::PanoramaVideoStreamCaptureVideoType;
using InputTypeEntry = PanoramaVideo::InputTypeEntry;

// Compared with the number of captures, not of streams in the settings. At 16 captures the
// multi-input list shows "Add" as an inactive button; addInput itself checks no limit.
constexpr int32_t kMaxInputs = 16;

// Sub-kinds of the GStreamer input: GstreamerType + 4 for the source kinds after `pipeline`.
constexpr int32_t kGstreamerSubKindOffset = 4;
// Less the offset of 4 this is GstreamerType value 4, and the test source below is value 5.
constexpr int32_t kGstreamerSrt = 8;
constexpr int32_t kGstreamerTestSource = 9;
// Sub-kinds of the FFmpeg input.
constexpr int32_t kFfmpegFile = 1;
// These numbers live only in the combo entries. The settings keep the input_format string, which
// stream_sub_kind maps back to the number.
constexpr int32_t kFfmpegHls = 2;
constexpr int32_t kFfmpegRtmp = 4;

// An example HTTP live stream for a new "HLS" input (Apple's public test stream).
constexpr const char* kExampleHlsUrl = "https://devstreaming-cdn.apple.com/videos/streaming/examples/img_bipbop_adv_example_fmp4/master.m3u8";

// The pair of type and subKind identifies an entry, so it must stay unique in the table:
// inputTypeList takes the first match, and a second entry with the same pair could never be shown
// as selected.
struct BuiltInInputType {
    CaptureType type;
    int32_t subKind;
    const char* name;
};

// The kinds the "Type" combo offers, in the order shown.
const BuiltInInputType kInputTypes[] = {
    {CaptureType::unspecified, 0, "No Input"},
    {CaptureType::clone, 0, "Clone Stream"},
    {CaptureType::dshow, 0, "Direct Show"},
    {CaptureType::gstreamer, 7, "Display Capture"},
    {CaptureType::encoder_test, 0, "Encoder Test"},
    {CaptureType::ffmpeg, 0, "FFmpeg"},
    {CaptureType::ffmpeg, kFfmpegFile, "File"},
    {CaptureType::spinnaker, 0, "FLIR (Spinnaker)"},
    {CaptureType::gig_e, 0, "GigE"},
    {CaptureType::gstreamer, 0, "GStreamer Pipeline"},
    {CaptureType::ffmpeg, kFfmpegHls, "HLS"},
    {CaptureType::ids, 0, "IDS"},
    {CaptureType::image, 0, "Image"},
    {CaptureType::lucid, 0, "Lucid (Arena)"},
    {CaptureType::ndi, 0, "NDI"},
    {CaptureType::ffmpeg, kFfmpegRtmp, "RTMP"},
    {CaptureType::rtp, 0, "RTP"},
    {CaptureType::rtsp, 0, "RTSP"},
    {CaptureType::gstreamer, 5, "RTP (GStreamer)"},
    {CaptureType::gstreamer, 6, "RTSP (GStreamer)"},
    {CaptureType::spout, 0, "Spout"},
    {CaptureType::gstreamer, kGstreamerSrt, "SRT"},
    {CaptureType::gstreamer, kGstreamerTestSource, "Test Source"},
    {CaptureType::open_vr, 0, "OpenVR"},
};

// The source kind a stream's settings select within its capture type.
int32_t stream_sub_kind(const Config::PanoramaVideoStreamCaptureVideo& capture) {
    switch (capture.impl) {
        case CaptureType::gstreamer: {
            const int32_t type = static_cast<int32_t>(capture.implData.gstreamer().gui_settings.type);
            // Types 1 to 5 become sub-kinds 5 to 9, so type 3 gives 7, the "Display Capture"
            // entry. Type 0 and values outside the range give 0, the plain pipeline entry.
            return type >= 1 && type <= 5 ? type + kGstreamerSubKindOffset : 0;
        }
        case CaptureType::ffmpeg: {
            const Config::PanoramaVideoStreamCaptureVideoFfmpeg& ffmpeg = capture.implData.ffmpeg();
            // This flag wins over input_format: changeInputType sets it for the plain "FFmpeg"
            // entry, which therefore stays selected even when its format reads "rtmp" or "hls".
            if (ffmpeg.force_custom_gui) return 0;
            if (ffmpeg.input_format == "rtmp") return kFfmpegRtmp;
            if (ffmpeg.input_format == "file") return kFfmpegFile;
            if (ffmpeg.input_format == "hls") return kFfmpegHls;
            return 0;
        }
        default: return 0;
    }
}

// Names the entry that inputTypeList appends when a stream's type is not in the list. A raw
// recording is shown as "TRAW"; a plug-in type that is not registered falls through to "Custom".
const char* fallback_type_name(CaptureType type) {
    switch (type) {
        case CaptureType::gstreamer: return "GStreamer";
        case CaptureType::ffmpeg: return "FFmpeg";
        case CaptureType::raw_recording: return "TRAW";
        default: return "Custom";
    }
}

// The measured frame interval (seconds per frame) of a capture that delivers; 0 otherwise.
float active_interval(VideoCaptureBase* capture, Config::PanoramaVideoSettings& settings, double now) {
    // A missing capture, a stream no longer in the settings and a capture without a transfer all
    // count as not delivering, so the header leaves them out of its rate and of its first number.
    if (capture == nullptr) return 0.0f;
    const Config::PanoramaVideoStream* stream = find_stream(settings.streams, capture->streamId());
    if (stream == nullptr) return 0.0f;
    ImageTransferApi* transfer = capture->imageTransfer(*stream);
    if (transfer == nullptr) return 0.0f;
    const float interval = transfer->frameInterval(now);
    // Callers divide 1 by the result, so whatever is not above zero is folded into the one value
    // they test for.
    return interval > 0.0f ? interval : 0.0f;
}

// What the source says of itself while it has no picture, above its own controls: the same
// words as its card in the view, wrapped to the panel.
void draw_source_status_line(const VideoCaptureBase& capture) {
    // Kind none draws nothing, not even an empty line. A failed source shows its own reason in
    // red, and the remaining kinds a fixed title in grey.
    const SourceStatus status = capture.sourceStatus();
    if (status.kind == SourceStatus::Kind::none) return;
    const bool failed = status.kind == SourceStatus::Kind::failed;
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(failed ? color_red() : color_grey()));
    // The text goes through "%s" because a failure reason may itself contain percent signs, which
    // ImGui would otherwise read as format directives.
    ImGui::TextWrapped("%s", failed ? status.reason.c_str() : source_status_title(status.kind));
    ImGui::PopStyleColor();
}

// A one-pixel line in the stream's colour along the left edge of an open input, from its
// header down to where the editor stopped.
void draw_input_edge(const ImVec2& top, const Vec4& colour) {
    // The cursor marks the end of what has been drawn so far, so this must be called after the
    // editor's last widget, with a top taken before its first. Drawing into the window's draw list
    // takes no layout space.
    const ImVec2 bottom = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(top.x, top.y), ImVec2(top.x + 1.0f, bottom.y),
                                              ImGui::GetColorU32(im_color(colour)));
}

// Destroys the captures of a stream (their threads stop).
void destroy_captures_of(std::vector<std::unique_ptr<VideoCaptureBase>>& captures, int32_t streamId) {
    // The unique_ptrs own the captures, so every raw pointer to them, including those in a
    // VideoCaptureList taken earlier, dangles after this. An id without a capture changes nothing.
    captures.erase(std::remove_if(captures.begin(), captures.end(),
                                  [&](const std::unique_ptr<VideoCaptureBase>& c) { return c->streamId() == streamId; }),
                   captures.end());
}

// The crop of an input, in pixels of the picture the transfer delivers: with the circular mask
// and vignetting for a stitched video, the plain crop for the others.
void draw_input_crop(Config::PanoramaVideoSettings& settings, Config::CropData& crop, ImageTransferApi* transfer) {
    // The transfer reports width and height packed in one value. Without a transfer the size stays
    // at its default and is not passed on, because both crop editors below are drawn only when
    // there is a transfer.
    const CropResolution size = transfer != nullptr ? CropResolution{packed_width(transfer->packedSize()),
                                                                      packed_height(transfer->packedSize())}
                                                    : CropResolution{};
    if (settings.type == Config::PanoramaVideoType::panorama_video_config) {
        if (ImGui::TreeNode("Crop and Vignetting")) {
            if (transfer != nullptr) draw_crop_and_vignetting_gui(&crop, size);
            ImGui::TreePop();
        }
    } else if (transfer == nullptr) {
        MirnInactiveText("Crop");
    } else if (ImGui::TreeNode("Crop")) {
        draw_crop_gui(&crop, size);
        ImGui::TreePop();
    }
}

}  // namespace

// Lists the built-in kinds, then the plug-ins', and finds the stream's current kind among them.
// The returned index is a valid position in the entries in every case, which inputTypeName and
// drawInputGui rely on when they call at(). An index is only meaningful with the list it came
// with, since the last entry can differ from stream to stream.
PanoramaVideo::InputTypeList PanoramaVideo::inputTypeList(const std::vector<PluginVideoCaptureType>& pluginTypes,
                                                          const Config::PanoramaVideoStream& stream) {
    InputTypeList list;
    for (const BuiltInInputType& t : kInputTypes) {
        list.entries.push_back(InputTypeEntry{static_cast<int32_t>(t.type), t.subKind, t.name, std::string()});
    }
    for (const PluginVideoCaptureType& plugin : pluginTypes) {
        list.entries.push_back(InputTypeEntry{static_cast<int32_t>(CaptureType::plugin), 0, plugin.name, plugin.id});
    }
    const Config::PanoramaVideoStreamCaptureVideo& capture = stream.typeData.video.capture;
    const int32_t type = static_cast<int32_t>(capture.impl);
    const int32_t subKind = stream_sub_kind(capture);
    for (size_t i = 0; i < list.entries.size(); ++i) {
        const InputTypeEntry& entry = list.entries[i];
        if (entry.captureType != type || entry.subKind != subKind) continue;
        // All plug-in kinds share one capture type and sub-kind 0, so only the type id tells them
        // apart.
        if (capture.impl == CaptureType::plugin && entry.id != capture.implData.plugin().type_id) continue;
        list.index = MIRN_CAST(int32_t, i);
        return list;
    }
    // No entry matched, so the stream's own kind is added at the end and the combo can still show
    // it. With the 24 built-in kinds and no plug-ins, a raw recording gets index 24.
    list.entries.push_back(InputTypeEntry{type, subKind, fallback_type_name(capture.impl), std::string()});
    list.index = MIRN_CAST(int32_t, list.entries.size() - 1);
    return list;
}

// The pointer belongs to the entry's string and is good only while the list lives unchanged. An
// index out of range throws.
const char* PanoramaVideo::inputTypeName(const std::vector<InputTypeEntry>& entries, int32_t index) {
    return entries.at(MIRN_CAST(size_t, index)).name.c_str();
}

// Gives the bare type name until the transfer has uploaded a picture and its texture is valid,
// then adds size and rate. An interval of 0.02 s on an HLS input gives "HLS, 1920x1080, 50.0 fps".
std::string PanoramaVideo::inputStatusText(VideoCaptureBase* capture, const Config::PanoramaVideoStream& stream,
                                           int32_t index, const std::vector<InputTypeEntry>& entries) {
    constexpr size_t kMaxLength = 63;
    const char* name = inputTypeName(entries, index);
    ImageTransferApi* transfer = capture != nullptr ? capture->imageTransfer(stream) : nullptr;
    std::string text = name;
    if (transfer != nullptr && transfer->status().hasUploaded) {
        const Texture texture = transfer->texture(stream_transfer_settings(stream), 0);
        if (texture.valid()) {
            const float interval = transfer->frameInterval(time_now_s());
            // A picture can be there before a frame interval is known. A dash then stands for the
            // rate, which also avoids a division by zero.
            text = interval > 0.0f
                       ? format_string("%s, %dx%d, %.1f fps", name, texture.width(), texture.height(), 1.0f / interval)
                       : format_string("%s, %dx%d, - fps", name, texture.width(), texture.height());
        }
    }
    // Callers append the "###" id after this cut, so a long plug-in name cannot damage the
    // widget's identity.
    if (text.size() > kMaxLength) text.resize(kMaxLength);
    return text;
}

// ImGui takes the widget's id from the part after "###" alone, so the header stays open or closed
// while the counts and rates before it change. All return paths must keep the same suffix.
std::string PanoramaVideo::inputsHeaderText(const std::vector<VideoCaptureBase*>& captures,
                                            Config::PanoramaVideoSettings& settings) {
    if (captures.empty()) return "Inputs (-)###_input_header";
    const double now = time_now_s();
    std::vector<float> intervals;
    for (VideoCaptureBase* capture : captures) {
        const float interval = active_interval(capture, settings, now);
        if (interval > 0.0f) intervals.push_back(interval);
    }
    std::string rate;
    if (!intervals.empty()) {
        double sum = 0;
        for (float t : intervals) sum += t;
        // The mean is taken over intervals, not rates. Inputs at 25 and 50 fps have intervals of
        // 0.04 and 0.02 s and a mean of 0.03 s; their spread of 0.02 is 67% of it, above the 30%
        // limit, so the range is shown.
        const double mean = sum / static_cast<double>(intervals.size());
        const auto [smallest, largest] = std::minmax_element(intervals.begin(), intervals.end());
        if (intervals.size() == 1) {
            rate = format_string(", %.1f fps", 1.0 / mean);
        } else if ((*largest - *smallest) / mean > 0.3) {
            // The longest interval is the lowest rate, hence largest comes first: the example
            // above reads "[25.0 - 50.0] fps".
            rate = format_string(", [%.1f - %.1f] fps", 1.0 / *largest, 1.0 / *smallest);
        } else {
            // For close rates one figure is enough: 30 and 29 fps spread by about 3% and read
            // "~29.5 fps".
            rate = format_string(", ~%.1f fps", 1.0 / mean);
        }
        if (rate.size() > 31) rate.resize(31);
    }
    // The first number counts the captures that deliver, the second all of them, as in "Inputs
    // (2/3, ~29.5 fps)".
    return format_string("Inputs (%d/%d%s)###_input_header", static_cast<int>(intervals.size()),
                         static_cast<int>(captures.size()), rate.c_str());
}

// Draws one input's editor. False means the type was changed and the capture destroyed, so the
// caller must not touch the capture or the stream again in this frame; it still has to close its
// own ImGui scopes. True is also returned when there was nothing to draw.
bool PanoramaVideo::drawInputGui(Config::PanoramaVideoSettings* settings, VideoCaptureBase* capture,
                                 Config::PanoramaVideoStream& stream, int32_t index,
                                 const std::vector<InputTypeEntry>& entries) {
    if (!impl_ || settings == nullptr || capture == nullptr) return true;
    // The combo takes a plain callback with a void pointer, so the lambda captures nothing and
    // gets the entries through data. The const_cast at the call is undone here: the list is only
    // read.
    const ComboItemGetter entryName = [](void* data, int i) -> const char* {
        return inputTypeName(*static_cast<const std::vector<InputTypeEntry>*>(data), i);
    };
    int chosen = index;
    if (MirnCombo("Type", &chosen, entryName, const_cast<std::vector<InputTypeEntry>*>(&entries),
                  MIRN_CAST(int, entries.size())) &&
        chosen != index) {
        // Reached only for a different choice, because changeInputType resets the capture settings
        // even when given the current type.
        changeInputType(stream.id, entries.at(MIRN_CAST(size_t, chosen)));
        return false;
    }

    draw_source_status_line(*capture);
    capture->drawStreamGui(stream);
    MirnTextAndColorEdit("Id##_input", stream.name, stream.color);

    Config::PanoramaVideoStreamVideo& video = stream.typeData.video;
    // Asked for after the source's own controls have run, because a capture back-end may replace
    // its image transfer. The pointer is used down to the end of this method.
    ImageTransferApi* transfer = capture->imageTransfer(stream);
    if (transfer != nullptr) {
        // The counter is set back to 30 on each frame an input with a transfer is drawn. There is
        // one preview slot per entity, so with several inputs open it ends the frame with the
        // texture of the last one drawn.
        impl_->previewFramesLeft = 30;
        impl_->previewTexture = transfer->texture(stream_transfer_settings(stream), 0);
        const Texture& preview = impl_->previewTexture;
        if (preview.valid() && preview.width() > 1 && preview.height() > 1) {
            MirnTextureThumbnail(preview);
            ImGui::SameLine();
            // U+E8CB closes the detached window, U+E869 opens it.
            if (MirnSquareButton(impl_->textureWindowOpen ? "\xEE\xA3\x8B" : "\xEE\xA1\xA9")) {
                impl_->textureWindowOpen = !impl_->textureWindowOpen;
            }
            // The window gets the address of the flag, which lets it close itself as well as be
            // closed by the button.
            if (impl_->textureWindowOpen) draw_texture_window(preview, &impl_->textureWindowOpen);
        }
        // One save dialog at a time: while one input's is pending, the others offer no button.
        if (getEngine() != nullptr && (impl_->savingStreamId < 0 || impl_->savingStreamId == stream.id)) {
            MirnSaveTextureButton(getEngine()->widgetServices(), &impl_->saveDialog, impl_->previewTexture);
            const bool pending = impl_->saveDialog && impl_->saveDialog.draw() == kFileDialogOpen;
            // Holds the id of the input whose dialog is open, and -1 once no dialog is pending,
            // which gives the button back to the other inputs.
            impl_->savingStreamId = pending ? stream.id : -1;
        }
    }
    // A clone that does not use a texture gets no transfer panel. The clone settings are read only
    // after the name has matched, so the order of the two tests matters.
    if (transfer != nullptr &&
        !(std::string(capture->name()) == "Clone" && !video.capture.implData.clone().use_texture)) {
        // The possible masters are passed as a callback, so the walk over the captures happens
        // only if the panel asks for them.
        draw_image_transfer_panel(*transfer, video.image_transfer, [this] { return impl_->coherenceMasters(); });
    }

    const InputTypeEntry& entry = entries.at(MIRN_CAST(size_t, index));
    const auto type = static_cast<CaptureType>(entry.captureType);
    // "No Input" has no crop, delay or eye to edit. The result is still true, as the capture and
    // the stream are intact.
    if (type == CaptureType::unspecified) return true;
    draw_input_crop(*settings, video.crop, transfer);
    if (type != CaptureType::clone && type != CaptureType::argus) draw_input_delay_gui(video.image_transfer.delay_frames, transfer);
    if (settings->type == Config::PanoramaVideoType::panorama_video_config) {
        const char* const eyes[] = {"Both", "Left", "Right", "None"};
        // The enum value doubles as the index into eyes, in both directions, so the names must
        // keep the order of StereoEye.
        int eye = static_cast<int>(video.visible_in_eye);
        if (MirnComboCStrings("Visible In Eye", &eye, eyes, 4)) {
            video.visible_in_eye = static_cast<StereoEye>(eye);
            recreateVideoRenderer(NewViewLayout::arrangeRing);
            // The new renderer's frame cache is the one recorders and plug-ins read from now.
            attachFrameCacheManagers();
        }
    }
    return true;
}

void PanoramaVideo::addInput() {
    Config::PanoramaVideoSettings* pv = getPanoramaVideoSettings();
    if (!impl_ || pv == nullptr) return;
    // Starting from 0 makes the first id 1. With captures 1 and 3 and a left-over stream 4, the
    // new id is 5. Ids from 1 up also never meet the -1 that means no pending save dialog.
    int32_t id = 0;
    for (const auto& capture : impl_->captures) id = std::max(id, capture->streamId());
    // A stream left without a capture keeps its id too: two streams never share one.
    for (const Config::PanoramaVideoStream& stream : pv->streams) id = std::max(id, stream.id);
    Config::PanoramaVideoStream stream;
    stream.id = std::max(1, id + 1);
    stream.uuid = Uuid::generate();
    stream.color = random_color(176.0f / 255.0f, 250.0f / 255.0f);
    stream.type = Config::PanoramaVideoStreamType::video;
    Config::PanoramaVideoStreamCaptureVideo& capture = stream.typeData.video.capture;
    // A new input starts as a clone, with the same three sync options that changeInputType sets
    // when "Clone Stream" is chosen.
    capture.impl = CaptureType::clone;
    capture.implData.clone().sync_calibration = true;
    capture.implData.clone().sync_crop_and_vignetting = true;
    capture.implData.clone().sync_stream_name_from_streamer = true;
    // The push can move the whole vector, so pointers and references to streams taken before it
    // are invalid. That is why the new stream is reached through back() below.
    pv->streams.push_back(std::move(stream));
    // The stream must be in the settings before the renderer is built from them. Attaching comes
    // last, so that the new capture also gets the new renderer's frame cache.
    recreateVideoRenderer(NewViewLayout::arrangeRing);
    createVideoCaptureFor(pv, pv->streams.back());
    attachFrameCacheManagers();
}

// The stream leaves the settings first, so the renderer is rebuilt without it, and then its
// capture is destroyed. The captures that remain are attached to the new frame cache at the end.
// Erasing shifts the later streams, so callers must look them up again.
void PanoramaVideo::deleteInput(int32_t streamId) {
    Config::PanoramaVideoSettings* pv = getPanoramaVideoSettings();
    if (!impl_ || pv == nullptr) return;
    pv->streams.erase(std::remove_if(pv->streams.begin(), pv->streams.end(),
                                     [&](const Config::PanoramaVideoStream& s) { return s.id == streamId; }),
                      pv->streams.end());
    recreateVideoRenderer(NewViewLayout::arrangeRing);
    destroy_captures_of(impl_->captures, streamId);
    attachFrameCacheManagers();
}

// Turns an existing stream into another kind of source. The stream keeps its id, name, colour and
// crop; its capture settings start anew, and the picture size changes only for kinds that have a
// preset.
void PanoramaVideo::changeInputType(int32_t streamId, const InputTypeEntry& entry) {
    Config::PanoramaVideoSettings* pv = getPanoramaVideoSettings();
    if (!impl_ || pv == nullptr) return;
    Config::PanoramaVideoStream* stream = find_stream(pv->streams, streamId);
    if (stream == nullptr) return;
    Config::PanoramaVideoStreamVideo& video = stream->typeData.video;
    Config::PanoramaVideoStreamCaptureVideo& capture = video.capture;
    // Assigning a fresh value clears all options of the former source, so the cases below set only
    // what differs from the defaults.
    capture = Config::PanoramaVideoStreamCaptureVideo{};
    capture.impl = static_cast<CaptureType>(entry.captureType);
    // Kinds that do not call this keep the stream's former size: going from NDI to Spout leaves
    // 1920x1080.
    auto size = [&](int32_t width, int32_t height) {
        video.width = width;
        video.height = height;
    };
    switch (capture.impl) {
        case CaptureType::gstreamer: {
            Config::PanoramaVideoStreamCaptureVideoGstreamer& gst = capture.implData.gstreamer();
            // The reverse of stream_sub_kind: SRT's 8 is stored as type 4 and read back as 8.
            // Sub-kind 0 leaves the default type in place.
            if (entry.subKind >= 5 && entry.subKind <= 9) {
                gst.gui_settings.type = static_cast<Config::GstreamerType>(entry.subKind - kGstreamerSubKindOffset);
            }
            if (entry.subKind == kGstreamerTestSource) {
                size(1280, 720);
            } else {
                size(1920, 1080);
            }
            if (entry.subKind == kGstreamerSrt) {
                gst.use_sync = true;
                // As a listener this side waits for the sender to connect, so no remote address is
                // needed.
                gst.gui_settings.typeData.srt.connection_mode = Config::SrtConnectionMode::listener;
            }
            break;
        }
        case CaptureType::ids: size(3840, 2160); break;
        case CaptureType::ffmpeg: {
            Config::PanoramaVideoStreamCaptureVideoFfmpeg& ffmpeg = capture.implData.ffmpeg();
            switch (entry.subKind) {
                case kFfmpegFile:
                    size(1920, 1080);
                    ffmpeg.file.clear();
                    // The format strings here must match the ones stream_sub_kind compares with,
                    // or the combo would fall back to the plain "FFmpeg" entry on the next frame.
                    ffmpeg.input_format = "file";
                    ffmpeg.live = false;
                    break;
                case kFfmpegRtmp:
                    size(1920, 1080);
                    // An example on this machine, at RTMP's usual port. Both network presets carry
                    // example sources and turn auto_start off, while the file preset leaves it at
                    // its default.
                    ffmpeg.file = "rtmp://127.0.0.1:1935/live/a";
                    ffmpeg.input_format = "rtmp";
                    ffmpeg.loop = false;
                    ffmpeg.auto_start = false;
                    ffmpeg.src_open_timeout_s = 15;
                    break;
                case kFfmpegHls:
                    size(3840, 1920);
                    ffmpeg.file = kExampleHlsUrl;
                    ffmpeg.input_format = "hls";
                    ffmpeg.loop = false;
                    ffmpeg.auto_start = false;
                    ffmpeg.src_open_timeout_s = 30;
                    ffmpeg.decode_buffer_s = 5;
                    break;
                // Without this flag a format such as "rtmp" entered later would make the input
                // turn into the RTMP entry.
                default: ffmpeg.force_custom_gui = true; break;
            }
            break;
        }
        case CaptureType::clone:
            capture.implData.clone().sync_calibration = true;
            capture.implData.clone().sync_crop_and_vignetting = true;
            capture.implData.clone().sync_stream_name_from_streamer = true;
            break;
        case CaptureType::plugin:
            // The id is what inputTypeList compares to find the entry again; the name is stored
            // beside it.
            capture.implData.plugin().type_id = entry.id;
            capture.implData.plugin().type_name = entry.name;
            break;
        case CaptureType::rtsp:
        case CaptureType::rtp:
            size(1920, 1080);
            // Kept in the stream's transfer settings, which the capture reset above does not
            // touch, so the choice carries over when the input is changed to another type.
            video.image_transfer.nvdec_codec = Config::NvdecCodec::m_j_p_e_g;
            break;
        case CaptureType::ndi: size(1920, 1080); break;
        default: break;
    }
    recreateVideoRenderer(NewViewLayout::arrangeRing);
    // The old capture goes before the new one is made, so two captures never share this stream id
    // and the old source is stopped before the new one starts. Attaching must follow both, to
    // reach the new capture.
    destroy_captures_of(impl_->captures, streamId);
    createVideoCaptureFor(pv, *stream);
    attachFrameCacheManagers();
}

// Draws the renderer's section and then either the single input or the list. Adding from the list,
// deleting and retyping all change the captures in the middle of the frame, so those paths stop
// using the pointers they hold, and the next frame draws the new state.
void PanoramaVideo::doDrawGuiProperties(GuiParameters* parameters) {
    Config::PanoramaVideoSettings* pv = getPanoramaVideoSettings();
    if (!impl_ || pv == nullptr) return;
    if (impl_->renderer && pv->type == Config::PanoramaVideoType::flat_video_config && is_flex_item(*this)) {
        // A Flexbox or a group places this screen: its flex item properties instead of the placement.
        if (getEngine() != nullptr && *getEngine()) draw_flex_item_gui(getEngine()->entityRegister(), this);
        lockTransform(true);
    } else if (impl_->renderer) {
        impl_->renderer->drawRendererGui(parameters, pv, impl_->pictures(impl_->captureList(), pv));
    } else if (pv->type == Config::PanoramaVideoType::panorama_video_config) {
        VideoCube::drawInactiveGui();
    } else {
        draw_inactive_video_gui();
    }
    // The video source kinds plug-ins registered, after the built-in ones in the "Type" combo.
    std::vector<PluginVideoCaptureType> pluginTypes;
    if (getEngine() != nullptr) {
        for (const CaptureKindInfo* kind : getEngine()->captureKinds().plugins()) {
            pluginTypes.push_back(PluginVideoCaptureType{kind->displayName, kind->typeName});
        }
    }

    if (pv->type != Config::PanoramaVideoType::panorama_video_config) {
        // One input: made once when missing (never again when its capture cannot be made).
        if (impl_->captures.empty() && !impl_->singleInputAdded && get_enabled_streams(pv).empty()) {
            impl_->singleInputAdded = true;
            addInput();
        }
        // Read after the possible addInput, so a newly made capture is shown in the same frame.
        // With none, or more than one, only the inactive header appears.
        VideoCaptureBase* capture = impl_->captures.size() == 1 ? impl_->captures.front().get() : nullptr;
        Config::PanoramaVideoStream* stream = capture != nullptr ? find_stream(pv->streams, capture->streamId()) : nullptr;
        if (stream == nullptr) {
            MirnInactiveHeader("Input###_input_header");
            return;
        }
        const InputTypeList types = inputTypeList(pluginTypes, *stream);
        const std::string header =
            "Input (" + inputStatusText(capture, *stream, types.index, types.entries) + ")###_input_header";
        if (!ImGui::CollapsingHeader(header.c_str())) return;
        ImGui::Indent();
        const ImVec2 top = ImGui::GetCursorScreenPos();
        const Vec4 colour = stream->color;  // the stream may be gone after a retype
        // After a retype the capture pointer dangles, so the statistics and recorder are left out
        // for this frame. The edge and the Unindent still run, as they need only the copied
        // values.
        if (drawInputGui(pv, capture, *stream, types.index, types.entries)) {
            draw_video_capture_statistics(&impl_->statisticsUnit, {capture}, pv->streams);
            if (getSettings() != nullptr && getEngine() != nullptr) impl_->rawRecorder.drawGui(*getEngine(), *getSettings());
        }
        draw_input_edge(top, colour);
        ImGui::Unindent();
        return;
    }

    const VideoCaptureList captures = impl_->captureList();
    if (!ImGui::CollapsingHeader(inputsHeaderText(captures, *pv).c_str())) return;
    VideoCaptureList sorted = captures;
    // Sorting by stream id keeps each input at its place in the list, whatever the order of the
    // captures.
    std::sort(sorted.begin(), sorted.end(),
              [](VideoCaptureBase* a, VideoCaptureBase* b) { return a->streamId() < b->streamId(); });
    if (sorted.size() >= static_cast<size_t>(kMaxInputs)) {
        MirnInactiveButton("Add");
    } else if (ImGui::Button("Add")) {
        addInput();
        // The snapshots taken above no longer match the entity's captures, so the rest of the list
        // waits for the next frame.
        return;
    }
    for (VideoCaptureBase* capture : sorted) {
        Config::PanoramaVideoStream* stream = find_stream(pv->streams, capture->streamId());
        if (stream == nullptr) continue;  // gone from the settings; the capture goes at the next rebuild
        const InputTypeList types = inputTypeList(pluginTypes, *stream);
        const std::string name = stream->name.empty() ? format_string("Input %d", stream->id)
                                                      : format_string("%s (%d)", stream->name.c_str(), stream->id);
        // Only the part after "###" identifies the node, so "Front (2): NDI, 1920x1080, 30.0
        // fps###_input_2" stays open while its rate or name changes.
        const std::string label =
            format_string("%s: %s###_input_%d", name.c_str(),
                          inputStatusText(capture, *stream, types.index, types.entries).c_str(), stream->id);
        const bool open = ImGui::TreeNode(label.c_str());
        ImGui::SameLine();
        MirnStatusDot(im_color(stream->color));
        if (!open) continue;
        const ImVec2 top = ImGui::GetItemRectMin();
        const int32_t streamId = stream->id;
        const Vec4 colour = stream->color;
        if (!drawInputGui(pv, capture, *stream, types.index, types.entries)) {
            // The open node must be popped before leaving, or ImGui's tree stack is unbalanced.
            // Going on with the loop is not possible, since sorted still holds the destroyed
            // capture.
            ImGui::TreePop();
            return;
        }
        if (ImGui::Button("Delete")) {
            ImGui::TreePop();
            // Uses the copied id, and returns at once because both the stream pointer and this
            // entry of sorted are invalid afterwards.
            deleteInput(streamId);
            return;
        }
        draw_input_edge(top, colour);
        ImGui::TreePop();
    }
    // The recorder's own section, once the list stood still this frame (no input added or deleted).
    if (!sorted.empty() && impl_->captureList().size() == sorted.size() && getSettings() != nullptr &&
        getEngine() != nullptr) {
        // The paths that add, delete or retype an input have returned by now, so the pointers in
        // sorted are still live here.
        draw_video_capture_statistics(&impl_->statisticsUnit, sorted, pv->streams);
        impl_->rawRecorder.drawGui(*getEngine(), *getSettings());
    }
}

}  // namespace Mirn
