#pragma once
// TensorRT (libnvinfer) and its ONNX parser, loaded at run time with dlopen: the six entry
// points of TensorRT and the two of the parser are resolved by name and TensorRT's version is
// checked (8.0.1 at least; parser interface 100 at least). Once loaded a library stays loaded;
// a failed attempt is retried by the next call (each re-creation of the service). On a machine
// without TensorRT, one log line says so and no backend is made.

#include <memory>

#include "modules/inference/tensorrt/inference_backend.h"

namespace Mirn {

// True when TensorRT is usable (any thread; serialised inside).
bool load_and_initialize_libnvinfer();
bool load_and_initialize_libnvonnxparser();

// The backend over the loaded TensorRT, or null (logged) when it cannot be loaded.
std::unique_ptr<InferenceBackend> make_nvinfer_backend();

}  // namespace Mirn
