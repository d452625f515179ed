#pragma once
// How stations find configurator servers on the local network: multicast DNS service discovery
// through the Avahi daemon of the machine (over the system D-Bus). A streamer announces the
// service "_mirn_configurator._tcp" under the instance name "MirnConfigurator" with the TXT string
// "path=/" on its configurator port (ServiceAnnouncer); a station browses for it and resolves each
// announcement to a host name, a port and IPv4 addresses (ServiceBrowser), and lists one record
// per host (list_discovered_servers).
//
// Every streamer announces the same instance name: stations tell streamers apart by host. A name
// collision (two streamers answering on one network segment) re-registers under Avahi's
// alternative name ("MirnConfigurator #2").
//
// Threads: the announcer and the browser run Avahi's event loops on threads of their own; their
// methods may be called from any one thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Mirn {

// A configurator server found by service discovery.
struct ConfiguratorServerInfo {
    std::string name;   // the host name without ".local", at most 63 bytes
    uint16_t port = 0;
    uint32_t ipv4 = 0;  // as utils/ipv4.h holds it: 1.2.3.4 is the bytes 1, 2, 3, 4 in memory order
    bool operator==(const ConfiguratorServerInfo&) const = default;
};

}  // namespace Mirn

namespace Mirn::configurator {

inline constexpr const char* kServiceType = "_mirn_configurator._tcp";
inline constexpr const char* kServiceInstanceName = "MirnConfigurator";
inline constexpr const char* kServiceTxt = "path=/";
inline constexpr size_t kMaxListedNameBytes = 63;
// Between two attempts to reach the Avahi daemon.
inline constexpr int kAnnounceRetryMs = 10;

// What the browser knows of one host that announces the service.
struct DiscoveredHost {
    std::string host_name;                 // as announced, "streamer.local"
    uint16_t port = 0;
    std::vector<uint32_t> ipv4;            // every IPv4 address seen for it (memory order)
    std::optional<uint32_t> designated;    // the address to list, when the browser chose one
};

// One record per host, in the hosts' order: the designated address, else the first of the set;
// a host without an IPv4 address is left out. The name loses every trailing ".local" and is cut
// to its first 63 bytes (also inside a multi-byte character). Appends; *out is not cleared.
void list_discovered_servers(const std::vector<DiscoveredHost>& hosts, std::vector<ConfiguratorServerInfo>* out);

// Announces the service on `port` from a thread of its own until stopped. A daemon that cannot
// be reached (not running yet, or gone) is tried again every 10 ms, silently.
class ServiceAnnouncer {
public:
    struct New {
        static std::unique_ptr<ServiceAnnouncer> start(uint16_t port);
    };
    // Withdraws the service (the daemon sends its goodbye) and ends the thread.
    ~ServiceAnnouncer();
    // The instance name the service is registered under now; empty while not registered.
    std::string registeredName() const;

    struct Impl;

private:
    ServiceAnnouncer() = default;
    std::shared_ptr<Impl> impl_;
};

// Browses for the service from a thread of its own and resolves what it finds to IPv4.
class ServiceBrowser {
public:
    struct New {
        // Null with *error (the daemon's or the bus's reason) when the daemon cannot be reached.
        static std::unique_ptr<ServiceBrowser> create(std::string* error);
    };
    ~ServiceBrowser();
    // The hosts found so far, grouped by host name, in the order they were first resolved. A
    // host's designated address is its first non-loopback IPv4 address, if it has one.
    std::vector<DiscoveredHost> snapshot() const;

    struct Impl;

private:
    ServiceBrowser() = default;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn::configurator
