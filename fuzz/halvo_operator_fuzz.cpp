// libFuzzer target of the Halvo operator's readers and its download writer (the environment
// variable MIRN_HALVO_OPERATOR_FUZZ_READER, read once at start, names which):
// - vehicle_name: any bytes as the JSON data of the web view's "halvo_connect" or
//   "halvo_disconnect"; a name read must be the data's "vehicle_name" member or its one element;
// - download: any bytes as the entry paths of a received project (one per line, the line's
//   bytes also its content), written into a fresh download folder; nothing may appear beside it,
//   and every file written must lie below it.
// No crash, no sanitizer report and no unbounded memory on any input. Built with clang
// (fuzz/README.md).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "plugins/halvo/halvo_plugin/player/vehicle_name_message.h"
#include "plugins/halvo/halvo_plugin/project/project_download.h"
#include "temp_folder.h"

namespace {

using namespace Mirn;

bool vehicle_name_reader(std::string_view bytes) {
    const nlohmann::json data = nlohmann::json::parse(bytes, nullptr, false);
    if (data.is_discarded()) return true;
    const std::optional<std::string> name = halvo_plugin::read_vehicle_name_message(data);
    if (!name) return true;
    const nlohmann::json& source = data.is_object() ? data.at("vehicle_name") : data.at(0);
    return source.is_string() && source.get<std::string>() == *name;
}

// A folder of this run's own, with "downloads" to write into and nothing else.
const std::filesystem::path& sandbox() {
    static const std::filesystem::path root = [] {
        const std::string made = FuzzInput::make_temp_folder("fuzz_download");
        if (made.empty()) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(sandbox(), ignored);
        });
        return std::filesystem::path(made);
    }();
    return root;
}

bool download_writer(std::string_view bytes) {
    halvo_plugin::Project record;
    record.project = "config : { };\n";
    size_t start = 0;
    while (start <= bytes.size() && record.otherFiles.size() < 64) {
        size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view line = bytes.substr(start, end - start);
        record.otherFiles.push_back({std::vector<uint8_t>(line.begin(), line.end()), std::string(line)});
        start = end + 1;
    }
    const std::filesystem::path folder = sandbox() / "downloads";
    std::string error;
    (void)halvo_plugin::project::write_download(folder, record, nullptr, &error);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox(), ec)) {
        if (entry.path() != folder) return false;
    }
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, ec);
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec); !ec && it != decltype(it)(); it.increment(ec)) {
        if (it->is_symlink()) return false;
        const std::filesystem::path real = std::filesystem::weakly_canonical(it->path(), ec);
        const auto mismatch = std::mismatch(canonical.begin(), canonical.end(), real.begin(), real.end());
        if (mismatch.first != canonical.end()) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string_view reader = [] {
        const char* name = std::getenv("MIRN_HALVO_OPERATOR_FUZZ_READER");
        return std::string_view(name != nullptr ? name : "vehicle_name");
    }();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const bool ok = reader == "download" ? download_writer(bytes) : vehicle_name_reader(bytes);
    if (!ok) {
        std::fprintf(stderr, "reader %.*s broke its own rule\n", static_cast<int>(reader.size()), reader.data());
        std::abort();
    }
    return 0;
}
