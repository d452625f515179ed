/*
 * Shows a remote streamer's picture and sends input, clipboard text and the wanted stream size
 * back to it. There are two routes: a nil linkStreamer means the client's own connection, any
 * other value means the network link of that RemoteStreamer entity. openWindow picks the route,
 * windowFrame marks the window as active for each frame it is drawn, and doUpdate consumes that
 * mark, tearing everything down when it is missing. On the direct route, coded frames arrive
 * through a callback into a locked queue, which doUpdate drains into a decoder.
 */
#include "entity/streamer_configurator/streamer_configurator.h"
#include "entity/streamer_configurator/streamer_configurator_impl.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/video_encode_common.h"
#include "common/window_event.h"
#include "engine/engine.h"
#include "entity/entity_context.h"
#include "entity/panorama/video_renderer.h"
#include "entity/remote_streamer/remote_streamer.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/stream_transfer_settings.h"
#include "modules/video_capture/video_capture.h"
#include "modules/video_decoder/decoder_factory.h"
#include "scene/entity_register.h"
#include "sync/image_transfer_api.h"
#include "sync/transfer_services.h"
#include "transport/network_manager.h"
#include "utils/checked_cast.h"
#include "utils/chrono.h"
#include "utils/mirn_assert.h"
#include "window/window.h"

namespace Mirn {

namespace {

// A function-local static is built on first use, so a factory can be set even during static
// initialisation.
ConfiguratorClientFactory& client_factory() {
    static ConfiguratorClientFactory factory;
    return factory;
}

// `user` is the decodedPictures counter that doUpdate hands to the decoder; being atomic, it may
// be raised from any thread.
void count_decoded_picture(void* user) { static_cast<std::atomic<int32_t>*>(user)->fetch_add(1); }

// The remote streamer entity of that uuid and its stream 1 record, or nulls.
RemoteStreamer* find_streamer(Engine& engine, const Uuid& id) {
    // An entity of another kind fails the cast and gives null, so callers need just one test.
    return id.isNil() ? nullptr : dynamic_cast<RemoteStreamer*>(engine.entityRegister().findEntity(id));
}

Config::PanoramaVideoStream* stream_one(RemoteStreamer& streamer) {
    for (Config::PanoramaVideoStream* stream : streamer.getStreams()) {
        if (stream != nullptr && stream->id == 1) return stream;
    }
    return nullptr;
}

// Rounds towards zero to a multiple of 16: 1000 becomes 992.
int32_t cut_to_16(int32_t v) { return v - v % 16; }

}  // namespace

// Takes effect for configurators constructed afterwards; existing ones keep their client.
void set_configurator_client_factory(ConfiguratorClientFactory factory) { client_factory() = std::move(factory); }

std::unique_ptr<Entity> StreamerConfigurator::create(Engine* engine, Config::EntitySettings* settings) {
    return std::make_unique<StreamerConfigurator>(engine, settings);
}

StreamerConfigurator::StreamerConfigurator(Engine* engine, Config::EntitySettings* settings)
    : Entity(engine, settings), impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.engine = engine;
    if (engine_has_graphics(engine)) {
        m.placeholder = Texture::create(Vec2i{1, 1}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear,
                                           TextureWrap::ClampToEdge);
    }
    m.displayTexture = m.placeholder;
    // An unset factory, or one that returns null, falls back to the standard client, so the calls
    // on m.client elsewhere need no null test.
    m.client = client_factory() ? client_factory()() : nullptr;
    if (!m.client) m.client = create_configurator_client();
    // The client gets the address of the queue inside Impl. Impl lives on the heap and is not
    // replaced, so the address holds until the destructor withdraws it.
    m.client->setFrameCallback(&StreamerConfigurator::onCodedFrame, &m.queue);
}

StreamerConfigurator::~StreamerConfigurator() {
    Impl& m = *impl_;
    // The callback goes first: it points into Impl, and a frame arriving later would write to a
    // queue that is being destroyed.
    m.client->clearFrameCallback(&m.queue);
    m.client->disconnect();
    m.client.reset();
    m.decoder.reset();
}

Config::StreamerConfiguratorSettings* StreamerConfigurator::ownSettings() const {
    Config::EntitySettings* s = getSettings();
    return s != nullptr ? &s->typeData.streamer_configurator() : nullptr;
}

float StreamerConfigurator::bandwidth() const {
    const Config::StreamerConfiguratorSettings* s = ownSettings();
    return s != nullptr && s->override_bitrate_mbps ? s->override_bitrate_mbps.value : 0.0f;
}

