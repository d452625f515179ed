/*
 * Announces the configurator's port through the Avahi daemon and keeps a live list of the hosts
 * that announce the same service type. The announcer owns a thread that builds an Avahi client and
 * event loop, publishes once the client is running, and rebuilds both after a delay when the
 * client fails. The browser runs Avahi's own threaded loop, where each service found gets a
 * resolver whose answers fill a map. A snapshot merges that map into one entry per host, and a
 * last step turns such entries into the server list. Each side has one mutex between its loop
 * thread and its callers.
 */
#include "configurator/configurator_discovery.h"

#include <arpa/inet.h>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/thread-watch.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "utils/log.h"
#include "utils/thread.h"

namespace Mirn::configurator {

// Appends to *out without clearing it. A host's designated address wins, else its first IPv4
// address; a host with neither is left out.
void list_discovered_servers(const std::vector<DiscoveredHost>& hosts, std::vector<ConfiguratorServerInfo>* out) {
    static constexpr std::string_view kLocal = ".local";
    for (const DiscoveredHost& host : hosts) {
        std::optional<uint32_t> address = host.designated;
        if (!address) {
            if (host.ipv4.empty()) continue;
            address = host.ipv4.front();
        }
        std::string_view name = host.host_name;
        // Strips every trailing ".local", not just one: "studio.local.local" becomes "studio", and
        // a bare ".local" becomes empty.
        while (name.size() >= kLocal.size() && name.substr(name.size() - kLocal.size()) == kLocal) {
            name.remove_suffix(kLocal.size());
        }
        ConfiguratorServerInfo info;
        // The cut counts bytes, after the suffix is gone, so the suffix never uses up the room.
        info.name.assign(name.substr(0, kMaxListedNameBytes));
        info.port = host.port;
        info.ipv4 = *address;
        out->push_back(std::move(info));
    }
}

// ---- Announcer ----------------------------------------------------------------------------

struct ServiceAnnouncer::Impl {
    uint16_t port = 0;
    std::thread thread;

    std::mutex mutex;  // ServiceAnnouncer::Impl::mutex guards stop, poll and name
    // Cuts the retry wait short when the owner stops the announcer.
    std::condition_variable wake;
    bool stop = false;
    AvahiSimplePoll* poll = nullptr;  // the loop running now, for the stop's wake-up
    std::string name;                 // the registered instance name

    // Announcer thread only.
    AvahiClient* client = nullptr;
    // Null until the first publish and again after each client has ended, since a group belongs to
    // its client.
    AvahiEntryGroup* group = nullptr;
    // Outlives the client: a name picked after a collision is tried first on the next connection.
    std::string wantedName = kServiceInstanceName;
    // Set by the client callback and read by the loop in run, both on the announcer thread, so it
    // needs no lock.
    bool clientFailed = false;

