#pragma once
// Downloaded projects decoded away from the render thread: each job decompresses and reads one
// project's data on a thread of its own (decode_project, with its size limits), and the operator
// takes the result in a later update. A newer job makes the older ones moot: they are cancelled
// (decompression gives up at its next piece of output) and only the newest job's result is
// handed over (latest_job.h); destruction cancels and joins every job, so no thread outlives the
// plug-in.
//
// Threads: one owner thread (the operator's update); the jobs' threads touch only their own
// records.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plugins/halvo/halvo_plugin/project/latest_job.h"
#include "plugins/halvo/halvo_plugin/project/project.h"

namespace Mirn::halvo_plugin {

class ProjectDecoder {
public:
    struct Result {
        std::optional<Project> project;
        std::string error;  // the reader's or decompressor's text when there is no project
    };

    // Starts decoding `data`; an older job still running is cancelled.
    void start(std::vector<uint8_t> data);
    // Cancels every job: nothing they find is handed over.
    void cancel() { jobs_.cancel(); }
    // The newest job's result once it has ended, handed over once; nothing before.
    std::optional<Result> take() { return jobs_.take(); }
    bool running() const { return jobs_.running(); }

private:
    LatestJob<Result> jobs_;
};

}  // namespace Mirn::halvo_plugin
