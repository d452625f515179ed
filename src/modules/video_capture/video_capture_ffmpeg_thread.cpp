// The capture thread ("FFmpeg capture") and the push thread ("FFmpeg Video Push") of the ffmpeg
// source. The capture thread opens the input, decodes the video stream and queues decoded frames
// with their presentation times, at most `decode_buffer_s` ahead of the playback clock; the push
// thread hands each frame to the image transfer when the clock reaches it, and skips the frames
// that the clock left seconds behind (after the program stood still) for the newest one due.
//
// A queued frame is a reference to the decoder's own picture, not a copy: the push thread's copy
// into the transfer's mapped buffer is the only time the pixels are copied on the CPU. (The
// decoder's buffer pool grows to hold what is queued, as many pictures as a copy would have.)
//
// Every wait polls in steps of at most 10 ms and every blocking FFmpeg call is bounded by the
// interrupt callback (the open time-out while opening, 0.5 s while closing), so stop() returns
// within tens of milliseconds, and a pause or a seek is taken within one step.

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/ffmpeg/ffmpeg_lock.h"
#include "generated_settings/panorama_video_settings.h"
#include "mirn_rs/random.h"
#include "mirn_rs/time.h"
#include "modules/video_capture/frame_cache_manager.h"
#include "modules/video_capture/late_picture_copy.h"
#include "modules/video_capture/video_capture_ffmpeg_impl.h"
#include "sync/image_transfer_api.h"
#include "types/frame/frame.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/looked_in.h"
#include "utils/path.h"
#include "utils/str.h"
#include "utils/thread.h"
#include "utils/timer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
}

namespace Mirn {
namespace {

using Impl = VideoCaptureFfmpeg::Impl;

std::string av_error_text(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof(text));
    return text;
}

// ---- Frame queue ------------------------------------------------------------------------------

struct PictureFree {
    void operator()(AVFrame* picture) const { av_frame_free(&picture); }
};
using PicturePtr = std::unique_ptr<AVFrame, PictureFree>;

struct QueuedFrame {
    PicturePtr picture;  // holds a reference to the decoded picture's buffers
    Frame frame;         // the view of the picture's planes
    double time = 0.0;   // seconds, relative to the PTS start offset
    uint64_t generation = 0;
};

struct VideoQueue {
    std::deque<QueuedFrame> entries;
    std::vector<PicturePtr> pool;  // emptied picture records, reused before allocating
    bool presenting = false;       // the push thread holds a taken frame it has not submitted yet

    // Gives the decoder's buffers back at once (a held picture would keep them from its pool).
    void recycle(QueuedFrame& entry) {
        if (!entry.picture) return;
        av_frame_unref(entry.picture.get());
        pool.push_back(std::move(entry.picture));
    }
};

using SharedQueue = Mutex<VideoQueue>;

// ---- Interrupt callback -----------------------------------------------------------------------

// Polled by FFmpeg during blocking I/O: abort once the source stops or an armed deadline passed.
struct OpenDeadline {
    std::atomic<bool>* running = nullptr;
    std::atomic<double> deadline{0.0};  // time_now_s; 0 = not armed
    std::atomic<bool> timedOut{false};

