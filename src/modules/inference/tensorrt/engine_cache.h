#pragma once
// Network loading on the loader thread: an ONNX model is converted into a serialised TensorRT
// engine once per model, GPU, driver, TensorRT version and DLA core, and kept in the engine cache
// "trt_cache" under the per-user data folder, named by a content hash of that key. Only ONNX
// models are accepted: a serialised engine is code-like input for TensorRT's deserialiser, so the
// program deserialises only engines it built itself, never an engine file a project names.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "utils/path.h"
#include "utils/uuid.h"

namespace Mirn {

class InferenceBackend;

// SHA-256 (FIPS 180-4) of the bytes.
std::array<uint8_t, 32> content_hash(const uint8_t* data, size_t size);
// The URL-safe base64 text of content_hash (44 characters).
std::string content_hash_text(const uint8_t* data, size_t size);

// What a cached engine depends on: the model bytes' hash, the conversion version 3, the GPU and
// driver as OpenGL names them, the TensorRT version and the DLA core.
struct EngineCacheKeyInput {
    std::string modelHash;
    std::string glVendor, glRenderer, glVersion;
    int32_t tensorRtVersion = 0;
    int32_t dlaCore = 0;
};
std::string engine_cache_key(const EngineCacheKeyInput& input);
// "<dataDir>/trt_cache/<content hash of the key>.trt".
std::string engine_cache_file(const std::string& dataDir, const std::string& key);

struct NetworkLoadJob {
    Uuid uuid;
    std::string path;
    int32_t dlaCore = 0;
    FileTime fileTime;
};

struct NetworkLoadResult {
    std::vector<uint8_t> engine;  // empty when nothing could be loaded
    Uuid uuid;
    std::string path;
    int32_t dlaCore = 0;
    FileTime fileTime;
};

// One job (loader thread): the model's engine from the cache, or built and cached. `dataDir` is
// the per-user data folder; the GL strings come from the graphics start-up.
void handle_load_job(InferenceBackend& backend, const std::string& dataDir, const NetworkLoadJob& job,
                     std::vector<uint8_t>& engine);

}  // namespace Mirn
