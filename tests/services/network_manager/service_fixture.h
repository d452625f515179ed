#pragma once
// Two network manager services in one engine (GL context current, the calling thread as the
// render thread): the station's owner and the streamer's owner, each with its own link layer from
// the engine's registry, and their link lists as the owners hand them over every frame.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "services/network_manager/network_manager.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"
#include "tests/transport/link_records.h"
#include "tests/transport/raw_udp.h"
#include "transport/network_manager.h"

namespace Mirn::TestUtil {

using namespace std::chrono_literals;
using Transport::NetworkPacketType;
using Transport::TestSupport::RawUdp;
using Transport::TestSupport::wait_until;

class NetworkManagerService : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gl_.ok()) GTEST_SKIP() << gl_.error();
        TestUtil::ensure_render_thread();
        dir_ = TestUtil::make_temp_dir("network_manager");
        EngineConfig config;
        config.applicationName = "MirnVR";
        config.settingsFilePath = dir_ + "/mirn.conf";
        EngineConfig::Services& s = config.services;
        s.meshFactory = s.shaderFactory = s.textureFactory = s.sceneManager = s.cameraRequests = true;
        s.networkManagers = true;
        config.placeholderTextures = true;
        engine_ = Engine::New::createWith(config);
        ASSERT_TRUE(engine_);
        engine_.connectServices();
        station_ = NetworkManager::New::create(engine_, stationOwner_);
        streamer_ = NetworkManager::New::create(engine_, streamerOwner_);
        ASSERT_TRUE(station_ && streamer_);
    }
    void TearDown() override {
        station_ = NetworkManager();
        streamer_ = NetworkManager();
        engine_ = Engine();
    }

    // Updates both ends (as their owners do every frame) until the condition holds.
    bool run_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
        return wait_until(
            [&] {
                station_.update(stationLinks_);
                streamer_.update(streamerLinks_);
                return condition();
            },
            timeout);
    }
    // One responder on the station and one initiator towards it on the streamer, up and talking.
    void connect() {
        const uint16_t port = RawUdp::freePort();
        stationLinks_ = {Transport::TestSupport::responder(port)};
        streamerLinks_ = {Transport::TestSupport::initiator(port)};
        ASSERT_TRUE(run_until([&] {
            return station_.threadedApi()->linkCount() == 1 && streamer_.threadedApi()->linkCount() == 1;
        }));
    }
    // An LLTP-shaped datagram body of `frame` (its number big-endian in bytes 2-3).
    void sendLltp(uint16_t frame) {
        std::vector<uint8_t> body(100, 0);
        body[2] = static_cast<uint8_t>(frame >> 8);
        body[3] = static_cast<uint8_t>(frame & 0xFF);
        streamer_.threadedApi()->sendPacket(body.data(), body.size(), NetworkPacketType::Lltp);
    }

    TestUtil::GlTestContext gl_{256, 256};
    std::string dir_;
    Engine engine_;
    Uuid stationOwner_ = Uuid::generate();
    Uuid streamerOwner_ = Uuid::generate();
    NetworkManager station_;
    NetworkManager streamer_;
    std::vector<Config::LinkSettings> stationLinks_;
    std::vector<Config::LinkSettings> streamerLinks_;
};

}  // namespace Mirn::TestUtil
