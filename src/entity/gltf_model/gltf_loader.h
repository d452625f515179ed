#pragma once
// Reading a glTF 2.0 model (.gltf with external or embedded buffers, or a .glb container) into
// GltfModelData: the parser library (tinygltf) reads the document, our validation checks it
// (gltf_validate.h), and the functions here copy every primitive into a non-indexed triangle
// list, read animations, skins and materials, and keep the encoded bytes of the textures.
//
// Files are reached only through our file-system callbacks: a URI may not be absolute, hold a
// ".." segment or name a scheme (only "data:" URIs, decoded by the parser, pass), and the file
// it names, links followed, must lie inside the model's folder. Images are not decoded here; the
// texture factory decodes them later, off the render thread.
//
// No GL and no engine: any thread. Failures are logged ("Failed to parse GLTF file", "Failed to
// load buffers for GLTF file", "GLTF validation failed for file"), the reason with them at warning
// level (which buffer or image file is missing, a path leaving the model's folder, the parser's
// or the validation's text), and leave `out` unchanged; `problem`, when given, receives the reason.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "entity/gltf_model/gltf_model_data.h"

namespace Mirn {

// What the file-system callbacks were asked during one load.
struct GltfFileAccess {
    std::vector<std::string> opened;   // files read (all inside the model's folder)
    std::vector<std::string> refused;  // paths refused by the folder rule
};

// Appends the model of the file at `path` to `out`. True when at least one node was stored.
bool parse_gltf(const std::string& path, GltfModelData& out, GltfFileAccess* access = nullptr,
                std::string* problem = nullptr);

// The same for a document in memory whose relative URIs resolve against `folder`; `label` names
// it in log lines.
bool parse_gltf_memory(const uint8_t* bytes, size_t size, const std::string& folder, const std::string& label,
                       GltfModelData& out, GltfFileAccess* access = nullptr, std::string* problem = nullptr);

}  // namespace Mirn
