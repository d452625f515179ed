// Host functions for the project's neural networks: edit and read the list of network
// descriptions in the project settings (the inference service follows them on its next update),
// request a run and read an output tensor of the latest run. Every function answers a result code
// (MirnNeuralNetworkError values below); without the inference service (TensorRT is not
// installed) the two run functions answer 3, "not available", and the editing ones still work.

#include <algorithm>
#include <cstring>

#include "engine/engine.h"
#include "entity/entity_mixins.h"
#include "entity/plugin_entity/plugin_entity.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "generated_settings/project_settings.h"
#include "modules/inference/tensorrt/tensorrt.h"
#include "modules/video_capture/video_capture.h"
#include "scene/entity_reference.h"

namespace Mirn::plugin_host {

namespace {

// The codes the inference service answers (TensorRtResult) and those of the argument checks.
constexpr int32_t kInferenceOk = kTensorRtOk;
constexpr int32_t kUnavailable = kTensorRtUnavailable;
constexpr int32_t kNoSuchNetwork = kTensorRtNoNetwork;
// The numbers are spelled out because they go back to the plug-in as plain int32_t results. Code 7
// covers both a null entity reference and a stream that stream_capture does not find; code 6
// covers a null input name as well as a null tensor name.
enum NeuralNetworkArgumentError : int32_t {
    kNullInfo = 1,
    kNullNetwork = 4,
    kNullPath = 5,
    kNullName = 6,
    kNoStream = 7,
    kNullTensor = 8,
    kNullList = 12,
};

using Networks = std::vector<Config::NeuralNetworkSettings>;

// Hands out the live list inside the project settings, not a copy, so a write through the pointer
// changes the project. It is null when phase_engine gives no engine for the named function, and
// callers turn that into kUnavailable before they look at their arguments.
Networks* networks(const char* function) {
    Engine* engine = phase_engine(function);
    return engine != nullptr ? &engine->projectSettings().inference_settings.neural_network_settings : nullptr;
}

// Reads 16 bytes through memcpy, so the plug-in's memory needs no particular alignment. The
// pointer is not tested here; callers must have refused null before.
Uuid uuid_of(const void* bytes) {
    Uuid id;
    std::memcpy(id.bytes.data(), bytes, 16);
    return id;
}

// Linear search that stops at the first match. The result points into the vector, so it must not
// be kept across an add or a remove, which can move the elements.
Config::NeuralNetworkSettings* find(Networks& list, const Uuid& id) {
    for (Config::NeuralNetworkSettings& network : list) {
        if (network.uuid == id) return &network;
    }
    return nullptr;
}

// The inference service; null when TensorRT is not installed.
TensorRt* inference(Engine& engine) {
    // tensorRt() yields a reference either way; the bool conversion of the service tells whether
    // it can be used.
    TensorRt& service = engine.tensorRt();
    return service ? &service : nullptr;
}

// The texts are lent, not copied: networkPath and the input names point into the settings strings.
// They go stale when such a string changes, or when the list grows or shrinks and its elements
// move.
void describe(const Config::NeuralNetworkSettings& network, PluginNeuralNetworkInfo* out) {
    std::memcpy(out->uuid, network.uuid.bytes.data(), 16);
    out->networkPath = network.network_path.c_str();
    out->manuallyTrigger = network.manually_trigger ? 1 : 0;
    // At most eight inputs are reported. With ten in the settings the first eight are written and
    // inputCount is 8; with two, the entries from index 2 on keep what the caller had there.
    const size_t count = std::min<size_t>(network.inputs.size(), 8);
    for (size_t i = 0; i < count; ++i) {
        out->inputs[i].inputName = network.inputs[i].input_name.c_str();
        std::memcpy(out->inputs[i].videoStreamUuid, network.inputs[i].video_stream_uuid.bytes.data(), 16);
    }
    out->inputCount = static_cast<uint16_t>(count);
}

}  // namespace

int32_t add_neural_network(void* out) {
    Networks* list = networks("add_neural_network");
    if (list == nullptr) return kUnavailable;
    if (out == nullptr) return kNullNetwork;
    Config::NeuralNetworkSettings network;
    network.uuid = Uuid::generate();
    network.network_path.clear();
    network.manually_trigger = false;
    network.dla_core = 0;
    // The list stores a copy; the uuid written to out is the handle by which the other functions
    // find this network again.
    list->push_back(network);
    std::memcpy(out, network.uuid.bytes.data(), 16);
    return kInferenceOk;
}

int32_t remove_neural_network(const void* network) {
    Networks* list = networks("remove_neural_network");
    if (list == nullptr) return kUnavailable;
    if (network == nullptr) return kNullNetwork;
    const Uuid id = uuid_of(network);
    // The size before the erase is the only trace of whether something matched: an unchanged size
    // means the uuid was not in the list.
    const size_t before = list->size();
    std::erase_if(*list, [&](const Config::NeuralNetworkSettings& n) { return n.uuid == id; });
    return list->size() == before ? kNoSuchNetwork : kInferenceOk;
}

int32_t set_neural_network_path(const void* network, const char* path) {
    Networks* list = networks("set_neural_network_path");
    if (list == nullptr) return kUnavailable;
    if (network == nullptr) return kNullNetwork;
    if (path == nullptr) return kNullPath;
    Config::NeuralNetworkSettings* found = find(*list, uuid_of(network));
    if (found == nullptr) return kNoSuchNetwork;
    found->network_path = path;
    return kInferenceOk;
}

int32_t set_neural_network_input(const void* network, const char* inputName, const char* entity, uint32_t streamId) {
    Networks* list = networks("set_neural_network_input");
    if (list == nullptr) return kUnavailable;
    if (network == nullptr) return kNullNetwork;
    if (inputName == nullptr) return kNullName;
    if (entity == nullptr) return kNoStream;
    // The stream is resolved before the network, so a call in which both are unknown answers
    // kNoStream. Only the capture's id goes into the settings, not the pointer.
    VideoCaptureBase* capture = stream_capture(entity, streamId);
    if (capture == nullptr) return kNoStream;
    Config::NeuralNetworkSettings* target = find(*list, uuid_of(network));
    if (target == nullptr) return kNoSuchNetwork;
    // An input name occurs once per network as far as this function goes. Setting "left" on a
    // network that has "left" and "right" replaces the stream of "left" and leaves two inputs; a
    // new name "depth" is appended as the third.
    for (Config::NeuralNetworkInput& input : target->inputs) {
        if (input.input_name == inputName) {
            input.video_stream_uuid = capture->captureId();
            return kInferenceOk;
        }
    }
    Config::NeuralNetworkInput input;
    input.input_name = inputName;
    input.video_stream_uuid = capture->captureId();
    target->inputs.push_back(input);
    return kInferenceOk;
}

int32_t set_neural_network_dla_core(const void* network, int32_t core) {
    Networks* list = networks("set_neural_network_dla_core");
    if (list == nullptr) return kUnavailable;
    if (network == nullptr) return kNullNetwork;
    Config::NeuralNetworkSettings* found = find(*list, uuid_of(network));
    if (found == nullptr) return kNoSuchNetwork;
    found->dla_core = core;
    return kInferenceOk;
}

int32_t neural_network_info(const void* network, PluginNeuralNetworkInfo* out) {
    Networks* list = networks("neural_network_info");
    if (list == nullptr) return kUnavailable;
    if (network == nullptr) return kNullNetwork;
    if (out == nullptr) return kNullInfo;
    const Config::NeuralNetworkSettings* found = find(*list, uuid_of(network));
    if (found == nullptr) return kNullNetwork;
    describe(*found, out);
    return kInferenceOk;
}

int32_t all_neural_networks(void* out) {
    Networks* list = networks("all_neural_networks");
    if (list == nullptr) return kUnavailable;
    if (out == nullptr) return kNullList;
    auto* slots = static_cast<PluginNeuralNetworkSlot*>(out);
    // At most 32 networks are reported, in list order; slots past the count are not written.
    const size_t count = std::min<size_t>(list->size(), 32);
    for (size_t i = 0; i < count; ++i) describe((*list)[i], &slots[i].info);
    const auto number = static_cast<uint16_t>(count);
    // The count sits behind the full array of 32 slots, however few are filled. With three
    // networks, slots 0 to 2 are written and the 16-bit value 3 still goes to offset 32 *
    // sizeof(PluginNeuralNetworkSlot).
    std::memcpy(static_cast<uint8_t*>(out) + 32 * sizeof(PluginNeuralNetworkSlot), &number, sizeof number);
    return kInferenceOk;
}

int32_t trigger_neural_network(const void* network, int32_t* runNumber) {
    Networks* list = networks("trigger_neural_network");
    if (list == nullptr) return kUnavailable;
    if (network == nullptr) return kNullNetwork;
    TensorRt* service = inference(*caller_engine());
    if (service == nullptr) return kUnavailable;
    // The service writes to a local, so the caller's runNumber changes only on success. A plug-in
    // that does not need the number may pass null.
    int32_t run = 0;
    const int32_t result = service->triggerNetwork(*list, uuid_of(network), &run);
    if (result == kInferenceOk && runNumber != nullptr) *runNumber = run;
    return result;
}

int32_t neural_network_tensor_data(const void* network, const char* tensor, void* out) {
    Networks* list = networks("neural_network_tensor_data");
    if (list == nullptr) return kUnavailable;
    if (network == nullptr) return kNullNetwork;
    if (tensor == nullptr) return kNullName;
    if (out == nullptr) return kNullTensor;
    TensorRt* service = inference(*caller_engine());
    if (service == nullptr) return kUnavailable;
    // The service's own code goes back unchanged, so results beyond those of the argument checks
    // above come from there.
    return service->getTensorData(uuid_of(network), tensor, static_cast<MirnPluginTensorData*>(out));
}

}  // namespace Mirn::plugin_host