const char* StreamerConfigurator::getTypeName() const { return "Streamer Configurator"; }

const char* StreamerConfigurator::getIcon() const { return "\xEE\xA2\x99"; }  // U+E899

// The bytes are copied before the lock is taken, which keeps the lock short. A full queue drops
// its oldest frame to make room. The codec is stored once for the queue, not per frame, so the
// latest frame decides it.
void StreamerConfigurator::onCodedFrame(const uint8_t* bytes, int32_t length, int32_t codec, void* user) {
    if (user == nullptr || bytes == nullptr || length <= 0) return;
    CodedFrame frame;
    frame.data.assign(bytes, bytes + length);
    auto queue = static_cast<Mutex<ConfiguratorFrameQueue>*>(user)->lock();
    if (queue->frames.size() >= kMaxQueuedFrames) queue->frames.pop_front();
    queue->codec = codec;
    queue->frames.push_back(std::move(frame));
}

// Looks the streamer up anew at each call, so no pointer outlives the entity. It has a side
// effect: when the streamer or its network manager is gone, linkStreamer becomes nil, and later
// calls take the direct route.
Transport::NetworkManager* StreamerConfigurator::linkNetworkHandle() {
    Impl& m = *impl_;
    RemoteStreamer* streamer = find_streamer(*m.engine, m.linkStreamer);
    Transport::NetworkManager* handle = streamer != nullptr ? streamer->networkManager().get() : nullptr;
    if (handle == nullptr) m.linkStreamer = Uuid();
    return handle;
}

// Any missing piece of the chain from streamer to transfer ends the link and returns an invalid
// texture. timeoutStreamer is left as it is, so tearDown can still restore the timeout.
Texture StreamerConfigurator::streamerTexture() {
    Impl& m = *impl_;
    RemoteStreamer* streamer = find_streamer(*m.engine, m.linkStreamer);
    Config::PanoramaVideoStream* stream = streamer != nullptr ? stream_one(*streamer) : nullptr;
    VideoCaptureBase* capture = streamer != nullptr ? streamer->getVideoCaptureByStreamId(1) : nullptr;
    ImageTransferApi* transfer = capture != nullptr && stream != nullptr ? capture->imageTransfer(*stream) : nullptr;
    if (transfer == nullptr) {
        m.linkStreamer = Uuid();
        return Texture();
    }
    return transfer->texture(stream_transfer_settings(*stream), 0);
}

// Serves both to set and to restore: with 500 in force, openWindow puts in -1 and keeps the
// returned 500, which tearDown later writes back. When the streamer, its capture or its stream 1
// is absent, nothing is written and 0 is returned.
float StreamerConfigurator::swapBlackFrameTimeout(Engine& engine, const Uuid& remoteStreamer, float value) {
    RemoteStreamer* streamer = find_streamer(engine, remoteStreamer);
    if (streamer == nullptr || streamer->getVideoCaptureByStreamId(1) == nullptr) return 0.0f;
    Config::PanoramaVideoStream* stream = stream_one(*streamer);
    if (stream == nullptr) return 0.0f;
    float& timeout = stream->typeData.video.image_transfer.black_frame_timeout_ms;
    const float previous = timeout;
    timeout = value;
    return previous;
}

Vec2i StreamerConfigurator::requestedStreamSize(Vec2 windowSize, float scale, bool encodable) {
    // The minimum applies before the margins come off, so the result can be below kMinWindowSide.
    // If both sides exceed that minimum, 1280 x 720 at scale 1 leaves 1256 x 680, cut to 1248 x
    // 672.
    const int32_t w = std::max(MIRN_CAST(int32_t, windowSize.x), kMinWindowSide) - MIRN_CAST(int32_t, 24.0f * scale);
    const int32_t h = std::max(MIRN_CAST(int32_t, windowSize.y), kMinWindowSide) - MIRN_CAST(int32_t, 40.0f * scale);
    Vec2i size{cut_to_16(w), cut_to_16(h)};
    if (encodable && size.x > 0) {
        compute_scaled_encode_size(size, static_cast<double>(size.y) / static_cast<double>(size.x));
    }
    return size;
}

