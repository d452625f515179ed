#include "modules/gstreamer/mirn_video_sink.h"

#include <gst/gst.h>
#include <gst/video/gstvideosink.h>
#include <gst/video/video.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "common/gstreamer_common/gst_mapped_buffer.h"
#include "processing/raw_recorder/raw_file_format.h"
#include "sync/image_transfer_api.h"
#include "utils/log.h"

GST_DEBUG_CATEGORY_STATIC(mirn_video_sink_debug);
#define GST_CAT_DEFAULT mirn_video_sink_debug

namespace Mirn {
namespace {

// The caps users' pipelines negotiate against: unchanged, texts in the field rely on them.
constexpr const char* kSinkCaps =
    "video/x-raw(memory:CUDAMemory), format = (string) RGBA, width = (int) [ 1, max ], height = (int) [ 1, max ], "
    "framerate = (fraction) [ 0, max ];"
    "video/x-raw(memory:NVMM), format = (string) { UYVY, NV12, I420, YUY2 }, width = (int) [ 1, max ], "
    "height = (int) [ 1, max ], framerate = (fraction) [ 0, max ];"
    "video/x-raw, format = (string) { I420, NV12, RGB, RGBA, ARGB, v210, BGR, BGRx, BGRA, YUY2, UYVY }, "
    "width = (int) [ 1, max ], height = (int) [ 1, max ], framerate = (fraction) [ 0, max ];"
    "video/x-h264, stream-format=(string)byte-stream, alignment=(string)au; "
    "video/x-h265, stream-format=(string)byte-stream, alignment=(string)au; "
    "video/x-av1, stream-format=(string)obu-stream, alignment=(string)obu; "
    "image/jpeg, width=(int)[1, 9999], height=(int)[1, 9999]";

// GStreamer's CUDA map flag (GST_MAP_CUDA, GST_MAP_FLAG_LAST << 1): maps to the device pointer.
constexpr int kGstMapCuda = GST_MAP_FLAG_LAST << 1;

enum { kPropForwardEveryNth = 1 };

bool is_coded(const std::string& capsName) {
    return capsName == "video/x-h264" || capsName == "video/x-h265" || capsName == "video/x-av1" ||
           capsName == "image/jpeg";
}

// The codec number of coded caps the sink takes (AV1 is refused before this is asked).
int32_t codec_of(const std::string& capsName) {
    if (capsName == "video/x-h265") return kSinkCodecH265;
    if (capsName == "image/jpeg") return kSinkCodecJpeg;
    return kSinkCodecH264;
}

bool is_recordable_gst_format(const char* name) {
    const GstVideoFormat format = gst_video_format_from_string(name);
    const VideoCaptureFormat captured = capture_format_from_gst_video_format(static_cast<int32_t>(format));
    return captured != VideoCaptureFormat::invalid && raw_kind_is_recorded_format(static_cast<int32_t>(captured));
}

// The pad template's caps in the order the sink prefers them. An upstream element that is free
// to choose (videotestsrc behind caps without a format) fixates on the first format it finds in
// the answer to its caps query, and within one structure the order of a format list is the
// asking side's; so the system-memory raw structure becomes one structure per format, those the
// raw recorder writes first, each group in the template's order (I420 leads). The set of caps
// stays the template's.
GstCaps* preferred_caps(GstCaps* templ) {
    GstCaps* out = gst_caps_new_empty();
    for (guint i = 0; i < gst_caps_get_size(templ); ++i) {
        const GstStructure* structure = gst_caps_get_structure(templ, i);
        GstCapsFeatures* features = gst_caps_get_features(templ, i);
        const GValue* formats = gst_structure_get_value(structure, "format");
        const bool systemMemory =
            features == nullptr || gst_caps_features_is_equal(features, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY);
        if (!gst_structure_has_name(structure, "video/x-raw") || !systemMemory || formats == nullptr ||
            !GST_VALUE_HOLDS_LIST(formats)) {
            gst_caps_append_structure_full(out, gst_structure_copy(structure),
                                           features != nullptr ? gst_caps_features_copy(features) : nullptr);
            continue;
        }
        for (const bool recordable : {true, false}) {
            for (guint f = 0; f < gst_value_list_get_size(formats); ++f) {
                const char* name = g_value_get_string(gst_value_list_get_value(formats, f));
                if (is_recordable_gst_format(name) != recordable) continue;
                GstStructure* one = gst_structure_copy(structure);
                gst_structure_set(one, "format", G_TYPE_STRING, name, nullptr);
                gst_caps_append_structure_full(out, one, nullptr);
            }
        }
    }
    return out;
}

}  // namespace
namespace video_sink_detail {
// State of one sink instance. Written by configuration before the pipeline plays, then only by
// the streaming thread (and the property setter, hence the atomic).
struct SinkState {
    bool negotiated = false;
    GstVideoInfo videoInfo{};
    int32_t memoryKind = kSinkMemorySystem;
    std::string capsName;
    bool formatChangePending = false;
    bool codedInputRefused = false;  // the target cannot rebuild for other coded caps: asked once
    MirnVideoSinkConfig config;
    std::atomic<int32_t> forwardEveryNth{1};
    int64_t frameCounter = 0;
    // Whether the pipeline upstream is live, asked at the first coded frame (-1 not yet). A
    // pipeline that is not live (a file) is held at the decoder's pace; `unlocked` lets a held
    // push go when the sink is stopped or flushed (GStreamer's unlock and unlock_stop).
    int32_t upstreamLive = -1;
    std::atomic<bool> unlocked{false};
};
}  // namespace video_sink_detail
using video_sink_detail::SinkState;
}  // namespace Mirn

