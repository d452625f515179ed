// The render-thread side of the ffmpeg source: creation, start/stop, the per-frame update that
// drives the playback clock and applies format changes, the capture-state commands, and the
// pure format rules shared with the capture thread.

#include "modules/video_capture/video_capture_ffmpeg.h"

#include <cmath>

#include "engine/engine.h"
#include "entity/update_context.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/stream_report.h"
#include "modules/video_capture/video_capture_ffmpeg_impl.h"
#include "scene/entity_register.h"
#include "sync/image_transfer_api.h"
#include "sync/transfer_services.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/thread.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace Mirn {

// Scene event raised when a scene goes live by a transition.
static constexpr int32_t kSceneEventTransition = 2;

// The stream and the directory are passed by value, so the thread works on its own copies while
// the render thread goes on editing the settings. Only Impl is shared by pointer; it must outlive
// the thread, which the joins in start, stop and ~Impl ensure.
void ffmpeg_capture_thread(VideoCaptureFfmpeg::Impl* impl, Config::PanoramaVideoStream stream,
                           std::string projectDirectory);  // video_capture_ffmpeg_thread.cpp

// ---- Creation and life ----------------------------------------------------------------------------

std::unique_ptr<VideoCaptureBase> VideoCaptureFfmpeg::create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                             std::function<void()> transferChanged) {
    // This overload reads the engine's transfer services and so needs a non-null engine. The
    // overload with its own transfer maker also works without one.
    return create(engine, stream, std::move(transferChanged), engine_image_transfer_maker(engine->transferServices()));
}

std::unique_ptr<VideoCaptureFfmpeg> VideoCaptureFfmpeg::create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                               std::function<void()> transferChanged,
                                                               ImageTransferMaker makeTransfer) {
    MIRN_ASSERT(transferChanged != nullptr && makeTransfer != nullptr);
    const auto& video = stream.typeData.video;
    const auto& settings = video.capture.implData.ffmpeg();
    auto impl = std::make_unique<Impl>();
    impl->engine = engine;
    if (engine != nullptr) impl->widgetServices = &engine->widgetServices();
    impl->transferChanged = std::move(transferChanged);
    impl->makeTransfer = std::move(makeTransfer);
    // Nothing is started here: auto_start only leaves a request, which the first update turns into
    // a start.
    impl->startRequested = settings.auto_start;
    impl->params.loop = settings.loop;
    // The base class takes the transfer in its constructor, so it is made first, from the size and
    // format in the settings. If the input turns out to differ, update replaces it through a
    // format change request.
    std::unique_ptr<ImageTransferApi> transfer = impl->makeTransfer(settings.pixel_format, video.width, video.height);
    EntityRegister* entityRegister = engine != nullptr ? &engine->entityRegister() : nullptr;
    std::unique_ptr<VideoCaptureFfmpeg> capture(
        new VideoCaptureFfmpeg(stream.id, stream.uuid, entityRegister, std::move(transfer), std::move(impl)));
    // The address is known only once the object exists, so owner is filled in last; start and stop
    // therefore test it for null.
    capture->impl_->owner = capture.get();
    return capture;
}

VideoCaptureFfmpeg::VideoCaptureFfmpeg(int32_t streamId, const Uuid& captureId, EntityRegister* entityRegister,
                                       std::unique_ptr<ImageTransferApi> transfer, std::unique_ptr<Impl> impl)
    : VideoCaptureBase(streamId, captureId, entityRegister, std::move(transfer)), impl_(std::move(impl)) {}

// The threads go with the Impl, before the base part (and with it the transfer) is destroyed.
VideoCaptureFfmpeg::~VideoCaptureFfmpeg() { impl_.reset(); }

// The flag must fall before the join, since it is the signal for the run to end. Destroying a
// std::thread that is still joinable would terminate the program.
VideoCaptureFfmpeg::Impl::~Impl() {
    running = false;
    if (captureThread.joinable()) captureThread.join();
}

