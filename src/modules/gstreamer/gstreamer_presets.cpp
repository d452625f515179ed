/*
 * Turns a stream's capture settings into parse-launch texts by joining fragments in stream order:
 * source, codec part, optional software decoder, sink. The RTP, RTSP and SRT builders store a
 * finished text in the record's pipeline field, and RTSP and SRT do so only after their settings
 * have passed the checks. The desktop and test pattern functions return text that ends in raw caps
 * and names no sink. Fragments carry their own leading space and link sign, so the order of
 * joining matters.
 */
#include "modules/gstreamer/gstreamer_presets.h"

#include "common/gstreamer_common/gst_launch_text.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/gstreamer/srt_options.h"
#include "utils/log.h"
#include "utils/str.h"

namespace Mirn {
namespace {

// RTP caps, depayloader and parser of a codec, after a source pad ("" or " rtsp_src.").
std::string rtp_codec_part(int32_t codec) {
    switch (codec) {
        case 0:
            return " ! application/x-rtp, media=(string)video, clock-rate=(int)90000, encoding-name=(string)H264, "
                   "payload=(int)96 ! rtph264depay ! h264parse";
        case 1:
            return " ! application/x-rtp, media=(string)video, clock-rate=(int)90000, encoding-name=(string)H265, "
                   "payload=(int)96 ! rtph265depay ! h265parse";
        case 2:
            return " ! application/x-rtp, media=(string)video, clock-rate=(int)90000, encoding-name=(string)JPEG, "
                   "payload=(int)26 ! rtpjpegdepay ! jpegparse";
        default:
            return "";
    }
}

// The demultiplexer's pad of a codec in an MPEG transport stream, with its parser.
std::string mpegts_codec_part(int32_t codec) {
    // Unlike rtp_codec_part, these fragments start with bare caps and no link sign, because the
    // callers' text already ends in "mpegts_demux. !". The caps select the demultiplexer's video
    // pad.
    switch (codec) {
        case 0: return " video/x-h264 ! queue ! h264parse";
        case 1: return " video/x-h265 ! queue ! h265parse";
        case 2: return " image/jpeg ! queue ! jpegparse";
        default: return "";
    }
}

std::string software_decoder(const Config::PanoramaVideoStreamCaptureVideoGstreamer& gst, int32_t codec) {
    // With use_nvdec the parser links straight to the sink, which then receives coded video.
    if (gst.use_nvdec) return "";
    switch (codec) {
        case 0: return " ! avdec_h264";
        case 1: return " ! avdec_h265";
        case 2: return " ! jpegdec";
        default: return "";
    }
}

std::string sink_part(const Config::PanoramaVideoStreamCaptureVideoGstreamer& gst, bool processingDeadline) {
    std::string out = processingDeadline ? " ! mirnvideosink processing-deadline=0" : " ! mirnvideosink";
    // Only the off case is written; otherwise the sink keeps its own default for sync.
    if (!gst.use_sync) out += " sync=false";
    return out;
}

}  // namespace

void build_rtp_pipeline(Config::PanoramaVideoStreamCaptureVideoGstreamer& gst, int32_t codec, int32_t port,
                        Config::RtpMux mux) {
    std::string text = format_string("udpsrc port=%d", port);
    if (mux == Config::RtpMux::mpegts) {
        text += " ! application/x-rtp,clock-rate=(int)90000,encoding-name=(string)MP2T-ES,payload=(int)33 ! "
                "rtpmp2tdepay ! queue ! tsdemux name=mpegts_demux mpegts_demux. !";
        text += mpegts_codec_part(codec);
    } else {
        text += rtp_codec_part(codec);
    }
    // For port 5000, codec 0, no mux and both use_nvdec and use_sync off, the text runs udpsrc
    // port=5000, the H264 caps, rtph264depay, h264parse, avdec_h264, then mirnvideosink
    // processing-deadline=0 sync=false.
    gst.pipeline = text + software_decoder(gst, codec) + sink_part(gst, true);
}

bool build_rtsp_pipeline(Config::PanoramaVideoStreamCaptureVideoGstreamer& gst, int32_t codec) {
    const Config::GstreamerRtspSettings& rtsp = gst.gui_settings.typeData.rtsp;
    const std::optional<std::string> url = gst_launch_value(rtsp.url);
    const std::optional<std::string> user = gst_launch_value(rtsp.username);
    const std::optional<std::string> password = gst_launch_value(rtsp.password);
    // Picks the first value that was refused, in the order URL, user name, password. The log gets
    // this label and not the value, so no credential is written out.
    const char* refused = !url ? "URL" : !user ? "user name" : !password ? "password" : nullptr;
    if (refused != nullptr) {
        MIRN_LOG_ERROR("The RTSP %s holds a double quote, a backslash or a control character, which a pipeline "
                       "text cannot carry",
                       refused);
        return false;
    }
    std::string text = "rtspsrc location=" + *url +
                       " latency=0 do-retransmission=false drop-on-latency=1 teardown-timeout=0 name=rtsp_src "
                       "udp-buffer-size=10000000 async-handling=1";
    // All three optionals hold a value from here on, so the raw setting decides whether the
    // property is written. Both properties must precede the "rtsp_src." reference below, which
    // ends the source's property list.
    if (!rtsp.username.empty()) text += " user-id=" + *user;
    if (!rtsp.password.empty()) text += " user-pw=" + *password;
    const std::string codecPart = rtp_codec_part(codec);
    // For an unknown codec the named pad reference is left out, and the source links directly to
    // what follows.
    if (!codecPart.empty()) text += " rtsp_src." + codecPart;
    gst.pipeline = text + software_decoder(gst, codec) + sink_part(gst, true);
    return true;
}

bool build_srt_pipeline(Config::PanoramaVideoStreamCaptureVideoGstreamer& gst, int32_t codec) {
    const std::optional<std::string> options = srt_uri_options(gst.gui_settings.typeData.srt);
    // Returns before the assignment, so a refused setting leaves the earlier pipeline text in
    // place.
    if (!options) return false;
    gst.pipeline = "srtsrc uri=" + *options + " poll-timeout=500 ! queue ! tsdemux name=mpegts_demux mpegts_demux. !" +
                   mpegts_codec_part(codec) + software_decoder(gst, codec) + sink_part(gst, false);
    return true;
}

std::optional<std::string> screencap_pipeline_text(const Config::GstreamerScreencapSettings& settings,
                                                   const Platform::DesktopLayout& layout) {
    constexpr int kFramesPerSecond = 30;
    std::string text = settings.cursor ? "ximagesrc show-pointer=true" : "ximagesrc show-pointer=false";
    if (settings.monitor < 0) return std::nullopt;
    const size_t monitor = static_cast<size_t>(settings.monitor);
    if (monitor >= layout.monitors.size()) {
        // Index 0 gets past this only when the monitor list is empty; no area is added then, and
        // the whole screen is captured.
        if (monitor != 0) return std::nullopt;
    } else if (const Platform::DesktopArea& area = layout.monitors[monitor]; !(area == layout.screen)) {
        // A 1920x1080 monitor at x 1920, y 0 gives startx=1920 starty=0 endx=3839 endy=1079.
        text += format_string(" startx=%d starty=%d endx=%d endy=%d", area.x, area.y, area.x + area.width - 1,
                              area.y + area.height - 1);
    }
    return text + format_string(" ! video/x-raw, framerate=%d/1", kFramesPerSecond);
}

std::string video_test_src_pipeline_text(int32_t pattern, int32_t width, int32_t height) {
    // The caps name no pixel format, so the source settles it with whatever is downstream;
    // mirnvideosink lists I420 first among its system-memory formats.
    return format_string("videotestsrc pattern=%d ! video/x-raw, width=%d, height=%d", pattern, width, height);
}

}  // namespace Mirn