// ---- GObject type ---------------------------------------------------------------------------

struct GstMirnVideoSink {
    GstVideoSink parent;
    Mirn::SinkState* state;
};

struct GstMirnVideoSinkClass {
    GstVideoSinkClass parent_class;
};

G_DEFINE_TYPE(GstMirnVideoSink, gst_mirn_video_sink, GST_TYPE_VIDEO_SINK)

namespace {

using Mirn::SinkState;

GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(Mirn::kSinkCaps));

SinkState& state_of(gpointer object) { return *reinterpret_cast<GstMirnVideoSink*>(object)->state; }

void gst_mirn_video_sink_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    if (id == Mirn::kPropForwardEveryNth) {
        state_of(object).forwardEveryNth.store(g_value_get_int(value));
        return;
    }
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

void gst_mirn_video_sink_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    if (id == Mirn::kPropForwardEveryNth) {
        g_value_set_int(value, state_of(object).forwardEveryNth.load());
        return;
    }
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

void gst_mirn_video_sink_constructed(GObject* object) {
    G_OBJECT_CLASS(gst_mirn_video_sink_parent_class)->constructed(object);
    // GstVideoSink shows the preroll buffer and then renders it again: the first frame would
    // reach the recorder and the decoder twice. A text may still turn it back on.
    g_object_set(object, "show-preroll-frame", FALSE, nullptr);
}

void gst_mirn_video_sink_dispose(GObject* object) {
    auto* sink = reinterpret_cast<GstMirnVideoSink*>(object);
    delete sink->state;  // dispose may run more than once
    sink->state = nullptr;
    G_OBJECT_CLASS(gst_mirn_video_sink_parent_class)->dispose(object);
}

gboolean gst_mirn_video_sink_set_caps(GstBaseSink* base, GstCaps* caps) {
    SinkState& s = state_of(base);
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps)) {
        MIRN_LOG_WARN("Could not parse video info");
        GST_ERROR_OBJECT(base, "invalid caps");
        s.negotiated = false;
        return FALSE;
    }
    const GstCapsFeatures* features = gst_caps_get_features(caps, 0);
    int32_t memoryKind = Mirn::kSinkMemorySystem;
    if (features != nullptr && gst_caps_features_contains(features, "memory:CUDAMemory")) {
        memoryKind = Mirn::kSinkMemoryCuda;
    } else if (features != nullptr && gst_caps_features_contains(features, "memory:NVMM")) {
        memoryKind = Mirn::kSinkMemoryNvmm;
    }
    s.capsName = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    if (s.capsName == "video/x-av1") {
        // No decoder here takes AV1, and recording it under an H.264 codec number would write
        // files that replay as garbage: refuse the caps, so that negotiation fails visibly.
        MIRN_LOG_ERROR("AV1 video is not supported: no AV1 decoder is available to decode or record it");
        s.negotiated = false;
        return FALSE;
    }
    const Mirn::MirnVideoSinkConfig& c = s.config;
    if (Mirn::is_coded(s.capsName)) {
        // A decoder made for another codec (or none, where raw frames were expected) never shows
        // a picture: the capture rebuilds with one for these caps. A target that cannot keeps
        // the frames going to the decoder it has.
        const int32_t codec = Mirn::codec_of(s.capsName);
        if (codec != c.input && !s.formatChangePending && !s.codedInputRefused && c.target != nullptr) {
            s.formatChangePending = c.target->requestCodedInput(codec);
            s.codedInputRefused = !s.formatChangePending;
        }
        s.negotiated = true;
        return TRUE;
    }

    const Mirn::VideoCaptureFormat format =
        Mirn::capture_format_from_gst_video_format(static_cast<int32_t>(GST_VIDEO_INFO_FORMAT(&info)));
    const int32_t width = GST_VIDEO_INFO_WIDTH(&info);
    const int32_t height = GST_VIDEO_INFO_HEIGHT(&info);
    // Raw frames where a decoder was made have no transfer to go to: they are shown as raw.
    const bool differs = width != c.width || height != c.height || format != c.format || memoryKind != c.memoryKind ||
                         c.input != Mirn::kSinkInputRaw;
    if (differs && !s.formatChangePending) {
        s.formatChangePending = true;
        if (c.target == nullptr || !c.target->requestFormatChange(width, height, format, memoryKind)) {
            // Nobody rebuilds the pipeline: every later attempt is refused as well, so that the
            // pipeline fails as not negotiated instead of dropping frames for ever.
            s.formatChangePending = false;
            MIRN_LOG_ERROR("Failed to request format change from capture thread");
            return FALSE;
        }
    }
    s.videoInfo = info;
    s.memoryKind = memoryKind;
    s.negotiated = true;
    return TRUE;
}

