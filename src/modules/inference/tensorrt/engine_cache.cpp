/*
 * Turns one network load job into serialised TensorRT engine bytes, from the cache file when it
 * has content and from the backend's ONNX build otherwise. The cache is found by two hashes: the
 * model's bytes go into a key text along with the GL strings, TensorRT version and DLA core, and
 * the hash of that text names the file. Failure is reported through the log and an engine vector
 * left empty. The cache folder has to exist before a job runs; the loader thread creates it when
 * it starts.
 */
#include "modules/inference/tensorrt/engine_cache.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

#include "graphics/gl/global.h"
#include "modules/inference/tensorrt/inference_backend.h"
#include "utils/base64.h"
#include "utils/file.h"
#include "utils/log.h"
#include "utils/str.h"

#include <cstring>

namespace Mirn {

namespace {
// Part of the key text, so raising it renames every cache file and makes each model convert again.
constexpr int32_t kConvertVersion = 3;

// The length test comes first because text.size() - n would wrap for a shorter text. "a.onnx" has
// 6 characters and the suffix 4, so the comparison starts at offset 2. Case matters: "a.ONNX" does
// not match.
bool ends_with(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}
}  // namespace

std::array<uint8_t, 32> content_hash(const uint8_t* data, size_t size) {
    std::array<uint8_t, 32> digest{};
    AVSHA* sha = av_sha_alloc();
    av_sha_init(sha, 256);
    av_sha_update(sha, data, size);
    av_sha_final(sha, digest.data());
    av_free(sha);
    return digest;
}

std::string content_hash_text(const uint8_t* data, size_t size) {
    const std::array<uint8_t, 32> digest = content_hash(data, size);
    return base64_encode(Slice<const unsigned char>(digest.data(), static_cast<int32_t>(digest.size())));
}

std::string engine_cache_key(const EngineCacheKeyInput& k) {
    return format_string(
        "content_hash: %s, convert version: %d, vendor: %s, renderer %s, version: %s, tensor rt version: %d, "
        "dla_core: %d",
        k.modelHash.c_str(), kConvertVersion, k.glVendor.c_str(), k.glRenderer.c_str(), k.glVersion.c_str(),
        k.tensorRtVersion, k.dlaCore);
}

std::string engine_cache_file(const std::string& dataDir, const std::string& key) {
    // Hashing the key gives a name of fixed length, whatever spaces or slashes the GL strings
    // contain.
    return format_string("%s/trt_cache/%s.trt", dataDir.c_str(),
                         content_hash_text(reinterpret_cast<const uint8_t*>(key.data()), key.size()).c_str());
}

void handle_load_job(InferenceBackend& backend, const std::string& dataDir, const NetworkLoadJob& job,
                     std::vector<uint8_t>& engine) {
    // Cleared first, so each early return below hands back an empty engine.
    engine.clear();
    if (ends_with(job.path, "onnx")) {
        const std::vector<unsigned char> model = read_entire_file(job.path);
        EngineCacheKeyInput key;
        // The contents are hashed, not the path: a moved or renamed model finds its engine again,
        // an edited one gets a new key.
        key.modelHash = content_hash_text(model.data(), model.size());
        key.glVendor = graphics_vendor;
        key.glRenderer = graphics_renderer;
        key.glVersion = graphics_version;
        key.tensorRtVersion = backend.libraryVersion();
        key.dlaCore = job.dlaCore;
        const std::string cacheFile = engine_cache_file(dataDir, engine_cache_key(key));
        if (file_exists(cacheFile)) {
            engine = read_entire_file(cacheFile);
            // An empty cache file counts as a miss: the code goes on to build, and a successful
            // build overwrites it.
            if (!engine.empty()) return;
            MIRN_LOG_ERROR("Failed to read TensorRT engine data from %s", cacheFile.c_str());
        }
        // Tested after the cache lookup, so a cached engine still loads on a machine without the
        // parser.
        if (!backend.onnxParserLoaded()) {
            MIRN_LOG_ERROR("nvonnxparser not loaded, onnx->trt conversion not possible");
            return;
        }
        if (backend.buildEngine(job.path, job.dlaCore, engine) && !engine.empty()) {
            write_entire_file(cacheFile, engine);
        } else {
            // A failed build may have left bytes behind, and the caller takes a non-empty vector
            // for an engine.
            engine.clear();
        }
        return;
    }
    if (ends_with(job.path, "trt")) {
        MIRN_LOG_ERROR("TensorRT engine files are not loaded, only ONNX models (the engine is built and cached "
                       "locally): %s",
                       job.path.c_str());
        return;
    }
    // A path without a dot, such as the empty path of a newly added network, ends here without a
    // message.
    if (job.path.find('.') != std::string::npos) {
        MIRN_LOG_ERROR("Unknown model file extention on file, supported are onnx and trt: %s", job.path.c_str());
    }
}

}  // namespace Mirn
