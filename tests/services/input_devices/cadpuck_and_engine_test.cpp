// The 3D mouse through libspnav against a stand-in daemon on a socket of the test's own (the
// daemon's old protocol: 32-byte events of eight ints), and without one; and the engine's
// input-device slots filled by its creation and driven by its frame and project loading.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "generated_settings/project_settings.h"
#include "services/cadpuck_manager.h"
#include "services/force_feedback.h"
#include "services/sdl_manager.h"
#include "support/test_support.h"
#include "utils/path.h"
#include "wait_until.h"

namespace Mirn {
namespace {

using TestUtil::eventually;

void expect_motion(const CadPuckMotionSource& source, const float (&expected)[6]) {
    float m[6];
    source.getMotion(m);
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(m[i], expected[i]) << "axis " << i;
}

// A listening socket standing in for spacenavd; the client's connection once accepted.
class StandInDaemon {
public:
    explicit StandInDaemon(const std::string& path) : path_(path) {
        listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        EXPECT_EQ(bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(listen(listen_, 1), 0);
    }
    ~StandInDaemon() {
        if (client_ >= 0) close(client_);
        close(listen_);
        unlink(path_.c_str());
    }
    // A manager connected to this daemon (empty when the client never came). The client waits
    // a moment for a protocol answer that this old-protocol daemon never gives.
    CadPuckManager connectManager() {
        setenv("SPNAV_SOCKET", path_.c_str(), 1);
        auto created = std::async(std::launch::async, [] { return CadPuckManager::New::create("MirnVR"); });
        pollfd p{listen_, POLLIN, 0};
        if (poll(&p, 1, 10000) == 1) client_ = ::accept(listen_, nullptr, nullptr);
        CadPuckManager manager = created.get();
        return client_ >= 0 ? std::move(manager) : CadPuckManager();
    }
    // Events of the old protocol: {0, x, y, z, rx, ry, rz, period} for motion, {1 press, button}.
    void send(const int (&event)[8]) { ASSERT_EQ(write(client_, event, sizeof(event)), ssize_t{sizeof(event)}); }
    void hangUp() {
        close(client_);
        client_ = -1;
    }

private:
    std::string path_;
    int listen_ = -1;
    int client_ = -1;
};

// One test covers the whole life, since libspnav keeps one connection per process.
TEST(CadPuckManager, MotionFromTheDaemonStaysUntilTheNextAndOutlivesTheManager) {
    const std::string dir = TestUtil::make_temp_dir("cadpuck");
    setenv("SPNAV_SOCKET", (dir + "/missing.sock").c_str(), 1);
    {
        // No daemon: empty, and it still answers with the process-wide record (zeros in a fresh
        // process; an earlier test's last motion otherwise, which the record keeps by design).
        float before[6];
        CadPuckManager().getMotion(before);
        CadPuckManager none = CadPuckManager::New::create("MirnVR");
        EXPECT_FALSE(none);
        float m[6];
        none.getMotion(m);
        for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(m[i], before[i]);
    }

    StandInDaemon daemon(dir + "/spnav.sock");
    CadPuckManager manager = daemon.connectManager();
    ASSERT_TRUE(manager);

    daemon.send({0, 10, -20, 30, 0, 5, -5, 16});
    ASSERT_TRUE(eventually([&] {
        float m[6];
        manager.getMotion(m);
        return m[0] == 10;
    }));
    expect_motion(manager, {10, -20, 30, 0, 5, -5});
    // A button press changes nothing (read as motion it would put its button number in x).
    daemon.send({1, 3, 0, 0, 0, 0, 0, 0});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // what the thread would have read by now
    expect_motion(manager, {10, -20, 30, 0, 5, -5});
    // A zero motion zeroes all six.
    daemon.send({0, 0, 0, 0, 0, 0, 0, 16});
    ASSERT_TRUE(eventually([&] {
        float m[6];
        manager.getMotion(m);
        return m[0] == 0;
    }));
    expect_motion(manager, {0, 0, 0, 0, 0, 0});
    daemon.send({0, 1, 2, 3, 4, 5, 6, 16});
    ASSERT_TRUE(eventually([&] {
        float m[6];
        manager.getMotion(m);
        return m[5] == 6;
    }));

    manager = CadPuckManager();  // closes the connection; the record keeps the last motion
    expect_motion(manager, {1, 2, 3, 4, 5, 6});
    // The connection is free again: a new manager may open once the old one is gone.
    unsetenv("SPNAV_SOCKET");
}

TEST(CadPuckManager, ADaemonThatHangsUpLeavesTheLastMotion) {
    const std::string dir = TestUtil::make_temp_dir("cadpuck");
    StandInDaemon daemon(dir + "/spnav.sock");
    CadPuckManager manager = daemon.connectManager();
    ASSERT_TRUE(manager);
    daemon.send({0, 7, 7, 7, 7, 7, 7, 16});
    ASSERT_TRUE(eventually([&] {
        float m[6];
        manager.getMotion(m);
        return m[0] == 7;
    }));
    daemon.hangUp();
    // The manager's thread sees the hang-up and ends: what it left is what stays.
    ASSERT_TRUE(eventually([] { return TestUtil::threads_named("3D Mouse").empty(); }))
        << "the 3D mouse's thread still runs after the daemon hung up";
    expect_motion(manager, {7, 7, 7, 7, 7, 7});
    manager = CadPuckManager();  // joins a thread that has already ended
    unsetenv("SPNAV_SOCKET");
}

// The engine fills the gamepad slot (a running manager that sees SDL's devices), keeps an empty
// 3D mouse without a daemon, and gives its frame and project loading the force-feedback slot.
TEST(EngineInputDevices, CreationFillsTheSlotsAndProjectsOpenTheWheel) {
    TestUtil::ensure_render_thread();
    const std::string dir = TestUtil::make_temp_dir("engine_input");
    setenv("SPNAV_SOCKET", (dir + "/missing.sock").c_str(), 1);
    EngineConfig config;
    config.applicationName = "MirnVR";
    config.settingsFilePath = dir + "/mirn.conf";
    config.services.sdlManager = config.services.cadPuckManager = true;
    Engine engine = Engine::New::createWith(config);
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine.sdlManager());
    EXPECT_FALSE(engine.cadPuckManager());
    EXPECT_EQ(engine.cadPuckMotion(), nullptr);
    EXPECT_EQ(engine.forceFeedback(), nullptr);

    SdlManagerThreadedApi* api = engine.sdlManager().threadedApi();
    ASSERT_TRUE(eventually([] { return SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0; }));
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
    desc.naxes = 2;
    desc.nbuttons = 4;
    desc.name = "Mirn Engine Stick";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    EXPECT_TRUE(eventually([&] { return api->findJoystick("Mirn Engine Stick", nullptr); }));

    // A project with force feedback on but no such wheel attached: the slot stays empty and the
    // frame's update passes over it.
    Config::ProjectSettings project;
    project.force_feedback.enabled = true;
    project.force_feedback.device_uuid = Uuid::fromHalves(1, 2);
    const std::string projectPath = dir + "/wheel.tproj";
    ASSERT_TRUE(project.save(projectPath.c_str(), false));
    ASSERT_TRUE(engine.loadProject(projectPath));
    EXPECT_TRUE(engine.projectSettings().force_feedback.enabled);
    EXPECT_EQ(engine.forceFeedback(), nullptr);
    engine.update(Ray(), Ray(), PointerButtons());

    SDL_JoystickDetachVirtual(index);
    engine = Engine();  // the manager's thread ends with it
    EXPECT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
    unsetenv("SPNAV_SOCKET");
}

}  // namespace
}  // namespace Mirn
