// A global-entity plug-in that shares a map and a channel through the program's own plug-in host
// (its publish_data and query_data), built twice: as the creator (PROBE_CREATOR=1), which fills
// both in its init and releases them in its shutdown, and as the reader, which opens them in its
// updates, takes one message per frame and publishes what it saw as "sdk_probe_reader_log".
#include <cstring>
#include <map>
#include <string>

#include "plugin_sdk/named_mpmc_channel.h"
#include "plugin_sdk/named_shared_data.h"
#include "probe_values.h"

using namespace Mirn::Sdk;
using Mirn::Sdk::test::long_text;

namespace {

using Map = Mirn::Sdk::test::ProbeMap;

struct ProbeState {
    NamedSharedData<Map> map;
    ChannelSender<std::string> sender;
    ChannelReceiver<std::string> receiver;
    std::string log;
    std::string lastMap, lastReceive;  // lines are logged when they change
};

ProbeState* g_state = nullptr;


void open_shared(ProbeState& s, const HostNamedData& host) {
    s.map = NamedSharedData<Map>::New::create(host, "probe_map");
    auto ends = NamedMpmcChannel<std::string>::New::create(host, "probe_channel", 2);
    s.sender = std::move(ends.sender);
    s.receiver = std::move(ends.receiver);
}

void log_line(ProbeState& s, const HostNamedData& host, const char* key, const std::string& line,
              std::string& last) {
    if (line == last) return;
    last = line;
    s.log += line + "\n";
    host.publish(key, s.log.data(), static_cast<int32_t>(s.log.size()));
}

void init(MirnPluginInitParams* params) {
    try {
        g_state = new ProbeState();
        params->instance = g_state;
#if PROBE_CREATOR
        const HostNamedData host = HostNamedData::of(*params);
        open_shared(*g_state, host);
        (*g_state->map.lock())["vehicle_1"] = long_text("uuid-1");
        for (const char* tag : {"m1", "m2", "m3"}) {
            auto refused = g_state->sender.send(long_text(tag));
            log_line(*g_state, host, "sdk_probe_creator_log",
                     std::string(tag) + (!refused ? " sent" : refused->reason == SendError::Full ? " full" : " refused"),
                     g_state->lastReceive);
        }
#endif
    } catch (...) {
    }
}

void update(MirnPluginUpdateParams* params) {
#if !PROBE_CREATOR
    try {
        ProbeState& s = *g_state;
        const HostNamedData host = HostNamedData::of(*params);
        if (!s.map) {
            open_shared(s, host);
            s.sender = {};  // only the creator sends: its unloading disconnects the channel
        }
        {
            auto locked = s.map.lock();
            auto it = locked->find("vehicle_1");
            log_line(s, host, "sdk_probe_reader_log", "map " + (it == locked->end() ? "<none>" : it->second),
                     s.lastMap);
        }
        ReceiveError why = ReceiveError::Empty;
        if (auto message = s.receiver.receive(&why)) {
            log_line(s, host, "sdk_probe_reader_log", "recv " + *message, s.lastReceive);
        } else {
            log_line(s, host, "sdk_probe_reader_log", why == ReceiveError::Empty ? "empty" : "disconnected",
                     s.lastReceive);
        }
    } catch (...) {
    }
#else
    (void)params;
#endif
}

void shutdown(MirnPluginShutdownParams*) {
    delete g_state;
    g_state = nullptr;
}

}  // namespace

extern "C" MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version(void) { return MIRN_PLUGIN_API_VERSION; }

extern "C" MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api,
                                                        MirnPluginGlobalFunctions_s*) {
    MirnPluginRegistration r;
    std::memset(&r, 0, sizeof r);
#if PROBE_CREATOR
    std::strcpy(r.uuid, "5d0c6a1e-3b7f-4e2a-9c41-8f2d7e6b1a01");
    std::strcpy(r.name, "SDK probe creator");
#else
    std::strcpy(r.uuid, "5d0c6a1e-3b7f-4e2a-9c41-8f2d7e6b1a02");
    std::strcpy(r.name, "SDK probe reader");
#endif
    r.init = &init;
    r.update = &update;
    r.shutdown = &shutdown;
    api->instantiate_global_entity(&r);
}
