#include "plugins/halvo/halvo_plugin/project/project_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "plugin_sdk/log.h"
#include "plugins/halvo/halvo_plugin/project/project_download.h"

namespace Mirn::halvo_plugin::project {
namespace {

constexpr const char* kWriterTag = "halvo_plugin::player::project";

std::filesystem::path incoming_folder(const std::filesystem::path& folder) { return folder.string() + ".incoming"; }
std::filesystem::path replaced_folder(const std::filesystem::path& folder) { return folder.string() + ".replaced"; }

// The written folder in the download folder's place (two renames: no file is copied).
bool move_into_place(const std::filesystem::path& folder, std::string* error) {
    if (std::rename(folder.c_str(), replaced_folder(folder).c_str()) != 0 && errno != ENOENT) {
        // What an earlier move set aside could not be removed: the open project's folder goes now.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    if (std::rename(incoming_folder(folder).c_str(), folder.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        if (error != nullptr) *error = "cannot move " + incoming_folder(folder).string() + " to " + folder.string() + ": " + reason;
        return false;
    }
    return true;
}

}  // namespace

void ProjectWriter::start(Project record) {
    MIRN_SDK_INFO(kWriterTag, "Loading project");
    writes_.start(
        [record = std::move(record), folders = folders_](const std::atomic<bool>& cancelled) {
            Written written;
            written.result.remoteStreamer = record.remoteStreamer;
            std::lock_guard lock(*folders);
            // A newer record came while an older write held the folders: this one is moot.
            if (cancelled.load()) return written;
            const std::optional<std::filesystem::path> folder = download_folder(&written.result.error);
            if (!folder) return written;
            std::error_code ignored;
            std::filesystem::remove_all(replaced_folder(*folder), ignored);
            if (write_download(incoming_folder(*folder), record, &written.result.skipped, &written.result.error)) {
                written.folder = *folder;
            }
            return written;
        },
        [](const std::string& reason) {
            Written written;
            written.result.error = "no thread to write it on: " + reason;
            return written;
        });
}

std::optional<ProjectWriter::Result> ProjectWriter::take() {
    std::unique_lock lock(*folders_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    std::optional<Written> written = writes_.take();
    if (!written) return std::nullopt;
    Result result = std::move(written->result);
    if (!written->folder) return result;
    const std::filesystem::path folder = *written->folder;
    if (!move_into_place(folder, &result.error)) return result;
    result.file = folder / kProjectFileName;
    removals_.start(
        [folder, folders = folders_](const std::atomic<bool>&) {
            std::lock_guard removing(*folders);
            std::error_code ignored;
            std::filesystem::remove_all(replaced_folder(folder), ignored);
            return true;
        },
        [](const std::string&) { return false; });  // left for the next write to remove
    return result;
}

}  // namespace Mirn::halvo_plugin::project