    void arm(double seconds) { deadline = time_now_s() + seconds; }
    void disarm() { deadline = 0.0; }
};

int interrupt_callback(void* opaque) {
    auto* d = static_cast<OpenDeadline*>(opaque);
    if (!d->running->load()) return 1;
    const double deadline = d->deadline.load();
    if (deadline > 0.0 && time_now_s() > deadline) {
        d->timedOut = true;
        return 1;
    }
    return 0;
}

AVPixelFormat choose_format(AVCodecContext*, const AVPixelFormat* offered) {
    std::vector<int32_t> list;
    for (const AVPixelFormat* p = offered; *p != AV_PIX_FMT_NONE; ++p) list.push_back(*p);
    list.push_back(AV_PIX_FMT_NONE);
    return static_cast<AVPixelFormat>(ffmpeg_choose_pixel_format(list.data()));
}

// A frame record over a decoded picture (the picture keeps the memory).
Frame frame_over_picture(const AVFrame* picture, VideoCaptureFormat format) {
    const int32_t strides[3] = {picture->linesize[0], picture->linesize[1], picture->linesize[2]};
    uint8_t* const planes[3] = {picture->data[0], picture->data[1], picture->data[2]};
    Frame frame = frame_from_buffer(format, picture->width, picture->height, strides, planes);
    frame.timestamp = picture->best_effort_timestamp;
    return frame;
}

// Waits while running for the push thread to present every queued frame at the end of the
// input. (Until the last one is submitted, not just taken: stopping earlier would cut its
// presentation wait short.) The wait is bounded by the video still queued beyond the clock (each
// frame waits for the clock to reach it), plus the buffer time and 0.2 s: draining the decoder at
// the end hands out at once every picture it held back (two reordered ones, and one more per
// extra frame thread), so the queue may then hold more than the buffer time. The bound is clock
// time: a render thread slowed by a busy machine moves the clock late, not less, and the last
// pictures must still be shown before a loop starts the clock again. Wall time counts only while
// the clock stands still (a held clock), so the wait also ends when nothing moves it.
void wait_for_drain(Impl& s, SharedQueue& queue, double decodeBufferS) {
    double queuedBeyondClock = 0.0;
    {
        auto q = queue.lock();
        double newest = s.playtime.load();
        for (const QueuedFrame& e : q->entries) newest = std::max(newest, e.time);
        queuedBeyondClock = newest - s.playtime.load();
    }
    const double limit = queuedBeyondClock + decodeBufferS + 0.2;
    const double clockAtStart = s.playtime.load();
    double clock = clockAtStart;
    Timer standing;
    while (s.running) {
        {
            auto q = queue.lock();
            if (q->entries.empty() && !q->presenting) return;
        }
        const double now = s.playtime.load();
        if (now != clock) {
            clock = now;
            standing.reset();
        }
        if (now - clockAtStart >= limit || standing.elapsed() >= limit + 1.0) return;
        mirn_rs::time::sleep_ms(10);
    }
}

// A reset of the clock (a seek, its rebase on the first picture after it, timestamps that start
// again) stamps it as updated now: the push thread's estimate, playtime + the time since the last
// update, would otherwise run on from the last advance before the reset and stand up to 0.1 s
// ahead of the new position, showing the first frames after a loop or seek early. The time goes
// first, so a reader between the two stores pairs it with the old position.
void reset_playtime(Impl& s, double position) {
    s.lastUpdateTime = time_now_s();
    s.playtime = position;
}

// ---- Push thread ------------------------------------------------------------------------------

// The playback clock as the push thread sees it: the playtime the render thread set, run on by
// the time since it set it, at most 0.1 s (a render thread that stands still holds the clock).
double estimated_playtime(const Impl& s) {
    return s.playtime.load() + std::min(time_now_s() - s.lastUpdateTime.load(), 0.1);
}

// Seconds the clock must fall back below the highest value seen while a frame waits before the
// wait gives up: the clock restarted (timestamps that ran backwards re-base it to 0, a playtime
// master seeked back), and the frame would otherwise stand for as long as the clock needs to
// come round to it again. Far more than the jitter of reading the playtime and its update time
// one after the other (one render frame).
constexpr double kClockFellBackS = 0.25;

// Waits until the clock reaches `frameTime`, in steps of at most 10 ms. Ends early for what must
// be taken at once: a stop, a pause (the frame is then shown as the still picture), a seek that
// is pending or done (the frame belongs to the old position), and a clock that fell back.
void wait_for_presentation(Impl& s, double frameTime, uint64_t generation) {
    double highest = estimated_playtime(s);
    for (double now = highest; s.running && !s.params.paused && now < frameTime; now = estimated_playtime(s)) {
        if (s.seekGeneration.load() != generation || s.pendingSeek(nullptr)) return;
        highest = std::max(highest, now);
        if (now < highest - kClockFellBackS) return;
        const double waitMs = std::min((frameTime - now) * 1000.0, 10.0);
        mirn_rs::time::sleep_ms(std::max<int64_t>(1, static_cast<int64_t>(waitMs)));
    }
}

// How far the clock may leave a queued frame behind before it is dropped for a later one that is
// due too. The clock jumps by the render thread's whole frame time, so after the program stood
// still (stopped, swapped out) it is seconds past every queued frame, and it stands still until
// the capture thread has decoded those seconds, as fast as it can. The queue held every picture
// of them (10 s of 640 x 360 pictures are 82 MiB, of 1080p some 740 MiB: the burst grew with the
// length of the stand-still), and the push thread then replayed them fast-forward. Frames that late are
// dropped instead, as they are queued and as they are taken. A frame a busy machine merely
// delays (well under a second) is still shown, each in turn.
constexpr double kSkipLateFramesS = 2.0;

// How late a decoded picture may be when it is queued and still be queued as a reference to the
// decoder's own buffers. A later one is the catch-up after a stand-still, when the decoder runs
// seconds behind the clock; its pictures are copied out instead. The decoder's buffer pool keeps
// every buffer it once had out at the same time for good, so the 2 s of late pictures queued in a
// catch-up (about 15 MiB of 640 x 360 pictures, 190 MiB of 1080p) stayed held after it, while
// the copies are mapped for themselves and unmapped once they stop (late_picture_copy.h). A busy
// machine whose decoder lags by more than this pays one extra copy per picture; one that keeps
// up never does.
constexpr double kCopyLateFramesS = 0.1;

// Recycles the oldest queued frames while the clock has left them more than kSkipLateFramesS
// behind and the next one is due too (so the newest due frame stays, to be shown).
void drop_frames_left_behind(VideoQueue& q, double clock) {
    while (q.entries.size() >= 2 && clock - q.entries.front().time > kSkipLateFramesS &&
           q.entries[1].time <= clock && q.entries[1].generation == q.entries.front().generation) {
        q.recycle(q.entries.front());
        q.entries.pop_front();
    }
}

// The entry the push thread takes: the first one after a seek; else the one with the smallest
// time, or, when that one is more than kSkipLateFramesS behind `clock`, the newest one that is
// due (its time at or before the clock).
size_t entry_to_present(const std::deque<QueuedFrame>& entries, bool afterSeek, double clock) {
    size_t index = 0;
    if (afterSeek) return index;
    for (size_t i = 1; i < entries.size(); ++i) {
        if (entries[i].time < entries[index].time) index = i;
    }
    if (clock - entries[index].time <= kSkipLateFramesS) return index;
    for (size_t i = index + 1; i < entries.size(); ++i) {
        if (entries[i].time <= clock && entries[i].time >= entries[index].time) index = i;
    }
    return index;
}

void video_push(Impl* impl, SharedQueue* queue, int32_t streamId) {
    set_thread_info("FFmpeg Video Push", kThreadWorker);
    Impl& s = *impl;
    uint64_t lastShownGeneration = 0;
    while (s.running) {
        const uint64_t generation = s.seekGeneration.load();
        std::optional<QueuedFrame> taken;
        // Frames move on only while the render thread advances this clock, or to show the first
        // frame after a seek.
        if (time_now_s() - s.lastUpdateTime.load() < 0.1 || generation != lastShownGeneration) {
            auto q = queue->lock();
            if (!q->entries.empty()) {
                const size_t index =
                    entry_to_present(q->entries, generation != lastShownGeneration, estimated_playtime(s));
                for (size_t i = 0; i < index; ++i) q->recycle(q->entries[i]);
                taken = std::move(q->entries[index]);
                q->entries.erase(q->entries.begin(), q->entries.begin() + static_cast<std::ptrdiff_t>(index) + 1);
                q->presenting = true;
            }
        }
        if (!taken) {
            mirn_rs::time::sleep_ms(10);
            continue;
        }

        ImageTransferThreadedApi* transfer = s.owner->imageTransferThreadedApi();
        Frame* buffer = transfer != nullptr ? transfer->nextBuffer() : nullptr;
        auto release = [&] {
            auto q = queue->lock();
            q->recycle(*taken);
            q->presenting = false;
        };
        if (buffer == nullptr) {
            if (transfer != nullptr) transfer->submitFrame(FrameMetadataOption{});
            release();
            continue;
        }
        if (std::shared_ptr<FrameCacheManager> cache = s.owner->frameCacheManager(); cache && cache->isValid()) {
            FrameMetadataOption metadata;
            cache->pushFrame(taken->frame, streamId, metadata);
        }
        frame_copy(taken->frame, *buffer);

        // Present when the clock reaches the frame: a clip of a few frames a second plays at its
        // own rate, each frame standing for as long as its time says.
        wait_for_presentation(s, taken->time, taken->generation);
        transfer->submitFrame(FrameMetadataOption{});
        lastShownGeneration = taken->generation;
        release();

        while (s.running && s.params.paused && s.seekGeneration.load() == lastShownGeneration) {
            mirn_rs::time::sleep_ms(10);
        }
    }
}

// ---- Capture thread -------------------------------------------------------------------------------

// Everything the thread opened; freed on every way out, with closing bounded to 0.5 s.
struct OpenInput {
    Impl& s;
    OpenDeadline deadline;
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    AVDictionary* options = nullptr;

