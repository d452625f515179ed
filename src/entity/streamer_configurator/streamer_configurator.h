#pragma once
// Mirn::StreamerConfigurator: the operator's face of the streamer configurator (entity type 17).
// A streamer renders its own GUI into a video; this entity shows that video in a modal window of
// the operator's GUI and sends the operator's pointer, keyboard and clipboard back, so that the
// streamer is configured from here. The GUI is reached directly (configurator client, a server
// found by discovery or typed in) or through the peer link of a remote streamer entity, whose
// primary video then is the GUI video. The entity draws nothing in the scene.
//
// Threads: the configurator client's receive thread calls onCodedFrame, which only queues the
// frame (at most kMaxQueuedFrames wait; the oldest goes first) under the queue's mutex; the
// render thread takes the queue under the same mutex and decodes outside it. Everything else is
// render thread only.
//
// The trap: the window is open only while the property editor is drawn and shows it; every
// update without it tears the session down (restores the link streamer's black-frame timeout,
// stops the link request or disconnects, drops the decoder).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "configurator/configurator_server.h"
#include "entity/entity.h"
#include "graphics/texture/texture.h"
#include "math/vec.h"

namespace Mirn {

class ConfiguratorClient;
namespace Config {
struct StreamerConfiguratorSettings;
}
namespace Transport {
class NetworkManager;
}

// Makes the configurator client of new entities; empty restores the build's own client.
using ConfiguratorClientFactory = std::function<std::unique_ptr<ConfiguratorClient>()>;
void set_configurator_client_factory(ConfiguratorClientFactory factory);

class StreamerConfigurator final : public Entity {
public:
    // Frames that may wait for the next update; one more arrival drops the oldest first.
    static constexpr size_t kMaxQueuedFrames = 11;
    static constexpr int32_t kMinWindowSide = 750;

    static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings);
    StreamerConfigurator(Engine* engine, Config::EntitySettings* settings);
    ~StreamerConfigurator() override;

    const char* getTypeName() const override;
    const char* getIcon() const override;
    void doUpdate(UpdateContext* context, Mat4* world) override;
    void doDrawGuiProperties(GuiParameters* parameters) override;

    // The client's frame callback (client thread); `user` is the entity's frame queue.
    static void onCodedFrame(const uint8_t* bytes, int32_t length, int32_t codec, void* user);

    // The link streamer's own network manager, or null (the link streamer is then cleared).
    Transport::NetworkManager* linkNetworkHandle();
    // The link streamer's stream 1 picture, or an empty texture (the link streamer is then cleared).
    Texture streamerTexture();
    // Sets `black_frame_timeout_ms` of the remote streamer's stream 1 and returns the previous
    // value; 0 and no change when the entity, its capture or the stream is missing.
    static float swapBlackFrameTimeout(Engine& engine, const Uuid& remoteStreamer, float value);

    // The stream size asked for a window of `windowSize` at GUI scale `scale`: the content area
    // (at least kMinWindowSide, less the frame), cut down to multiples of 16; `encodable` then
    // applies the encoder's size rule.
    static Vec2i requestedStreamSize(Vec2 windowSize, float scale, bool encodable);

    // The pointer state to send. A button counts as pressed only when its press began over the
    // image (`clicked`: pressed in this frame); it stays pressed until released anywhere, so a
    // press that starts outside is never forwarded while its release always is.
    struct PointerInput {
        Vec2 relative;             // to the image's content origin, pixels
        bool down[3] = {};         // left, right, middle held
        bool clicked[3] = {};      // pressed in this frame
        bool hovered = false;      // over the image
    };
    static RemoteMouseState nextPointerState(const RemoteMouseState& last, const PointerInput& input);

    // ---- The window's steps (the property editor calls them; tests drive them directly) ----
    // Opens the window for the label; with a remote streamer's uuid it works over that link and
    // holds the streamer's black-frame timeout at -1 until it closes.
    void openWindow(const std::string& label, const Uuid& linkStreamer);
    // One frame of the open window: (re)states the session at `streamSize` and exchanges the
    // clipboard with `getClipboard` / `setClipboard` (the window's clipboard).
    void windowFrame(Vec2i streamSize, const std::function<std::string()>& getClipboard,
                     const std::function<void(const std::string&)>& setClipboard);
    // Sends the pointer state for this frame's input and keeps it.
    void sendPointer(const PointerInput& input);

    // ---- State (editor, tests) ----
    ConfiguratorClient& client();
    const Texture& displayTexture() const;
    bool hasDecoder() const;
    int32_t decodedPictures() const;
    int32_t queuedFrames() const;
    // The first byte of each queued frame, oldest first (tests tell frames apart by it).
    std::vector<uint8_t> queuedFrameTags() const;
    const Uuid& linkStreamer() const;
    const std::string& lastClipboardText() const;
    float savedBlackFrameTimeout() const;
    const RemoteMouseState& lastPointerState() const;

    struct Impl;

private:
    Config::StreamerConfiguratorSettings* ownSettings() const;
    float bandwidth() const;
    void tearDown();

    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
