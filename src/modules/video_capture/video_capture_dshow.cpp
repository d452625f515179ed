// The DirectShow source: graph build over the platform's capture device, the sample callback,
// and the per-frame update that rebuilds the graph on settings changes and device loss.

#include "modules/video_capture/video_capture_dshow.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "common/dshow_common.h"
#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/frame_cache_manager.h"
#include "modules/video_capture/video_capture_dshow_impl.h"
#include "modules/video_capture/video_capture_hw_decode.h"
#include "sync/image_transfer_api.h"
#include "sync/transfer_services.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/str.h"
#include "utils/thread.h"

namespace Mirn {

using Platform::Guid;
using Platform::make_fourcc;

// ---- Media subtypes -------------------------------------------------------------------------------

namespace {

// The four characters go in stream order, so a call reads like the code's usual name: ('Y', 'U',
// 'Y', '2') is YUY2.
Guid fourcc(char a, char b, char c, char d) { return Platform::fourcc_guid(make_fourcc(a, b, c, d)); }

bool is(const Guid& subtype, char a, char b, char c, char d) { return subtype == fourcc(a, b, c, d); }

}  // namespace

Guid dshow_subtype_guid(const Config::VideoCaptureFormatSubtypeGuid& s) {
    // Collected into an array so that the eight separately stored bytes pass through one range
    // check and one copy in the loop below.
    const int32_t data4[8] = {s.data40, s.data41, s.data42, s.data43, s.data44, s.data45, s.data46, s.data47};
    // Only a hand-edited file holds parts beyond their widths: such a subtype is unsupported.
    if (s.data1 < 0 || s.data1 > UINT32_MAX || s.data2 < 0 || s.data2 > UINT16_MAX || s.data3 < 0 ||
        s.data3 > UINT16_MAX) {
        return Guid{};
    }
    Guid guid{static_cast<uint32_t>(s.data1), static_cast<uint16_t>(s.data2), static_cast<uint16_t>(s.data3), {}};
    for (int i = 0; i < 8; ++i) {
        // One byte out of range discards the whole result, because a half-filled GUID must not
        // reach the subtype comparisons. A stored 256 or -1 would otherwise be cut silently to 0
        // or 255.
        if (data4[i] < 0 || data4[i] > UINT8_MAX) return Guid{};
        guid.data4[i] = static_cast<uint8_t>(data4[i]);
    }
    return guid;
}

void dshow_store_subtype(const Guid& subtype, Config::VideoCaptureFormatSubtypeGuid& s) {
    s.data1 = subtype.data1;
    s.data2 = subtype.data2;
    s.data3 = subtype.data3;
    int32_t* data4[8] = {&s.data40, &s.data41, &s.data42, &s.data43, &s.data44, &s.data45, &s.data46, &s.data47};
    for (int i = 0; i < 8; ++i) *data4[i] = subtype.data4[i];
}

// Pairs such as YUY2/YUYV and UYVY/HDYC share a byte layout, so they share a format. Coded
// subtypes give invalid here, just as unknown ones do; a caller that must tell them apart asks
// dshow_subtype_is_coded first, as rebuild does.
VideoCaptureFormat dshow_subtype_format(const Guid& subtype) {
    if (is(subtype, 'Y', 'V', '1', '2')) return VideoCaptureFormat::yuv;
    if (is(subtype, 'N', 'V', '1', '2')) return VideoCaptureFormat::nv12;
    if (is(subtype, 'Y', 'U', 'Y', '2') || is(subtype, 'Y', 'U', 'Y', 'V')) return VideoCaptureFormat::yuyv;
    if (is(subtype, 'U', 'Y', 'V', 'Y') || is(subtype, 'H', 'D', 'Y', 'C')) return VideoCaptureFormat::uyvy;
    if (subtype == Platform::rgb24_subtype_guid()) return VideoCaptureFormat::bgr;
    return VideoCaptureFormat::invalid;
}

bool dshow_subtype_is_coded(const Guid& subtype) {
    return is(subtype, 'H', '2', '6', '4') || is(subtype, 'M', 'J', 'P', 'G');
}

bool dshow_subtype_is_supported(const Guid& subtype) {
    return dshow_subtype_is_coded(subtype) || dshow_subtype_format(subtype) != VideoCaptureFormat::invalid;
}

// Meaningful only for a subtype that passed dshow_subtype_is_coded: whatever is not H264 is
// answered as Motion JPEG, without an error value.
Config::NvdecCodec dshow_subtype_codec(const Guid& subtype) {
    return is(subtype, 'H', '2', '6', '4') ? Config::NvdecCodec::h264 : Config::NvdecCodec::m_j_p_e_g;
}

float dshow_interval_fps(int64_t interval) {
    // An interval of 0 stands for "not stated" and must not be divided by. Otherwise 400000 units
    // are 40 ms, which gives 25 fps.
    if (interval == 0) return 0.0f;
    return 1000.0f / (static_cast<float>(interval) / 10000.0f);
}

int64_t dshow_avg_time_per_frame(float rate, const DshowFrameRateRange& range) {
    // The stored rate may come from another range, so it is pulled into this one first. With a
    // range of 5 to 30 fps, a stored 60 becomes 30, and 1000 / 30 * 10000 is cut to 333333 units.
    const float r = std::clamp(rate, range.minFps, range.maxFps);
    const float value = 1000.0f / r * 10000.0f;
    // Written as a negated comparison so that NaN, which fails every ordered comparison, also ends
    // here. A rate of 0 divides to infinity and is caught by the upper bound.
    if (!(value >= 0.0f) || value > static_cast<float>(INT32_MAX)) return 0;  // 0 fps, NaN: the device's own
    return static_cast<int32_t>(value);
}

void dshow_select_fastest_rate(Config::PanoramaVideoStreamCaptureVideoDshow& settings,
                               const std::vector<DshowFrameRateRange>& rates) {
    const DshowFrameRateRange* best = nullptr;
    for (const DshowFrameRateRange& r : rates) {
        // The strict comparison keeps the earliest of equal rates: defaults of 30, 60 and 60
        // select the second entry. Ranges without a positive default are passed over.
        if (r.defaultFps > 0.0f && (best == nullptr || r.defaultFps > best->defaultFps)) best = &r;
    }
    settings.capture_rate = best != nullptr ? best->defaultFps : 0.0f;
    settings.min_interval = best != nullptr ? best->minInterval : 0;
    settings.max_interval = best != nullptr ? best->maxInterval : 0;
}

// ---- Sample callback ------------------------------------------------------------------------------

bool SampleCallbackDshow::bufferCB(const uint8_t* buffer, int64_t length) {
    set_thread_name("DShow callback");
    const int32_t streamId = owner_->streamId();
    // The route is chosen per sample by whether the decoder transfer holds a decoder. For raw
    // formats rebuild leaves it empty, so the same callback class serves both kinds of stream.
    if (decoder_ != nullptr && decoder_->decoder() != nullptr) {
        // The coded frame's length is 32 bits wide, so a longer sample is capped instead of
        // wrapping to a negative length.
        const RawCodedFrame coded{buffer, static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX))};
        decoder_->pushCodedFrame(coded.data, coded.length, FrameMetadataOption{});
        // The shared_ptr copy keeps the cache alive for this push even if the render thread lets
        // go of it meanwhile.
        if (std::shared_ptr<FrameCacheManager> cache = owner_->frameCacheManager(); cache && cache->isValid()) {
            cache->pushCodedFrame(coded, static_cast<int32_t>(decoder_->codec()), streamId);
        }
        return true;
    }
    ImageTransferThreadedApi* transfer = owner_->imageTransferThreadedApi();
    if (transfer == nullptr) return true;
    // Without a free buffer the sample is dropped, and is not cached either. It still counts as
    // handled, so the result is true.
    Frame* target = transfer->nextBuffer();
    if (target == nullptr) return true;
    const int32_t w = target->width;
    const int32_t h = target->height;
    // Summed in 64 bits, since the three 32-bit plane sizes together could overflow. The check
    // must come before any plane pointer is formed, because the copy below reads up to this many
    // bytes from the device's buffer.
    const int64_t expected = int64_t{target->planeSizes[0]} + target->planeSizes[1] + target->planeSizes[2];
    bool described = true;
    if (length < expected) {
        MIRN_LOG_ERROR("Received data smaller than expected (received %ld, expected %d)", static_cast<long>(length),
                       static_cast<int32_t>(std::min<int64_t>(expected, INT32_MAX)));
    } else {
        // Orientation and plane order by pointers and strides, not by moving pixels.
        uint8_t* base = const_cast<uint8_t*>(buffer);
        // The target's plane sizes double as offsets into the sample, which holds its planes one
        // directly after the other.
        const int32_t size0 = target->planeSizes[0];
        const int32_t size1 = target->planeSizes[1];
        const VideoCaptureFormat format = transfer->format();
        int32_t strides[3] = {};
        uint8_t* planes[3] = {};
        switch (format) {
            case VideoCaptureFormat::bgr:
                // A bottom-up bitmap's top row is its last row in memory.
                strides[0] = rgbBottomUp_ ? -3 * w : 3 * w;
                // For w = 4 and h = 3 a row is 12 bytes: the bottom-up start is base + 24 with
                // stride -12, so rows are read at 24, 12 and 0. The 64-bit cast keeps the offset
                // from overflowing on large pictures.
                planes[0] = rgbBottomUp_ ? base + static_cast<int64_t>(h - 1) * 3 * w : base;
                break;
            case VideoCaptureFormat::yuv:  // YV12 stores V before U
                strides[0] = w;
                strides[1] = strides[2] = w / 2;
                planes[0] = base;
                // The frame wants U in plane 1 and V in plane 2, so the offsets are crossed. With
                // plane sizes of 307200 and 76800 (640 x 480), V starts at 307200 and U at 384000.
                planes[1] = base + size0 + size1;
                planes[2] = base + size0;
                break;
            case VideoCaptureFormat::nv12:
                // The interleaved chroma plane has half the width in pairs of two bytes, hence the
                // same stride as luma.
                strides[0] = strides[1] = w;
                planes[0] = base;
                planes[1] = base + size0;
                break;
            case VideoCaptureFormat::yuyv:
            case VideoCaptureFormat::uyvy:
                // Both packed layouts spend four bytes on two pixels and have a single plane;
                // which byte is luma is left to the format value.
                strides[0] = 2 * w;
                planes[0] = base;
                break;
            default:
                described = false;
                break;
        }
        if (!described) {
            MIRN_LOG_ERROR("Got unsupported pixel format");
        } else {
            Frame frame = frame_from_buffer(format, w, h, strides, planes);
            // Stamped with the host's clock on arrival; the callback receives no capture time from
            // the device.
            frame.timestamp = static_cast<int64_t>(time_now_ns());
            // The cache is fed from the described sample before it is copied into the transfer, so
            // it receives the same orientation and plane order as the picture on screen.
            if (std::shared_ptr<FrameCacheManager> cache = owner_->frameCacheManager(); cache && cache->isValid()) {
                FrameMetadataOption none;
                cache->pushFrame(frame, streamId, none);
            }
            frame_copy(frame, *target);
        }
    }
    // Also after a short sample: the render thread then sees this buffer's previous picture.
    transfer->submitFrame(FrameMetadataOption{});
    return described;
}

