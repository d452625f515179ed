#pragma once
// The pipeline texts of the GStreamer source's presets: RTP over UDP, RTSP, SRT, desktop capture
// and test pattern. Each builder writes the whole `pipeline` text of the capture record. Codec
// numbers: 0 H.264, 1 H.265, 2 JPEG; any other adds no depayloader and no decoder. Values from
// the settings (URLs, credentials, SRT addresses, ids and passphrase) stay single property
// values (gst_launch_value); a builder that meets a value no pipeline text can carry logs the
// field, leaves the text as it was and returns false. Render thread (they edit the stream's
// settings).

#include <cstdint>
#include <string>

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

// "gdiscreencapsrc", " cursor=1" with the cursor, " monitor=N" for a monitor other than 0.
std::string screencap_pipeline_text(const Config::GstreamerScreencapSettings& settings);
// "videotestsrc pattern=N ! video/x-raw, width=W, height=H".
std::string video_test_src_pipeline_text(int32_t pattern, int32_t width, int32_t height);

}  // namespace Mirn
