#pragma once
// Mirn::TensorRt: the inference service. The project lists neural networks (ONNX models) and
// binds each input tensor to a video stream; every frame the service keeps one record per
// configured network, lets the loader thread build or fetch each new or changed network's
// engine, installs loaded engines, converts the bound streams' textures into the input tensors
// and hands a run to the runner thread. A network runs at most once per new frame of all its
// inputs, never while a run of it is outstanding, only when every input has a texture, and in
// manual mode only once per request. Plug-ins read the outputs (double-buffered, so always a
// complete result), list the networks and request runs.
//
// An empty handle means no inference on this machine (TensorRT missing or too old); every
// operation accepts it. Render thread only; the loader and runner threads are reached through
// their queues.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "modules/inference/tensorrt/inference_backend.h"
#include "utils/uuid.h"

namespace Mirn {

class Engine;
class EntityRegister;
class GuiOpenFile;
namespace Config {
struct NeuralNetworkSettings;
}

// Result codes of the plug-in queries.
enum TensorRtResult : int32_t {
    kTensorRtOk = 0,
    kTensorRtNotLinear = 2,
    kTensorRtUnavailable = 3,
    kTensorRtNoNetwork = 9,
    kTensorRtLoading = 10,
    kTensorRtNoEngine = 11,
};

// The record getTensorData fills for a plug-in (layout shared with plug-ins).
struct MirnPluginTensorData {
    const char* name;
    int32_t format;
    int32_t dimCount;
    int32_t dims[8];
    int32_t dataType;
    const uint8_t* data;
    uint64_t byteCount;
    uint8_t reserved[8];
    int32_t runNumber;
};
static_assert(offsetof(MirnPluginTensorData, dims) == 16 && offsetof(MirnPluginTensorData, dataType) == 48);
static_assert(offsetof(MirnPluginTensorData, data) == 56 && offsetof(MirnPluginTensorData, runNumber) == 80);

struct MirnPluginNetworkInfo {
    const char* path;
    Uuid uuid;
    float runtime;  // seconds
};

class TensorRt {
public:
    struct Impl;
    struct New {
        // Empty when TensorRT cannot be loaded (the reason is logged once).
        static TensorRt create();
        // With a backend of the caller's (tests); `dataDir` holds the engine cache.
        static TensorRt createWith(std::unique_ptr<InferenceBackend> backend, std::string dataDir);
    };

    TensorRt();
    ~TensorRt();
    TensorRt(TensorRt&&) noexcept;
    TensorRt& operator=(TensorRt&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    // Takes the finished runs: outputs become visible, run numbers advance.
    void update();
    // The per-frame work over the project's list (input bindings are written back into it).
    void runNetworks(Engine& engine, std::vector<Config::NeuralNetworkSettings>& networks);
    // The same with the input images found by `lookup` and paths relative to `projectDirectory`.
    using InputLookup = std::function<InferenceInputImage(const Uuid&)>;
    void runNetworks(const InputLookup& lookup, const std::string& projectDirectory,
                     std::vector<Config::NeuralNetworkSettings>& networks);
    int32_t getTensorData(const Uuid& uuid, const char* tensorName, MirnPluginTensorData* out);
    std::vector<MirnPluginNetworkInfo> networkList() const;
    int32_t triggerNetwork(std::vector<Config::NeuralNetworkSettings>& networks, const Uuid& uuid, int32_t* runNumber);
    // The texture and upload time of a capture (nil or unknown: empty).
    static InferenceInputImage findInputImage(EntityRegister& entityRegister, const Uuid& uuid);

    // For the panel and tests: a network's record.
    struct NetworkView {
        bool found = false;
        bool loading = false;
        bool running = false;
        const NetworkInstance* instance = nullptr;
        float runtime = 0.0f;
    };
    NetworkView network(const Uuid& uuid) const;
    bool onnxParserLoaded() const;

    // The sidebar section "Inference" (also for an empty handle: then it says TensorRT is
    // missing). Render thread, inside the GUI frame.
    static void drawGui(TensorRt& service, Engine& engine, std::vector<Config::NeuralNetworkSettings>& networks);
    // One file-dialog slot per network entry (the panel's).
    std::vector<GuiOpenFile>& fileDialogs();

private:
    explicit TensorRt(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Display names of TensorRT's tensor modes, data types and formats ("INPUT", "Float 32",
// "Linear", ...); another value is fatal ("Invalid enum value").
const char* tensor_io_mode_name(int32_t mode);
const char* tensor_data_type_name(int32_t type);
const char* tensor_format_name(int32_t format);

}  // namespace Mirn
