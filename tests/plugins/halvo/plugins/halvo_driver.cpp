// A test plug-in that drives the Halvo operator side as another plug-in of the program would: its
// entity type "Halvo Driver" asks for the vehicle named by its text setting "vehicle" on the
// named channel "halvo_connect" once, then reads the shared "halvo_name_to_uuid_mapping" every
// update (as the control pipeline's operator does) and, once the vehicle's entity stands in the
// scene as a remote streamer, logs "Halvo driver: <vehicle> is a Remote Streamer <id> with <n> links".
// With the text setting "show_in" (the name of a panorama video whose stream 1 is a clone) it
// points that clone at the streamer's first packed video (its stream 2), so the vehicle's pictures
// show in the window.
// When the reported entity is gone from the scene it logs "Halvo driver: <vehicle> left the scene
// with <id>".
// With the text setting "more_vehicles" N it also asks for "Vehicle 01" to "Vehicle N" on the
// same channel (as fast as the channel takes them); with "frame_log" set it logs the program's
// frames once a second, and the window under way when the entity goes: "Halvo driver: <n> frames
// in <ms> ms, longest <ms> ms, most CPU <ms> ms", the longest being the longest time between two
// updates and the most CPU the render thread's most CPU time between two. A driver's first window
// also counts the CPU time since the last update of the driver before it, if any: the frames that
// replaced its project with this one.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>

#include <time.h>

#include "plugin_api/mirn_plugin_api.h"
#include "plugin_sdk/guard.h"
#include "plugin_sdk/log.h"
#include "plugin_sdk/named_mpmc_channel.h"
#include "plugin_sdk/named_shared_data.h"
#include "plugin_sdk/params.h"
#include "plugin_sdk/registration.h"
#include "plugin_sdk/uuid_parse.h"

namespace {

constexpr const char* kUuid = "7d4c2b1a-0f9e-4d8c-b7a6-95e4d3c2b1a0";
constexpr const char* kName = "Halvo Driver";

using VehicleMap = std::map<std::string, std::string>;

struct Driver {
    std::string vehicle = "Zeta";
    Mirn::Sdk::NamedMpmcChannel<std::string> connect;
    Mirn::Sdk::NamedSharedData<VehicleMap> mapping;
    std::string showIn;
    bool asked = false;
    std::string reported;
    bool shown = false;
    std::deque<std::string> moreVehicles;
    bool frameLog = false;
    std::chrono::steady_clock::time_point windowStart{}, lastFrame{};
    int frames = 0;
    double longestMs = 0.0;
    double lastCpuMs = 0.0, mostCpuMs = 0.0;
};

// The render thread's CPU time at the last update of any driver, or below zero before the first.
double lastUpdateCpuMs = -1.0;

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

void log_window(Driver& driver, Clock::time_point now) {
    MIRN_SDK_INFO("halvo_driver", "Halvo driver: %d frames in %.0f ms, longest %.0f ms, most CPU %.0f ms", driver.frames,
                  ms_between(driver.windowStart, now), driver.longestMs, driver.mostCpuMs);
    driver.windowStart = now;
    driver.frames = 0;
    driver.longestMs = 0.0;
    driver.mostCpuMs = 0.0;
}

// One update: counted into the window, which is logged and restarted once a second has passed.
void count_frame(Driver& driver) {
    const Clock::time_point now = Clock::now();
    const double cpu = thread_cpu_ms();
    const double sinceLastDriver = lastUpdateCpuMs < 0.0 ? 0.0 : cpu - lastUpdateCpuMs;
    lastUpdateCpuMs = cpu;
    if (driver.frames == 0 && driver.windowStart == Clock::time_point{}) {
        driver.windowStart = driver.lastFrame = now;
        driver.lastCpuMs = cpu;
        driver.mostCpuMs = sinceLastDriver;
        return;
    }
    driver.longestMs = std::max(driver.longestMs, ms_between(driver.lastFrame, now));
    driver.mostCpuMs = std::max(driver.mostCpuMs, cpu - driver.lastCpuMs);
    driver.lastFrame = now;
    driver.lastCpuMs = cpu;
    ++driver.frames;
    if (ms_between(driver.windowStart, now) >= 1000.0) log_window(driver, now);
}

void init(MirnPluginInitParams* record) {
    const Mirn::Sdk::InitParams params(record);
    Mirn::Sdk::guarded(kName, "Init", params, [&] {
        auto* driver = new Driver;
        if (auto vehicle = params.get_setting_string("vehicle")) driver->vehicle = *vehicle;
        if (auto showIn = params.get_setting_string("show_in")) driver->showIn = *showIn;
        if (auto more = params.get_setting_string("more_vehicles")) {
            const int n = std::atoi(more->c_str());
            for (int i = 1; i <= n; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "Vehicle %02d", i);
                driver->moreVehicles.emplace_back(name);
            }
        }
        driver->frameLog = params.get_setting_string("frame_log").has_value();
        const Mirn::Sdk::HostNamedData host = Mirn::Sdk::HostNamedData::of(*record);
        driver->connect = Mirn::Sdk::NamedMpmcChannel<std::string>::New::create(host, "halvo_connect", 4);
        driver->mapping = Mirn::Sdk::NamedSharedData<VehicleMap>::New::create(host, "halvo_name_to_uuid_mapping");
        params.setInstance(driver);
    });
}