// The caps query: the template's caps, recordable raw formats first (preferred_caps).
GstCaps* gst_mirn_video_sink_get_caps(GstBaseSink*, GstCaps* filter) {
    static GstCaps* const preferred = [] {
        GstCaps* templ = gst_static_caps_get(&sink_template.static_caps);
        GstCaps* caps = Mirn::preferred_caps(templ);
        gst_caps_unref(templ);
        GST_MINI_OBJECT_FLAG_SET(caps, GST_MINI_OBJECT_FLAG_MAY_BE_LEAKED);
        return caps;
    }();
    // Ours first: the intersection keeps the order of its first argument.
    if (filter != nullptr) return gst_caps_intersect_full(preferred, filter, GST_CAPS_INTERSECT_FIRST);
    return gst_caps_ref(preferred);
}

gboolean gst_mirn_video_sink_start(GstBaseSink*) { return TRUE; }

// A push held at the decoder's pace lets go: the pipeline stops or flushes.
gboolean gst_mirn_video_sink_unlock(GstBaseSink* base) {
    state_of(base).unlocked.store(true);
    return TRUE;
}

gboolean gst_mirn_video_sink_unlock_stop(GstBaseSink* base) {
    state_of(base).unlocked.store(false);
    return TRUE;
}

gboolean gst_mirn_video_sink_stop(GstBaseSink* base) {
    SinkState& s = state_of(base);
    if (s.memoryKind == Mirn::kSinkMemoryCuda && s.config.target != nullptr) s.config.target->releaseCudaBuffers();
    return TRUE;
}

GstFlowReturn show_cuda_frame(SinkState& s, GstBuffer* buffer) {
    Mirn::MirnVideoSinkTarget* target = s.config.target;
    if (target == nullptr || !target->cudaReady()) return GST_FLOW_OK;
    auto* mapped = new Mirn::GstMappedBuffer(buffer, static_cast<GstMapFlags>(GST_MAP_READ | Mirn::kGstMapCuda));
    if (!mapped->holds()) {
        delete mapped;
        MIRN_LOG_WARN("Failed to map CUDAMemory buffer with GST_MAP_CUDA");
        return GST_FLOW_ERROR;
    }
    // The memory stays mapped and the buffer referenced until the transfer gives it back.
    gst_buffer_ref(buffer);
    Mirn::CudaMemoryFrame frame;
    frame.devicePointer = reinterpret_cast<uintptr_t>(mapped->data());
    frame.width = GST_VIDEO_INFO_WIDTH(&s.videoInfo);
    frame.height = GST_VIDEO_INFO_HEIGHT(&s.videoInfo);
    frame.pitch = GST_VIDEO_INFO_PLANE_STRIDE(&s.videoInfo, 0);
    frame.release = [mapped, buffer] {
        delete mapped;
        gst_buffer_unref(buffer);
    };
    return target->pushCudaFrame(std::move(frame)) ? GST_FLOW_OK : GST_FLOW_ERROR;
}

// Whether the sink's upstream is live (a camera, a network stream, a test source told to be
// live), asked upstream with a latency query whatever the sink's own sync (GStreamer's base sink
// asks only when it syncs). A pipeline that does not answer is taken as not live: it is held,
// as any sink that renders in its streaming thread holds it.
bool upstream_live(GstBaseSink* base) {
    GstQuery* query = gst_query_new_latency();
    gboolean live = FALSE;
    if (gst_pad_peer_query(GST_BASE_SINK_PAD(base), query)) gst_query_parse_latency(query, &live, nullptr, nullptr);
    gst_query_unref(query);
    return live != FALSE;
}

