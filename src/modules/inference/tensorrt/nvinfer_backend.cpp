#include "modules/inference/tensorrt/nvinfer_backend.h"

#include <dlfcn.h>

#include <mutex>

#include "utils/log.h"

namespace Mirn {

namespace {

constexpr int32_t kMinimumVersion = 8001;
constexpr int32_t kMinimumParserVersion = 100;

struct Library {
    void* handle = nullptr;
    int32_t version = 0;
};

std::mutex g_mutex;
Library g_nvinfer;
Library g_parser;

void* open_library(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return handle;
    }
    MIRN_LOG_WARN("%s load failure: %s", *names.begin(), dlerror());
    return nullptr;
}

// Opens the library, finds every entry point, reads the version and checks it; on any failure
// the library is closed again and nothing stays loaded.
bool load(Library& library, std::initializer_list<const char*> names, std::initializer_list<const char*> entries,
          const char* versionEntry, int32_t minimum, const char* tooOld) {
    if (library.handle != nullptr) return true;
    void* handle = open_library(names);
    if (handle == nullptr) return false;
    bool complete = true;
    for (const char* entry : entries) complete = complete && dlsym(handle, entry) != nullptr;
    int32_t version = 0;
    if (complete) {
        auto get_version = reinterpret_cast<int32_t (*)()>(dlsym(handle, versionEntry));
        version = get_version != nullptr ? get_version() : 0;
        if (version < minimum) {
            MIRN_LOG_INFO(tooOld, version);
            complete = false;
        }
    }
    if (!complete) {
        dlclose(handle);
        return false;
    }
    library = {handle, version};
    return true;
}

// The TensorRT objects behind these operations (builder, network definition, ONNX parser,
// runtime, engine, execution context) are C++ interfaces whose binary layout this build does not
// bind: the service loads, schedules and caches, and a network whose engine cannot be built here
// reports "no engine" like any failed load.
class NvinferBackend final : public InferenceBackend {
public:
    int32_t libraryVersion() const override { return g_nvinfer.version; }
    bool onnxParserLoaded() const override { return load_and_initialize_libnvonnxparser(); }
    bool buildEngine(const std::string& onnxPath, int32_t /*dlaCore*/, std::vector<uint8_t>& /*engine*/) override {
        MIRN_LOG_ERROR("Failed to create the infer builder (%s): TensorRT's C++ interface is not available on this "
                       "platform, so no engine can be built",
                       onnxPath.c_str());
        return false;
    }
    std::unique_ptr<NetworkInstance> loadEngine(const std::vector<uint8_t>& /*engine*/, int32_t /*dlaCore*/) override {
        MIRN_LOG_ERROR("Failed to load TensorRT runtime: TensorRT's C++ interface is not available on this platform");
        return nullptr;
    }
};

}  // namespace

bool load_and_initialize_libnvinfer() {
    std::lock_guard lock(g_mutex);
    return load(g_nvinfer, {"libnvinfer.so.8", "libnvinfer.so"},
                {"createInferBuilder_INTERNAL", "createInferRuntime_INTERNAL", "createInferRefitter_INTERNAL",
                 "getPluginRegistry", "getLogger", "getInferLibVersion"},
                "getInferLibVersion", kMinimumVersion, "Tensor RT >= 8.0.1 is required. Found %d");
}

bool load_and_initialize_libnvonnxparser() {
    std::lock_guard lock(g_mutex);
    return load(g_parser, {"libnvonnxparser.so.8", "libnvonnxparser.so"},
                {"createNvOnnxParser_INTERNAL", "getNvOnnxParserVersion"}, "getNvOnnxParserVersion",
                kMinimumParserVersion,
                "TensorRT ONNX parser version is too low. At least version 100 is needed, you have %d");
}

std::unique_ptr<InferenceBackend> make_nvinfer_backend() {
    if (!load_and_initialize_libnvinfer()) {
        MIRN_LOG_INFO("TensorRT is not available on this machine: inference is off");
        return nullptr;
    }
    return std::make_unique<NvinferBackend>();
}

}  // namespace Mirn
