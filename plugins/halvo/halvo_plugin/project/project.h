#pragma once
// The project record that carries an operator's project through the Halvo service: the id of
// the remote-streamer entity, the project settings text and the other files of the project
// folder. On the wire it is one zstd frame (level 3) of the record's compact JSON text
// {"remote_streamer":…,"project":…,"other_files":[[[bytes…],"path"],…]}; the reader also takes
// "plugins" for "other_files", skips unknown keys and takes the three values as an array.
// Decompression reads frames back to back and holds no more than the frames declare, and never
// more than kMaxDecompressedProject: a frame that does not declare its size is first counted
// through without being kept. Pure; any thread (the operator decodes on a thread of its own).

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Mirn::halvo_plugin {

struct ProjectFile {
    std::vector<uint8_t> content;
    std::string path;  // relative to the project folder
    bool operator==(const ProjectFile&) const = default;
};

struct Project {
    std::string remoteStreamer;  // the remote-streamer entity's uuid text
    std::string project;         // the .tproj text, unchanged
    std::vector<ProjectFile> otherFiles;
    bool operator==(const Project&) const = default;
};

// Room for the JSON text of any project whose files do not compress at all and whose message
// still fits the 50 MiB a Halvo frame may hold (the text writes each byte as 2 to 4 digits).
inline constexpr size_t kMaxDecompressedProject = size_t{256} << 20;

std::string project_json(const Project& project);
// The record of a JSON text; nothing with *error (the reader's message) when it is refused.
std::optional<Project> read_project_json(std::string_view text, std::string* error);

// One zstd frame at `level`; false with *error from the compressor.
bool compress_project(std::string_view bytes, int level, std::string& out, std::string* error);
// Every frame in turn, joined; false with *error on a bad or cut frame, on more than the frames
// declare or above the cap. `cancelled`, when given, is looked at between pieces of output: once
// it is true the decompression gives up (false, "cancelled").
bool decompress_project(std::string_view bytes, std::string& out, std::string* error,
                        const std::atomic<bool>* cancelled = nullptr);
// A downloaded project's data: decompressed and read.
std::optional<Project> decode_project(std::string_view data, std::string* error, const std::atomic<bool>* cancelled = nullptr);

// The built-in record: the default project text and its remote streamer's id, no other files.
Project default_project();
const std::string& default_project_text();
inline constexpr const char* kDefaultProjectRemoteStreamer = "9efa6c20-56fa-4021-4da1-f6a82e811d1e";

}  // namespace Mirn::halvo_plugin