RemoteMouseState StreamerConfigurator::nextPointerState(const RemoteMouseState& last, const PointerInput& input) {
    RemoteMouseState state;
    // A pointer far outside the window (or ImGui's "no position", -FLT_MAX) is no reason to stop
    // the program: positions are held to a range any screen fits in.
    constexpr float kFar = 1.0e6f;
    state.x = MIRN_CAST(int32_t, std::clamp(input.relative.x, -kFar, kFar));
    state.y = MIRN_CAST(int32_t, std::clamp(input.relative.y, -kFar, kFar));
    uint8_t* const now[3] = {&state.left, &state.right, &state.middle};
    const uint8_t before[3] = {last.left, last.right, last.middle};
    for (int i = 0; i < 3; ++i) {
        // A press counts only if it began over the window, and then lasts until release. Pressed
        // inside and dragged out, the button stays 1 because it was held before; pressed outside
        // and dragged in, it stays 0 because there was no click while hovering.
        const bool held = before[i] != 0 || (input.hovered && input.clicked[i]);
        *now[i] = input.down[i] && held ? 1 : 0;
    }
    return state;
}

void StreamerConfigurator::doUpdate(UpdateContext* context, Mat4*) {
    MIRN_ASSERT(ownSettings() != nullptr);
    Impl& m = *impl_;

    // Has to run before tearDown, which drops the decoder that this test looks at.
    if (!m.active && m.decoder && m.decoder->isValid()) input_suppressed_since = 0.0;

    const bool decoderValid = m.decoder && m.decoder->isValid();
    if (m.active && !decoderValid) {
        int32_t codec = -1;
        {
            // The first waiting frame tells which codec is needed, so no decoder is made before
            // one arrives. The frame stays queued for the new decoder. The inner scope releases
            // the lock first, so the frame callback does not wait while the decoder is created.
            auto queue = m.queue.lock();
            if (!queue->frames.empty()) codec = queue->codec;
        }
        if (codec >= 0) {
            m.decoder = instance_decoder(m.engine->transferServices(), 20,
                                         codec == 1 ? Config::NvdecCodec::h265 : Config::NvdecCodec::h264,
                                         TextureFilter::Mipmap, &count_decoded_picture, &m.decodedPictures);
        }
    }
    // A decoder still setting up could let a handed frame be replaced: frames wait until it is ready.
    if (m.decoder && m.decoder->isValid() && m.decoder->isReady()) {
        std::deque<CodedFrame> frames;
        // The lock lasts for this one statement; decoding then works on the swapped-out frames
        // while new ones can already be queued.
        frames.swap(m.queue.lock()->frames);
        for (CodedFrame& frame : frames) m.decoder->decode(std::move(frame), 1000);
        m.decoder->uploadDecodedImageToGl();
        m.displayTexture = m.decoder->texture();
    }

    // On a link the streamer's own texture replaces the decoded one. The call may clear
    // linkStreamer, which is why the next condition tests it again.
    if (!m.linkStreamer.isNil()) m.displayTexture = streamerTexture();

    if (m.client->isConnected() || !m.linkStreamer.isNil()) {
        std::vector<WindowEvent> events;
        if (context != nullptr) {
            for (const WindowEvent& e : context->inputEvents) {
                // Keys, mouse buttons, scrolling and characters are forwarded; other window events
                // concern the local window and are dropped.
                switch (e.kind) {
                case WindowEventKind::KeyEvent:
                case WindowEventKind::MouseButtonEvent:
                case WindowEventKind::ScrollEvent:
                case WindowEventKind::CharEvent:
                    events.push_back(e);
                    break;
                default:
                    break;
                }
            }
        }
        if (!events.empty()) {
            m.client->sendGuiEvents(events.data(), MIRN_CAST(int32_t, events.size()), linkNetworkHandle());
        }
    }

    // The flag holds for one update: without a windowFrame call in between, the next update tears
    // down. This repeats on every update while the window is closed, so tearDown must stay
    // harmless when run again.
    if (!m.active) tearDown();
    m.active = false;
}

void StreamerConfigurator::tearDown() {
    Impl& m = *impl_;
    // Goes by timeoutStreamer, since linkStreamer may already have been cleared by a lost link.
    // Setting it to nil afterwards keeps a repeated call from writing the saved value over a newer
    // setting.
    if (!m.timeoutStreamer.isNil()) swapBlackFrameTimeout(*m.engine, m.timeoutStreamer, m.savedBlackFrameTimeout);
    m.timeoutStreamer = Uuid();
    // The handle has to be fetched before linkStreamer is cleared below, or a linked stream would
    // never be told to stop.
    if (Transport::NetworkManager* handle = linkNetworkHandle()) {
        m.client->stopOverLink(handle);
    } else {
        m.client->disconnect();
    }
    m.decoder.reset();
    m.linkStreamer = Uuid();
    // Forgetting the last text lets the next opening send the local clipboard even if it has not
    // changed.
    m.lastClipboard.clear();
    // A link whose picture went missing hid the window; the next opening starts from the
    // placeholder again (also over the direct connection).
    if (!m.displayTexture.valid()) m.displayTexture = m.placeholder;
}

