#pragma once
// Received projects written out away from the render thread. A write job fills a folder beside
// the download folder, "halvo_client.incoming" (emptied first, this user's alone, nothing written
// through a link: write_download); once it is done, take() on the owner's thread puts it in the
// download folder's place with two renames, the download folder stepping aside as
// "halvo_client.replaced", which a job of its own then removes. So the open project keeps its
// folder whole while the next one is written (a large one takes seconds), a write that fails
// leaves it untouched, and a save of the open project never lands among half-written files.
// A newer write makes an older one moot (latest_job.h); the jobs and the move take the folders
// one at a time.
//
// Threads: one owner thread (the operator's update); the jobs touch only the folders and the
// record they were given.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plugins/halvo/halvo_plugin/project/latest_job.h"
#include "plugins/halvo/halvo_plugin/project/project.h"

namespace Mirn::halvo_plugin::project {

class ProjectWriter {
public:
    struct Result {
        std::optional<std::filesystem::path> file;  // "project.tproj" in the download folder; nothing on failure
        std::string remoteStreamer;
        std::vector<std::string> skipped;  // entry paths that would leave the folder: not written
        std::string error;                 // the I/O text when there is no file
    };

    // Starts writing the record ("Loading project"); a write still under way is made moot.
    void start(Project record);
    // The newest write once it has ended, handed over once, its folder moved into place; nothing
    // before (nor while a removal holds the folders: a later update takes it).
    std::optional<Result> take();
    bool running() const { return writes_.running(); }

private:
    struct Written {
        std::optional<std::filesystem::path> folder;  // the download folder, once the record is in its stand-in
        Result result;
    };
    std::shared_ptr<std::mutex> folders_ = std::make_shared<std::mutex>();  // guards the three folders
    LatestJob<Written> writes_;
    LatestJob<bool> removals_;
};

}  // namespace Mirn::halvo_plugin::project