    explicit OpenInput(Impl& impl) : s(impl) { deadline.running = &impl.running; }
    ~OpenInput() {
        deadline.arm(0.5);
        av_dict_free(&options);
        av_packet_free(&packet);
        av_frame_free(&picture);
        avcodec_free_context(&decoder);
        if (format != nullptr) locked_avformat_close_input(&format);  // frees the context too
        s.running = false;
    }
};

void post_format_change(Impl& s, const FfmpegFormatChangeRequest& request) {
    *s.formatChange.lock() = request;
    s.running = false;
}

// Whether NVIDIA's decode libraries (the driver's libcuda and libnvcuvid, which FFmpeg's cuvid
// decoders load) are on this machine; asked once per process.
bool nvidia_decode_libraries_present() {
    static const bool present = [] {
        for (const char* name : {"libcuda.so.1", "libnvcuvid.so.1"}) {
            void* library = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
            if (library == nullptr) return false;
            dlclose(library);
        }
        return true;
    }();
    return present;
}

// The hardware decoder for the stream's codec when one is wanted and can run here; a decoder
// this machine cannot have is said at info level (it is no fault) and not tried.
const AVCodec* hardware_decoder(const AVStream* stream, bool hardware, const std::string& file) {
    if (!hardware) return nullptr;
    const char* name = stream->codecpar->codec_id == AV_CODEC_ID_HEVC   ? "hevc_cuvid"
                       : stream->codecpar->codec_id == AV_CODEC_ID_H264 ? "h264_cuvid"
                                                                         : nullptr;
    if (name == nullptr) return nullptr;
    const AVCodec* codec = locked_avcodec_find_decoder_by_name(name);
    if (codec == nullptr) {
        MIRN_LOG_INFO("Hardware decoder %s not used: it is not installed (this FFmpeg has none), decoding %s in software",
                      name, file.c_str());
        return nullptr;
    }
    if (!nvidia_decode_libraries_present()) {
        MIRN_LOG_INFO("Hardware decoder %s not used: no NVIDIA device (the NVIDIA driver's libcuda and libnvcuvid are "
                      "not installed), decoding %s in software",
                      name, file.c_str());
        return nullptr;
    }
    return codec;
}

// The decoder of the stream: the hardware decoder when asked for and it opens, else the
// software decoder, its lines told as the source's. Null after a logged failure.
AVCodecContext* open_decoder(const AVStream* stream, bool hardware, const std::string& file, FfmpegLogSource& logSource) {
    const AVCodec* hw = hardware_decoder(stream, hardware, file);
    const AVCodec* sw = locked_avcodec_find_decoder(stream->codecpar->codec_id);
    const AVCodec* candidates[2] = {hw, sw};
    for (const AVCodec* codec : candidates) {
        if (codec == nullptr) continue;
        AVCodecContext* context = avcodec_alloc_context3(codec);
        if (context == nullptr) {
            MIRN_LOG_ERROR("Unable allocate decoder context");
            return nullptr;
        }
        const int copied = avcodec_parameters_to_context(context, stream->codecpar);
        if (copied < 0) {
            MIRN_LOG_ERROR("avcodec_parameters_to_context failed (%d)", copied);
            avcodec_free_context(&context);
            return nullptr;
        }
        context->get_format = choose_format;
        logSource.own(context);
        context->thread_count = std::max(1, static_cast<int>(std::thread::hardware_concurrency() / 2));
        context->pkt_timebase = stream->time_base;
        const int opened = locked_avcodec_open2(context, codec, nullptr);
        if (opened >= 0) return context;
        avcodec_free_context(&context);
        if (codec == hw && sw != nullptr) {
            // No such GPU here: decoding goes on in software, never ends the source.
            MIRN_LOG_WARN("Hardware decoder %s unavailable (%s), decoding %s in software", codec->name,
                          av_error_text(opened).c_str(), file.c_str());
        }
    }
    MIRN_LOG_ERROR("No video in %s", file.c_str());
    return nullptr;
}

class CaptureRun {
public:
    CaptureRun(Impl& impl, const Config::PanoramaVideoStream& stream, std::string projectDirectory)
        : s_(impl),
          stream_(stream),
          video_(stream_.typeData.video),
          settings_(video_.capture.implData.ffmpeg()),
          projectDirectory_(std::move(projectDirectory)),
          in_(impl) {}

