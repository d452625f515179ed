// Configurator discovery against the real mDNS responder: Debian's avahi-daemon, one in each of
// two network namespaces joined by a veth pair (tests/support/net_pair.h), each with a D-Bus
// system bus of its own (dbus-daemon with a private configuration) and its pid file in a private
// mount namespace. Streamers and stations run as mirn_configurator_peer processes against the
// daemon of their side. Without root (namespaces) those tests skip; the one without a daemon
// runs everywhere.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/log_capture.h"
#include "configurator/configurator_server.h"
#include "support/media_tools.h"
#include "support/net_pair.h"
#include "support/test_support.h"
#include "tests/configurator/peer_process.h"
#include "tests/configurator/trust_sets.h"

namespace Mirn::configurator {
namespace {

using namespace std::chrono_literals;
using TestUtil::Peer;
using TestUtil::wait_until;

bool have_program(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// One side's bus and mDNS daemon, started in the namespace `prefix` runs commands in.
class MdnsDaemon {
public:
    MdnsDaemon(const std::vector<std::string>& prefix, const std::string& hostName) : prefix_(prefix) {
        dir_ = TestUtil::make_temp_dir("mdns_side");
        TestUtil::write_text(dir_ + "/bus.conf",
                             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>system</type><listen>unix:path=" + dir_ + "/bus</listen><auth>EXTERNAL</auth>\n"
                             "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>\n"
                             "<allow receive_sender=\"*\"/></policy></busconfig>\n");
        TestUtil::write_text(dir_ + "/avahi.conf", "[server]\nhost-name=" + hostName +
                                                      "\nuse-ipv4=yes\nuse-ipv6=no\nenable-dbus=yes\n"
                                                      "ratelimit-interval-usec=1000000\nratelimit-burst=1000\n"
                                                      "[wide-area]\nenable-wide-area=no\n"
                                                      "[publish]\npublish-hinfo=no\npublish-workstation=no\n");
        bus_ = std::make_unique<Peer>(command({"dbus-daemon", "--config-file=" + dir_ + "/bus.conf", "--nofork"}),
                                      dir_ + "/bus.txt");
        if (!wait_until([&] { return std::filesystem::exists(dir_ + "/bus"); }, 20s)) return;
        // The daemon's pid file lives in /run/avahi-daemon: a /run of its own keeps the machine's.
        avahi_ = std::make_unique<Peer>(
            command({"unshare", "-m", "sh", "-c",
                     "mount -t tmpfs tmpfs /run && exec env DBUS_SYSTEM_BUS_ADDRESS=" + busAddress() +
                         " avahi-daemon --no-chroot --no-drop-root -f " + dir_ + "/avahi.conf"}),
            dir_ + "/avahi.txt");
        ok_ = wait_until([&] { return log().find("Server startup complete") != std::string::npos; }, 30s);
    }
    bool ok() const { return ok_; }
    std::string busAddress() const { return "unix:path=" + dir_ + "/bus"; }
    std::string log() const { return avahi_ ? avahi_->output() : std::string(); }
    // A peer in this side's namespace, talking to this daemon.
    std::unique_ptr<Peer> peer(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {"env", "DBUS_SYSTEM_BUS_ADDRESS=" + busAddress(), MIRN_CONFIGURATOR_PEER};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Peer>(command(argv), TestUtil::make_temp_dir("configurator_peer") + "/out.txt");
    }

private:
    std::vector<std::string> command(std::vector<std::string> argv) const {
        argv.insert(argv.begin(), prefix_.begin(), prefix_.end());
        return argv;
    }
    std::vector<std::string> prefix_;
    std::string dir_;
    std::unique_ptr<Peer> bus_, avahi_;
    bool ok_ = false;
};

// The station's last printed list: "server NAME IP PORT" lines after the last "servers N".
std::vector<std::string> last_list(const std::string& output) {
    const size_t at = output.rfind("servers ");
    std::vector<std::string> lines;
    if (at == std::string::npos) return lines;
    const size_t end = output.find('\n', at);
    if (end == std::string::npos) return lines;
    const int count = std::stoi(output.substr(at + 8, end - at - 8));
    size_t line = end + 1;
    for (int i = 0; i < count; ++i) {
        const size_t next = output.find('\n', line);
        if (next == std::string::npos) return {};  // the list is still being written
        lines.push_back(output.substr(line, next - line));
        line = next + 1;
    }
    return lines;
}

bool lists_exactly(const Peer& station, std::vector<std::string> expected) {
    std::vector<std::string> got = last_list(station.output());
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    return got == expected;
}

class ConfiguratorDiscovery : public ::testing::Test {
protected:
    void SetUp() override {
        if (getuid() != 0) GTEST_SKIP() << "network namespaces need root";
        if (!have_program("avahi-daemon") || !have_program("dbus-daemon")) GTEST_SKIP() << "avahi-daemon or dbus-daemon missing";
        pair_ = std::make_unique<TestUtil::NetPair>(73);
        ASSERT_TRUE(pair_->ok());
        id_ = std::to_string(getpid());
        host_ = std::make_unique<MdnsDaemon>(pair_->inHost({}), "mirnh" + id_);
        camera_ = std::make_unique<MdnsDaemon>(pair_->inCamera({}), "mirnc" + id_);
        ASSERT_TRUE(host_->ok()) << host_->log();
        ASSERT_TRUE(camera_->ok()) << camera_->log();
        trust_ = TestUtil::configurator_trust_root() + "/a/server";
    }

    std::unique_ptr<TestUtil::NetPair> pair_;
    std::string id_, trust_;
    std::unique_ptr<MdnsDaemon> host_, camera_;
};

TEST_F(ConfiguratorDiscovery, TwoStreamersAreListedByHostNameAddressAndPortAndGoAfterTheirStop) {
    std::unique_ptr<Peer> near = host_->peer({"serve", "31001", trust_});
    std::unique_ptr<Peer> far = camera_->peer({"serve", "31002", trust_});
    std::unique_ptr<Peer> station = host_->peer({"browse"});
    const std::vector<std::string> both = {"server mirnh" + id_ + " " + pair_->hostIp() + " 31001",
                                           "server mirnc" + id_ + " " + pair_->cameraIp() + " 31002"};
    ASSERT_TRUE(wait_until([&] { return lists_exactly(*station, both); }, 60s))
        << station->output() << "\n--- host daemon\n" << host_->log() << "\n--- camera daemon\n" << camera_->log();
    // Both announce the one instance name; the second on the segment took Avahi's alternative.
    // A browser on the same daemon may list a service before its own announcer has heard that
    // the announcement stands, so the lines are waited for.
    const auto announced = [&] { return near->output() + far->output(); };
    EXPECT_TRUE(wait_until([&] {
        const std::string both = announced();
        return both.find("announced as \"MirnConfigurator\"") != std::string::npos &&
               both.find("announced as \"MirnConfigurator #2\"") != std::string::npos;
    }, 30s)) << announced();

    // A streamer that stops withdraws its announcement.
    ASSERT_TRUE(far->finish(20));
    ASSERT_TRUE(wait_until([&] { return lists_exactly(*station, {both[0]}); }, 30s)) << station->output();
    ASSERT_TRUE(near->finish(20));
    ASSERT_TRUE(wait_until([&] { return lists_exactly(*station, {}); }, 30s)) << station->output();
}

TEST_F(ConfiguratorDiscovery, ALongHostNameIsCutTo63BytesAndAHostWithoutIpv4IsNotListed) {
    const std::string longHost = std::string(40, 'l') + "." + std::string(39, 'h');  // 80 bytes
    std::unique_ptr<Peer> longOne = camera_->peer({"publish-host", "Long host", longHost + ".local", pair_->cameraIp(), "31003"});
    std::unique_ptr<Peer> sixOnly = camera_->peer({"publish-host", "Six only", "mirnsix" + id_ + ".local", "fd00::77", "31004"});
    ASSERT_TRUE(wait_until([&] {
        return longOne->output().find("published") != std::string::npos && sixOnly->output().find("published") != std::string::npos;
    }, 30s)) << longOne->output() << sixOnly->output() << camera_->log();
    std::unique_ptr<Peer> station = host_->peer({"browse"});
    const std::string expected = "server " + longHost.substr(0, 63) + " " + pair_->cameraIp() + " 31003";
    ASSERT_TRUE(wait_until([&] { return lists_exactly(*station, {expected}); }, 60s)) << station->output();
    // Well past the resolver's time-out for the IPv6-only host: still not there.
    std::this_thread::sleep_for(8s);
    EXPECT_TRUE(lists_exactly(*station, {expected})) << station->output();
    EXPECT_EQ(station->output().find("mirnsix"), std::string::npos) << station->output();
}

TEST(ConfiguratorDiscoveryWithoutDaemon, TheStationSaysSoListsNothingAndStillConnectsByAddress) {
    TestUtil::LogCapture log;
    const std::string root = TestUtil::configurator_trust_root();
    ConfiguratorServer::Options options;
    options.trust_folder = root + "/a/server";
    options.announce = false;
    ConfiguratorServer server = ConfiguratorServer::New::create(std::move(options));
    const uint16_t port = TestUtil::free_port(false);
    server.start(port);
    ASSERT_TRUE(wait_until([&] { return log.has("Configurator listening on"); }, 20s)) << log.dump();

    const std::string nowhere = TestUtil::make_temp_dir("no_bus") + "/bus";
    Peer station({"env", "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + nowhere, MIRN_CONFIGURATOR_PEER, "browse",
                  "127.0.0.1:" + std::to_string(port), root + "/a/client"},
                 TestUtil::make_temp_dir("configurator_peer") + "/out.txt");
    ASSERT_TRUE(wait_until([&] { return station.output().find("connected") != std::string::npos; }, 30s)) << station.output();
    const std::string out = station.output();
    EXPECT_NE(out.find("Failed to create Mdns client for Streamer Configurator: "), std::string::npos) << out;
    EXPECT_NE(out.find("servers 0\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("server "), std::string::npos) << out;
    ASSERT_TRUE(wait_until([&] { return log.has("Configurator Client Connected: 127.0.0.1:"); }, 20s)) << log.dump();
    ASSERT_TRUE(wait_until([&] {
        server.updateActive();
        return server.isActive();
    }, 20s));
    RemotePlayerConfig config;
    server.getConfig(&config);
    EXPECT_EQ(config.width, 640);
    EXPECT_EQ(config.height, 480);
    station.finish(10);
}

}  // namespace
}  // namespace Mirn::configurator
