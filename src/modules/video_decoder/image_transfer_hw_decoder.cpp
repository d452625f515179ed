/*
 * Carries coded frames from a pushing thread through a delay queue into a decoder, and brings the
 * decoded pictures out as a texture on the render thread. A push appends its frame, takes out
 * those beyond the delay and hands them over in one of three ways, then records the timing. Update
 * uploads the newest picture, filters it, logs it in the history and lets the drop detector work
 * on what will be shown. The two sides share atomics and mutex-guarded containers inside one heap
 * object, which init creates and reset destroys; without it, queries return neutral values.
 */
#include "modules/video_decoder/image_transfer_hw_decoder.h"

#include <algorithm>
#include <vector>

#include "graphics/detector/gpu_drop_detector.h"
#include "graphics/texture/image_filter.h"
#include "modules/video_decoder/decoder_factory.h"
#include "sync/transfer_services.h"
#include "utils/checked_cast.h"
#include "utils/chrono.h"
#include "utils/mirn_assert.h"
#include "utils/mutex.h"
#include "utils/thread.h"
#include "utils/timer.h"

namespace Mirn {

namespace {
// The decoded-frame callback: the user pointer is the transfer's new-frame notifier.
void notify_new_frame(void* user) { static_cast<NewFrameNotifier*>(user)->notify(); }

// For example, 500 becomes 120 and -3 becomes 0, so a delay is never negative when push subtracts
// it from the queue size.
int32_t clamp_delay(int32_t frames) { return std::clamp(frames, 0, ImageTransferHwDecoder::kMaxDelayFrames); }
}  // namespace

// Everything the transfer owns, kept on the heap so that addresses survive a move of the outer
// object: the decoder's callback holds a pointer to the notifier. The notifier is declared before
// the decoder, so the decoder is destroyed first, while the notifier still exists. Keep that
// order.
struct ImageTransferHwDecoder::Impl {
    explicit Impl(const TransferServices& s)
        : defaultTexture(s.defaultTexture),
          creationTime(time_now_s()),
          history("ImageTransferHwDecoder::frameTimeHistory", creationTime),
          detector(GpuDropDetector::create(*s.shaders, s.dropDetector)),
          filter(ImageFilter::create(*s.meshes, *s.shaders)) {
        // Starting from the creation time, not 0, makes the age of the last push count from init
        // until a frame has really been handed over.
        lastPushTime = creationTime;
    }

    std::function<Texture()> defaultTexture;
    double creationTime;
    Timer intervalTimer;
    Mutex<std::vector<CodedFrame>> frameQueue{"ImageTransferHwDecoder::frameQueue"};
    std::atomic<float> intervalAverage{0.0f};
    std::atomic<double> lastPushTime{0.0};
    std::atomic<double> lastUploadTime{0.0};
    FrameTimeHistory history;
    NewFrameNotifier notifier;
    std::unique_ptr<Decoder> decoder;
    FrameMetadataOption lastUploaded;
    std::atomic<int32_t> delayFrames{0};
    GpuDropDetector detector;
    ImageFilter filter;
    Config::NvdecCodec codec = Config::NvdecCodec::h265;
    // Starts at -1 because push increments it before comparing: with a skip of 0 the first frame
    // already passes.
    int32_t skipCounter = -1;  // pushing thread only
    std::atomic<int32_t> skipFrames{0};
    Mutex<std::array<DecodeHistoryEntry, kHistoryLength>> decodeHistory{"ImageTransferHwDecoder::decodeHistory"};
    bool pictureUploaded = false;  // render thread
    Vec2i noSignalSize;            // zero: no card before the first picture
    Texture noSignal;              // the card, while no picture came