    void run();
    void publish();
    void setRegistered(const std::string& registered) {
        std::lock_guard lock(mutex);
        name = registered;
    }
};

namespace {

// Learns how a commit ended. The name becomes visible to registeredName only here, once the daemon
// has established the group.
void announcer_group_changed(AvahiEntryGroup* group, AvahiEntryGroupState state, void* user) {
    auto* impl = static_cast<ServiceAnnouncer::Impl*>(user);
    switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            impl->setRegistered(impl->wantedName);
            MIRN_LOG_INFO("Configurator announced as \"%s\" (%s) on port %u", impl->wantedName.c_str(), kServiceType,
                          static_cast<unsigned>(impl->port));
            break;
        case AVAHI_ENTRY_GROUP_COLLISION: {
            // Another host answers for the name on this segment: take the next one ("#2", ...).
            char* next = avahi_alternative_service_name(impl->wantedName.c_str());
            MIRN_LOG_INFO("Configurator service name \"%s\" is taken; announcing as \"%s\"", impl->wantedName.c_str(), next);
            impl->wantedName = next;
            avahi_free(next);
            impl->setRegistered("");
            // The reset must come before publish, which returns early while the group still holds
            // a service.
            avahi_entry_group_reset(group);
            impl->publish();
            break;
        }
        case AVAHI_ENTRY_GROUP_FAILURE:
            MIRN_LOG_ERROR("Configurator announcement failed: %s",
                           avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
            impl->setRegistered("");
            break;
        default: break;
    }
}

// Drives publishing from the daemon's state: running publishes, while a host name change empties
// the group so that the next running state fills it again.
void announcer_client_changed(AvahiClient* client, AvahiClientState state, void* user) {
    auto* impl = static_cast<ServiceAnnouncer::Impl*>(user);
    impl->client = client;  // the callback may run inside avahi_client_new, before it returns
    switch (state) {
        case AVAHI_CLIENT_S_RUNNING: impl->publish(); break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The daemon renames its host: the records go and are made again once it runs.
            if (impl->group != nullptr) avahi_entry_group_reset(impl->group);
            impl->setRegistered("");
            break;
        case AVAHI_CLIENT_FAILURE:
            // Only a flag: the client cannot be freed inside its own callback, so run leaves its
            // loop and does it there.
            impl->clientFailed = true;
            impl->setRegistered("");
            break;
        default: break;
    }
}

}  // namespace

// Fills and commits the group, creating it on first use. Runs on the announcer thread, from either
// callback.
void ServiceAnnouncer::Impl::publish() {
    if (group == nullptr) group = avahi_entry_group_new(client, announcer_group_changed, this);
    if (group == nullptr) {
        MIRN_LOG_ERROR("Configurator announcement failed: %s", avahi_strerror(avahi_client_errno(client)));
        return;
    }
    // A group that still has its service is left as it is, so a repeated running state adds
    // nothing twice.
    if (!avahi_entry_group_is_empty(group)) return;
    for (;;) {
        int result = avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0),
                                                   wantedName.c_str(), kServiceType, nullptr, nullptr, port, kServiceTxt,
                                                   nullptr);
        // A clash the daemon knows at once comes back here and is settled by trying the next name;
        // a clash found later on the network arrives in announcer_group_changed.
        if (result == AVAHI_ERR_COLLISION) {
            char* next = avahi_alternative_service_name(wantedName.c_str());
            wantedName = next;
            avahi_free(next);
            continue;
        }
        // The commit's result replaces the add's, so one message serves both failures. Success
        // only means the request was accepted; the outcome comes through the group callback.
        if (result < 0 || (result = avahi_entry_group_commit(group)) < 0) {
            MIRN_LOG_ERROR("Configurator announcement failed: %s", avahi_strerror(result));
        }
        return;
    }
}

// One pass of the outer loop is one client's life: connect, iterate until stop or failure, tear
// down, then wait before the next try. A daemon that is not running yet takes the same path,
// without the iterating.
void ServiceAnnouncer::Impl::run() {
    for (;;) {
        AvahiSimplePoll* loop = avahi_simple_poll_new();
        int error = 0;
        // Cleared before the client is made, because its callback may already report a failure
        // inside avahi_client_new.
        clientFailed = false;
        client = loop != nullptr ? avahi_client_new(avahi_simple_poll_get(loop), static_cast<AvahiClientFlags>(0),
                                                    announcer_client_changed, this, &error)
                                 : nullptr;
        if (client != nullptr) {
            {
                std::lock_guard lock(mutex);
                poll = loop;
            }
            for (;;) {
                {
                    std::lock_guard lock(mutex);
                    if (stop) break;
                }
                // Blocks without a time limit; the destructor's wake-up makes it return so that
                // stop is looked at again.
                if (clientFailed || avahi_simple_poll_iterate(loop, -1) != 0) break;
            }
            {
                // The pointer goes under the lock before the loop is freed, so the destructor can
                // never wake a freed loop.
                std::lock_guard lock(mutex);
                poll = nullptr;
                name.clear();
            }
            // Freeing the group withdraws the records: the daemon sends their goodbye.
            if (group != nullptr) avahi_entry_group_free(group);
            group = nullptr;
            avahi_client_free(client);
            client = nullptr;
        }
        if (loop != nullptr) avahi_simple_poll_free(loop);
        std::unique_lock lock(mutex);
        if (stop) return;
        // The predicate is checked before waiting, so a stop set earlier ends the wait at once.
        wake.wait_for(lock, std::chrono::milliseconds(kAnnounceRetryMs), [this] { return stop; });
        if (stop) return;
    }
}

// Returns before anything is announced. The thread may keep the raw pointer because the destructor
// joins it before the Impl goes.
std::unique_ptr<ServiceAnnouncer> ServiceAnnouncer::New::start(uint16_t port) {
    std::unique_ptr<ServiceAnnouncer> announcer(new ServiceAnnouncer());
    announcer->impl_ = std::make_shared<Impl>();
    announcer->impl_->port = port;
    Impl* impl = announcer->impl_.get();
    announcer->impl_->thread = std::thread([impl] {
        set_thread_name("Configurator mDNS");
        impl->run();
    });
    return announcer;
}

