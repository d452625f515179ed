/*
 * Runs the caller's scan hook on a polling worker thread. request() starts the thread if needed
 * and then sets a flag, which body() clears once a scan succeeds.
 */
#include "common/scan_thread.h"

#include "mirn_rs/time.h"
#include "utils/thread.h"

namespace Mirn {

ScanThread::ScanThread(std::string threadName, ScanThreadHooks hooks)
    : name_(std::move(threadName)), hooks_(std::move(hooks)) {}

ScanThread::~ScanThread() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
}

void ScanThread::request() {
    {
        std::lock_guard lock(startMutex_);
        if (!running_) {
            // A thread whose begin hook returned false is finished but still joinable, and
            // assigning over a joinable std::thread would terminate the program.
            if (thread_.joinable()) thread_.join();  // one that ended by itself
            running_ = true;
            thread_ = std::thread(&ScanThread::body, this);
        }
    }
    requested_ = true;
}

void ScanThread::body() {
    set_thread_info(name_.c_str(), kThreadWorker);
    if (hooks_.begin && !hooks_.begin()) {
        running_ = false;
        return;
    }
    while (running_) {
        if (!requested_) {
            mirn_rs::time::sleep_ms(50);
            continue;
        }
        const bool done = hooks_.scan();
        if (done) requested_ = false;
        // Rest after a scan; wait a second before repeating one that failed. Stop promptly.
        for (int i = 0, steps = done ? 6 : 20; i < steps && running_; ++i) mirn_rs::time::sleep_ms(50);
    }
    // Not reached when begin returned false, so end may rely on what begin set up.
    if (hooks_.end) hooks_.end();
}

}  // namespace Mirn