// Also serves as a restart: the previous thread is joined before any clock value is reset, so a
// finishing run cannot overwrite the fresh state. The caller waits for that join. Settings edited
// after this call do not reach the copy of the stream handed to the new thread.
void VideoCaptureFfmpeg::Impl::start(const Config::PanoramaVideoStream& stream) {
    running = false;
    if (captureThread.joinable()) captureThread.join();
    playtime = 0.0;
    lastUpdateTime = time_now_s();
    ptsStartOffset = 0.0;
    params.videoBufferedUntil = 0.0;  // not the last run's: the clock must not run ahead of the new one
    // Left true from the last run, this would make update use its end-of-input rule and advance
    // the clock without waiting for the buffer to fill.
    params.inputEnded = false;
    // A retry keeps the reason of the failure on the card until it opens or fails anew.
    if (owner != nullptr && openFailedAt.load() < 0.0) owner->setSourceStatus({SourceStatus::Kind::connecting, {}});
    // Raised before the thread is created, so that the new thread cannot see the false written
    // above.
    running = true;
    const std::string projectDirectory = engine != nullptr ? engine->projectDirectory() : std::string();
    captureThread = std::thread(ffmpeg_capture_thread, this, stream, projectDirectory);
}

// Besides ending the thread this clears what start leaves alone: the pause, so the next run plays,
// and the failure time, so update does not retry a live source that was stopped on purpose. The
// failure time is reset after the join, which also wipes one written by the ending run. The last
// line asks update for a new transfer.
void VideoCaptureFfmpeg::Impl::stop() {
    params.paused = false;
    running = false;
    if (captureThread.joinable()) captureThread.join();
    openFailedAt = -1.0;
    if (owner != nullptr) owner->setSourceStatus({});
    transferResetRequested = true;
}

// There is a single slot, not a queue: while a slider is dragged each new position replaces the
// one before, and only the latest is left to be carried out.
void VideoCaptureFfmpeg::Impl::postSeek(double position) {
    auto s = seek.lock();
    s->pending = true;
    s->position = position;
}

// The output is written only when a seek is pending; a null pointer just asks whether there is
// one.
bool VideoCaptureFfmpeg::Impl::pendingSeek(double* position) {
    auto s = seek.lock();
    if (s->pending && position != nullptr) *position = s->position;
    return s->pending;
}

// ---- Per frame ------------------------------------------------------------------------------------

void VideoCaptureFfmpeg::update(const UpdateContext& context, Config::PanoramaVideoStream& stream) {
    auto& video = stream.typeData.video;
    auto& settings = video.capture.implData.ffmpeg();
    Impl& s = *impl_;

    // A request that finds the source already running is dropped without a restart.
    if (s.startRequested) {
        s.startRequested = false;
        if (!s.running) s.start(stream);
    }
    const double failedAt = s.openFailedAt.load();
    // Only live sources are retried, and only after a recorded failure; a negative time stands for
    // none. The wait counts from the failure, not from the last attempt's start.
    if (!s.running && failedAt >= 0.0 && settings.live && time_now_s() - failedAt >= kFfmpegLiveRetrySeconds) {
        s.start(stream);
    }

    // Copy the request and let go of the lock first: the capture thread may wait for it while
    // stop() joins it.
    FfmpegFormatChangeRequest request;
    {
        auto pending = s.formatChange.lock();
        if (pending->pending) {
            // The copy is taken before the shared flag is cleared, so request.pending stays true
            // locally and tells the code below that a request was taken.
            request = *pending;
            pending->pending = false;
        }
    }
    if (request.pending) {
        // No capture format fits the input's pixels, so another attempt would end the same way.
        // stop also clears the failure time, which keeps the live retry above from starting the
        // source again.
        if (request.format == VideoCaptureFormat::invalid) {
            const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(request.ffmpegPixelFormat));
            MIRN_LOG_ERROR("Unsupported pixel format: %s", name != nullptr ? name : "none");
            s.stop();
        } else {
            // What the file turned out to hold is the source's report, not the operator's edit.
            report_stream(s.engine, stream, [&request](Config::PanoramaVideoStream& to) {
                Config::PanoramaVideoStreamCaptureVideo& capture = to.typeData.video.capture;
                // The record handed in may have been switched to another capture kind; its ffmpeg
                // settings are then left alone.
                if (capture.impl != Config::PanoramaVideoStreamCaptureVideoType::ffmpeg) return;
                ffmpeg_apply_format_change(request, to.typeData.video, capture.implData.ffmpeg());
            });
            // The order matters: stop joins the thread, so none is running when its transfer is
            // replaced, and the owner hears of the new transfer before the next run begins. The
            // new transfer takes its size and format from the stream record, so the report must
            // come first. stop has raised the reset flag, which is lowered again because the
            // transfer has just been renewed here.
            s.stop();
            setImageTransfer(s.makeTransfer(settings.pixel_format, video.width, video.height));
            s.transferResetRequested = false;
            s.transferChanged();
            s.start(stream);
        }
    }

    // Carries out the reset asked for by stop. While a thread runs or the format is invalid the
    // flag stays set, and the reset waits for a later frame.
    if (s.transferResetRequested && !s.running && settings.pixel_format != VideoCaptureFormat::invalid) {
        s.transferResetRequested = false;
        setImageTransfer(s.makeTransfer(settings.pixel_format, video.width, video.height));
        s.transferChanged();
    }

    // Copied each frame because the thread's own copy of the stream dates from the start and would
    // miss a later toggle.
    s.params.loop = settings.loop;

    // A transition only lifts the pause; a source that is not running is not started by it.
    if (context.events != nullptr && context.events->has(kSceneEventTransition) && settings.play_on_transition) {
        s.params.paused = false;
    }

    // A running playtime master drives this clock.
    if (entityRegister() != nullptr) {
        // The cast yields null both for a missing master and for a source of another kind; naming
        // itself is ruled out too. A follower takes over all three clock values and returns, so
        // neither its own pause nor its own buffer holds its clock back. When the master stops,
        // the clock continues from the last values copied.
        auto* master = dynamic_cast<VideoCaptureFfmpeg*>(entityRegister()->findVideoCapture(settings.playtime_master));
        if (master != nullptr && master != this && master->impl_->running) {
            s.playtime = master->impl_->playtime.load();
            s.lastUpdateTime = master->impl_->lastUpdateTime.load();
            s.ptsStartOffset = master->impl_->ptsStartOffset.load();
            return;
        }
    }

    // With less than a fifth of the buffer filled the clock stands still (buffering). At the end
    // of the input nothing more will come: the clock runs on to the last queued picture, which
    // waits for it, and stops there.
    const double buffered = s.params.videoBufferedUntil.load() - s.playtime.load();
    // With a decode buffer of 2 s the limit is 0.4 s: at playtime 10.0 with pictures queued up to
    // 10.3 the clock waits, with pictures up to 10.5 it moves. Once the input has ended, 10.3 is
    // enough as well.
    const bool advance = s.params.inputEnded.load() ? buffered > 0.0 : buffered > 0.2 * settings.decode_buffer_s;
    if (s.running && !s.params.paused && advance) {
        s.playtime = s.playtime.load() + context.deltaTime;
        s.lastUpdateTime = context.time;
    }
}