ServiceAnnouncer::~ServiceAnnouncer() {
    if (!impl_) return;
    {
        // Stop and the wake-up share one lock: the thread either sees stop before it publishes its
        // loop's pointer and iterates, or has a loop here to be woken.
        std::lock_guard lock(impl_->mutex);
        impl_->stop = true;
        if (impl_->poll != nullptr) avahi_simple_poll_wakeup(impl_->poll);
    }
    impl_->wake.notify_all();
    if (impl_->thread.joinable()) impl_->thread.join();
}

// Empty while no name is established: before the first success, during a rename and after a
// failure.
std::string ServiceAnnouncer::registeredName() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->name;
}

// ---- Browser ------------------------------------------------------------------------------

namespace {

using ItemKey = std::tuple<AvahiIfIndex, AvahiProtocol, std::string, std::string>;  // interface, protocol, name, domain

}  // namespace
namespace configurator_discovery_detail {
// Holds the key rather than a pointer to the item, so a resolver's answer is looked up afresh and
// dropped if the item has gone.
struct ResolveContext {
    ServiceBrowser::Impl* impl = nullptr;
    ItemKey key;
};

// One announcement as one interface and protocol saw it.
struct Item {
    AvahiServiceResolver* resolver = nullptr;
    std::unique_ptr<ResolveContext> context;  // the resolver's user data; goes after the resolver
    bool resolved = false;
    std::string hostName;
    uint16_t port = 0;
    uint32_t ipv4 = 0;
    uint64_t order = 0;  // when it was first resolved
};
}  // namespace configurator_discovery_detail
using configurator_discovery_detail::ResolveContext;
using configurator_discovery_detail::Item;
namespace {

// The address is in network byte order as stored; after ntohl the first octet is on top, so
// 0x7F000001 >> 24 gives 127.
bool is_loopback(uint32_t memoryOrder) { return (ntohl(memoryOrder) >> 24) == 127; }

}  // namespace

struct ServiceBrowser::Impl {
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiServiceBrowser* browser = nullptr;

    mutable std::mutex mutex;  // ServiceBrowser::Impl::mutex guards items and nextOrder
    // A service seen on two interfaces has two items here; snapshot merges them by host name.
    std::map<ItemKey, Item> items;
    uint64_t nextOrder = 0;
};

namespace {

// Avahi's loop thread.
void resolved(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char*, const char*,
              const char*, const char* hostName, const AvahiAddress* address, uint16_t port, AvahiStringList*,
              AvahiLookupResultFlags, void* user) {
    auto* context = static_cast<ResolveContext*>(user);
    std::lock_guard lock(context->impl->mutex);
    auto it = context->impl->items.find(context->key);
    if (it == context->impl->items.end()) return;
    Item& item = it->second;
    if (event != AVAHI_RESOLVER_FOUND || address == nullptr || address->proto != AVAHI_PROTO_INET || hostName == nullptr) {
        // Not (or no longer) reachable over IPv4: not listed.
        item.resolved = false;
        return;
    }
    // An update to a listed item keeps its place. One that was lost and is found again moves to
    // the end: with items 0 and 1, a returning 0 gets 2.
    if (!item.resolved) item.order = context->impl->nextOrder++;
    item.resolved = true;
    item.hostName = hostName;
    item.port = port;
    item.ipv4 = address->data.ipv4.address;
}

// Avahi's loop thread.
void browsed(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
             const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* user) {
    auto* impl = static_cast<ServiceBrowser::Impl*>(user);
    if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE) return;
    ItemKey key{interface, protocol, name != nullptr ? name : "", domain != nullptr ? domain : ""};
    if (event == AVAHI_BROWSER_REMOVE) {
        // Moved out so the resolver is freed without the mutex held; the context, owned by this
        // local, is destroyed only on return, after the resolver.
        Item gone;
        {
            std::lock_guard lock(impl->mutex);
            auto it = impl->items.find(key);
            if (it == impl->items.end()) return;
            gone = std::move(it->second);
            impl->items.erase(it);
        }
        if (gone.resolver != nullptr) avahi_service_resolver_free(gone.resolver);
        return;
    }
    auto context = std::make_unique<ResolveContext>(ResolveContext{impl, key});
    {
        std::lock_guard lock(impl->mutex);
        if (impl->items.count(key) != 0) return;
        // The entry goes in before the resolver exists, so an answer finds its item. The lock is
        // released in between because resolved takes the same mutex.
        impl->items.emplace(key, Item{});
    }
    // The resolver stays while the service is there: it reports address and port changes. Only
    // IPv4 addresses are asked for: a host known by IPv6 alone is never listed.
    AvahiServiceResolver* resolver =
        avahi_service_resolver_new(avahi_service_browser_get_client(browser), interface, protocol, name, type, domain,
                                   AVAHI_PROTO_INET, static_cast<AvahiLookupFlags>(0), resolved, context.get());
    std::lock_guard lock(impl->mutex);
    // Still present: removals run on this same loop thread and cannot come in between.
    auto it = impl->items.find(key);
    if (resolver == nullptr) {
        MIRN_LOG_DEBUG("Cannot resolve configurator service \"%s\": %s", name,
                       avahi_strerror(avahi_client_errno(avahi_service_browser_get_client(browser))));
        impl->items.erase(it);
        return;
    }
    it->second.resolver = resolver;
    // Moving the unique_ptr leaves the context at its address, so the resolver's user pointer
    // stays valid.
    it->second.context = std::move(context);
}