GstFlowReturn show_coded_frame(GstBaseSink* base, SinkState& s, GstBuffer* buffer,
                               const Mirn::GstMappedBuffer& mapped) {
    // The time only feeds the SEI metadata; a buffer without one is read at the system clock.
    GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts)) {
        GstClock* clock = gst_system_clock_obtain();
        pts = gst_clock_get_time(clock);
        gst_object_unref(clock);
    }
    const uint8_t* data = mapped.data();
    const int32_t size = mapped.size();
    Mirn::FrameMetadataOption metadata;
    if (s.config.extractSei) metadata = Mirn::parse_frame_metadata_from_sei(data, size, pts);
    const int64_t trailer = Mirn::parse_packing_trailer(data, size, metadata);
    const int32_t codedSize = size - static_cast<int32_t>(trailer);

    Mirn::MirnVideoSinkTarget* target = s.config.target;
    if (target == nullptr || !target->hasDecoder()) {
        MIRN_LOG_WARN("Coded frame received, but no valid decoder handle found");
        return GST_FLOW_ERROR;
    }
    if (s.upstreamLive < 0) s.upstreamLive = upstream_live(base) ? 1 : 0;
    target->pushCodedFrame(data, codedSize, std::move(metadata), s.upstreamLive == 0 ? &s.unlocked : nullptr);
    target->recordCodedFrame(data, codedSize, Mirn::codec_of(s.capsName));
    return GST_FLOW_OK;
}

GstFlowReturn show_raw_frame(SinkState& s, const Mirn::GstMappedBuffer& mapped) {
    Mirn::MirnVideoSinkTarget* target = s.config.target;
    Mirn::ImageTransferThreadedApi* transfer = target != nullptr ? target->rawTransfer() : nullptr;
    if (transfer == nullptr) return GST_FLOW_OK;
    Mirn::Frame* destination = transfer->nextBuffer();
    if (destination == nullptr) return GST_FLOW_OK;

    const GstVideoInfo& info = s.videoInfo;
    const int32_t planeCount = static_cast<int32_t>(GST_VIDEO_INFO_N_PLANES(&info));
    int32_t sizes[3] = {};
    int32_t strides[3] = {};
    uint8_t* planes[3] = {};
    const int64_t total = mapped.size();
    for (int32_t p = 0; p < planeCount && p < 3; ++p) {
        const int64_t offset = static_cast<int64_t>(GST_VIDEO_INFO_PLANE_OFFSET(&info, p));
        const int64_t end = p + 1 < planeCount ? static_cast<int64_t>(GST_VIDEO_INFO_PLANE_OFFSET(&info, p + 1)) : total;
        if (offset < 0 || offset > total) break;  // a layout the mapping does not hold: no plane
        planes[p] = mapped.data() + offset;
        sizes[p] = static_cast<int32_t>(std::min(end, total) - offset);
        strides[p] = GST_VIDEO_INFO_PLANE_STRIDE(&info, p);
    }
    const Mirn::Frame frame = Mirn::frame_new_from_external_data(
        s.config.format, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info), sizes, strides, planes);
    target->recordFrame(frame);
    if (!Mirn::frame_copy(frame, *destination)) {
        MIRN_LOG_WARN("Frame of %dx%d %s does not fit the image transfer's buffer", frame.width, frame.height,
                      Mirn::video_capture_format_name(frame.format));
    }
    // The buffer was taken: it must be submitted before the next one can be asked for.
    transfer->submitFrame(Mirn::FrameMetadataOption());
    return GST_FLOW_OK;
}

GstFlowReturn gst_mirn_video_sink_show_frame(GstVideoSink* videoSink, GstBuffer* buffer) {
    SinkState& s = state_of(videoSink);
    if (s.formatChangePending) return GST_FLOW_OK;
    if (!s.negotiated) {
        GST_ERROR_OBJECT(videoSink, "unknown format");
        return GST_FLOW_NOT_NEGOTIATED;
    }
    const int32_t everyNth = s.forwardEveryNth.load();
    if (everyNth >= 2) {
        const int64_t index = s.frameCounter++;
        if (index % everyNth != 0) return GST_FLOW_OK;
    }
    if (s.memoryKind == Mirn::kSinkMemoryCuda) return show_cuda_frame(s, buffer);

    const Mirn::GstMappedBuffer mapped(buffer);
    if (!mapped.holds()) {
        MIRN_LOG_WARN("Failed to map gstreamer buffer!");
        return GST_FLOW_ERROR;
    }
    if (mapped.size() < 0) {
        MIRN_LOG_WARN("Dropped a buffer of %llu bytes: frames above 2 GiB are not taken",
                      static_cast<unsigned long long>(mapped.info().size));
        return GST_FLOW_OK;
    }
    if (Mirn::is_coded(s.capsName)) return show_coded_frame(GST_BASE_SINK(videoSink), s, buffer, mapped);
    return show_raw_frame(s, mapped);
}

}  // namespace

