#pragma once
// The pipeline texts of the GStreamer source's presets: RTP over UDP, RTSP, SRT, desktop capture
// and test pattern. Each builder writes the whole `pipeline` text of the capture record. Codec
// numbers: 0 H.264, 1 H.265, 2 JPEG; any other adds no depayloader and no decoder. Values from
// the settings (URLs, credentials, SRT addresses, ids and passphrase) stay single property
// values (gst_launch_value); a builder that meets a value no pipeline text can carry logs the
// field, leaves the text as it was and returns false. Render thread (they edit the stream's
// settings).

#include <cstdint>
#include <optional>
#include <string>

#include "platform/desktop_monitors.h"

namespace Mirn::Config {
struct PanoramaVideoStreamCaptureVideoGstreamer;
struct GstreamerScreencapSettings;
enum class RtpMux : int32_t;
}  // namespace Mirn::Config

namespace Mirn {

// "udpsrc port=P", the RTP caps, depayloader and parser of the codec (through an MPEG-TS
// demultiplexer with mux mpegts), the software decoder unless `use_nvdec`, the sink.
void build_rtp_pipeline(Config::PanoramaVideoStreamCaptureVideoGstreamer& gst, int32_t codec, int32_t port,
                        Config::RtpMux mux);
// "rtspsrc location=URL ..." with user-id / user-pw when set, then as RTP without mux.
bool build_rtsp_pipeline(Config::PanoramaVideoStreamCaptureVideoGstreamer& gst, int32_t codec);
// "srtsrc uri=" and the SRT options, an MPEG-TS demultiplexer, the codec's parser, the
// software decoder unless `use_nvdec`, and the sink (without a processing deadline).
bool build_srt_pipeline(Config::PanoramaVideoStreamCaptureVideoGstreamer& gst, int32_t codec);

// Desktop capture through X11's ximagesrc: "ximagesrc show-pointer=false" (or true with the cursor),
// then the area of monitor `settings.monitor` of `layout` as "startx=X starty=Y endx=X1 endy=Y1"
// (inclusive ends) unless that monitor is the whole screen, then " ! video/x-raw, framerate=30/1"
// (the rate the desktop is captured at). Without a monitor list (no display, no RandR) monitor
// 0 is the whole screen. nullopt when the layout has no such monitor.
std::optional<std::string> screencap_pipeline_text(const Config::GstreamerScreencapSettings& settings,
                                                   const Platform::DesktopLayout& layout);
// "videotestsrc pattern=N ! video/x-raw, width=W, height=H".
std::string video_test_src_pipeline_text(int32_t pattern, int32_t width, int32_t height);

}  // namespace Mirn
