// mirn_configurator_peer: one end of the streamer configurator in a process of its own, for the
// discovery tests. Each runs against the Avahi daemon of DBUS_SYSTEM_BUS_ADDRESS (the system bus
// address is read once per process, so every daemon the tests start gets processes of its own),
// until its standard input closes. Lines on stdout:
//
//   serve PORT TRUST            a streamer: the configurator server started on PORT (announced)
//                               "serving"
//   publish-host NAME HOST ADDRESS PORT
//                               an announcement of the service under instance NAME for a host of
//                               its own: HOST with the one address ADDRESS (IPv4 or IPv6)
//                               "published NAME" once established
//   browse [ADDRESS TRUST]      a station: "servers N" and then "server NAME IPV4 PORT" for each
//                               every time the list changes; with ADDRESS it also keeps a
//                               connection to that server and prints "connected" once it is open

#include <arpa/inet.h>
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "configurator/configurator_client_core.h"
#include "configurator/configurator_discovery.h"
#include "configurator/configurator_server.h"
#include "utils/ipv4.h"
#include "utils/log.h"

using namespace Mirn;

namespace {

// True once standard input has closed (the test ends the peer so).
bool input_closed(int timeoutMs) {
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[64];
    return ::read(0, buffer, sizeof buffer) <= 0;
}

int serve(uint16_t port, const std::string& trust) {
    ConfiguratorServer::Options options;
    options.trust_folder = trust;
    ConfiguratorServer server = ConfiguratorServer::New::create(std::move(options));
    server.start(port);
    std::printf("serving\n");
    while (!input_closed(100)) {
    }
    return 0;
}

struct Publication {
    std::string name, host, address;
    uint16_t port = 0;
    AvahiEntryGroup* group = nullptr;
};

void published(AvahiEntryGroup*, AvahiEntryGroupState state, void* user) {
    auto* p = static_cast<Publication*>(user);
    if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) std::printf("published %s\n", p->name.c_str());
    if (state == AVAHI_ENTRY_GROUP_COLLISION || state == AVAHI_ENTRY_GROUP_FAILURE) std::printf("publish-failed %s\n", p->name.c_str());
}

void client_state(AvahiClient* client, AvahiClientState state, void* user) {
    auto* p = static_cast<Publication*>(user);
    if (state != AVAHI_CLIENT_S_RUNNING || p->group != nullptr) return;
    p->group = avahi_entry_group_new(client, published, p);
    AvahiAddress address;
    if (avahi_address_parse(p->address.c_str(), AVAHI_PROTO_UNSPEC, &address) == nullptr) {
        std::printf("publish-failed bad address\n");
        return;
    }
    // No reverse record: the address may be the daemon's own host's, whose reverse it publishes.
    int result = avahi_entry_group_add_address(p->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AVAHI_PUBLISH_NO_REVERSE,
                                               p->host.c_str(), &address);
    if (result >= 0) {
        result = avahi_entry_group_add_service(p->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0),
                                               p->name.c_str(), configurator::kServiceType, nullptr, p->host.c_str(), p->port,
                                               configurator::kServiceTxt, nullptr);
    }
    if (result >= 0) result = avahi_entry_group_commit(p->group);
    if (result < 0) std::printf("publish-failed %s\n", avahi_strerror(result));
}

int publish_host(Publication publication) {
    AvahiSimplePoll* poll = avahi_simple_poll_new();
    int error = 0;
    AvahiClient* client = avahi_client_new(avahi_simple_poll_get(poll), static_cast<AvahiClientFlags>(0), client_state,
                                           &publication, &error);
    if (client == nullptr) {
        std::printf("publish-failed %s\n", avahi_strerror(error));
        return 1;
    }
    while (!input_closed(0)) avahi_simple_poll_iterate(poll, 50);
    avahi_client_free(client);
    avahi_simple_poll_free(poll);
    return 0;
}

int browse(const std::string& address, const std::string& trust) {
    configurator::ClientOptions options;
    options.trust_folder = trust;
    configurator::ClientCore client(std::move(options));
    std::vector<ConfiguratorServerInfo> last;
    bool printed = false, connected = false;
    while (!input_closed(50)) {
        std::vector<ConfiguratorServerInfo> servers;
        client.discoveredServers(&servers);
        if (!printed || servers != last) {
            std::printf("servers %zu\n", servers.size());
            for (const ConfiguratorServerInfo& s : servers) {
                std::printf("server %s %s %u\n", s.name.c_str(), ipv4_to_string(s.ipv4).c_str(), static_cast<unsigned>(s.port));
            }
            last = servers;
            printed = true;
        }
        if (!address.empty()) {
            client.connect("0.0.0.0:0", address, 640, 480, 0.0f);
            if (client.isConnected() && !connected) std::printf("connected\n");
            connected = client.isConnected();
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    LogSetup setup;
    setup.use_stderr = true;
    init_logging(setup, "mirn_configurator_peer");
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "serve") return serve(static_cast<uint16_t>(std::stoi(args[1])), args[2]);
    if (args.size() == 5 && args[0] == "publish-host") {
        return publish_host(Publication{args[1], args[2], args[3], static_cast<uint16_t>(std::stoi(args[4]))});
    }
    if (args.size() == 1 && args[0] == "browse") return browse("", "");
    if (args.size() == 3 && args[0] == "browse") return browse(args[1], args[2]);
    std::fprintf(stderr, "usage: see the head of configurator_peer.cpp\n");
    return 2;
}
