/*
 * Puts the built-in project text into a newly made private folder and hands its path to the host;
 * a failure on the way returns its text before the host is asked to load.
 */
#include <system_error>

#include "plugins/halvo/halvo_plugin/core/host_calls.h"
#include "plugins/halvo/halvo_plugin/core/private_files.h"
#include "plugins/halvo/halvo_plugin/streamer/streamer.h"

namespace Mirn::halvo_plugin {

std::optional<std::string> load_streamer_project(const Sdk::UpdateParams& update) {
    std::string error;
    const std::optional<std::filesystem::path> base = private_base_dir(&error);
    if (!base) return error;
    const std::filesystem::path dir = *base / "halvo_streamer";
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);  // rebuilt from scratch every time
    if (!ensure_private_dir(dir, &error)) return error;
    const std::filesystem::path file = dir / "project.tproj";
    if (!write_private_file(file, streamer_project_text(), &error)) return error;
    load_project(update, file.string());
    // Means the file was written and the load requested; the outcome of the load is not checked
    // here.
    return std::nullopt;
}

}  // namespace Mirn::halvo_plugin
