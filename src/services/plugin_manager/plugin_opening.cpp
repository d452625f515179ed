#include "services/plugin_manager/plugin_opening.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/library_file.h"

namespace Mirn {

namespace {
// Probes are processes that mostly wait for the system loader and the disk: a few side by side
// shorten a start with many plug-ins without crowding a small machine.
constexpr size_t kMaxParallelOpenings = 4;
}  // namespace

size_t plugin_opening_parallelism() {
    const size_t cores = std::thread::hardware_concurrency();
    return std::clamp<size_t>(cores, 2, kMaxParallelOpenings);
}

std::unique_ptr<PluginOpening> PluginOpening::start(Request request) {
    std::unique_ptr<PluginOpening> job(new PluginOpening(std::move(request)));
    job->worker_.start(&PluginOpening::run, job.get(), "Plugin opening");
    return job;
}

PluginOpening::PluginOpening(Request request) : request_(std::move(request)) {}

PluginOpening::~PluginOpening() {
    stop();
    worker_.join();
}

void PluginOpening::wait() { worker_.join(); }

PluginOpening::Result PluginOpening::take() {
    worker_.join();  // done: the worker has nothing left to do
    return std::exchange(result_, Result());
}

void PluginOpening::run(void* self) {
    auto& job = *static_cast<PluginOpening*>(self);
    const Request& request = job.request_;
    Result& result = job.result_;

    result.prepared = DynamicLibrary::prepare(request.path, request.hotReload, &result.reason);
    if (!result.prepared) {
        result.failure = Failure::Copy;
    } else if (!Platform::library_file_loadable(result.prepared.file(), &result.reason)) {
        // A file the library check refuses never reaches the probe.
        result.failure = Failure::File;
    } else {
        result.verdict =
            probe_plugin_file(request.probeProgram, result.prepared.file(), request.probeTimeoutS, &job.stop_);
        result.probed = true;
        if (result.verdict.outcome == PluginProbeVerdict::Outcome::Stopped) {
            result.stopped = true;
        } else if (!probe_passed(result.verdict)) {
            result.failure = Failure::Probe;
            result.reason = "it " + probe_refusal_text(result.verdict);
        } else if (request.open && job.stop_.load()) {
            // Once stopped, a file that passed is not opened: its owner is gone or has a newer
            // file to open.
            result.stopped = true;
        } else if (request.open) {
            result.library = DynamicLibrary::open(std::move(result.prepared), false, &result.reason);
            if (!result.library) result.failure = Failure::Loader;
        }
    }
    // Only a file that passed and is the owner's to open stays prepared (its copy kept).
    if (result.failure != Failure::None || result.stopped || request.open) result.prepared = PreparedLibrary();
    job.done_.store(true, std::memory_order_release);
}

}  // namespace Mirn
