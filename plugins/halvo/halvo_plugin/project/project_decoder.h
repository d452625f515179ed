#pragma once
// Downloaded projects decoded away from the render thread: each job decompresses and reads one
// project's data on a thread of its own (decode_project, with its size limits), and the operator
// takes the result in a later update. A newer job makes the older ones moot: they are cancelled
// (decompression gives up at its next piece of output) and only the newest job's result is
// handed over. Jobs that have ended are joined when the next result is asked for; destruction
// cancels and joins every job, so no thread outlives the plug-in.
//
// Threads: one owner thread (the operator's update); the jobs' threads touch only their own
// records.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plugins/halvo/halvo_plugin/project/project.h"

namespace Mirn::halvo_plugin {

class ProjectDecoder {
public:
    struct Result {
        std::optional<Project> project;
        std::string error;  // the reader's or decompressor's text when there is no project
    };

    ProjectDecoder() = default;
    ProjectDecoder(const ProjectDecoder&) = delete;
    ProjectDecoder& operator=(const ProjectDecoder&) = delete;
    ~ProjectDecoder();

    // Starts decoding `data`; an older job still running is cancelled.
    void start(std::vector<uint8_t> data);
    // Cancels every job: nothing they find is handed over.
    void cancel();
    // The newest job's result once it has ended, handed over once; nothing before.
    std::optional<Result> take();
    bool running() const;

private:
    struct Job {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> done{false};
        std::mutex mutex;  // Job::mutex guards result
        std::optional<Result> result;
        std::thread thread;
    };
    void reap();

    std::vector<std::unique_ptr<Job>> jobs_;  // the newest last
};

}  // namespace Mirn::halvo_plugin