// ---- Graph ----------------------------------------------------------------------------------------

DshowGraph::~DshowGraph() {
    // The device's sample lambda holds a raw pointer to `callback`, so streaming has to end while
    // the members still exist; a destructor's body runs before they are destroyed. `device` is
    // null when create gave up before opening one.
    if (device) device->stop();
}

namespace {

// Adds a capability to the lists: its resolution, its pixel format there and its range there
// (a range listed already is not added twice).
void record_capability(std::vector<DshowResolution>& resolutions, const Platform::CaptureDeviceCapability& c,
                       const DshowFrameRateRange& range) {
    // Three nested lookups, each adding its entry when missing. A device that lists 1280 x 720
    // YUY2 twice with different ranges ends up with one resolution, one format and two rates.
    auto resolution = std::find_if(resolutions.begin(), resolutions.end(),
                                   [&](const DshowResolution& r) { return r.width == c.width && r.height == c.height; });
    // insert may move the vector's storage, so the iterator it returns replaces the old one, which
    // would dangle.
    if (resolution == resolutions.end()) resolution = resolutions.insert(resolutions.end(), {c.width, c.height, {}});
    auto format = std::find_if(resolution->formats.begin(), resolution->formats.end(),
                               [&](const DshowPixelFormat& f) { return f.subtype == c.subtype; });
    if (format == resolution->formats.end()) format = resolution->formats.insert(resolution->formats.end(), {c.subtype, {}});
    const bool known = std::any_of(format->rates.begin(), format->rates.end(), [&](const DshowFrameRateRange& r) {
        return r.minInterval == range.minInterval && r.maxInterval == range.maxInterval;
    });
    // Two ranges count as the same when both intervals match; the default rate of a later
    // duplicate is ignored.
    if (!known) format->rates.push_back(range);
}

}  // namespace

