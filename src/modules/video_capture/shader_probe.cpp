/*
 * Runs a separate program on a pair of shader texts and turns the way that process ended into a
 * verdict: passed, or a reason worded for the log. The run is bounded in CPU time, wall time and
 * the amount of output kept.
 */
#include "modules/video_capture/shader_probe.h"

#include <algorithm>
#include <cstdio>

#include "platform/process_cpu_time.h"
#include "platform/run_process.h"
#include "utils/path.h"

namespace Mirn {

// Empty when the program's own path is unknown, which probe_shader answers with a failed verdict.
// The name is appended directly, so the directory text has to end in its separator.
std::string default_shader_probe_path() {
    const std::string self = executable_path();
    return self.empty() ? std::string() : path_directory(self) + "shader_probe";
}

ShaderProbeVerdict probe_shader(const std::string& probePath, const ShaderTexts& texts, Vec2i size, double wallLimitS) {
    ShaderProbeVerdict verdict;
    if (probePath.empty()) {
        verdict.reason = "no shader probe program";
        return verdict;
    }
    Platform::ProcessOptions options;
    // Each text follows its byte count and a newline, so the reader needs no delimiter that could
    // also occur inside a shader. Vertex text "ab" and fragment text "cde" are sent as 2, newline,
    // ab3, newline, cde.
    options.input = std::to_string(texts.vertex.size()) + "\n" + texts.vertex + std::to_string(texts.fragment.size()) + "\n" +
                    texts.fragment;
    const int cores = Platform::usable_core_count();
    // CPU time adds up over all threads of a process, so the limit grows with the cores: a probe
    // busy on every core reaches it after about kShaderProbeCpuSPerCore seconds.
    options.cpuLimitS = kShaderProbeCpuSPerCore * cores;
    // A zero or negative limit becomes one millisecond.
    options.timeoutS = std::max(wallLimitS, 0.001);
    options.captureStderr = true;
    options.maxOutput = 4096;  // enough of a compiler's report for the log
    const Platform::ProcessOutput run = Platform::run_process(
        {probePath, "--width", std::to_string(std::max(size.x, 1)), "--height", std::to_string(std::max(size.y, 1))},
        options);
    std::string report = run.output;
    while (!report.empty() && (report.back() == '\n' || report.back() == ' ')) report.pop_back();
    // The order matters: a run ended by a limit is reported with that limit, before its exit code
    // or partial output could be taken for the reason.
    if (!run.started) {
        verdict.reason = run.error;
    } else if (run.overCpu) {
        char text[128];
        std::snprintf(text, sizeof text, "its frames were not drawn in %.1f s of CPU time (%.1f s on each of %d cores)",
                      options.cpuLimitS, kShaderProbeCpuSPerCore, cores);
        verdict.reason = text;
    } else if (run.timedOut) {
        char text[96];
        std::snprintf(text, sizeof text, "its frames were not drawn within %.1f s", options.timeoutS);
        verdict.reason = text;
    } else if (run.exitCode != 0) {
        verdict.reason = report.empty() ? "the probe failed (status " + std::to_string(run.exitCode) + ")" : report;
    } else {
        verdict.passed = true;
    }
    return verdict;
}

}  // namespace Mirn
