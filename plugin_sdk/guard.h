#pragma once
// The guard around every callback the host calls: a fault (any C++ exception, the SDK's
// PluginPanic among them, also a stop inside an accessor) ends the callback, is reported with
// its two error records, then "Panic occurred in <name> <Phase>", and the entity is marked as
// crashed through the record's set_has_crashed. Nothing crosses into the host; plug-in state
// changed before the fault stays as it was.

#include <exception>

#include "plugin_sdk/log.h"
#include "plugin_sdk/panic.h"

namespace Mirn::Sdk {

// Reports a caught fault of callback `phase` ("Init", "Update", "Gui", "Shutdown").
void report_callback_panic(const char* name, const char* phase, const std::exception* fault) noexcept;

// Runs body(); `params` is the phase wrapper whose set_has_crashed marks the crash.
template <typename Params, typename Body>
void guarded(const char* name, const char* phase, const Params& params, Body&& body) noexcept {
    try {
        body();
        return;
    } catch (const std::exception& fault) {
        report_callback_panic(name, phase, &fault);
    } catch (...) {
        report_callback_panic(name, phase, nullptr);
    }
    try {
        params.set_has_crashed();
    } catch (...) {
    }
}

// A plug-in thread's top-level catch: body() runs, a fault is reported (two records) and ends
// the thread's work instead of the process.
template <typename Body>
void guarded_thread(Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& fault) {
        report_panic(&fault);
    } catch (...) {
        report_panic(nullptr);
    }
}

}  // namespace Mirn::Sdk