// Works in stages: check the stored format, open the device, list its capabilities and apply the
// matching one, then stream. Each stage that fails returns the graph as filled so far, so the
// panel and reportStatus can use whatever was learned.
std::unique_ptr<DshowGraph> VideoCaptureDshow::create(VideoCaptureDshow& source, ImageTransferHwDecoder* decoder,
                                                      Config::PanoramaVideoStream& stream) {
    auto& video = stream.typeData.video;
    auto& settings = video.capture.implData.dshow();
    const bool preview = settings.mode == Config::DShowMode::preview;
    auto graph = std::make_unique<DshowGraph>();
    graph->owner = &source;

    const std::string cannot = "Cannot open " + (settings.device_name.empty() ? settings.device_path : settings.device_name);
    const Guid subtype = dshow_subtype_guid(settings.pixel_format);
    // Checked before the device is opened, since a format that can be neither decoded nor
    // described makes opening it pointless.
    if (!dshow_subtype_is_supported(subtype)) {
        MIRN_LOG_ERROR("Unsupported pixel format (%s)", subtype_guid_to_string(subtype));
        graph->failure = cannot + ": its pixel format " + subtype_guid_to_string(subtype) + " is not supported";
        graph->formatMismatch = true;
        return graph;
    }
    // With no device chosen this is no failure: `failure` stays empty and the graph simply does
    // not run.
    if (settings.device_path.empty() && settings.device_name.empty()) return graph;

    DshowDeviceList& list = source.impl_->engine->dshowDeviceList();
    std::string error;
    graph->device = create_dshow_device(settings.device_path, settings.device_name, list.backend(), &error);
    if (!graph->device) {
        MIRN_LOG_ERROR("Failed to get dshow device: \"%s\" (%s)", settings.device_name.c_str(), settings.device_path.c_str());
        graph->failure = cannot + ": " + error;
        return graph;
    }
    std::vector<Platform::CaptureDeviceCapability> capabilities;
    if (!graph->device->capabilities(capabilities, error)) {
        MIRN_LOG_ERROR("Failed to get capabilities info (%s)", error.c_str());
        graph->failure = cannot + ": its formats cannot be read (" + error + ")";
        return graph;
    }

    // The first capability that fits is applied, but the loop runs on to the end because the panel
    // needs the complete list.
    bool applied = false;
    for (size_t i = 0; i < capabilities.size(); ++i) {
        const Platform::CaptureDeviceCapability& c = capabilities[i];
        if (!dshow_subtype_is_supported(c.subtype)) continue;
        // A uvcH264 block is treated as having no frame intervals: its range stays all zero, the
        // stored intervals are not compared, and 0 is passed to setFormat as the frame time.
        const bool videoInfo = c.block != Platform::CaptureFormatBlock::uvcH264;
        DshowFrameRateRange range;
        if (videoInfo) {
            // Intervals and rates run opposite ways, so the longest interval gives the lowest
            // rate: 200000 to 400000 units become 25 to 50 fps.
            range = {c.minInterval, c.maxInterval, dshow_interval_fps(c.maxInterval), dshow_interval_fps(c.minInterval),
                     dshow_interval_fps(c.defaultInterval)};
        }
        record_capability(graph->resolutions, c, range);
        if (applied || c.width != video.width || c.height != video.height || !(c.subtype == subtype)) continue;
        // Exact comparison works because the stored intervals are copies of a range the device
        // reported, not values computed back from a rate.
        if (videoInfo && (c.minInterval != settings.min_interval || c.maxInterval != settings.max_interval)) continue;
        applied = true;
        const int64_t avgTimePerFrame = videoInfo ? dshow_avg_time_per_frame(settings.capture_rate, range) : 0;
        if (!graph->device->setFormat(static_cast<int32_t>(i), avgTimePerFrame, error)) {
            MIRN_LOG_ERROR("Failed to set stream caps (%s)", error.c_str());
        }
    }
    // The panel relies on this order when it takes the last entry as its default. Sorting comes
    // before the mismatch return, so a graph that found no match still delivers a sorted list.
    std::sort(graph->resolutions.begin(), graph->resolutions.end(), [](const DshowResolution& a, const DshowResolution& b) {
        return a.width != b.width ? a.width < b.width : a.height < b.height;
    });
    if (!applied) {
        // The panel learns the capabilities and proposes a match.
        graph->failure = cannot + format_string(": it offers no %d x %d %s at the stored rate", video.width,
                                                video.height, subtype_guid_to_string(subtype));
        graph->formatMismatch = true;
        return graph;
    }

    // Created before start, since the first sample may arrive on the streaming thread before start
    // has returned.
    graph->callback = std::make_unique<SampleCallbackDshow>(&source, decoder, graph->device->rgbBottomUp());
    // The lambda captures the callback object itself, not the graph's unique_ptr. Its address
    // therefore stays valid when the finished graph is handed over to Impl.
    SampleCallbackDshow* callback = graph->callback.get();
    if (!graph->device->start(preview, [callback](const uint8_t* data, int64_t length) { callback->bufferCB(data, length); },
                              error)) {
        MIRN_LOG_ERROR("Failed to open device (%s)", error.c_str());
        graph->failure = cannot + ": " + error;
        return graph;
    }
    graph->running = true;
    return graph;
}

