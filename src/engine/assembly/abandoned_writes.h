#pragma once
// A station killed while it replaced a file (its settings, a project) leaves that write's
// temporary file beside the target, usually a whole copy of it. These sweeps clear away those
// that no writer holds any more (Platform::remove_abandoned_replacing_files has the rule), never
// another station's write under way, and say what they did.
//
// A sweep reads the whole folder: a project's folder may hold hundreds of thousands of files (a
// recording's frames, a checkout), which took the render thread a quarter of a second at each
// open and save, and a folder on a share that stalls holds its reader as long as the share does.
// So sweeps run on a thread of their own ("Write Sweeper"): the render thread hands a folder over
// and goes on.
//
// Threads: one owner thread calls sweep(); the sweeper's thread touches only the state it shares
// with the owner. Destruction waits a bounded while for a sweep under way, then lets it run on.

#include <chrono>
#include <memory>
#include <string>

#include "utils/thread.h"

namespace Mirn {

class AbandonedWriteSweeper {
public:
    // How long the destruction waits for a sweep under way.
    static constexpr std::chrono::milliseconds kFinishWait{1000};

    AbandonedWriteSweeper();
    ~AbandonedWriteSweeper();
    AbandonedWriteSweeper(const AbandonedWriteSweeper&) = delete;
    AbandonedWriteSweeper& operator=(const AbandonedWriteSweeper&) = delete;

    // The abandoned writes in `folder` removed soon, on the sweeper's thread; `what` (a literal)
    // names the files they were for in the log ("settings", "project"). An empty folder is not
    // looked at; a folder that already waits for its sweep for the same `what` is not queued
    // again. Without a thread the sweep runs here and now.
    void sweep(const std::string& folder, const char* what);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    NamedThread thread_;
};

}  // namespace Mirn
