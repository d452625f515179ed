/*
 * Runs the probe program on one library file and turns its marked output lines, together with the
 * way the process ended, into a verdict. probe_plugin_file starts the process, waits for it, reads
 * the report and then picks the outcome; probe_passed and probe_refusal_text interpret that
 * verdict afterwards. The report tells how far the probe came, while exit status, signal and time
 * limit tell whether it reached its end, and a Plugin outcome needs both. No state is kept between
 * calls.
 */
#include "services/plugin_manager/plugin_opening_probe.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/guarded_call.h"
#include "platform/run_process.h"
#include "plugin_api/mirn_plugin_api.h"
#include "utils/path.h"

namespace Mirn {

namespace {

// Lines without this prefix are skipped, so other text in the captured output does not disturb the
// report. The trailing space belongs to it: the keyword follows directly.
constexpr const char* kMarker = "mirn-plugin-probe ";

// The signal's name in the program's crash vocabulary, as a guarded call would name it.
std::string fault_name(int32_t signal, int32_t code) {
    Platform::GuardedCallFault fault;
    fault.signal = signal;
    fault.code = code;
    const std::string name = Platform::guarded_fault_name(fault);
    // A name of "-" stands for a fault without a name, so the number is shown instead: an unnamed
    // signal 40 gives "signal 40".
    return name != "-" ? name : "signal " + std::to_string(signal);
}

}  // namespace

std::string default_plugin_probe_path() {
    const std::string self = executable_path();
    // The program name is appended as it is, so the directory has to end in a separator. An empty
    // result makes probe_plugin_file answer NoProbe.
    return self.empty() ? std::string() : path_directory(self) + "plugin_probe";
}

PluginProbeVerdict probe_plugin_file(const std::string& probeProgram, const std::string& file, double timeoutS,
                                     const std::atomic<bool>* stop) {
    PluginProbeVerdict verdict;
    if (probeProgram.empty()) {
        verdict.reason = "no plugin probe program";
        return verdict;
    }
    Platform::ProcessOptions options;
    options.timeoutS = timeoutS;
    options.maxOutput = 16384;  // the report; a library's own chatter goes to the standard error
    options.stop = stop;
    const Platform::ProcessOutput run = Platform::run_process({probeProgram, file}, options);
    if (!run.started) {
        verdict.reason = "the plugin probe " + probeProgram + " could not be run: " + run.error;
        return verdict;
    }
    // Tested before the report is read, since a killed probe may have written only part of it.
    if (run.stopped) {
        verdict.outcome = PluginProbeVerdict::Outcome::Stopped;
        verdict.reason = "its probe was stopped";
        return verdict;
    }
    // The report, line by line: the last stage reached, and what ended it.
    bool calledVersion = false, sawExports = false, sawVersion = false, refused = false;
    std::string cause;
    std::istringstream lines(run.output);
    for (std::string text; std::getline(lines, text);) {
        if (text.rfind(kMarker, 0) != 0) continue;
        std::istringstream words(text.substr(std::char_traits<char>::length(kMarker)));
        std::string word;
        words >> word;
        std::string rest;
        std::getline(words >> std::ws, rest);
        if (word == "refused") {
            refused = true;
            verdict.reason = rest;
        } else if (word == "exports") {
            sawExports = true;
            // Two digits with one character between them: "1 0" means the version export is there
            // and the register export is not. Fewer than three characters count as no register
            // export.
            verdict.hasVersion = rest.rfind("1", 0) == 0;
            verdict.hasRegister = rest.size() >= 3 && rest[2] == '1';
        } else if (word == "version-call") {
            calledVersion = true;
        } else if (word == "version") {
            sawVersion = true;
            verdict.version = static_cast<int32_t>(std::strtol(rest.c_str(), nullptr, 10));
        } else if (word == "fault" && cause.empty()) {
            // Only the first fault is kept, and none replaces an exception text already found.
            int32_t signal = 0, code = 0;
            std::istringstream(rest) >> signal >> code;
            cause = fault_name(signal, code);
        } else if (word == "exception") {
            // The exception's text tells more than the abort that follows it.
            cause = rest.empty() ? "CPP_EXCEPTION" : "CPP_EXCEPTION: " + rest;
        }
    }
    // The report alone is not enough: a library can still fault while the process exits, after its
    // version line was written. Such a run is not "ended" and becomes Crashed, whatever it
    // reported.
    const bool ended = !run.timedOut && run.endSignal == 0 && run.exitCode == 0;
    if (ended && refused) {
        verdict.outcome = PluginProbeVerdict::Outcome::NotLoadable;
    } else if (ended && sawExports && (!verdict.hasVersion || !verdict.hasRegister)) {
        verdict.outcome = PluginProbeVerdict::Outcome::NotAPlugin;
    } else if (ended && sawVersion) {
        // Any answer counts here; whether the number fits this program is decided by probe_passed.
        verdict.outcome = PluginProbeVerdict::Outcome::Plugin;
    } else if (run.timedOut) {
        verdict.outcome = PluginProbeVerdict::Outcome::TimedOut;
        char text[80];
        std::snprintf(text, sizeof text, "did not finish %s within %g s",
                      calledVersion ? "mirn_plugin_version" : "opening", timeoutS);
        verdict.reason = text;
    } else {
        // A probe that exits with status 0 but reported too little for the cases above also lands
        // here, and without a cause its text is "the probe ended with status 0".
        verdict.outcome = PluginProbeVerdict::Outcome::Crashed;
        if (cause.empty()) {
            cause = run.endSignal != 0 ? fault_name(run.endSignal, 0)
                                       : "the probe ended with status " + std::to_string(run.exitCode);
        }
        verdict.reason = std::string(calledVersion ? "in mirn_plugin_version" : "while it was opened") + " (" +
                         cause + ")";
    }
    return verdict;
}

bool probe_passed(const PluginProbeVerdict& verdict) {
    return verdict.outcome == PluginProbeVerdict::Outcome::Plugin && verdict.version == MIRN_PLUGIN_API_VERSION;
}

std::string probe_refusal_text(const PluginProbeVerdict& verdict) {
    using Outcome = PluginProbeVerdict::Outcome;
    switch (verdict.outcome) {
    case Outcome::Plugin:
        // Meant for a verdict that probe_passed turned down, where the two versions differ.
        return "was built for plugin interface version " + std::to_string(verdict.version) +
               "; this program needs " + std::to_string(MIRN_PLUGIN_API_VERSION);
    case Outcome::NotAPlugin:
        // With both exports missing, only the version export is named.
        return std::string("lacks ") + (verdict.hasVersion ? MIRN_PLUGIN_REGISTER_EXPORT : MIRN_PLUGIN_VERSION_EXPORT);
    case Outcome::Crashed: return "crashed " + verdict.reason;
    case Outcome::TimedOut: return verdict.reason;
    case Outcome::Stopped: return "was not checked: " + verdict.reason;
    case Outcome::NotLoadable:
    case Outcome::NoProbe: return "could not be opened: " + verdict.reason;
    }
    return verdict.reason;
}

}  // namespace Mirn