// ---- The source -------------------------------------------------------------------------------------

namespace {

std::unique_ptr<ImageTransferApi> raw_transfer(VideoCaptureDshow::Impl& s, const Config::PanoramaVideoStream& stream,
                                               VideoCaptureFormat format) {
    const auto& video = stream.typeData.video;
    // A size of 0 means the panel has not picked a resolution yet. Each side is replaced on its
    // own, so 0 x 720 becomes 1920 x 720.
    return s.makeTransfer(format, video.width != 0 ? video.width : 1920, video.height != 0 ? video.height : 1080);
}

}  // namespace

VideoCaptureDshow::VideoCaptureDshow(Engine* engine, const Config::PanoramaVideoStream& stream,
                                     std::function<void()> transferChanged, ImageTransferMaker makeTransfer)
    : VideoCaptureBase(stream.id, stream.uuid, engine != nullptr ? &engine->entityRegister() : nullptr, nullptr),
      impl_(std::make_unique<Impl>()) {
    MIRN_ASSERT(engine != nullptr && transferChanged != nullptr);
    Impl& s = *impl_;
    s.engine = engine;
    s.owner = this;
    s.transferChanged = std::move(transferChanged);
    s.makeTransfer = makeTransfer ? std::move(makeTransfer) : engine_image_transfer_maker(engine->transferServices());
    const Guid subtype = dshow_subtype_guid(stream.typeData.video.capture.implData.dshow().pixel_format);
    const VideoCaptureFormat format = dshow_subtype_format(subtype);
    // A raw stream has its transfer from the start, before any graph exists. A coded one gets none
    // here; its decoder is set up by the first rebuild.
    if (format != VideoCaptureFormat::invalid) setImageTransfer(raw_transfer(s, stream, format));
}

