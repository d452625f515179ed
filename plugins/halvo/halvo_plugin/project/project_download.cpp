#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "plugins/halvo/halvo_plugin/core/private_files.h"
#include "plugins/halvo/halvo_plugin/project/project_download.h"
#include "plugins/halvo/halvo_plugin/core/plugin_error.h"

namespace Mirn::halvo_plugin::project {
namespace {


struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::optional<std::filesystem::path> download_folder(std::string* error) {
    const std::optional<std::filesystem::path> base = private_base_dir(error);
    if (!base) return std::nullopt;
    return *base / "halvo_client";
}

std::optional<std::vector<std::string>> entry_parts(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.front() == '\\') return std::nullopt;  // rooted, share
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
        std::string part(path.substr(start, i - start));
        start = i + 1;
        if (part.empty() || part == ".") continue;
        if (part == ".." || part.find('\0') != std::string::npos) return std::nullopt;
        parts.push_back(std::move(part));
    }
    if (parts.empty()) return std::nullopt;
    const std::string& first = parts.front();
    const bool drive = first.size() >= 2 && first[1] == ':' &&
                       ((first[0] >= 'A' && first[0] <= 'Z') || (first[0] >= 'a' && first[0] <= 'z'));
    if (drive) return std::nullopt;
    return parts;
}

std::optional<std::filesystem::path> write_download(const std::filesystem::path& folder, const Project& record,
                                                    std::vector<std::string>* skipped, std::string* error) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!ensure_private_dir(folder, error)) return std::nullopt;
    Fd root{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (root.fd < 0) {
        fail_into(error, "cannot open " + folder.string() + ": " + std::error_code(errno, std::generic_category()).message());
        return std::nullopt;
    }
    if (!write_private_file_at(root.fd, kProjectFileName, record.project, error)) return std::nullopt;
    for (const ProjectFile& file : record.otherFiles) {
        const std::optional<std::vector<std::string>> parts = entry_parts(file.path);
        if (!parts) {
            if (skipped != nullptr) skipped->push_back(file.path);
            continue;
        }
        Fd current{::dup(root.fd)};
        for (size_t i = 0; i + 1 < parts->size(); ++i) {
            Fd next{open_private_subdir_at(current.fd, (*parts)[i], error)};
            if (next.fd < 0) return std::nullopt;
            std::swap(current.fd, next.fd);
        }
        const std::string_view content(reinterpret_cast<const char*>(file.content.data()), file.content.size());
        if (!write_private_file_at(current.fd, parts->back(), content, error)) return std::nullopt;
    }
    return folder / kProjectFileName;
}

}  // namespace Mirn::halvo_plugin::project