    void run();

private:
    bool open();
    // The source's status after a failed open: why, as the operator gave the path; a live source
    // is tried again by the render thread (VideoCaptureFfmpeg::update).
    void failOpen(const std::string& why);
    void readLoop();
    // Decodes what the decoder holds after sending `packet` (null: drain at the end of input).
    void receivePictures(const AVPacket* packet);
    void queuePicture();
    void pace();
    void pauseWhilePaused();
    bool seekIfPending();
    void seekTo(double position);
    void flushQueue();

    Impl& s_;
    Config::PanoramaVideoStream stream_;
    const Config::PanoramaVideoStreamVideo& video_;
    const Config::PanoramaVideoStreamCaptureVideoFfmpeg& settings_;
    std::string projectDirectory_;
    std::string path_;
    OpenInput in_;
    int streamIndex_ = -1;
    AVRational timeBase_{1, 1};
    VideoCaptureFormat format_ = VideoCaptureFormat::invalid;
    SharedQueue queue_{"VideoQueue"};
    LatePictureCopies lateCopies_;
    uint64_t lastQueuedGeneration_ = 0;
    bool firstPicture_ = true;
    bool rebasePlaytime_ = false;
    bool waited_ = false;
    bool reportedCorrupt_ = false;
    // Pictures without a time stamp since the start or the last seek, and the time (in the
    // stream's own time, like a stamp) the first of them stands at.
    int64_t untimedPictures_ = 0;
    double untimedFrom_ = 0.0;
    // Seeks that failed in this run: the first is logged, the others only counted (a loop over
    // an input that cannot seek would otherwise log one at every end of it), and their number is
    // said when the run ends.
    int64_t failedSeeks_ = 0;
    // Packets read since the last seek: an input that ends right after a failed rewind cannot
    // be looped.
    int64_t readSinceSeek_ = 0;
    bool lastSeekFailed_ = false;
    bool rewoundToStart_ = false;
};

void CaptureRun::run() {
    set_thread_info("FFmpeg capture", kThreadWorker);
    s_.params.videoBufferedUntil = 0.0;
    s_.seekGeneration = 0;
    if (settings_.file.empty() || settings_.file == "_unspecified_") {
        s_.running = false;
        return;
    }
    if (!open()) return;  // in_ cleans up

    std::thread push(video_push, &s_, &queue_, stream_.id);
    readLoop();
    if (failedSeeks_ > 1) MIRN_LOG_WARN("%lld seeks of %s failed", static_cast<long long>(failedSeeks_), path_.c_str());
    if (s_.running) wait_for_drain(s_, queue_, settings_.decode_buffer_s);  // end without loop
    s_.running = false;
    push.join();
}

void CaptureRun::failOpen(const std::string& why) {
    std::string reason = "Cannot open " + settings_.file + ": " + why + looked_in_text(settings_.file, path_);
    if (settings_.live) {
        reason += format_string("; tried again every %.0f s", kFfmpegLiveRetrySeconds);
    } else {
        reason += "; press Start to try again";
    }
    if (s_.owner != nullptr) s_.owner->setSourceStatus({SourceStatus::Kind::failed, reason});
    s_.openFailedAt = time_now_s();
}

bool CaptureRun::open() {
    path_ = settings_.live ? settings_.file : path_resolve(settings_.file, projectDirectory_);
    in_.format = avformat_alloc_context();
    if (in_.format == nullptr) {
        MIRN_LOG_ERROR("Failed to allocate av context");
        return false;
    }
    in_.format->interrupt_callback = AVIOInterruptCB{interrupt_callback, &in_.deadline};
    s_.logSource.own(in_.format);

    static std::once_flag devicesRegistered;
    std::call_once(devicesRegistered, [] { avdevice_register_all(); });
    const AVInputFormat* inputFormat = nullptr;
    if (!settings_.input_format.empty()) inputFormat = av_find_input_format(settings_.input_format.c_str());
    for (const Config::FfmpegOption& option : settings_.options) {
        av_dict_set(&in_.options, option.name.c_str(), option.value.c_str(), 0);
    }

    const int opened = locked_avformat_open_input(&in_.format, path_.c_str(), inputFormat, &in_.options,
                                                  [this] { in_.deadline.arm(settings_.src_open_timeout_s); });
    if (opened < 0) {
        std::string text = "Failed to open ffmpeg input: " + settings_.file;
        if (path_ != settings_.file) text += " (" + path_ + "), ";
        if (!settings_.input_format.empty()) text += ", format: " + settings_.input_format + ", ";
        if (path_ == settings_.file && settings_.input_format.empty()) text += ", ";  // readable on its own
        text += av_error_text(opened);
        MIRN_LOG_ERROR("%s", text.c_str());
        if (in_.deadline.timedOut) {
            MIRN_LOG_INFO("FFmpeg start was cancelled because of the src open timeout. (It can be increased.)");
        }
        failOpen(in_.deadline.timedOut ? format_string("no answer within %.0f s", settings_.src_open_timeout_s)
                                       : av_error_text(opened));
        return false;
    }
    for (const AVDictionaryEntry* e = nullptr; (e = av_dict_get(in_.options, "", e, AV_DICT_IGNORE_SUFFIX));) {
        MIRN_LOG_ERROR("Unused ffmpeg parameter: [\"%s\", \"%s\"]", e->key, e->value);
    }
    av_dict_free(&in_.options);

    if (locked_avformat_find_stream_info(in_.format, nullptr) < 0) {
        MIRN_LOG_ERROR("Unable to get media info");
        if (in_.deadline.timedOut) {
            MIRN_LOG_INFO("FFmpeg start was cancelled because of the src open timeout. (It can be increased.)");
        }
        failOpen("it holds no media FFmpeg can read");
        return false;
    }
    in_.deadline.disarm();
    s_.duration = in_.format->duration == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(in_.format->duration) / 1e6;

    streamIndex_ = av_find_best_stream(in_.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (streamIndex_ < 0) {
        MIRN_LOG_ERROR("No video in %s", settings_.file.c_str());
        failOpen("it holds no video");
        return false;
    }
    const AVStream* stream = in_.format->streams[streamIndex_];
    timeBase_ = stream->time_base;
    s_.codecInfo.lock()->videoCodec = avcodec_get_name(stream->codecpar->codec_id);

    in_.decoder = open_decoder(stream, settings_.decode_hw_acceleration, settings_.file, s_.logSource);
    if (in_.decoder == nullptr) return false;
    in_.picture = av_frame_alloc();
    in_.packet = av_packet_alloc();
    if (in_.picture == nullptr || in_.packet == nullptr) {
        MIRN_LOG_ERROR("Failed to allocate video frame %s", settings_.file.c_str());
        return false;
    }

    format_ = ffmpeg_pixel_format_to_capture_format(in_.decoder->pix_fmt);
    if (format_ == VideoCaptureFormat::invalid) {
        const char* name = av_get_pix_fmt_name(in_.decoder->pix_fmt);
        MIRN_LOG_ERROR("No acceptable pixel format found for playng back video in: %s (%s)", settings_.file.c_str(),
                       name != nullptr ? name : "none");
        return false;
    }
    if (format_ != settings_.pixel_format) {
        post_format_change(s_, FfmpegFormatChangeRequest{true, video_.width, video_.height, format_,
                                                         in_.decoder->pix_fmt, video_.fps});
        return false;
    }
    return true;
}

void CaptureRun::readLoop() {
    while (s_.running) {
        waited_ = false;
        const bool pausedHere = s_.params.paused && s_.seekGeneration.load() == lastQueuedGeneration_;
        if (!pausedHere && !s_.pendingSeek(nullptr)) {
            const int read = av_read_frame(in_.format, in_.packet);
            if (read < 0) {
                if (read != AVERROR_EOF && read != AVERROR_EXIT) {
                    MIRN_LOG_ERROR("Failed to read %s: %s", settings_.file.c_str(), av_error_text(read).c_str());
                }
                // The decoder still holds pictures (frame threads delay them): take them all.
                receivePictures(nullptr);
                s_.params.inputEnded = true;
                if (!s_.running) break;
                if (!s_.params.loop) break;
                // Nothing read since a rewind to the start (or a seek that failed): a pipe, or
                // an input that no seek takes back; another rewind would only end the same way.
                if (readSinceSeek_ == 0 && (lastSeekFailed_ || rewoundToStart_)) {
                    MIRN_LOG_ERROR("Cannot loop %s: it cannot be rewound", path_.c_str());
                    break;
                }
                wait_for_drain(s_, queue_, settings_.decode_buffer_s);
                s_.postSeek(0.0);
                continue;
            }
            readSinceSeek_ += 1;
            if (in_.packet->stream_index == streamIndex_ && in_.packet->size > 0) {
                if ((in_.packet->flags & AV_PKT_FLAG_CORRUPT) != 0 && !reportedCorrupt_) {
                    reportedCorrupt_ = true;  // once per run: a damaged live stream would flood the log
                    MIRN_LOG_ERROR("Corrupt video data in %s (the input is damaged or cut short)", settings_.file.c_str());
                }
                receivePictures(in_.packet);
            }
            av_packet_unref(in_.packet);
        }
        lateCopies_.letGoWhenIdle(time_now_s());
        pace();
        pauseWhilePaused();
        seekIfPending();
        if (!waited_) mirn_rs::time::sleep_ms(3);
    }
}

void CaptureRun::receivePictures(const AVPacket* packet) {
    const int sent = avcodec_send_packet(in_.decoder, packet);
    if (sent < 0 && sent != AVERROR_EOF) MIRN_LOG_WARN("Decode warning (%s)", av_error_text(sent).c_str());
    while (s_.running) {
        const int received = avcodec_receive_frame(in_.decoder, in_.picture);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
        if (received == AVERROR(EINVAL) || received == AVERROR(ENOMEM)) {
            MIRN_LOG_ERROR("Frame receive failure: \"%s\" (for %s)",
                           received == AVERROR(EINVAL) ? "codec not opened" : "out of memeory",
                           settings_.input_format.c_str());
            s_.running = false;
            return;
        }
        if (received < 0) {
            if (received == AVERROR_EXTERNAL) {
                // Restart through the render thread, with the values already known.
                auto request = s_.formatChange.lock();
                *request = ffmpeg_restart_request(*request, video_, settings_);
            }
            MIRN_LOG_WARN("Decode warning (%s)", av_error_text(received).c_str());
            continue;
        }
        queuePicture();
        av_frame_unref(in_.picture);
    }
}

void CaptureRun::queuePicture() {
    const AVFrame* picture = in_.picture;
    int64_t stamp = picture->best_effort_timestamp;
    if (stamp == AV_NOPTS_VALUE) stamp = picture->pts;
    if (stamp == AV_NOPTS_VALUE) stamp = picture->pkt_dts;
    const AVStream* stream = in_.format->streams[streamIndex_];
    const float frameRate = ffmpeg_frame_rate(stream->avg_frame_rate.num, stream->avg_frame_rate.den);
    double time = 0.0;
    if (stamp != AV_NOPTS_VALUE) {
        time = static_cast<double>(stamp) * av_q2d(timeBase_);
    } else {
        // A stream without time stamps (raw H.264 or H.265, as a camera dump is): its pictures
        // follow each other at the stream's frame rate from the start or the last seek, else
        // they would all be due at once.
        float rate = frameRate;
        if (rate <= 0.0f) rate = ffmpeg_frame_rate(stream->r_frame_rate.num, stream->r_frame_rate.den);
        if (rate <= 0.0f) rate = 25.0f;
        time = untimedFrom_ + static_cast<double>(untimedPictures_) / static_cast<double>(rate);
        untimedPictures_ += 1;
    }
    if (firstPicture_) {
        firstPicture_ = false;
        s_.ptsStartOffset = time;
        s_.openFailedAt = -1.0;
        if (s_.owner != nullptr) s_.owner->setSourceStatus({});
    }
    if (rebasePlaytime_) {
        rebasePlaytime_ = false;
        reset_playtime(s_, time - s_.ptsStartOffset.load());
    }
    time -= s_.ptsStartOffset.load();

    const VideoCaptureFormat format = ffmpeg_pixel_format_to_capture_format(picture->format);
    if (ffmpeg_picture_differs(picture->width, picture->height, frameRate, format, video_, settings_)) {
        post_format_change(s_, FfmpegFormatChangeRequest{true, picture->width, picture->height, format,
                                                         picture->format, frameRate});
        return;
    }

    const Frame source = frame_over_picture(picture, format);
    const uint64_t generation = s_.seekGeneration.load();
    auto q = queue_.lock();
    if (!q->entries.empty() && q->entries.front().time > time) {
        MIRN_LOG_WARN("Non-monotonic video timestamp detected, flushing buffers.");
        for (QueuedFrame& e : q->entries) q->recycle(e);
        q->entries.clear();
        s_.ptsStartOffset = s_.ptsStartOffset.load() + time;
        reset_playtime(s_, 0.0);
        time = 0.0;
    }
    if (!frame_planes_fit(source)) {
        MIRN_LOG_ERROR("Cannot queue a %dx%d %s frame: its planes do not hold its rows", source.width, source.height,
                       video_capture_format_name(source.format));
        return;
    }
    PicturePtr held;
    if (!q->pool.empty()) {
        held = std::move(q->pool.back());
        q->pool.pop_back();
    } else {
        held.reset(av_frame_alloc());
    }
    // A new reference to the decoder's buffers (av_frame_ref copies only a picture that has none),
    // or a copy of a late picture.
    const double clock = estimated_playtime(s_);
    const bool copy = clock - time > kCopyLateFramesS;
    if (!held || (copy ? !lateCopies_.copy(*held, *picture, time_now_s()) : av_frame_ref(held.get(), picture) < 0)) {
        MIRN_LOG_ERROR("Failed to hold a decoded frame of %s", settings_.file.c_str());
        if (held) q->pool.push_back(std::move(held));
        return;
    }
    const Frame view = frame_over_picture(held.get(), format);
    q->entries.push_back(QueuedFrame{std::move(held), view, time, generation});
    drop_frames_left_behind(*q, clock);
    lastQueuedGeneration_ = generation;
    // Also here, not only while pacing: the pictures a decoder hands out at the end of the input
    // are queued after the last read, and the clock must be able to reach them.
    if (time > 0.0) s_.params.videoBufferedUntil = time;
}

void CaptureRun::pace() {
    bool waitedHere = false;
    do {
        waitedHere = false;
        double newest = -1.0;
        {
            auto q = queue_.lock();
            if (!q->entries.empty()) {
                newest = q->entries.back().time;
                if (newest > 0.0) s_.params.videoBufferedUntil = newest;
            }
        }
        const double ahead = newest - (settings_.decode_buffer_s + s_.playtime.load());
        if (ahead > 0.002) {
            mirn_rs::time::sleep_ms(static_cast<int64_t>(std::min(ahead * 1000.0, 10.0)));
            waitedHere = true;
            waited_ = true;
        }
    } while (s_.running && !s_.params.paused && waitedHere && !s_.pendingSeek(nullptr));
}

void CaptureRun::pauseWhilePaused() {
    while (s_.running && s_.params.paused && !s_.pendingSeek(nullptr) &&
           s_.seekGeneration.load() == lastQueuedGeneration_) {
        lateCopies_.letGoWhenIdle(time_now_s());
        mirn_rs::time::sleep_ms(10);
        waited_ = true;
    }
}

bool CaptureRun::seekIfPending() {
    double position = 0.0;
    {
        auto seek = s_.seek.lock();
        if (!seek->pending) return false;
        seek->pending = false;
        position = seek->position;
    }
    seekTo(position);
    return true;
}

void CaptureRun::seekTo(double position) {
    const double unit = av_q2d(timeBase_);
    const double target = (position + s_.ptsStartOffset.load()) / unit;
    const double tolerance = 0.05 / unit;
    // Beyond what a time stamp can hold there is nothing to seek to; such a request fails like
    // one past the end.
    auto fits = [](double v) { return std::isfinite(v) && std::fabs(v) < 9.0e18; };
    int result = -1;
    if (fits(target) && fits(target - tolerance) && fits(target + tolerance)) {
        result = avformat_seek_file(in_.format, streamIndex_, static_cast<int64_t>(target - tolerance),
                                    static_cast<int64_t>(target), static_cast<int64_t>(target + tolerance), 0);
    }
    // A stream without time stamps to seek by (raw H.264 or H.265, as a camera dump is, whose
    // demuxer refuses every time seek) goes back to its start by bytes: a loop's rewind, or a
    // seek to the start, plays from its first picture again.
    if (result < 0 && position <= 0.0 && (in_.format->iformat->flags & AVFMT_NO_BYTE_SEEK) == 0) {
        const int rewound = av_seek_frame(in_.format, -1, 0, AVSEEK_FLAG_BYTE);
        if (rewound >= 0) {
            result = rewound;
            position = 0.0;
        }
    }
    if (result < 0) {
        s_.params.paused = true;
        if (position > 0.8 * s_.duration.load()) {
            reset_playtime(s_, 0.0);
            {
                auto seek = s_.seek.lock();
                if (!seek->pending) seek->position = 0.0;
            }
            if (in_.format->pb != nullptr) avio_seek(in_.format->pb, 0, SEEK_SET);
            result = avformat_seek_file(in_.format, -1, INT64_MIN, 0, 0, 0);
            if (result < 0) result = av_seek_frame(in_.format, -1, 0, AVSEEK_FLAG_FRAME);
            position = 0.0;
        }
        if (result < 0 && failedSeeks_++ == 0) {
            MIRN_LOG_ERROR("Failed to seek %s, reason: %s", path_.c_str(), av_error_text(result).c_str());
        }
    }
    lastSeekFailed_ = result < 0;
    rewoundToStart_ = result >= 0 && position <= 0.0;
    readSinceSeek_ = 0;
    if (result >= 0) {
        untimedPictures_ = 0;
        untimedFrom_ = position + s_.ptsStartOffset.load();
    }
    avcodec_flush_buffers(in_.decoder);
    s_.params.inputEnded = false;
    reset_playtime(s_, position);
    flushQueue();
    s_.seekGeneration = mirn_rs::random::random_u64();
    rebasePlaytime_ = true;
}

void CaptureRun::flushQueue() {
    auto q = queue_.lock();
    for (QueuedFrame& e : q->entries) q->recycle(e);
    q->entries.clear();
}

}  // namespace

void ffmpeg_capture_thread(VideoCaptureFfmpeg::Impl* impl, Config::PanoramaVideoStream stream,
                           std::string projectDirectory) {
    CaptureRun(*impl, stream, std::move(projectDirectory)).run();
}

}  // namespace Mirn