// Destroying Impl takes the graph with it, which stops the streaming thread while the base class,
// whose transfer and cache bufferCB reaches through the owner, still exists.
VideoCaptureDshow::~VideoCaptureDshow() { impl_.reset(); }

ImageTransferApi* VideoCaptureDshow::imageTransfer(const Config::PanoramaVideoStream& stream) {
    const Guid subtype = dshow_subtype_guid(stream.typeData.video.capture.implData.dshow().pixel_format);
    if (dshow_subtype_is_coded(subtype)) {
        ImageTransferHwDecoder& decoder = impl_->decoderTransfer;
        // A coded stream never falls back to the base's raw transfer; callers get null until
        // rebuild has created a decoder.
        return decoder.decoder() != nullptr ? &decoder : nullptr;
    }
    return VideoCaptureBase::imageTransfer(stream);
}

// The first three steps only raise `rebuildRequested`, each for its own reason; a single place
// then acts on it. The request stays set until the rate limit lets it through, so none is lost and
// several collapse into one rebuild.
void VideoCaptureDshow::update(const UpdateContext&, Config::PanoramaVideoStream& stream) {
    Impl& s = *impl_;
    auto& video = stream.typeData.video;
    auto& settings = video.capture.implData.dshow();
    DshowDeviceList& list = s.engine->dshowDeviceList();

    // Waiting for the configured device to come back.
    if (s.graph && !settings.device_name.empty() && !s.graph->running && settings.retry_until_connected) {
        const std::vector<DshowDeviceInfo> devices = list.devices();
        const bool listed = std::any_of(devices.begin(), devices.end(), [&](const DshowDeviceInfo& d) {
            return dshow_device_matches(settings.device_path, settings.device_name, d);
        });
        const auto sameName = std::count_if(devices.begin(), devices.end(),
                                            [&](const DshowDeviceInfo& d) { return d.name == settings.device_name; });
        // A device may return under another path, for example after moving to a different port.
        // Its name alone identifies it only when exactly one listed device bears it; with two
        // identical cards the wrong one could be opened.
        if (listed || sameName == 1) {
            s.rebuildRequested = true;
        } else {
            list.rescan(false);
        }
    }

    if (s.graph && s.graph->running && s.graph->device->takeDeviceLost()) {
        MIRN_LOG_ERROR("DirectShow device disconnected");
        s.rebuildRequested = true;
        list.rescan(false);
    }

    // The panel restarts this timer on every slider change, so the rebuild is requested 0.4 s
    // after the last movement, not the first.
    if (s.changePending && s.changeTimer.elapsed() > 0.4) {
        s.rebuildRequested = true;
        s.changePending = false;
    }

    // The limit counts from the previous rebuild: a request made 0.3 s after it waits another 0.7
    // s. It also paces retries on a device that is listed but fails to open.
    if (s.rebuildRequested && s.rebuildTimer.elapsed() > 1.0) rebuild(stream);
    // Comes last so that the status describes the graph just built.
    reportStatus(stream);
}