static void gst_mirn_video_sink_class_init(GstMirnVideoSinkClass* klass) {
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    GstBaseSinkClass* baseSinkClass = GST_BASE_SINK_CLASS(klass);
    GstVideoSinkClass* videoSinkClass = GST_VIDEO_SINK_CLASS(klass);

    GST_DEBUG_CATEGORY_INIT(mirn_video_sink_debug, "mirnvideosink", 0, "Mirn video sink");

    objectClass->set_property = gst_mirn_video_sink_set_property;
    objectClass->get_property = gst_mirn_video_sink_get_property;
    objectClass->constructed = gst_mirn_video_sink_constructed;
    objectClass->dispose = gst_mirn_video_sink_dispose;
    g_object_class_install_property(
        objectClass, Mirn::kPropForwardEveryNth,
        g_param_spec_int("forward-every-nth-frame", "Forward Every Nth Frame",
                         "Only forward every Nth frame (1 = all frames, 2 = half fps, 3 = third fps, etc.)", 1,
                         G_MAXINT, 1, static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

    gst_element_class_set_static_metadata(elementClass, "MirnVideoSink", "Sink/Video",
                                          "A video sink that forwards video to Mirn", "Mirn");
    gst_element_class_add_static_pad_template(elementClass, &sink_template);

    baseSinkClass->set_caps = gst_mirn_video_sink_set_caps;
    baseSinkClass->get_caps = gst_mirn_video_sink_get_caps;
    baseSinkClass->start = gst_mirn_video_sink_start;
    baseSinkClass->stop = gst_mirn_video_sink_stop;
    baseSinkClass->unlock = gst_mirn_video_sink_unlock;
    baseSinkClass->unlock_stop = gst_mirn_video_sink_unlock_stop;
    videoSinkClass->show_frame = gst_mirn_video_sink_show_frame;
}

static void gst_mirn_video_sink_init(GstMirnVideoSink* sink) { sink->state = new Mirn::SinkState(); }

namespace Mirn {

bool register_mirn_video_sink() {
    static std::once_flag once;
    static bool registered = false;
    std::call_once(once, [] {
        registered = gst_element_register(nullptr, "mirnvideosink", GST_RANK_NONE, gst_mirn_video_sink_get_type());
        if (!registered) MIRN_LOG_ERROR("Failed to register mirnvideosink");
    });
    return registered;
}

bool is_mirn_video_sink(GstElement* element) {
    return element != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(element, gst_mirn_video_sink_get_type());
}

void mirn_video_sink_configure(GstElement* sink, const MirnVideoSinkConfig& config) {
    if (!is_mirn_video_sink(sink)) return;
    SinkState& s = state_of(sink);
    s.formatChangePending = false;
    s.codedInputRefused = false;
    s.config = config;
}

VideoCaptureFormat capture_format_from_gst_video_format(int32_t gstVideoFormat) {
    switch (static_cast<GstVideoFormat>(gstVideoFormat)) {
        case GST_VIDEO_FORMAT_RGB: return VideoCaptureFormat::rgb;
        case GST_VIDEO_FORMAT_BGR: return VideoCaptureFormat::bgr;
        case GST_VIDEO_FORMAT_I420: return VideoCaptureFormat::yuv;
        case GST_VIDEO_FORMAT_NV12: return VideoCaptureFormat::nv12;
        case GST_VIDEO_FORMAT_YUY2: return VideoCaptureFormat::yuyv;
        case GST_VIDEO_FORMAT_UYVY: return VideoCaptureFormat::uyvy;
        case GST_VIDEO_FORMAT_RGBA: return VideoCaptureFormat::rgba;
        case GST_VIDEO_FORMAT_v210: return VideoCaptureFormat::v210;
        case GST_VIDEO_FORMAT_BGRA:
        case GST_VIDEO_FORMAT_BGRx: return VideoCaptureFormat::bgra;
        case GST_VIDEO_FORMAT_ARGB: return VideoCaptureFormat::argb;
        default: return VideoCaptureFormat::invalid;
    }
}

}  // namespace Mirn
