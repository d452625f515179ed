/*
 * Runs the callbacks of a registered capture type for one stream and gives the plug-in the
 * functions through which its threads hand in pictures. Each phase goes through Impl::call, which
 * points a thread-local at the source, so that set_frame_format and the coded-input functions know
 * which source they serve. The writers they return carry the source's CaptureWriter as a handle,
 * and the plug-in's threads work on it under its mutex. imageTransfer then offers either the
 * decoder or the raw transfer to the stream. A reloaded library shows as a changed generation, on
 * which update runs shutdown and init again.
 */
#include "entity/plugin_entity/video_capture_plugin.h"

#include <imgui.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/engine.h"
#include "entity/plugin_entity/plugin_call_context.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "entity/plugin_entity/plugin_host_functions.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "gui/plugin_gui_functions.h"
#include "math/color.h"
#include "modules/video_capture/frame_cache_manager.h"
#include "modules/video_capture/stream_transfer_settings.h"
#include "modules/video_decoder/image_transfer_hw_decoder.h"
#include "services/plugin_manager/plugin_manager.h"
#include "sync/image_transfer_api.h"
#include "sync/transfer_services.h"
#include "types/frame/frame.h"
#include "utils/log.h"

namespace Mirn {

namespace video_capture_plugin_detail {
// What the plug-in's threads reach through the capture handle; every field under `mutex`.
struct CaptureWriter {
    // Also held while Impl replaces frameTransfer or decoder, so that the raw pointers below
    // change together with the objects they point to.
    std::mutex mutex;
    ImageTransferThreadedApi* frames = nullptr;  // the per-format transfer's capture face
    // Tells a buffer of the current transfer from one of an earlier transfer: handed out at 3,
    // with a format change raising this to 4, it no longer matches when it is submitted.
    uint64_t framesGeneration = 0;               // counts replacements of `frames`
    // One buffer at a time: until submit_buffer clears this, next_buffer returns an empty record.
    bool outstanding = false;                    // a buffer was handed out and not submitted
    uint64_t outstandingGeneration = 0;
    ImageTransferHwDecThreadedApi* decoder = nullptr;  // while coded input is active
    int32_t codec = 0;
    VideoCaptureBase* capture = nullptr;  // its frame cache passes coded frames to the recorder
};
}  // namespace video_capture_plugin_detail
using video_capture_plugin_detail::CaptureWriter;

struct VideoCapturePlugin::Impl {
    Engine* engine = nullptr;
    Entity* entity = nullptr;
    std::string typeId;
    std::string name = "Unknown Video Capture Plugin";
    // Set by the plug-in in the init record and passed back in every later phase; nothing here
    // looks inside it.
    void* state = nullptr;
    // The registration that init ran with. `state` belongs to that version of the library, so
    // shutdown and gui must use the callbacks of the same version.
    uint32_t generation = 0;
    bool initialised = false;
    // Never cleared once set: from then on no callback of this source runs, not even shutdown.
    bool crashed = false;
    std::unique_ptr<ImageTransferApi> frameTransfer;
    std::vector<std::unique_ptr<ImageTransferApi>> retired;  // with a buffer still handed out
    ImageTransferHwDecoder decoder;
    // Written under the writer lock but read without it by imageTransfer and update, hence atomic.
    std::atomic<bool> coded{false};
    CaptureWriter writer;
    Config::PanoramaVideoStream* stream = nullptr;  // during a phase call

    PluginManager* manager() const {
        if (engine == nullptr || !*engine) return nullptr;
        PluginManager& plugins = engine->pluginManager();
        return plugins ? &plugins : nullptr;
    }
    // The current registration of the type id, or null. After a reload it differs from
    // lookupVersion, which asks for the generation that init ran with.
    const RegisteredVideoCaptureType* lookup() const {
        PluginManager* m = manager();
        return m != nullptr ? m->lookupVideoCaptureType(typeId) : nullptr;
    }
    const RegisteredVideoCaptureType* lookupVersion() const {
        PluginManager* m = manager();
        return m != nullptr ? m->lookupVideoCaptureTypeVersion(typeId, generation) : nullptr;
    }
    Config::PanoramaVideoStreamCaptureVideoPlugin& settings(Config::PanoramaVideoStream& s) const {
        return s.typeData.video.capture.implData.plugin();
    }