    bool validDecoder() const { return decoder != nullptr && decoder->isValid(); }
    // How a push hands its due frames over: waiting a bounded time, not waiting, or held until
    // the decoder took each (until `cancel`).
    enum class Hand { Waiting, Trying, Held };
    void push(const uint8_t* data, int32_t length, FrameMetadataOption&& metadata, Hand hand,
              const std::atomic<bool>* cancel = nullptr);
    Texture output(const ImageTransferSettings& settings);
};

// Queues a copy of the frame, then hands over the oldest ones that exceed the delay. The caller
// may reuse its bytes as soon as this returns. The decoder is called after the queue lock is
// released, so a slow decoder does not block status on the render thread.
void ImageTransferHwDecoder::Impl::push(const uint8_t* data, int32_t length, FrameMetadataOption&& metadata,
                                        Hand hand, const std::atomic<bool>* cancel) {
    const bool waiting = hand != Hand::Trying;
    MIRN_ASSERT(length >= 0);
    const double now = time_now_s();
    std::vector<CodedFrame> due;
    {
        auto queue = frameQueue.lock();
        CodedFrame frame;
        frame.data.assign(data, data + length);
        frame.metadata = std::move(metadata);
        queue->push_back(std::move(frame));
        const int32_t delay = delayFrames.load();
        // With a delay of 3 and 5 frames queued, the 2 oldest are due. When the delay has just
        // been lowered, one push can release many. The signed type matters: a queue shorter than
        // the delay must give a negative number, not a huge unsigned one.
        const int64_t surplus = static_cast<int64_t>(queue->size()) - delay;
        if (surplus > 0) {
            due.assign(std::make_move_iterator(queue->begin()), std::make_move_iterator(queue->begin() + surplus));
            queue->erase(queue->begin(), queue->begin() + surplus);
        }
    }
    // Checked after the queue was trimmed, so the queue stays bounded by the delay even without a
    // decoder.
    if (!validDecoder()) return;  // no decoder: the due frames are discarded
    bool handed = false;
    for (CodedFrame& frame : due) {
        // Only Motion JPEG can be thinned out here, since its pictures stand alone. H.264 and
        // H.265 frames may refer to earlier ones, and leaving one out would damage those that
        // follow.
        if (codec == Config::NvdecCodec::m_j_p_e_g) {
            // Motion JPEG may skip frames to spare the decoder: every (skip + 1)-th is decoded;
            // without waiting, every third.
            const int32_t skip = waiting ? skipFrames.load() : 2;
            // With a skip of 2 the counter goes 0, 1, 2: two frames are passed over, the third is
            // decoded and the counter returns to -1. The count carries on across pushes.
            if (++skipCounter < skip) continue;
            skipCounter = -1;
        }
        if (hand == Hand::Held) {
            constexpr int32_t kHeldWaitMs = 100;
            // A refused frame is left intact, so the same one can be offered again.
            while (!decoder->decodeWhenFree(frame, kHeldWaitMs)) {
                // Cancelling drops this frame and the due ones after it, and leaves the timing
                // below untouched.
                if (cancel != nullptr && cancel->load()) return;
            }
        } else if (waiting) {
            // Half the average interval, in milliseconds: at 60 frames a second about 8.3. Before
            // any interval is known the average is 0 and the lower bound gives 1; an average of
            // half a second would give 250 and is cut to 100.
            const double timeoutMs = std::clamp(static_cast<double>(intervalAverage.load()) * 0.5 * 1000.0, 1.0, 100.0);
            decoder->decode(std::move(frame), MIRN_CAST(int32_t, timeoutMs));
        } else {
            decoder->tryDecode(std::move(frame));
        }
        // Counts the attempt: a frame that tryDecode could not place still counts as handed over.
        handed = true;
    }
    // Pushes that only filled the delay queue or were skipped leave no trace in the timing, so the
    // average is the interval between hand-overs, not between arrivals.
    if (!handed) return;
    history.lock()->push_back(now);
    lastPushTime = now;
    const float lap = MIRN_CAST(float, intervalTimer.lap());
    const float average = intervalAverage.load();
    // A moving average in seconds that takes in a tenth of each difference: from 0.020, a lap of
    // 0.030 gives 0.021. It starts at 0, so it needs some tens of pushes to come near the true
    // interval.
    intervalAverage = average + (lap - average) * 0.1f;
}

// Chooses what is shown, in order of precedence. The card comes before the decoder check so that
// it also appears when there is no decoder.
Texture ImageTransferHwDecoder::Impl::output(const ImageTransferSettings& settings) {
    if (!pictureUploaded && noSignal.valid()) return noSignal;
    if (!validDecoder()) return defaultTexture ? defaultTexture() : Texture();
    if (settings.apply_filter && filter.valid()) return filter.outputTexture();
    return decoder->texture();
}

// These are defined here because destroying or moving the pointer needs the complete Impl type,
// which the header only declares.
ImageTransferHwDecoder::ImageTransferHwDecoder() = default;
ImageTransferHwDecoder::~ImageTransferHwDecoder() = default;
ImageTransferHwDecoder::ImageTransferHwDecoder(ImageTransferHwDecoder&&) noexcept = default;
ImageTransferHwDecoder& ImageTransferHwDecoder::operator=(ImageTransferHwDecoder&&) noexcept = default;

void ImageTransferHwDecoder::init(const TransferServices& services, const ImageTransferSettings& settings) {
    MIRN_ASSERT_THREAD(kThreadRender);
    // Built aside and moved in last, so the old state stays in place until the new decoder exists.
    // The notifier's address, given to the decoder below, does not change with that move.
    auto impl = std::make_unique<Impl>(services);
    impl->decoder = instance_decoder(services, settings.nvdec_max_decode_surfaces, settings.nvdec_codec,
                                     TextureFilter::Mipmap, notify_new_frame, &impl->notifier);
    impl->codec = settings.nvdec_codec;
    // The settings' skip count is read only at init; later changes come through setSkipFrames, as
    // update does not look at it.
    impl->skipFrames = settings.skip_frames;
    impl_ = std::move(impl);
}

void ImageTransferHwDecoder::init(const TransferServices& services, const ImageTransferSettings& settings,
                                  std::unique_ptr<Decoder> decoder) {
    MIRN_ASSERT_THREAD(kThreadRender);
    auto impl = std::make_unique<Impl>(services);
    // Nothing here connects the given decoder to the notifier: its callback was fixed when it was
    // made.
    impl->decoder = std::move(decoder);
    impl->codec = settings.nvdec_codec;
    impl->skipFrames = settings.skip_frames;
    impl_ = std::move(impl);
}

void ImageTransferHwDecoder::reset() { impl_.reset(); }

void ImageTransferHwDecoder::showNoSignalBeforeFirstPicture(Vec2i size) {
    if (!impl_) return;
    constexpr int32_t kLargest = 8192;
    const bool known = size.x > 0 && size.y > 0 && size.x <= kLargest && size.y <= kLargest;
    // One bad side rejects the whole size: 0 x 720 and 9000 x 720 both become 1280 x 720. The
    // result is always positive, which is how update knows that a card was asked for.
    impl_->noSignalSize = known ? size : Vec2i{1280, 720};
}

bool ImageTransferHwDecoder::showsNoSignalCard() const {
    return impl_ && !impl_->pictureUploaded && impl_->noSignal.valid();
}

void ImageTransferHwDecoder::pushCodedFrame(const uint8_t* data, int32_t length, FrameMetadataOption&& metadata) {
    if (impl_) impl_->push(data, length, std::move(metadata), Impl::Hand::Waiting);
}

void ImageTransferHwDecoder::tryPushCodedFrame(const uint8_t* data, int32_t length, FrameMetadataOption&& metadata) {
    if (impl_) impl_->push(data, length, std::move(metadata), Impl::Hand::Trying);
}

void ImageTransferHwDecoder::pushCodedFrameHeld(const uint8_t* data, int32_t length, FrameMetadataOption&& metadata,
                                                const std::atomic<bool>& cancel) {
    if (impl_) impl_->push(data, length, std::move(metadata), Impl::Hand::Held, &cancel);
}

Config::NvdecCodec ImageTransferHwDecoder::codec() const {
    return impl_ ? impl_->codec : Config::NvdecCodec::h265;
}

// Runs once per rendered frame: passes the delay on to the pushing thread, paints the card if it
// is due, then takes in a new picture. The result says whether a new picture arrived, not whether
// there is something to show.
bool ImageTransferHwDecoder::update(const ImageTransferSettings& settings, double /*now*/) {
    if (!impl_) return false;
    Impl& m = *impl_;
    m.delayFrames = clamp_delay(settings.delay_frames);
    const float timeoutMs = settings.black_frame_timeout_ms;
    // A negative time-out turns the card off. The wait is measured from init, so a time-out of
    // 2000 shows it once more than two seconds have passed without a picture.
    if (!m.pictureUploaded && m.noSignalSize.x > 0 && m.detector.valid() && timeoutMs >= 0.0f &&
        (time_now_s() - m.creationTime) * 1000.0 > timeoutMs) {
        // Nothing ever came: the card stands in for the picture (painted again each frame, as the
        // detector paints a frozen picture's).
        if (!m.noSignal.valid()) {
            m.noSignal = Texture::create(m.noSignalSize, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Mipmap,
                                         TextureWrap::ClampToEdge);
        }
        m.detector.update(m.noSignal, timeoutMs, false);
    }
    // Comes after the card, which must also be painted when no decoder could be made.
    if (!m.validDecoder()) return false;
    const bool uploaded = m.decoder->uploadDecodedImageToGl();
    if (uploaded) {
        // Stays set until the next init, so the card does not return; a source that freezes later
        // is left to the detector call at the end.
        m.pictureUploaded = true;
        m.noSignal = Texture();
        // Must run before output is called below, which returns the filter's texture when
        // filtering is on.
        if (settings.apply_filter && m.filter.valid()) m.filter.apply(settings.filter, m.decoder->texture());
        m.lastUploaded = m.decoder->lastFrameMetadata();
        if (m.lastUploaded.hasValue()) {
            auto history = m.decodeHistory.lock();
            // Shifts the oldest entry to the end, where it is overwritten: a, b, c becomes b, c, a
            // and then b, c, d. Pictures without metadata have no frame number and are not
            // recorded.
            std::rotate(history->begin(), history->begin() + 1, history->end());
            DecodeHistoryEntry entry;
            entry.frameNumber = m.lastUploaded.value.frameNumber;
            entry.pictureFlag = m.decoder->lastPictureFlag() ? 1 : 0;
            history->back() = entry;
        }
        m.lastUploadTime = time_now_s();
    }
    // Runs on frames without a new picture too, because the detector's time-out has to advance
    // exactly then. It gets the texture that will be shown, filtered or not.
    if (m.detector.valid()) m.detector.update(m.output(settings), settings.black_frame_timeout_ms, uploaded);
    return uploaded;
}

// Kind 0 is the only output; other kinds give an empty texture.
Texture ImageTransferHwDecoder::texture(const ImageTransferSettings& settings, int32_t kind) {
    if (kind != 0 || !impl_) return Texture();
    return impl_->output(settings);
}

// Measures the decoder's own texture, not the card or the filter's output. Before the first
// picture that is the 1x1 black texture, so the answer is then 1, and 0 only without a valid
// decoder.
int32_t ImageTransferHwDecoder::width() const {
    return impl_ && impl_->validDecoder() ? texture_size(impl_->decoder->texture()).x : 0;
}

int32_t ImageTransferHwDecoder::height() const {
    return impl_ && impl_->validDecoder() ? texture_size(impl_->decoder->texture()).y : 0;
}

uint64_t ImageTransferHwDecoder::packedSize() const { return pack_frame_size(width(), height()); }

ImageTransferStatus ImageTransferHwDecoder::status() {
    ImageTransferStatus status;
    if (!impl_) return status;
    status.bufferCount = impl_->delayFrames.load();
    const auto queued = static_cast<int32_t>(impl_->frameQueue.lock()->size());
    // After the delay drops from 10 to 2, the queue still holds up to 10 frames until the next
    // push; the clamp reports 2.
    status.bufferedFrames = std::clamp(queued, 0, status.bufferCount);
    // Points into this object's state, so it must not be used after reset, another init or
    // destruction.
    status.history = &impl_->history;
    // A picture of the source, not a decoder that is ready for one: until then a status card or
    // the "No Signal" card stands in for it.
    status.hasUploaded = impl_->validDecoder() && impl_->pictureUploaded;
    status.framesLost = impl_->validDecoder() ? impl_->decoder->framesLost() : 0;
    return status;
}

float ImageTransferHwDecoder::frameInterval(double now) const {
    if (!impl_) return -1.0f;
    const float average = impl_->intervalAverage.load();
    const float since = MIRN_CAST(float, now - impl_->lastPushTime.load());
    if (average > since) return average;
    if (since < 10.0f * average) return average + (since - average) * 0.5f;
    return -1.0f;
}

double ImageTransferHwDecoder::lastFrameTime() const { return impl_ ? impl_->lastPushTime.load() : 0.0; }
double ImageTransferHwDecoder::lastUploadTime() const { return impl_ ? impl_->lastUploadTime.load() : 0.0; }
FrameMetadataOption ImageTransferHwDecoder::lastUploadedMetadata() {
    return impl_ ? impl_->lastUploaded : FrameMetadataOption::none();
}
// The pointer survives a move of the transfer but not a reset or another init.
NewFrameNotifier* ImageTransferHwDecoder::newFrameNotifier() { return impl_ ? &impl_->notifier : nullptr; }
// Reads and clears the flag in one step, so a notification that arrives in between is not lost.
int32_t ImageTransferHwDecoder::takeNewFrameFlag() { return impl_ ? impl_->notifier.exchange(0) : 0; }
GpuDropDetector* ImageTransferHwDecoder::gpuDropDetector() {
    return impl_ && impl_->detector.valid() ? &impl_->detector : nullptr;
}
const char* ImageTransferHwDecoder::displayName() const {
    return impl_ && impl_->validDecoder() ? impl_->decoder->name() : "Invalid Decoder";
}
Decoder* ImageTransferHwDecoder::decoder() const { return impl_ ? impl_->decoder.get() : nullptr; }

// Returns a copy made under the lock. Until 64 pictures have been recorded, the entries at the
// front are still zero.
std::array<DecodeHistoryEntry, ImageTransferHwDecoder::kHistoryLength> ImageTransferHwDecoder::decodeHistory() const {
    if (!impl_) return {};
    return *impl_->decodeHistory.lock();
}

// A count of 3 decodes every fourth frame; 0 or less decodes each one. Pushes that do not wait
// ignore it and use their fixed skip of 2.
void ImageTransferHwDecoder::setSkipFrames(int32_t skipFrames) {
    if (impl_) impl_->skipFrames = skipFrames;
}

}  // namespace Mirn
