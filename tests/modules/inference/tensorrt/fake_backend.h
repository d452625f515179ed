/*
 * Stands in for the GPU side so that the service's loading and running can be tested on the CPU.
 * The backend turns a model path and DLA core into readable bytes, and reads those bytes back to
 * choose the shape of the instance it creates. Backend and instances share one Counters object by
 * reference, so the test that owns it must keep it alive longer than both. Its fields are atomic
 * because a run can be in progress while the test thread polls them.
 */
#pragma once
// A TensorRT stand-in for the inference tests: every ONNX path "builds" into an engine naming it,
// whose network has one input "image" (1x3x4x4; twice for a model named "twice") and one output
// "scores" (1x2); a run writes submittedRun + 1 into the output. Counters tell what happened.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "modules/inference/tensorrt/inference_backend.h"

namespace Mirn::TestUtil {

struct Counters {
    std::atomic<int32_t> builds{0};
    std::atomic<int32_t> runs{0};
    std::atomic<int32_t> liveInstances{0};
    // While this is true a run spins inside run(), so a test that sets it must clear it again or
    // the run never ends.
    std::atomic<bool> holdRuns{false};
    std::atomic<bool> destroyedWhileRunning{false};
    std::atomic<int32_t> running{0};
};

// One input "image" (1x3x4x4) and one output "scores" (1x2); a run writes submittedRun + 1.
struct FakeInstance final : NetworkInstance {
    explicit FakeInstance(Counters& c, bool duplicateInput) : counters(c) {
        counters.liveInstances++;
        TensorRtTensor input;
        input.name = "image";
        input.mode = TensorIoMode::input;
        input.dimCount = 4;
        const int32_t inDims[4] = {1, 3, 4, 4};
        std::copy_n(inDims, 4, input.dims);
        tensors_.push_back(input);
        if (duplicateInput) tensors_.push_back(input);
        TensorRtTensor output;
        output.name = "scores";
        output.mode = TensorIoMode::output;
        output.dimCount = 2;
        output.dims[0] = 1;
        output.dims[1] = 2;
        // 1 x 2 floats give 8 bytes. Both host buffers start zeroed, so reading before the first
        // run yields 0.0.
        output.byteCount = tensor_byte_count(output.dims, 2);
        output.hostA.assign(output.byteCount, 0);
        output.hostB.assign(output.byteCount, 0);
        tensors_.push_back(output);
    }
    ~FakeInstance() override {
        // The counter spans all instances, the member only this one; destruction counts as a
        // violation when both show a run in progress.
        if (counters.running.load() > 0 && running) counters.destroyedWhileRunning = true;
        counters.liveInstances--;
    }
    bool convertInputs(const InferenceInputMap& inputs) override { return inputs.count("image") == 1; }
    bool run() override {
        running = true;
        counters.running++;
        while (counters.holdRuns.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Run 0 writes 1.0 and run 1 writes 2.0, into the first float only; the second stays 0.
        const float value = static_cast<float>(submittedRun + 1);
        for (TensorRtTensor& t : tensors_) {
            if (t.mode == TensorIoMode::output) std::memcpy(t.writeBuffer().data(), &value, sizeof value);
        }
        // Raised after the output is written, so a test that sees the new count knows the values
        // are in the buffer.
        counters.runs++;
        counters.running--;
        running = false;
        return true;
    }
    Counters& counters;
    std::atomic<bool> running{false};
};

struct FakeBackend final : InferenceBackend {
    explicit FakeBackend(Counters& c) : counters(c) {}
    int32_t libraryVersion() const override { return 8601; }
    bool onnxParserLoaded() const override { return true; }
    bool buildEngine(const std::string& path, int32_t dlaCore, std::vector<uint8_t>& engine) override {
        counters.builds++;
        const std::string text = "engine of " + path + " dla " + std::to_string(dlaCore);
        engine.assign(text.begin(), text.end());
        return true;
    }
    std::unique_ptr<NetworkInstance> loadEngine(const std::vector<uint8_t>& engine, int32_t) override {
        const std::string text(engine.begin(), engine.end());
        if (text.rfind("engine of", 0) != 0) return nullptr;
        // The search covers the whole path, so a directory containing "twice" would also duplicate
        // the input.
        return std::make_unique<FakeInstance>(counters, text.find("twice") != std::string::npos);
    }
    Counters& counters;
};

inline Texture fake_texture() {
    auto handle = std::make_shared<TextureHandle>();
    handle->width = 4;
    handle->height = 4;
    return Texture(handle);
}

}  // namespace Mirn::TestUtil
