// The Halvo plug-in (halvo_plugin.so) in a streamer-kind engine: loaded by the plug-in manager as
// the program loads it, its global entity takes the vehicle role, authenticates with the fake
// Halvo service (a process of its own) and answers a control request by configuring the
// program's own link in the project and sending its public key.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "plugin_fixture.h"
#include "plugins/halvo/halvo_client/session_support.h"
#include "plugins/halvo/halvo_shared/support.h"
#include "plugins/halvo/support/test_pki.h"

namespace Mirn {
namespace {

using namespace halvo_shared;

void write_file(const std::string& path, const std::string& bytes, mode_t mode) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), mode);
}
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class HalvoStreamerEngine : public TestUtil::PluginEngine {
protected:
    void configure(EngineConfig& config) override {
        config.appKind = ApplicationType::Streamer;
        const std::string data = dir_ + "data/";
        const std::string credentials = data + "mirn/halvo/";
        ASSERT_TRUE(create_directories(credentials));
        ASSERT_TRUE(create_directories(dir_ + "run"));
        ::chmod((dir_ + "run").c_str(), 0700);
        const halvo_test::TestPki& pki = halvo_test::test_pki();
        write_file(credentials + "trust_anchor.der", read_file(pki.dir + "/a/ca.der"), 0644);
        write_file(credentials + "client_certificate.der", read_file(pki.dir + "/client.der"), 0644);
        write_file(credentials + "client_key.der", read_file(pki.dir + "/client.pk8"), 0600);
        write_file(credentials + "id_token", halvo_test::kTestIdToken, 0600);
        setenv("LOCALAPPDATA", data.c_str(), 1);
        // The global instances' settings of this test only: an operator run's "disabled" file
        // in the process's folder does not reach it.
        if (const char* before = std::getenv("ProgramData")) programDataBefore_ = before;
        setenv("ProgramData", data.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir_ + "run").c_str(), 1);
        setenv("HALVO_SERVER_ADDRESS_OVERRIDE", peer_.address().c_str(), 1);
    }
    void TearDown() override {
        PluginEngine::TearDown();
        unsetenv("HALVO_SERVER_ADDRESS_OVERRIDE");
        if (programDataBefore_) setenv("ProgramData", programDataBefore_->c_str(), 1);
        else unsetenv("ProgramData");
    }
    halvo_test::FakeHalvoPeer peer_;
    std::optional<std::string> programDataBefore_;
};

TEST_F(HalvoStreamerEngine, AuthenticatesAndAnswersAControlRequestWithTheProgramsLink) {
    ASSERT_TRUE(peer_.ok());
    ASSERT_TRUE(copy_file(MIRN_HALVO_PLUGIN, programDir_ + "halvo_plugin.so"));
    loadProgramPlugins();
    ASSERT_EQ(plugins().globalInstanceCount(), 1u);
    Config::ProjectSettings project;
    project.scene_manager.scenes.emplace_back();
    project.stream_settings.typeData.realtime_nvenc_gstreamer.net_settings.links.emplace_back();
    engine_.requestProjectSettingsChange(project);
    frame();

    // The vehicle's authentication reaches the service; a control request comes back.
    auto frames_until = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < end) frame();
        return done();
    };
    ASSERT_TRUE(frames_until([&] { return peer_.count("frame") >= 1; })) << "no frame reached the service";
    RelayServerInfo relay;
    relay.address.ip = {127, 0, 0, 1};
    relay.address.port = 47999;
    relay.pub_key.bytes.fill(0x5C);
    const RequestId request = halvo_test::id_of<RequestId>(0x90);
    std::optional<ControlSuccess> answer;
    // The request is written once the session stands: until then the service drops it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!answer && std::chrono::steady_clock::now() < end) {
        halvo_test::send_message(peer_, ServerMessage(Value<"SetupLinksRequest", SetupLinksRequest>{
                                            SetupLinksRequest(SetupLinksControl{request, relay, std::nullopt})}));
        for (int i = 0; i < 20 && !answer; ++i) {
            frame();
            for (const halvo_test::PeerFrame& f : peer_.frames()) {
                ClientMessage message;
                if (f.body.empty() || !halvo_test::decode_client_message(f.body, message)) continue;
                const Authenticated* a = message.get<Authenticated>();
                const auto* r = a != nullptr ? a->message.get<Value<"SetupLinksResponse", SetupLinksResponse>>() : nullptr;
                if (r != nullptr && r->value.get<ControlSuccess>() != nullptr) answer = *r->value.get<ControlSuccess>();
            }
        }
    }
    ASSERT_TRUE(answer) << "no ControlSuccess";
    EXPECT_EQ(answer->request_id, request);
    EXPECT_EQ(answer->pub_keys.size(), 1u);
    const auto& links = engine_.projectSettings().stream_settings.typeData.realtime_nvenc_gstreamer.net_settings.links;
    ASSERT_EQ(links.size(), 1u);
    EXPECT_TRUE(links[0].encryption_settings.enable);

    // The engine's shutdown, as the program ends, shuts the vehicle down while its library is
    // loaded: the client's thread is joined and the library leaves the process.
    TestUtil::LogCapture log;
    engine_.shutdown();
    EXPECT_FALSE(log.has("left thread after shutdown")) << log.dump();
    EXPECT_FALSE(TestUtil::library_mapped(programDir_ + "halvo_plugin.so"));
}

}  // namespace
}  // namespace Mirn
