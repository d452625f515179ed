#include "plugins/halvo/halvo_plugin/project/project_files.h"

#include <fstream>
#include <system_error>

#include "plugin_sdk/log.h"
#include "plugin_sdk/utf8_text.h"
#include "plugins/halvo/halvo_plugin/core/plugin_error.h"

namespace Mirn::halvo_plugin::project {
namespace {

constexpr const char* kProjectTag = "halvo_plugin::player::project";


// The text with every byte that starts no UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(const std::string& bytes) {
    if (Sdk::valid_utf8(bytes)) return bytes;
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        size_t taken = 0;
        for (size_t n = 1; n <= 4 && i + n <= bytes.size(); ++n) {
            if (Sdk::valid_utf8(std::string_view(bytes).substr(i, n))) {
                taken = n;
                break;
            }
        }
        if (taken == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes, i, taken);
            i += taken;
        }
    }
    return out;
}

bool read_whole(const std::filesystem::path& file, std::string& out, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail_into(error, std::error_code(errno, std::generic_category()).message());
    out.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) return fail_into(error, "read failed");
    return true;
}


}  // namespace

bool collect_project_files(const std::filesystem::path& folder, std::vector<ProjectFile>& files, std::string* error) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return fail_into(error, ec.message());
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return fail_into(error, ec.message());
        const std::filesystem::path path = it->path();
        std::error_code statError;
        if (std::filesystem::is_regular_file(path, statError)) {
            const std::string name = path.filename().string();
            if (name.empty() || !Sdk::valid_utf8(name)) {
                MIRN_SDK_WARN(kProjectTag, "Skipping invalid file%s", quoted_text(path.string()).c_str());
                continue;
            }
            if (name == kProjectFileName) continue;
            ProjectFile file;
            std::string content;
            if (!read_whole(path, content, error)) return false;
            file.content.assign(content.begin(), content.end());
            file.path = lossy_utf8(name);
            files.push_back(std::move(file));
            continue;
        }
        if (std::filesystem::is_symlink(path, statError) && std::filesystem::is_directory(path, statError)) {
            // A linked folder may lead back up (a loop) or out of the project.
            MIRN_SDK_WARN(kProjectTag, "Skipping linked folder%s", quoted_text(path.string()).c_str());
            continue;
        }
        std::vector<ProjectFile> inner;
        if (!collect_project_files(path, inner, error)) return false;
        const std::string prefix = lossy_utf8(path.filename().string());
        for (ProjectFile& file : inner) {
            file.path = prefix + "\\" + file.path;
            files.push_back(std::move(file));
        }
    }
    return true;
}

std::optional<std::string> upload_project(const Sdk::UpdateParams& update, halvo_client::HalvoClient& client,
                                          const halvo_shared::VehicleId& vehicle, std::string remoteStreamer) {
    update.save_project();
    const std::optional<std::string> folder = update.project_path();
    if (!folder) return "Project path was None";
    const std::optional<std::string> file = update.project_file_path();
    if (!file) return "Project file path was None";
    Project record;
    record.remoteStreamer = std::move(remoteStreamer);
    std::string readError;
    if (!read_whole(*file, record.project, &readError) || !Sdk::valid_utf8(record.project)) {
        if (readError.empty()) readError = "stream did not contain valid UTF-8";
        return "Failed to read project from path " + *file + ": " + readError;
    }
    std::string error;
    if (!collect_project_files(*folder, record.otherFiles, &error)) return error;
    std::string compressed;
    if (!compress_project(project_json(record), 3, compressed, &error)) return error;
    halvo_shared::UploadProject upload;
    upload.vehicle_id = vehicle;
    upload.data.data.assign(compressed.begin(), compressed.end());
    if (halvo_client::RequestResult sent = client.sendProjectRequest(halvo_shared::ProjectRequest(std::move(upload)))) {
        return sent->text();
    }
    return std::nullopt;
}

std::optional<std::string> load_project(const Sdk::UpdateParams& update, ProjectWriter::Result written, std::string* error) {
    for (const std::string& path : written.skipped) {
        MIRN_SDK_WARN(kProjectTag, "Skipping project file outside the download folder%s", quoted_text(path).c_str());
    }
    if (!written.file) {
        fail_into(error, std::move(written.error));
        return std::nullopt;
    }
    const std::string text = written.file->string();
    if (!Sdk::valid_utf8(text)) {
        fail_into(error, "Project path was Was invalid Utf8");
        return std::nullopt;
    }
    update.load_project(text);
    return std::move(written.remoteStreamer);
}

}  // namespace Mirn::halvo_plugin::project
