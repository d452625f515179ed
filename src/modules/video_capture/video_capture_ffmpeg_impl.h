#pragma once
// The state a running ffmpeg source shares between the render thread (update, panel, commands),
// its capture thread and its push thread, and the pure rules of its format handling. Included
// by the source's own files and its tests only; FFmpeg's headers stay out.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "common/ffmpeg/ffmpeg_log_source.h"
#include "gui/gui_open_file.h"
#include "gui/widget_services.h"
#include "modules/video_capture/video_capture_ffmpeg.h"
#include "utils/mutex.h"

namespace Mirn {

namespace Config {
struct PanoramaVideoStreamCaptureVideoFfmpeg;
struct PanoramaVideoStreamVideo;
}  // namespace Config

// A new size, frame rate or pixel format found by the capture thread, applied by update.
struct FfmpegFormatChangeRequest {
    bool pending = false;
    int32_t width = 0;
    int32_t height = 0;
    VideoCaptureFormat format = VideoCaptureFormat::invalid;
    int32_t ffmpegPixelFormat = -1;  // AVPixelFormat
    float frameRate = 0.0f;
};

struct FfmpegCodecInfo {
    std::string videoCodec;
    std::string audioCodec;  // audio is not decoded: stays empty
};

struct FfmpegSeekInfo {
    bool pending = false;
    double position = 0.0;  // seconds of playtime
};

struct FfmpegThreadParams {
    std::atomic<bool> paused{false};
    std::atomic<bool> loop{false};
    std::atomic<double> videoBufferedUntil{0.0};  // frame time of the newest queued frame
    std::atomic<double> audioBufferedUntil{0.0};  // audio is not decoded: stays 0
    // The decoder gave its last picture of the input: nothing more will be buffered until a seek.
    std::atomic<bool> inputEnded{false};
};

// A live source (a camera, a network stream) whose input did not open is opened again after this
// many seconds, as the RTSP source reconnects: a camera that boots after the station shows
// once it is up. A file is not: it stays failed until Start is pressed.
inline constexpr double kFfmpegLiveRetrySeconds = 2.0;

struct VideoCaptureFfmpeg::Impl {
    Engine* engine = nullptr;
    const WidgetServices* widgetServices = nullptr;  // the engine's, for the file picker; null without engine
    VideoCaptureFfmpeg* owner = nullptr;
    std::atomic<bool> running{false};
    std::thread captureThread;
    std::function<void()> transferChanged;
    ImageTransferMaker makeTransfer;
    GuiOpenFile openFile;  // the file layout's "Open" button
    Mutex<FfmpegFormatChangeRequest> formatChange{"VideoCaptureFfmpeg::formatChange"};
    Mutex<FfmpegCodecInfo> codecInfo{"VideoCaptureFfmpeg::codecInfo"};
    std::atomic<double> duration{0.0};        // seconds
    std::atomic<double> playtime{0.0};        // seconds since the start of playback
    std::atomic<double> lastUpdateTime{0.0};  // time_now_s of the last advance of playtime
    std::atomic<double> ptsStartOffset{0.0};  // seconds; presentation time of the first frame
    Mutex<FfmpegSeekInfo> seek{"VideoCaptureFfmpeg::seekInfo"};
    FfmpegThreadParams params;
    bool startRequested = false;
    bool transferResetRequested = false;
    // time_now_s of the last failed open of the input, -1 after a picture or a stop: a live
    // source is started again kFfmpegLiveRetrySeconds after it. Written by the capture thread
    // and the render thread, read by update.
    std::atomic<double> openFailedAt{-1.0};
    // Replaced by a fresh random value after every seek; queued frames carry the value current
    // when they were queued. Written by the capture thread only.
    std::atomic<uint64_t> seekGeneration{0};
    // FFmpeg's lines of every run of this source (its demuxer and its decoder's threads) as one:
    // a damaged file or a stream that keeps failing says its first lines and then counts.
    FfmpegLogSource logSource;

    ~Impl();
    // Render thread. start stops a previous run first; stop also resets the transfer (at the
    // next update) so a stopped source shows no stale picture.
    void start(const Config::PanoramaVideoStream& stream);
    void stop();
    // Any thread: asks the capture thread to seek to a playtime.
    void postSeek(double position);
    // The pending seek's position, if one is pending.
    bool pendingSeek(double* position);
};

// ---- Rules of the format handling (pure) --------------------------------------------------------

// The source's own format for an AVPixelFormat; invalid for every format it does not take.
VideoCaptureFormat ffmpeg_pixel_format_to_capture_format(int32_t pixelFormat);
// The decoder's choice among the formats it offers (terminated by -1, AV_PIX_FMT_NONE): the first
// the source takes, else the first offered.
int32_t ffmpeg_choose_pixel_format(const int32_t* offered);
// A stream's average frame rate: finite and positive, else -1 (unknown).
float ffmpeg_frame_rate(int32_t numerator, int32_t denominator);
// Whether a decoded picture does not fit the stream record: another size, a frame rate further
// than 1.1920929e-4 from `fps` (or `fps` not finite), or another pixel format.
bool ffmpeg_picture_differs(int32_t width, int32_t height, float frameRate, VideoCaptureFormat format,
                            const Config::PanoramaVideoStreamVideo& video,
                            const Config::PanoramaVideoStreamCaptureVideoFfmpeg& settings);
// The request that only restarts the source (a decoder that reported an external failure): the
// last request's values, or the values the stream record holds when there was none, so a
// restart never writes a zero size or frame rate into the settings.
FfmpegFormatChangeRequest ffmpeg_restart_request(const FfmpegFormatChangeRequest& last,
                                                 const Config::PanoramaVideoStreamVideo& video,
                                                 const Config::PanoramaVideoStreamCaptureVideoFfmpeg& settings);
// Writes an applied request into the stream record: a positive size and a frame rate that is not
// 0 replace the stored ones, the format always does.
void ffmpeg_apply_format_change(const FfmpegFormatChangeRequest& request, Config::PanoramaVideoStreamVideo& video,
                                Config::PanoramaVideoStreamCaptureVideoFfmpeg& settings);

}  // namespace Mirn