    // The phase frame: the call context (the stream's options), the guarded call, the crash.
    template <typename Record>
    void call(const RegisteredVideoCaptureType& type, const char* phase, void (*callback)(void*), Record* record,
              Config::PanoramaVideoStream& s);
    void init(Config::PanoramaVideoStream& s);
    void shutdown(const RegisteredVideoCaptureType* type, Config::PanoramaVideoStream& s);
    void releaseWriters();
};

namespace {

// set_frame_format and the coded-input functions get no handle, so they find their source here. It
// is null outside a phase and on the plug-in's own threads, where those calls therefore change
// nothing.
thread_local VideoCapturePlugin::Impl* t_capture = nullptr;

VideoCaptureFormat capture_format_from_plugin_format(int32_t format) {
    // Checked before the cast: a plug-in may pass any integer, and -1 or the count itself is no
    // format.
    if (format < 0 || format >= kVideoCaptureFormatCount) return VideoCaptureFormat::invalid;
    return static_cast<VideoCaptureFormat>(format);
}

// Lends the plug-in one writable buffer. The record comes back zeroed, with null planes, when the
// handle is null, no transfer is set, a buffer is already out or the transfer has none to give.
MirnPluginVideoFrame next_buffer(void* handle) {
    MirnPluginVideoFrame out{};
    auto* writer = static_cast<CaptureWriter*>(handle);
    if (writer == nullptr) return out;
    std::lock_guard lock(writer->mutex);
    if (writer->frames == nullptr || writer->outstanding) return out;
    Frame* frame = writer->frames->nextBuffer();
    if (frame == nullptr) return out;
    writer->outstanding = true;
    writer->outstandingGeneration = writer->framesGeneration;
    out.width = frame->width;
    out.height = frame->height;
    out.timestamp = frame->timestamp;
    const int32_t format = static_cast<int32_t>(frame->format);
    // 255 marks a format outside the plug-ins' numbering. The range test works on the full
    // integer, since narrowing alone would turn 256 into 0.
    out.pixel_format = format >= 0 && format < kVideoCaptureFormatCount ? static_cast<uint8_t>(format) : 255;
    for (int i = 0; i < 3; ++i) {
        out.planes[i] = frame->planes[i];
        out.plane_sizes[i] = static_cast<uint32_t>(frame->planeSizes[i]);
        out.strides[i] = static_cast<uint32_t>(frame->strides[i]);
    }
    return out;
}

void submit_buffer(void* handle) {
    auto* writer = static_cast<CaptureWriter*>(handle);
    if (writer == nullptr) return;
    std::lock_guard lock(writer->mutex);
    if (!writer->outstanding) return;
    // Cleared before the generation is compared, so that a dropped buffer also ends the loan;
    // otherwise next_buffer would stay blocked and update would never free the retired transfers.
    writer->outstanding = false;
    // A buffer of a transfer that was replaced meanwhile is dropped, never submitted to the new one.
    if (writer->frames != nullptr && writer->outstandingGeneration == writer->framesGeneration) {
        writer->frames->submitFrame(FrameMetadataOption());
    }
}

// True means that the frame was passed to the decoder, not that it was decoded. The lock is held
// for the whole call, so stop_coded_input waits until the push is over.
bool push_coded_frame(void* handle, const uint8_t* data, int32_t size) {
    auto* writer = static_cast<CaptureWriter*>(handle);
    if (writer == nullptr || data == nullptr || size <= 0) return false;
    std::lock_guard lock(writer->mutex);
    if (writer->decoder == nullptr) return false;
    writer->decoder->pushCodedFrame(data, size, FrameMetadataOption());
    if (writer->capture != nullptr) {
        const std::shared_ptr<FrameCacheManager> cache = writer->capture->frameCacheManager();
        // The same bytes go to the cache after the decoder, tagged with the codec number given to
        // start_coded_input. A source without a valid cache only decodes.
        if (cache && cache->isValid()) cache->pushCodedFrame(RawCodedFrame{data, size}, writer->codec, writer->capture->streamId());
    }
    return true;
}

MirnPluginVideoFrameWriter set_frame_format(int32_t width, int32_t height, int32_t pixelFormat) {
    MirnPluginVideoFrameWriter out{};
    VideoCapturePlugin::Impl* c = t_capture;
    if (c == nullptr || c->stream == nullptr) return out;
    std::unique_ptr<ImageTransferApi> transfer;
    const VideoCaptureFormat format = capture_format_from_plugin_format(pixelFormat);
    if (format != VideoCaptureFormat::invalid && width > 0 && height > 0) {
        // Built before the lock is taken, so that plug-in threads wait only for the swap. A
        // rejected format or size, such as width 0, leaves it null: the old transfer is still
        // replaced, and next_buffer then returns empty records.
        transfer = engine_image_transfer_maker(c->engine->transferServices())(format, width, height);
    }
    {
        std::lock_guard lock(c->writer.mutex);
        if (c->writer.outstanding) {
            // A second format change during the same loan retires the transfer in between as well,
            // although it lent nothing; update frees both once the buffer is back.
            c->retired.push_back(std::move(c->frameTransfer));  // its buffer is still being written
        }
        // If nothing was retired, this destroys the old transfer while writer.frames still points
        // to it, so both assignments must stay under one lock.
        c->frameTransfer = std::move(transfer);
        c->writer.frames = dynamic_cast<ImageTransferThreadedApi*>(c->frameTransfer.get());
        c->writer.framesGeneration += 1;
    }
    c->stream->typeData.video.width = width;
    c->stream->typeData.video.height = height;
    // The handle is the same for every call on this source, so a writer obtained before a format
    // change goes on working with the new transfer.
    out.capture = &c->writer;
    out.next_buffer = &next_buffer;
    out.submit_buffer = &submit_buffer;
    return out;
}

MirnPluginVideoCodedWriter start_coded_input(int32_t codec) {
    MirnPluginVideoCodedWriter out{};
    VideoCapturePlugin::Impl* c = t_capture;
    if (c == nullptr || c->stream == nullptr) return out;
    // Returns before anything is touched: with codec 3 a decoder that is already running keeps
    // running.
    if (codec < 0 || codec > 2) {
        MIRN_LOG_ERROR("Invalid enum value");
        return out;
    }
    Config::ImageTransferSettings& settings = c->stream->typeData.video.image_transfer;
    // Must precede the decoder's init below, which takes its settings from this stream.
    settings.nvdec_codec = static_cast<Config::NvdecCodec>(codec);
    {
        std::lock_guard lock(c->writer.mutex);
        // Withdrawn before the reset and set again only if init succeeded. After a failed init
        // push_coded_frame returns false, and imageTransfer falls back to the raw transfer
        // although `coded` is true.
        c->writer.decoder = nullptr;
        c->decoder.reset();
        c->decoder.init(c->engine->transferServices(), stream_transfer_settings(*c->stream));
        c->coded = true;
        c->writer.codec = codec;
        c->writer.decoder = c->decoder.isInitialized() ? &c->decoder : nullptr;
    }
    out.capture = &c->writer;
    out.push_coded_frame = &push_coded_frame;
    return out;
}

void stop_coded_input() {
    VideoCapturePlugin::Impl* c = t_capture;
    if (c == nullptr) return;
    std::lock_guard lock(c->writer.mutex);
    c->coded = false;
    c->writer.decoder = nullptr;
    c->decoder.reset();
}

template <typename Record>
void fill_options(Record& r) {
    r.get_option_int = &plugin_host::get_option_int;
    r.get_option_float = &plugin_host::get_option_float;
    r.get_option_string = &plugin_host::get_option_string;
    r.set_option_int = &plugin_host::set_option_int;
    r.set_option_float = &plugin_host::set_option_float;
    r.set_option_string = &plugin_host::set_option_string;
}

// For init and update only. The gui and shutdown records get the option functions alone, so the
// input format is not changed from there.
void fill_phase(MirnPluginVideoCaptureParams& r) {
    fill_options(r);
    r.set_frame_format = &set_frame_format;
    r.start_coded_input = &start_coded_input;
    r.stop_coded_input = &stop_coded_input;
}

}  // namespace

// `record` is filled by the caller and can be read after the return, which is how init gets the
// plug-in's state. The settings are only reachable for the plug-in while this call lasts.
template <typename Record>
void VideoCapturePlugin::Impl::call(const RegisteredVideoCaptureType& type, const char* phase,
                                    void (*callback)(void*), Record* record, Config::PanoramaVideoStream& s) {
    PluginCallContext context;
    context.options = &settings(s).options;
    context.sourceStream = &s;
    context.sourceEngine = engine;
    PluginCallScope scope(context);
    // Saved and put back, so that a phase started inside another one leaves the outer source in
    // place when it ends.
    Impl* outer = t_capture;
    t_capture = this;
    stream = &s;
    const bool returned = call_plugin_guarded(manager(), type.name, phase, callback, record);
    stream = nullptr;
    t_capture = outer;
    if (!returned) {
        crashed = true;
        MIRN_LOG_ERROR("Exception ocurred in plugin %s:%s()", type.name.c_str(), phase);
    }
}

// If the type is not registered, `initialised` stays false and update tries again every frame, so
// a plug-in that is loaded later still starts.
void VideoCapturePlugin::Impl::init(Config::PanoramaVideoStream& s) {
    const RegisteredVideoCaptureType* type = lookup();
    if (type == nullptr || crashed) return;
    generation = type->generation;
    initialised = true;
    Config::PanoramaVideoStreamCaptureVideoPlugin& plugin = settings(s);
    if (plugin.type_name.empty()) plugin.type_name = type->name;
    // A differing name is only reported. The id decides which type runs, and the name stored in
    // the project stays the one shown.
    if (plugin.type_name != type->name) {
        MIRN_LOG_WARN("Plugin name mismatch, found \"%s\", expected \"%s\"", plugin.type_name.c_str(), type->name.c_str());
    }
    name = plugin.type_name;
    if (type->init == nullptr) return;
    MirnPluginVideoCaptureParams params{};
    fill_phase(params);
    call(*type, "init", type->init, &params, s);
    state = params.state;
}

// `type` must be the version that init ran with. Null skips the callback only; the decoder is
// released in either case. The raw transfer stays, so imageTransfer can still return it.
void VideoCapturePlugin::Impl::shutdown(const RegisteredVideoCaptureType* type, Config::PanoramaVideoStream& s) {
    if (type != nullptr && !crashed && type->shutdown != nullptr) {
        MirnPluginVideoCaptureShutdownParams params{};
        params.state = state;
        fill_options(params);
        call(*type, "shutdown", type->shutdown, &params, s);
    }
    // Taken after the callback: a plug-in that joins its threads in shutdown would otherwise wait
    // forever for one that is blocked on this mutex in push_coded_frame.
    std::lock_guard lock(writer.mutex);
    coded = false;
    writer.decoder = nullptr;
    decoder.reset();
}

// Cuts the handle off from the source: afterwards next_buffer returns empty records and
// push_coded_frame returns false. It comes after shutdown, whose callback may still need the
// writers.
void VideoCapturePlugin::Impl::releaseWriters() {
    std::lock_guard lock(writer.mutex);
    writer.capture = nullptr;
    writer.frames = nullptr;
    writer.decoder = nullptr;
    writer.framesGeneration += 1;
    coded = false;
    decoder.reset();
    frameTransfer.reset();
    retired.clear();
}

std::unique_ptr<VideoCaptureBase> VideoCapturePlugin::create(Engine& engine, Entity* entity,
                                                             Config::PanoramaVideoStream& stream) {
    auto impl = std::make_unique<Impl>();
    impl->engine = &engine;
    impl->entity = entity;
    impl->typeId = stream.typeData.video.capture.implData.plugin().type_id;
    if (!stream.typeData.video.capture.implData.plugin().type_name.empty()) {
        impl->name = stream.typeData.video.capture.implData.plugin().type_name;
    }
    // A placeholder until the plug-in names its format: nothing is delivered into it.
    const int32_t width = std::max(stream.typeData.video.width, 1);
    const int32_t height = std::max(stream.typeData.video.height, 1);
    // writer.frames stays null, so next_buffer lends nothing from this one, while imageTransfer
    // already has something to return. A stream size of 0 x 0 becomes 1 x 1.
    impl->frameTransfer = engine_image_transfer_maker(engine.transferServices())(VideoCaptureFormat::rgba, width, height);
    auto capture = std::make_unique<VideoCapturePlugin>(engine, stream, std::move(impl));
    // Runs after the constructor, which sets writer.capture: the callback may start coded input at
    // once, and the frames pushed then already need the way to the cache.
    capture->impl_->init(stream);
    if (!capture->impl_->initialised) {
        // The same words as the stream's panel: which plug-in the project expects.
        const auto& plugin = stream.typeData.video.capture.implData.plugin();
        MIRN_LOG_WARN("Plugin .dll-file not found (Expected name: %s) (Expected ID: %s): stream %d shows nothing",
                      plugin.type_name.c_str(), plugin.type_id.c_str(), stream.id);
    }
    return capture;
}

VideoCapturePlugin::VideoCapturePlugin(Engine& engine, Config::PanoramaVideoStream& stream, std::unique_ptr<Impl> impl)
    : VideoCaptureBase(stream.id, stream.uuid, &engine.entityRegister(), nullptr), impl_(std::move(impl)) {
    impl_->writer.capture = this;
}

VideoCapturePlugin::~VideoCapturePlugin() {
    if (impl_->initialised) {
        // The stream record may be gone by now: shutdown sees an empty option list.
        Config::PanoramaVideoStream detached;
        detached.typeData.video.capture.implData.plugin().type_id = impl_->typeId;
        // lookupVersion, not lookup: if the library was reloaded since the last update, the newest
        // callbacks would get a state that the older version made.
        impl_->shutdown(impl_->lookupVersion(), detached);
    }
    impl_->releaseWriters();
}

// Can return null, namely after set_frame_format was given a format or size it rejects.
ImageTransferApi* VideoCapturePlugin::imageTransfer(const Config::PanoramaVideoStream& /*stream*/) {
    if (impl_->coded && impl_->decoder.isInitialized()) return &impl_->decoder;
    return impl_->frameTransfer.get();
}

void VideoCapturePlugin::update(const UpdateContext& /*context*/, Config::PanoramaVideoStream& stream) {
    Impl& m = *impl_;
    // Transfers retired while a buffer was out go once it came back.
    {
        std::lock_guard lock(m.writer.mutex);
        if (!m.writer.outstanding) m.retired.clear();
    }
    const RegisteredVideoCaptureType* type = m.lookup();
    if (type != nullptr && (!m.initialised || type->generation != m.generation)) {
        if (m.initialised) {
            // With init run at generation 2 and 3 now registered, generation 2 is shut down first.
            // If that version can no longer be found, its state is dropped without a callback.
            if (const RegisteredVideoCaptureType* old = m.lookupVersion()) m.shutdown(old, stream);
        }
        // Needed even though init sets the state: it returns earlier for a type without an init
        // callback, and the old pointer would then reach the new library.
        m.state = nullptr;
        m.init(stream);
        type = m.lookup();
    }
    if (type != nullptr && !m.crashed && type->update != nullptr) {
        MirnPluginVideoCaptureParams params{};
        params.state = m.state;
        fill_phase(params);
        m.call(*type, "update", type->update, &params, stream);
    }
    // Comes after the callback, so that a decoder started in this frame counts already. The
    // decoded picture's size replaces the stream's; until there is a valid texture, the size stays
    // as it was.
    if (m.coded && m.decoder.isInitialized()) {
        const Texture texture = m.decoder.texture(stream_transfer_settings(stream), 0);
        if (texture.valid()) {
            stream.typeData.video.width = texture.width();
            stream.typeData.video.height = texture.height();
        }
    }
}

void VideoCapturePlugin::drawStreamGui(Config::PanoramaVideoStream& stream) {
    Impl& m = *impl_;
    const RegisteredVideoCaptureType* type = m.initialised ? m.lookupVersion() : nullptr;
    const ImVec4 red = im_color(color_red());
    if (type == nullptr) {
        const auto& plugin = m.settings(stream);
        ImGui::TextColored(red, "Plugin .dll-file not found");
        ImGui::TextColored(red, "(Expected name: %s)", plugin.type_name.c_str());
        ImGui::TextColored(red, "(Expected ID: %s)", plugin.type_id.c_str());
        return;
    }
    if (!m.crashed && type->gui != nullptr) {
        MirnPluginVideoCaptureGuiParams params{};
        params.state = m.state;
        fill_options(params);
        fill_plugin_gui_functions(params.gui);
        m.call(*type, "gui", type->gui, &params, stream);
        // A callback that broke off may have left tree nodes open, and ImGui needs each one popped
        // before the panel goes on.
        if (m.crashed) close_open_plugin_tree_nodes();
    }
    if (m.crashed) ImGui::TextColored(red, "PLUGIN HAS CRASHED");
}

// The pointer holds until a new init changes the name or the source is destroyed.
const char* VideoCapturePlugin::name() const { return impl_->name.c_str(); }

bool VideoCapturePlugin::crashed() const { return impl_->crashed; }

}  // namespace Mirn