// ---- Capture state ---------------------------------------------------------------------------------

CaptureState VideoCaptureFfmpeg::captureState() {
    // The running flag is tested first, so a source paused before it was started still counts as
    // stopped.
    if (!impl_->running) return CaptureState::stopped;
    return impl_->params.paused ? CaptureState::paused : CaptureState::running;
}

bool VideoCaptureFfmpeg::applyCaptureCommand(CaptureCommand command) {
    require_valid_capture_command(command);
    switch (command) {
        case CaptureCommand::none:
            return false;
        case CaptureCommand::stop:
            // A player's stop: back to the start, paused; the thread keeps running.
            impl_->postSeek(0.0);
            impl_->params.paused = true;
            return true;
        case CaptureCommand::start:
            impl_->params.paused = false;
            // start needs the stream record, which a command does not carry; the next update has
            // it and does the work. If the source is running, lifting the pause is the whole
            // effect.
            impl_->startRequested = true;
            return true;
        case CaptureCommand::pause:
            impl_->params.paused = true;
            return true;
    }
    return false;
}

// On false the outputs are left untouched. The three values are read one after the other, not as
// one snapshot.
bool VideoCaptureFfmpeg::playbackPosition(double* playtime, double* lastUpdateTime, double* ptsStartOffset) const {
    if (!impl_->running) return false;
    if (playtime != nullptr) *playtime = impl_->playtime;
    if (lastUpdateTime != nullptr) *lastUpdateTime = impl_->lastUpdateTime;
    if (ptsStartOffset != nullptr) *ptsStartOffset = impl_->ptsStartOffset;
    return true;
}

bool VideoCaptureFfmpeg::playbackDuration(double* seconds) const {
    const double duration = impl_->duration;
    // Written as a negated comparison so that NaN counts as unknown, just like zero and negative
    // values.
    if (!impl_->running || !(duration > 0.0)) return false;
    if (seconds != nullptr) *seconds = duration;
    return true;
}

// ---- Format rules -------------------------------------------------------------------------------

