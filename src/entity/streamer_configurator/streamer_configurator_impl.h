#pragma once
// The streamer configurator's private state (streamer_configurator.cpp and its editor).

#include <atomic>
#include <deque>
#include <memory>
#include <string>

#include "configurator/link/configurator_link.h"
#include "entity/streamer_configurator/streamer_configurator.h"
#include "graphics/texture/texture.h"
#include "modules/video_decoder/decoder.h"
#include "utils/mutex.h"
#include "utils/uuid.h"

namespace Mirn {

// What the client's receive thread hands over: the codec of the newest frame and the frames
// waiting for the next update, oldest first.
struct ConfiguratorFrameQueue {
    int32_t codec = 0;
    std::deque<CodedFrame> frames;
};

struct StreamerConfigurator::Impl {
    Engine* engine = nullptr;
    std::unique_ptr<Decoder> decoder;
    std::atomic<int32_t> decodedPictures{0};
    Texture displayTexture;
    Texture placeholder;  // the 1 x 1 texture shown before any picture
    std::unique_ptr<ConfiguratorClient> client;
    Mutex<ConfiguratorFrameQueue> queue{"StreamerConfigurator::Impl::callbackData"};
    RemoteMouseState lastPointer;
    bool active = false;
    bool openRequested = false;
    Uuid linkStreamer;
    std::string windowLabel;
    std::string lastClipboard;
    float savedBlackFrameTimeout = -1.0f;
    // The streamer whose timeout was saved: the link streamer may be cleared before closing (its
    // picture went missing), the timeout is still put back.
    Uuid timeoutStreamer;
    Vec2 lastWindowSize{1920.0f, 1080.0f};
    int32_t windowFlags = 0;
};

}  // namespace Mirn