void shutdown(MirnPluginShutdownParams* record) {
    auto* driver = static_cast<Driver*>(record->instance);
    // The window under way when the entity goes (its project was replaced, say).
    if (driver != nullptr && driver->frameLog && driver->frames > 0) log_window(*driver, driver->lastFrame);
    delete driver;
    record->instance = nullptr;
}

void update(MirnPluginUpdateParams* record) {
    const Mirn::Sdk::UpdateParams params(record);
    auto* driver = static_cast<Driver*>(params.instance());
    if (driver == nullptr) return;
    Mirn::Sdk::guarded(kName, "Update", params, [&] {
        if (driver->frameLog) count_frame(*driver);
        if (!driver->asked && driver->connect) driver->asked = !driver->connect.sender.send(driver->vehicle);
        while (driver->asked && driver->connect && !driver->moreVehicles.empty() &&
               !driver->connect.sender.send(driver->moreVehicles.front())) {
            driver->moreVehicles.pop_front();
        }
        if (!driver->reported.empty() && !params.host().entity_exists()(driver->reported.c_str())) {
            MIRN_SDK_INFO("halvo_driver", "Halvo driver: %s left the scene with %s", driver->vehicle.c_str(),
                          driver->reported.c_str());
            driver->reported.clear();
        }
        // The packed video's capture exists once the streamer's first frames told it the packing.
        if (!driver->reported.empty() && !driver->shown && !driver->showIn.empty()) {
            driver->shown = params.host().set_clone_stream_source()(driver->showIn.c_str(), 1, driver->reported.c_str(), 2);
        }
        if (!driver->mapping) return;
        std::string entity;
        {
            auto map = driver->mapping.lock();
            auto it = map->find(driver->vehicle);
            if (it != map->end()) entity = it->second;
        }
        if (entity.empty() || entity == driver->reported) return;
        const auto id = Mirn::Sdk::parse_uuid(entity, nullptr);
        if (!id) return;
        const auto type = params.entity_type_name(*id);
        const Mirn::Sdk::LinkAnswer<int32_t> links = params.link_count(entity);
        if (!type || *type != "Remote Streamer" || links.error != 0) return;
        driver->reported = entity;
        driver->shown = false;
        MIRN_SDK_INFO("halvo_driver", "Halvo driver: %s is a Remote Streamer %s with %d links", driver->vehicle.c_str(),
                      entity.c_str(), *links.value);
    });
}

void draw(MirnPluginDrawParams*) {}
void gui(MirnPluginGuiParams*) {}

}  // namespace

extern "C" {

MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version(void) noexcept { return MIRN_PLUGIN_API_VERSION; }

MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api,
                                             MirnPluginGlobalFunctions_s* globals) noexcept {
    Mirn::Sdk::PluginCallbacks callbacks;
    callbacks.init = &init;
    callbacks.shutdown = &shutdown;
    callbacks.update = &update;
    callbacks.draw = &draw;
    callbacks.gui = &gui;
    Mirn::Sdk::register_one_entity(api, globals, "halvo_driver", kUuid, kName, callbacks, false);
}

}  // extern "C"
