#pragma once
// The seam between the inference service and TensorRT. The service, its loader and runner
// threads, the engine cache and the scheduling are the program's own; everything that needs
// TensorRT and CUDA (building an engine from an ONNX model, deserialising it in a CUDA context of
// its own, converting input textures into tensors, running it) sits behind InferenceBackend and
// NetworkInstance. The run-time backend loads TensorRT with dlopen (nvinfer_backend.h); tests use
// a fake one.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "graphics/texture/texture.h"

namespace Mirn {

// TensorRT's tensor I/O modes, formats and data types, in TensorRT's numbering.
enum class TensorIoMode : int32_t { none = 0, input = 1, output = 2 };
inline constexpr int32_t kTensorFormatLinear = 0;
inline constexpr int32_t kTensorTypeFloat = 0;
inline constexpr int32_t kMaxTensorDims = 8;

// The image found for one input binding in the current frame.
struct InferenceInputImage {
    Texture texture;            // empty when none was found
    double uploadTime = 0.0;    // ImageTransferApi::lastUploadTime of its transfer
};
using InferenceInputMap = std::unordered_map<std::string, InferenceInputImage>;

// One tensor of a loaded engine, with its host copies: a run writes buffer A when `selector` is
// true and B otherwise; readers read the other one; the service flips the selector after each
// finished run, so readers always see the last complete result.
struct TensorRtTensor {
    std::string name;
    TensorIoMode mode = TensorIoMode::none;
    int32_t format = kTensorFormatLinear;
    int32_t dimCount = 0;
    int32_t dims[kMaxTensorDims] = {};
    int32_t dataType = kTensorTypeFloat;
    uint64_t byteCount = 0;
    bool selector = true;
    std::vector<uint8_t> hostA, hostB;

    std::vector<uint8_t>& writeBuffer() { return selector ? hostA : hostB; }
    const std::vector<uint8_t>& readBuffer() const { return selector ? hostB : hostA; }
};

// Bytes of a float tensor: the product of the dimensions times 4, in checked 64-bit arithmetic.
// Zero (refused) when there are no dimensions, a dimension is not positive (a dynamic -1 left in
// the engine) or the product overflows.
uint64_t tensor_byte_count(const int32_t* dims, int32_t dimCount);

// One loaded network. Render thread: construction, destruction, convertInputs; the runner thread:
// run, while the service leaves the instance alone.
class NetworkInstance {
public:
    virtual ~NetworkInstance() = default;
    std::vector<TensorRtTensor>& tensors() { return tensors_; }
    const std::vector<TensorRtTensor>& tensors() const { return tensors_; }
    // Converts this frame's input textures into the input tensors (queued on the instance's
    // stream); false when an input is missing or the engine cannot run.
    virtual bool convertInputs(const InferenceInputMap& inputs) = 0;
    // Runs the network and copies the outputs into each output's write buffer.
    virtual bool run() = 0;

    int32_t submittedRun = 0;
    int32_t completedRun = 0;

protected:
    std::vector<TensorRtTensor> tensors_;
};

class InferenceBackend {
public:
    virtual ~InferenceBackend() = default;
    // TensorRT's version as getInferLibVersion reports it (8601 for 8.6.1).
    virtual int32_t libraryVersion() const = 0;
    virtual bool onnxParserLoaded() const = 0;
    // Loader thread: a serialised engine from an ONNX model, built for this GPU and DLA core.
    virtual bool buildEngine(const std::string& onnxPath, int32_t dlaCore, std::vector<uint8_t>& engine) = 0;
    // Render thread: the network of a serialised engine, null when it does not deserialise.
    virtual std::unique_ptr<NetworkInstance> loadEngine(const std::vector<uint8_t>& engine, int32_t dlaCore) = 0;
};

}  // namespace Mirn
