#pragma once
// Opening a plug-in library first in a probe process of its own (tools/plugin_probe): its static
// constructors and its mirn_plugin_version run there, so a library that faults, aborts or throws
// while it is opened ends only the probe, and the station loads it only when the probe lived.
//
// Why not a guarded call around dlopen in the station: the system loader runs a library's
// constructors with its own lock held; a jump out of a fault there leaves that lock held, and
// every later dlopen of another thread (decoders, GStreamer elements, the GL driver) waits for
// ever. So nothing of a library runs in the station before the probe came back.
//
// The trap: a library whose constructors behave differently the second time (they depend on the
// time, on a file they made in the probe) may still fault in the station; what the probe proves
// is that the same file opened once without ending its process.
//
// Blocks the calling thread (a worker of plugin_opening.h) until the probe ends, at most for the
// time limit, or until another thread sets the stop flag (the probe is killed then). Any thread;
// this layer does not log.

#include <atomic>
#include <cstdint>
#include <string>

namespace Mirn {

// A probe that has not finished by then is killed and its library refused: a constructor that
// never returns would otherwise hold up the station's start for ever. A library with many
// dependencies opens in well under a second even on a loaded machine.
inline constexpr double kPluginProbeTimeoutS = 15.0;

// The probe beside the running program ("plugin_probe" in the folder of its executable).
std::string default_plugin_probe_path();

struct PluginProbeVerdict {
    enum class Outcome {
        Plugin,          // opened; both exports; `version` is what mirn_plugin_version answered
        NotAPlugin,      // opened, but an export is missing (hasVersion, hasRegister say which)
        NotLoadable,     // the file check or the loader refused it; `reason` is theirs
        Crashed,         // it faulted, aborted or threw
        TimedOut,        // its probe was still opening it at the time limit (and was killed)
        NoProbe,         // the probe could not be run; `reason` says why
        Stopped,         // the stop flag ended the probe first (and killed it): no verdict
    };
    Outcome outcome = Outcome::NoProbe;
    bool hasVersion = false;
    bool hasRegister = false;
    int32_t version = 0;
    // Crashed: where and what ("while it was opened (ACCESS_VIOLATION)", "in mirn_plugin_version
    // (ABORT)"); TimedOut: "did not finish opening within 15 s"; otherwise the reason text.
    std::string reason;
};

PluginProbeVerdict probe_plugin_file(const std::string& probeProgram, const std::string& file,
                                     double timeoutS = kPluginProbeTimeoutS, const std::atomic<bool>* stop = nullptr);

// Whether the file may be opened in the station: it opened, exports both functions and answered
// this program's interface version.
bool probe_passed(const PluginProbeVerdict& verdict);
// Why a file that did not pass is not loaded, as words after "it " ("crashed while it was opened
// (ACCESS_VIOLATION)", "was built for plugin interface version 12; this program needs 13").
std::string probe_refusal_text(const PluginProbeVerdict& verdict);

}  // namespace Mirn