// A nil linkStreamer opens the direct route. windowFrame must be called before the next doUpdate,
// because this method does not set the active flag and that update would undo the opening.
void StreamerConfigurator::openWindow(const std::string& label, const Uuid& linkStreamer) {
    Impl& m = *impl_;
    m.windowLabel = label;
    m.linkStreamer = linkStreamer;
    // Opening again while open must not save the -1 in force.
    if (!m.timeoutStreamer.isNil()) swapBlackFrameTimeout(*m.engine, m.timeoutStreamer, m.savedBlackFrameTimeout);
    m.savedBlackFrameTimeout = swapBlackFrameTimeout(*m.engine, m.linkStreamer, -1.0f);
    m.timeoutStreamer = m.linkStreamer;
}

// Call once for each frame in which the window is drawn. The connect or start request is repeated
// every time with the current size and bitrate, so the client has to accept repeated calls.
void StreamerConfigurator::windowFrame(Vec2i streamSize, const std::function<std::string()>& getClipboard,
                                       const std::function<void(const std::string&)>& setClipboard) {
    Impl& m = *impl_;
    Config::StreamerConfiguratorSettings* s = ownSettings();
    MIRN_ASSERT(s != nullptr);
    m.active = true;
    input_suppressed_since = time_now_s();

    Transport::NetworkManager* handle = linkNetworkHandle();
    if (handle == nullptr) {
        m.client->connect(s->bind_address, s->server_address, streamSize.x, streamSize.y, bandwidth());
    } else {
        m.client->startOverLink(streamSize.x, streamSize.y, bandwidth(), handle);
        m.client->pollLinkClipboard(m.linkStreamer, m.engine->comChannelManager());
    }

    // What the streamer sent becomes ours and is not sent back.
    std::vector<char> buffer(65535, '\0');
    if (m.client->takeClipboard(buffer.data(), MIRN_CAST(int32_t, buffer.size()))) {
        // Reads up to the first zero byte, so text after an embedded zero is left out.
        m.lastClipboard = buffer.data();
        if (setClipboard) setClipboard(m.lastClipboard);
    }
    const std::string local = getClipboard ? getClipboard() : m.lastClipboard;
    // Sends only a change: after "abc" arrives and is put on the local clipboard, both sides are
    // equal and nothing goes out; copying "xyz" then sends it once. Without getClipboard the two
    // are equal by construction.
    if (local != m.lastClipboard) {
        m.client->sendClipboardText(local, handle);
        m.lastClipboard = local;
    }
}

void StreamerConfigurator::sendPointer(const PointerInput& input) {
    Impl& m = *impl_;
    // Each state builds on the last one, so this must also be called while the pointer is outside
    // the window; otherwise a release there would go unreported.
    m.lastPointer = nextPointerState(m.lastPointer, input);
    m.client->sendMouseState(m.lastPointer, linkNetworkHandle());
}

// Valid for the life of the entity: tearDown disconnects the client but keeps the object.
ConfiguratorClient& StreamerConfigurator::client() { return *impl_->client; }
const Texture& StreamerConfigurator::displayTexture() const { return impl_->displayTexture; }
bool StreamerConfigurator::hasDecoder() const { return impl_->decoder != nullptr; }
int32_t StreamerConfigurator::decodedPictures() const { return impl_->decodedPictures.load(); }
int32_t StreamerConfigurator::queuedFrames() const {
    return static_cast<int32_t>(impl_->queue.lock()->frames.size());
}
std::vector<uint8_t> StreamerConfigurator::queuedFrameTags() const {
    std::vector<uint8_t> tags;
    for (const CodedFrame& f : impl_->queue.lock()->frames) tags.push_back(f.data.empty() ? 0 : f.data[0]);
    return tags;
}
const Uuid& StreamerConfigurator::linkStreamer() const { return impl_->linkStreamer; }
const std::string& StreamerConfigurator::lastClipboardText() const { return impl_->lastClipboard; }
// tearDown writes this value back to the streamer but does not reset it, so it still reads the
// same after closing.
float StreamerConfigurator::savedBlackFrameTimeout() const { return impl_->savedBlackFrameTimeout; }
const RemoteMouseState& StreamerConfigurator::lastPointerState() const { return impl_->lastPointer; }

}  // namespace Mirn
