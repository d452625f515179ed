/*
 * Clears leftover temporary files of interrupted writes out of folders, on a background thread fed
 * by a queue. sweep puts a folder into the shared state and wakes the thread, which takes one
 * request at a time and does the file work with the mutex released. If the thread could not be
 * started, the same work runs directly in sweep. The shared state is owned jointly by the sweeper
 * and its thread, so a thread left behind at destruction still has valid data.
 */
#include "engine/assembly/abandoned_writes.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/platform.h"
#include "utils/log.h"

namespace Mirn {
namespace {

// The three reports are independent: one call can log a failed listing, a count of removed files
// and a line for each file that resisted.
void remove_abandoned_writes(const std::string& folder, const char* what) {
    if (folder.empty()) return;
    const Platform::AbandonedWrites writes = Platform::remove_abandoned_replacing_files(folder);
    if (writes.error != 0) {
        MIRN_LOG_WARN("Could not look for unfinished %s writes in %s: %s", what, folder.c_str(),
                      Platform::system_error_message(writes.error).c_str());
    }
    if (writes.removed > 0) {
        MIRN_LOG_INFO("Removed %d unfinished %s write%s that ended stations left in %s", writes.removed, what,
                      writes.removed == 1 ? "" : "s", folder.c_str());
    }
    for (const auto& [name, error] : writes.failed) {
        MIRN_LOG_WARN("Could not remove the unfinished %s write %s%s: %s", what, folder.c_str(), name.c_str(),
                      Platform::system_error_message(error).c_str());
    }
}

}  // namespace

// The mutex guards every other member. changed serves both directions: it wakes the thread for new
// work or closing, and wakes the destructor when a sweep has ended.
struct AbandonedWriteSweeper::Shared {
    struct Request {
        std::string folder;
        const char* what;  // a literal
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Request> waiting;
    bool sweeping = false;
    bool closing = false;
};

namespace {

void sweep_requests(AbandonedWriteSweeper::Shared& shared) {
    std::unique_lock lock(shared.mutex);
    for (;;) {
        shared.changed.wait(lock, [&shared] { return !shared.waiting.empty() || shared.closing; });
        // Waiting requests come before closing, so the thread leaves only with an empty queue. The
        // destructor therefore empties the queue itself to make it stop after the current sweep.
        if (shared.waiting.empty()) return;
        const AbandonedWriteSweeper::Shared::Request request = std::move(shared.waiting.front());
        shared.waiting.pop_front();
        // Set before the mutex is released, so the destructor cannot mistake a sweep under way for
        // an idle thread.
        shared.sweeping = true;
        lock.unlock();
        remove_abandoned_writes(request.folder, request.what);
        lock.lock();
        shared.sweeping = false;
        shared.changed.notify_all();
    }
}

}  // namespace

AbandonedWriteSweeper::AbandonedWriteSweeper() : shared_(std::make_shared<Shared>()) {
    // The thread entry takes a plain pointer, so a heap copy of the shared_ptr is passed.
    // Ownership is given up only after start has returned; if start throws, handed still frees the
    // copy.
    auto handed = std::make_unique<std::shared_ptr<Shared>>(shared_);
    try {
        thread_.start(
            [](void* data) {
                const std::unique_ptr<std::shared_ptr<Shared>> owned(static_cast<std::shared_ptr<Shared>*>(data));
                sweep_requests(**owned);
            },
            handed.get(), "Write Sweeper");
        static_cast<void>(handed.release());  // the thread owns it now
    } catch (const std::system_error& fault) {
        MIRN_LOG_ERROR("No thread to clear unfinished writes away on (%s): they are cleared on the caller's thread",
                       fault.what());
    }
}

AbandonedWriteSweeper::~AbandonedWriteSweeper() {
    if (!thread_.running()) return;
    bool done = false;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->waiting.clear();  // not started: no one waits for them
        shared_->closing = true;
        shared_->changed.notify_all();
        // Returns the predicate's final value: false means that the sweep was still running after
        // kFinishWait. When true, the thread has nothing left but to see closing and return, so
        // the join is short.
        done = shared_->changed.wait_for(lock, kFinishWait, [this] { return !shared_->sweeping; });
    }
    if (done) {
        thread_.join();
        return;
    }
    // A folder on a share that stalls: the sweep ends whenever its read returns.
    thread_.detach();
}

void AbandonedWriteSweeper::sweep(const std::string& folder, const char* what) {
    if (folder.empty()) return;
    if (!thread_.running()) {
        remove_abandoned_writes(folder, what);
        return;
    }
    std::lock_guard lock(shared_->mutex);
    // Only waiting requests are compared. A folder being swept has already left the queue, so it
    // can be queued once more and files that appear during the sweep get another pass.
    const bool queued = std::any_of(shared_->waiting.begin(), shared_->waiting.end(), [&](const Shared::Request& r) {
        return r.folder == folder && std::strcmp(r.what, what) == 0;
    });
    if (!queued) shared_->waiting.push_back({folder, what});
    shared_->changed.notify_all();
}

}  // namespace Mirn
