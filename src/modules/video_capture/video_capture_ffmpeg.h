#pragma once
// Mirn::VideoCaptureFfmpeg: the video source for files and network streams read with FFmpeg:
// local files played like a media player (play, pause, seek, loop), HLS and RTMP streams, devices
// and anything else FFmpeg opens from a URL, an input format and option pairs.
//
// Two threads per running source: "FFmpeg capture" opens the input, decodes the video stream and
// keeps a queue of decoded frames at most `decode_buffer_s` ahead of the playback clock;
// "FFmpeg Video Push" hands each queued frame to the image transfer when its time has come. The
// render thread advances the playback clock ("playtime") in update, applies the format changes
// the capture thread finds (new size, frame rate or pixel format: the stream record is updated,
// the transfer replaced and the source restarted) and draws the controls.
//
// Threads: every member on the render thread; the capture and push threads share the state of
// VideoCaptureFfmpeg::Impl (video_capture_ffmpeg_impl.h) through its atomics and named mutexes.

#include <functional>
#include <memory>

#include "modules/video_capture/video_capture.h"

namespace Mirn {

class VideoCaptureFfmpeg final : public VideoCaptureBase, public HasCaptureState {
public:
    struct Impl;

    // The source for the stream, idle until its first update (started then when `auto_start` is
    // set). transferChanged runs on the render thread each time the source replaced its image
    // transfer; an empty callable is the caller's bug (fatal).
    static std::unique_ptr<VideoCaptureBase> create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                    std::function<void()> transferChanged);
    // The same with the maker of its image transfers.
    static std::unique_ptr<VideoCaptureFfmpeg> create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                      std::function<void()> transferChanged,
                                                      ImageTransferMaker makeTransfer);
    ~VideoCaptureFfmpeg() override;

    void update(const UpdateContext& context, Config::PanoramaVideoStream& stream) override;
    void drawStreamGui(Config::PanoramaVideoStream& stream) override;
    const char* name() const override { return "FFmpeg"; }

    CaptureState captureState() override;
    bool applyCaptureCommand(CaptureCommand command) override;

    // False when not running; else the given outputs get the playback clock (seconds), the
    // monotonic time of its last advance and the presentation time of the first frame.
    bool playbackPosition(double* playtime, double* lastUpdateTime, double* ptsStartOffset) const;
    // The media duration in seconds while running and known (> 0).
    bool playbackDuration(double* seconds) const;

    Impl& impl() { return *impl_; }

private:
    VideoCaptureFfmpeg(int32_t streamId, const Uuid& captureId, EntityRegister* entityRegister,
                       std::unique_ptr<ImageTransferApi> transfer, std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