VideoCaptureFormat ffmpeg_pixel_format_to_capture_format(int32_t pixelFormat) {
    switch (static_cast<AVPixelFormat>(pixelFormat)) {
        case AV_PIX_FMT_YUV420P:
        // YUVJ420P has the same planes as YUV420P and differs in its full value range; mapping
        // both to yuv drops that difference.
        case AV_PIX_FMT_YUVJ420P:
            return VideoCaptureFormat::yuv;
        case AV_PIX_FMT_YUYV422:
            return VideoCaptureFormat::yuyv;
        case AV_PIX_FMT_RGB24:
            return VideoCaptureFormat::rgb;
        case AV_PIX_FMT_BGR24:
            return VideoCaptureFormat::bgr;
        case AV_PIX_FMT_UYVY422:
            return VideoCaptureFormat::uyvy;
        case AV_PIX_FMT_UYYVYY411:
            return VideoCaptureFormat::uyyvyy;
        case AV_PIX_FMT_NV12:
            return VideoCaptureFormat::nv12;
        case AV_PIX_FMT_ARGB:
            return VideoCaptureFormat::argb;
        case AV_PIX_FMT_RGBA:
            return VideoCaptureFormat::rgba;
        case AV_PIX_FMT_BGRA:
            return VideoCaptureFormat::bgra;
        default:
            return VideoCaptureFormat::invalid;
    }
}

// The input list must end with AV_PIX_FMT_NONE. The outer loop walks the offers, so their order
// decides and kPreferred serves only as a set: for NV12, YUV420P the result is NV12, although
// YUV420P comes first in the table.
int32_t ffmpeg_choose_pixel_format(const int32_t* offered) {
    static constexpr AVPixelFormat kPreferred[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUYV422, AV_PIX_FMT_RGB24,
                                                   AV_PIX_FMT_BGR24,   AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_UYVY422,
                                                   AV_PIX_FMT_NV12,    AV_PIX_FMT_ARGB,     AV_PIX_FMT_RGBA,
                                                   AV_PIX_FMT_BGRA};
    for (const int32_t* p = offered; *p != AV_PIX_FMT_NONE; ++p) {
        for (AVPixelFormat preferred : kPreferred) {
            if (*p == preferred) return *p;
        }
    }
    // With no match the first offer is returned, or the terminator itself if the list is empty.
    return offered[0];
}

// 30000/1001 gives about 29.97. A zero denominator yields infinity or NaN, which becomes -1 like
// any rate not above zero. Being finite, -1 can be stored and later compares equal to itself, so
// an unknown rate does not look like a new format each time.
float ffmpeg_frame_rate(int32_t numerator, int32_t denominator) {
    const float rate = static_cast<float>(static_cast<double>(numerator) / static_cast<double>(denominator));
    return std::isfinite(rate) && rate > 0.0f ? rate : -1.0f;
}

// Rates within about 0.00012 count as equal: 30000/1001 matches a stored 29.97, while 30 does not.
// The negated comparison makes a NaN rate count as a difference.
bool ffmpeg_picture_differs(int32_t width, int32_t height, float frameRate, VideoCaptureFormat format,
                            const Config::PanoramaVideoStreamVideo& video,
                            const Config::PanoramaVideoStreamCaptureVideoFfmpeg& settings) {
    return width != video.width || height != video.height || !std::isfinite(video.fps) ||
           !(std::fabs(frameRate - video.fps) <= 1.1920929e-4f) || format != settings.pixel_format;
}

FfmpegFormatChangeRequest ffmpeg_restart_request(const FfmpegFormatChangeRequest& last,
                                                 const Config::PanoramaVideoStreamVideo& video,
                                                 const Config::PanoramaVideoStreamCaptureVideoFfmpeg& settings) {
    FfmpegFormatChangeRequest request = last;
    // If any part of the last request is unusable, all the values are taken from the record, so
    // that a size from one source is never paired with a format from the other.
    if (request.format == VideoCaptureFormat::invalid || request.width <= 0 || request.height <= 0) {
        request.width = video.width;
        request.height = video.height;
        request.frameRate = video.fps;
        request.format = settings.pixel_format;
        request.ffmpegPixelFormat = -1;
    }
    request.pending = true;
    return request;
}

void ffmpeg_apply_format_change(const FfmpegFormatChangeRequest& request, Config::PanoramaVideoStreamVideo& video,
                                Config::PanoramaVideoStreamCaptureVideoFfmpeg& settings) {
    // Width and height are taken only as a pair. A frame rate of 0 means "keep the old one",
    // whereas the -1 of an unknown rate is stored. The pixel format is copied unchecked; update
    // turns away an invalid one before it gets here.
    if (request.width > 0 && request.height > 0) {
        video.width = request.width;
        video.height = request.height;
    }
    if (request.frameRate != 0.0f) video.fps = request.frameRate;
    settings.pixel_format = request.format;
}

}  // namespace Mirn