// Avahi's loop thread (or inside avahi_client_new). A daemon that went away takes what it found
// with it: nothing is listed from then on.
void browser_client_changed(AvahiClient*, AvahiClientState state, void* user) {
    if (state != AVAHI_CLIENT_FAILURE) return;
    auto* impl = static_cast<ServiceBrowser::Impl*>(user);
    std::lock_guard lock(impl->mutex);
    // Only the flags change; the items keep the contexts that their resolvers still point to.
    for (auto& [key, item] : impl->items) item.resolved = false;
}

}  // namespace

// On failure returns null with *error set; the destructor then frees whatever had been made.
std::unique_ptr<ServiceBrowser> ServiceBrowser::New::create(std::string* error) {
    std::unique_ptr<ServiceBrowser> browser(new ServiceBrowser());
    browser->impl_ = std::make_unique<Impl>();
    Impl& m = *browser->impl_;
    m.poll = avahi_threaded_poll_new();
    if (m.poll == nullptr) {
        *error = "cannot create the event loop";
        return nullptr;
    }
    int code = 0;
    m.client = avahi_client_new(avahi_threaded_poll_get(m.poll), static_cast<AvahiClientFlags>(0), browser_client_changed, &m,
                                &code);
    if (m.client == nullptr) {
        *error = avahi_strerror(code);
        return nullptr;
    }
    m.browser = avahi_service_browser_new(m.client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, kServiceType, nullptr,
                                          static_cast<AvahiLookupFlags>(0), browsed, &m);
    if (m.browser == nullptr) {
        *error = avahi_strerror(avahi_client_errno(m.client));
        return nullptr;
    }
    // Started last, so no loop thread runs while the client and browser are being set up.
    if (avahi_threaded_poll_start(m.poll) < 0) {
        *error = "cannot start the event loop";
        return nullptr;
    }
    return browser;
}

ServiceBrowser::~ServiceBrowser() {
    if (!impl_) return;
    Impl& m = *impl_;
    // Stopping waits for the loop thread, so no callback runs while the rest is freed.
    if (m.poll != nullptr) avahi_threaded_poll_stop(m.poll);
    // Freeing the client frees its browser and resolvers; their contexts go with the items after.
    if (m.client != nullptr) avahi_client_free(m.client);
    if (m.poll != nullptr) avahi_threaded_poll_free(m.poll);
}

std::vector<DiscoveredHost> ServiceBrowser::snapshot() const {
    std::vector<const Item*> resolvedItems;
    // Held to the end, because the collected pointers refer into the map.
    std::lock_guard lock(impl_->mutex);
    for (const auto& [key, item] : impl_->items) {
        if (item.resolved) resolvedItems.push_back(&item);
    }
    std::sort(resolvedItems.begin(), resolvedItems.end(), [](const Item* a, const Item* b) { return a->order < b->order; });
    std::vector<DiscoveredHost> hosts;
    for (const Item* item : resolvedItems) {
        // Items come oldest first, so a host's place and port are those of its earliest item;
        // later ones only add addresses.
        auto host = std::find_if(hosts.begin(), hosts.end(), [&](const DiscoveredHost& h) { return h.host_name == item->hostName; });
        if (host == hosts.end()) {
            hosts.push_back(DiscoveredHost{item->hostName, item->port, {}, std::nullopt});
            // push_back may move the elements, so the iterator is taken again.
            host = hosts.end() - 1;
        }
        if (std::find(host->ipv4.begin(), host->ipv4.end(), item->ipv4) == host->ipv4.end()) host->ipv4.push_back(item->ipv4);
        // The first address outside 127.x is designated. A host seen first on loopback and then on
        // the LAN lists both and designates the LAN one.
        if (!host->designated && !is_loopback(item->ipv4)) host->designated = item->ipv4;
    }
    return hosts;
}

}  // namespace Mirn::configurator