// Order matters: stop the old graph, replace the transfers, and only then build the new graph that
// streams into them. For an unsupported subtype neither branch runs, and create reports the
// failure.
void VideoCaptureDshow::rebuild(Config::PanoramaVideoStream& stream) {
    Impl& s = *impl_;
    auto& video = stream.typeData.video;
    auto& settings = video.capture.implData.dshow();
    s.rebuildRequested = false;
    // Restarted whether or not the new graph succeeds, so failed attempts are held to the same
    // pace.
    s.rebuildTimer.reset();
    s.graph.reset();  // stops streaming before the transfers change
    // Emptied for raw formats too, as a leftover decoder would make bufferCB treat raw samples as
    // coded ones.
    s.decoderTransfer = ImageTransferHwDecoder();
    const Guid subtype = dshow_subtype_guid(settings.pixel_format);
    if (dshow_subtype_is_coded(subtype)) {
        // Written into the stream before the decoder's settings are derived from it, so the codec
        // follows the chosen capture format.
        video.image_transfer.nvdec_codec = dshow_subtype_codec(subtype);
        s.decoderTransfer.init(s.engine->transferServices(), hw_decoder_transfer_settings(stream));
        setImageTransfer(nullptr);
    } else if (const VideoCaptureFormat format = dshow_subtype_format(subtype); format != VideoCaptureFormat::invalid) {
        setImageTransfer(raw_transfer(s, stream, format));
        // Called before the new graph starts, so the owner has reacted to the new transfer by the
        // time samples arrive.
        s.transferChanged();
    }
    // The callback keeps this address. Replacing the decoder assigns into the same object, so the
    // pointer holds from one rebuild to the next.
    s.graph = create(*this, &s.decoderTransfer, stream);
}

// The tests run from most to least specific: a missing device choice hides an old graph's failure,
// and a failure is reported before the running state is looked at.
void VideoCaptureDshow::reportStatus(const Config::PanoramaVideoStream& stream) {
    const Impl& s = *impl_;
    const auto& settings = stream.typeData.video.capture.implData.dshow();
    if (settings.device_path.empty() && settings.device_name.empty()) {
        setSourceStatus({});  // no device chosen
    } else if (s.graph == nullptr) {
        // The first graph is built a second after the source was made.
        setSourceStatus({SourceStatus::Kind::connecting, {}});
    } else if (!s.graph->failure.empty()) {
        // Retry watches the device list for a device stored by name; a format is the operator's.
        const bool retried = !settings.device_name.empty() && settings.retry_until_connected;
        // A format mismatch takes precedence over the retry text, because the device's return
        // would not cure it.
        const char* then = s.graph->formatMismatch ? "; choose another format in its panel"
                           : retried               ? "; tried again when it is plugged in"
                                                   : "; not tried again: choose the device in its panel";
        setSourceStatus({SourceStatus::Kind::failed, s.graph->failure + then});
    } else if (s.graph->running) {
        ImageTransferApi* transfer = imageTransfer(stream);
        // Streaming alone is not enough: the status stays at connecting until the transfer in use
        // has uploaded a picture.
        const bool shown = transfer != nullptr && transfer->status().hasUploaded;
        setSourceStatus(shown ? SourceStatus{} : SourceStatus{SourceStatus::Kind::connecting, {}});
    } else {
        // Reached by a graph built while no device was chosen, once one has been chosen and its
        // rebuild is still due.
        setSourceStatus({});
    }
}

}  // namespace Mirn
