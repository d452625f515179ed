#pragma once
// Mirn::PluginOpening: one plug-in file made ready to load on a worker thread of its own, so that
// the render thread draws on meanwhile: the file is copied (hot reload), checked, opened in its
// probe process (plugin_opening_probe.h) and, when asked, opened in this process once the probe
// passed. Nothing of the plug-in registers here: the owner (the plug-in host, render thread) asks
// whether it is done, takes the result and registers the library itself, so the order in which
// plug-ins register stays the owner's.
//
// Threads: start, done, wait, stop and take on the owner's thread; the work runs on the job's own
// worker ("Plugin opening"). This layer does not log (a failed copy excepted, which the
// dynamic-library layer logs as it fails): the owner reports the result.
//
// Stopping: stop() kills a running probe (within 20 ms) and keeps a file that passed from being
// opened. Destroying the job stops it and joins its worker, so an owner that goes (a plug-in
// unloaded, the program ending) waits at most for a copy or an open already begun, never for the
// probe's time limit, and leaves no probe process behind.
//
// The trap: opening a library here runs its static constructors on the worker with the system
// loader's lock held, so another thread's dlopen or dlsym waits until they return. The probe has
// shown that they return; how long they take is the library's.

#include <atomic>
#include <memory>
#include <string>

#include "services/plugin_manager/plugin_opening_probe.h"
#include "utils/dynamic_library.h"
#include "utils/thread.h"

namespace Mirn {

class PluginOpening {
public:
    struct Request {
        std::string path;     // the plug-in file as the folder scan found it
        bool hotReload = false;  // a private copy is checked and opened (DynamicLibrary)
        bool open = false;       // open it on the worker once its probe passed
        std::string probeProgram;
        double probeTimeoutS = kPluginProbeTimeoutS;
    };
    // Where the file stopped, when it did not pass.
    enum class Failure {
        None,
        Copy,    // the private copy failed (logged) or the source changed while it was copied
        File,    // the library check refused the file (cut short, another machine's)
        Probe,   // the probe refused it (`verdict` says how)
        Loader,  // the probe passed, the system loader here did not
    };
    struct Result {
        Failure failure = Failure::None;
        std::string reason;          // why it does not load: the check's or loader's reason, or
                                     // "it " + the probe's refusal text
        bool probed = false;         // the probe ran; `verdict` is its answer
        PluginProbeVerdict verdict;
        bool stopped = false;        // stop() came first: nothing to report
        PreparedLibrary prepared;    // passed, to be opened by the owner (Request::open false)
        DynamicLibrary library;      // passed and opened (Request::open true)
    };

    // Starts the worker at once.
    static std::unique_ptr<PluginOpening> start(Request request);
    ~PluginOpening();
    PluginOpening(const PluginOpening&) = delete;
    PluginOpening& operator=(const PluginOpening&) = delete;

    bool done() const { return done_.load(std::memory_order_acquire); }
    // Blocks until done (plug-in loading at start, which waits for each file in its order).
    void wait();
    void stop() { stop_.store(true); }
    // The result, once done (wait() first otherwise); a second take gets an empty result.
    Result take();

private:
    explicit PluginOpening(Request request);
    static void run(void* self);

    Request request_;
    Result result_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    NamedThread worker_;
};

// How many plug-in files are opened in probes at the same time while plug-ins load.
size_t plugin_opening_parallelism();

}  // namespace Mirn
