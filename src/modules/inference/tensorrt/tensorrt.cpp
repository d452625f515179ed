/*
 * Keeps one record per configured network and drives it on the render thread through loading,
 * running and publishing. Each frame's runNetworks matches the records to the settings, queues
 * loads, installs engines that came back and queues runs; update later takes the finished runs and
 * swaps the tensor buffers. The loader and runner threads are reached only through queues, and
 * instances are shared pointers, so a record can go or be reloaded while its run is still
 * outstanding. A network whose result update has not taken counts as running and gets no new run,
 * so both calls must keep being made. An empty handle has no Impl, and the entry points test for
 * that first.
 */
#include "modules/inference/tensorrt/tensorrt.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/engine.h"
#include "generated_settings/project_settings.h"
#include "gui/gui_open_file.h"
#include "modules/inference/tensorrt/network_threads.h"
#include "modules/inference/tensorrt/nvinfer_backend.h"
#include "scene/entity_register.h"
#include "sync/image_transfer_api.h"
#include "sync/image_transfer_settings.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/path.h"

namespace Mirn {

// Size of a float tensor in bytes, with 0 as the answer for anything unusable: no or too many
// dimensions, a dimension of zero or less, or a product that overflows 64 bits. For example {1, 3,
// 224, 224} gives 4 * 150528 = 602112.
uint64_t tensor_byte_count(const int32_t* dims, int32_t dimCount) {
    if (dimCount <= 0 || dimCount > kMaxTensorDims) return 0;
    uint64_t bytes = sizeof(float);
    for (int32_t i = 0; i < dimCount; ++i) {
        if (dims[i] <= 0) return 0;
        if (__builtin_mul_overflow(bytes, static_cast<uint64_t>(dims[i]), &bytes)) return 0;
    }
    return bytes;
}

namespace tensorrt_detail {
// State of one configured network between frames, matched to its settings entry by uuid. The path,
// DLA core and file time are those of the last load request, not of the installed instance, which
// may still be the previous one while a reload is pending or after it failed.
struct NetworkRecord {
    Uuid uuid;
    std::string path;
    int32_t dlaCore = 0;
    FileTime fileTime;
    // Set when a load job is queued and cleared when its result is taken, whether or not the load
    // succeeded.
    bool loading = false;
    bool running = false;
    // Shared with the queued run and its result, so replacing or erasing it here does not destroy
    // an instance in use by the runner.
    std::shared_ptr<NetworkInstance> instance;
    float runtime = 0.0f;
    std::unordered_map<uint32_t, double> inputTimes;  // GL texture name -> upload time of the last run
    // Number the next run will get; it belongs to the record, so it goes on counting across
    // reloads.
    int32_t runCounter = 0;
    bool triggerRequested = false;
};
}  // namespace tensorrt_detail
using tensorrt_detail::NetworkRecord;
namespace {

bool same_time(const FileTime& a, const FileTime& b) { return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds; }

}  // namespace

struct TensorRt::Impl {
    // The loader is built with a reference to this object. Declared first, it is destroyed last,
    // after the threads and the instances it made.
    std::unique_ptr<InferenceBackend> backend;
    std::vector<NetworkRecord> networks;
    std::unique_ptr<NetworkLoadThreadSharedData> loader;
    std::unique_ptr<NetworkRunThreadSharedData> runner;
    std::vector<GuiOpenFile> fileDialogs;

    ~Impl() {
        // Threads first (a run in progress finishes), then the records and their instances.
        loader.reset();
        runner.reset();
        networks.clear();
        fileDialogs.clear();
    }

    // The pointer goes into the vector, so it holds only until a record is added or erased; look
    // it up again after that.
    NetworkRecord* find(const Uuid& uuid) {
        for (NetworkRecord& r : networks) {
            if (r.uuid == uuid) return &r;
        }
        return nullptr;
    }

    void runNetworks(const TensorRt::InputLookup& lookup, const std::string& projectDirectory,
                     std::vector<Config::NeuralNetworkSettings>& settings);
};

void TensorRt::Impl::runNetworks(const TensorRt::InputLookup& lookup, const std::string& projectDirectory,
                                 std::vector<Config::NeuralNetworkSettings>& settings) {
    // 1. The input names of loaded engines into the settings, keeping the bindings by name.
    for (const NetworkRecord& record : networks) {
        // Without an instance the tensor names are unknown, so the entry's stored bindings stay
        // untouched until the first engine is installed.
        if (!record.instance) continue;
        for (Config::NeuralNetworkSettings& entry : settings) {
            if (entry.uuid != record.uuid) continue;
            std::vector<Config::NeuralNetworkInput> inputs;
            for (const TensorRtTensor& tensor : record.instance->tensors()) {
                if (tensor.mode != TensorIoMode::input) continue;
                Config::NeuralNetworkInput input;
                input.input_name = tensor.name;
                for (const auto& old : entry.inputs) {
                    if (old.input_name == tensor.name) {
                        input.video_stream_uuid = old.video_stream_uuid;
                        break;
                    }
                }
                inputs.push_back(std::move(input));
            }
            // The list now follows the engine's tensors: a binding whose tensor name no longer
            // exists is dropped, and a new tensor starts unbound.
            entry.inputs = std::move(inputs);
        }
    }
    // 2. Records up to date with the settings; new or changed networks are (re)loaded.
    for (const Config::NeuralNetworkSettings& entry : settings) {
        const std::string path = path_resolve(entry.network_path, projectDirectory);
        const std::optional<FileTime> time = file_modified_time(path);
        NetworkRecord* record = find(entry.uuid);
        bool load = false;
        if (record == nullptr) {
            networks.push_back(NetworkRecord{});
            record = &networks.back();
            load = true;
        } else {
            // An unreadable file time does not count as a change, so a file that vanishes for a
            // moment keeps its engine and causes no reload.
            load = record->path != path || record->dlaCore != entry.dla_core ||
                   (time.has_value() && !same_time(*time, record->fileTime));
        }
        if (!load) continue;
        record->uuid = entry.uuid;
        record->path = path;
        record->dlaCore = entry.dla_core;
        // These fields are stored when the job is queued, so a failed load is not repeated every
        // frame but only after a change. A missing file leaves the default time here, and the real
        // time then differs once the file appears, which starts a load.
        record->fileTime = time.value_or(FileTime{});
        record->loading = true;
        loader->pushJob({record->uuid, record->path, record->dlaCore, record->fileTime});
    }
    // 3. Records without settings go (an outstanding run keeps its instance alive until its
    // result comes back).
    std::erase_if(networks, [&](const NetworkRecord& record) {
        return std::none_of(settings.begin(), settings.end(),
                            [&](const Config::NeuralNetworkSettings& e) { return e.uuid == record.uuid; });
    });
    // 4. Loaded engines are installed; a failed load keeps the instance the record had.
    for (NetworkLoadResult& result : loader->takeFinishedJobs()) {
        NetworkRecord* record = find(result.uuid);
        if (record == nullptr) continue;
        if (!result.engine.empty()) {
            // The loader thread only delivers the engine's bytes; the instance is made from them
            // here. Either failure, empty bytes or a null instance, still clears the loading flag
            // below.
            if (auto instance = backend->loadEngine(result.engine, result.dlaCore)) {
                record->instance = std::move(instance);
            }
        }
        record->loading = false;
    }
    // 5. Runs for the networks whose inputs all have a new frame.
    for (NetworkRecord& record : networks) {
        auto entry = std::find_if(settings.begin(), settings.end(),
                                  [&](const Config::NeuralNetworkSettings& e) { return e.uuid == record.uuid; });
        if (entry == settings.end()) continue;
        // In manual mode a request stays pending over as many frames as needed, because the flag
        // is cleared only once a run is really queued.
        if (entry->manually_trigger && !record.triggerRequested) continue;
        InferenceInputMap inputs;
        bool allNew = true;
        for (const Config::NeuralNetworkInput& input : entry->inputs) {
            // An unbound input or one without a texture is left out of the map, which makes the
            // size comparison below fail and holds the run back.
            if (input.video_stream_uuid.isNil()) continue;
            InferenceInputImage image = lookup(input.video_stream_uuid);
            if (!image.texture.valid()) continue;
            // The id and time are read before the image is moved into the map.
            const uint32_t name = image.texture.id();
            const double upload = image.uploadTime;
            inputs.emplace(input.input_name, std::move(image));
            // A texture not used by the last run gets time 0.0, so any later upload counts as new.
            // An existing time is left alone by emplace, so two inputs bound to one stream are
            // both compared with the same value.
            const double used = record.inputTimes.emplace(name, 0.0).first->second;
            if (used >= upload) allNew = false;
        }
        if (!allNew) continue;
        if (inputs.size() != entry->inputs.size() || record.running || !record.instance) continue;
        // The upload times are recorded only after this succeeds, so a failed conversion is tried
        // again next frame with the same pictures.
        if (!record.instance->convertInputs(inputs)) continue;
        // The first run is number 0. update copies this number to completedRun when the result is
        // back.
        record.instance->submittedRun = record.runCounter++;
        runner->pushJob({record.uuid, record.instance});
        record.triggerRequested = false;
        record.running = true;
        // Clearing first drops the textures of streams that are no longer bound.
        record.inputTimes.clear();
        for (const auto& [name, image] : inputs) record.inputTimes[image.texture.id()] = image.uploadTime;
    }
}

TensorRt TensorRt::New::create() {
    std::unique_ptr<InferenceBackend> backend = make_nvinfer_backend();
    if (!backend) return TensorRt();
    return createWith(std::move(backend), app_data_dir());
}

TensorRt TensorRt::New::createWith(std::unique_ptr<InferenceBackend> backend, std::string dataDir) {
    if (!backend) return TensorRt();
    auto impl = std::make_unique<Impl>();
    impl->backend = std::move(backend);
    // Impl lives on the heap, so moving the TensorRt handle does not move the backend or the
    // queues the threads work with.
    impl->loader = std::make_unique<NetworkLoadThreadSharedData>(*impl->backend, std::move(dataDir));
    impl->runner = std::make_unique<NetworkRunThreadSharedData>();
    return TensorRt(std::move(impl));
}

// The special members are defined here because unique_ptr needs the complete Impl to destroy it.
TensorRt::TensorRt() = default;
TensorRt::TensorRt(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TensorRt::~TensorRt() = default;
TensorRt::TensorRt(TensorRt&&) noexcept = default;
TensorRt& TensorRt::operator=(TensorRt&&) noexcept = default;

void TensorRt::update() {
    if (!impl_) return;
    for (NetworkRunResult& result : impl_->runner->takeFinishedJobs()) {
        NetworkRecord* record = impl_->find(result.uuid);
        // A result of a removed record, or of an instance a reload replaced, only brings the
        // instance back here to be destroyed.
        if (record == nullptr || record->instance != result.instance) {
            // The run that blocked the record is over even though its output is discarded, so the
            // reloaded instance may now run.
            if (record != nullptr) record->running = false;
            continue;
        }
        record->running = false;
        const float duration = MIRN_CAST(float, result.duration);
        // Moving average with a weight of 1/100, starting from zero: a first run of 0.02 s shows
        // as 0.0002 s, and about 63 % of a steady value is reached after 100 runs.
        record->runtime += (duration - record->runtime) * 0.01f;
        // Swaps the two buffers of each tensor, so readers get the run just finished. It must
        // happen here, between runs, as a swap during a run would exchange the buffers under the
        // runner.
        for (TensorRtTensor& tensor : record->instance->tensors()) tensor.selector = !tensor.selector;
        record->instance->completedRun = record->instance->submittedRun;
    }
}

void TensorRt::runNetworks(Engine& engine, std::vector<Config::NeuralNetworkSettings>& networks) {
    if (!impl_) return;
    EntityRegister& entities = engine.entityRegister();
    impl_->runNetworks([&](const Uuid& uuid) { return findInputImage(entities, uuid); }, engine.projectDirectory(),
                       networks);
}

void TensorRt::runNetworks(const InputLookup& lookup, const std::string& projectDirectory,
                           std::vector<Config::NeuralNetworkSettings>& networks) {
    if (impl_) impl_->runNetworks(lookup, projectDirectory, networks);
}

InferenceInputImage TensorRt::findInputImage(EntityRegister& entityRegister, const Uuid& uuid) {
    if (uuid.isNil()) return {};
    ImageTransferApi* transfer = entityRegister.findCaptureAndStream(uuid);
    if (transfer == nullptr) return {};
    // The unfiltered picture: the binding names a capture, whose own filter settings belong to
    // its stream record.
    return {transfer->texture(ImageTransferSettings{}, 0), transfer->lastUploadTime()};
}

// The name and data pointers handed out are borrowed from the instance, not copied, so they end
// with it, and the data belongs to the run that was current at the call.
int32_t TensorRt::getTensorData(const Uuid& uuid, const char* tensorName, MirnPluginTensorData* out) {
    if (!impl_) return kTensorRtUnavailable;
    NetworkRecord* record = impl_->find(uuid);
    if (record == nullptr) return kTensorRtNoNetwork;
    if (!record->instance) return record->loading ? kTensorRtLoading : kTensorRtNoEngine;
    // While a reload is pending the old instance may still be running, but its outputs are
    // withheld.
    if (record->loading) return kTensorRtLoading;
    for (const TensorRtTensor& tensor : record->instance->tensors()) {
        if (tensorName == nullptr || tensor.name != tensorName) continue;
        out->name = tensor.name.c_str();
        out->runNumber = record->instance->completedRun;
        if (tensor.format != kTensorFormatLinear) {
            MIRN_LOG_ERROR("Only linear tensor format is supported");
            return kTensorRtNotLinear;
        }
        out->format = kTensorFormatLinear;
        out->dimCount = tensor.dimCount;
        std::copy_n(tensor.dims, tensor.dimCount, out->dims);
        out->dataType = kTensorTypeFloat;
        out->data = tensor.readBuffer().data();
        out->byteCount = tensor.readBuffer().size();
        return kTensorRtOk;
    }
    // An unknown or null tensor name gives the same code as an unknown network.
    return kTensorRtNoNetwork;
}

std::vector<MirnPluginNetworkInfo> TensorRt::networkList() const {
    std::vector<MirnPluginNetworkInfo> list;
    if (!impl_) return list;
    MIRN_CAST(int32_t, impl_->networks.size());
    for (const NetworkRecord& r : impl_->networks) list.push_back({r.path.c_str(), r.uuid, r.runtime});
    return list;
}

// A request is refused until an engine is installed and no load is pending. Repeated requests
// before the run starts collapse into one, since they set a single flag.
int32_t TensorRt::triggerNetwork(std::vector<Config::NeuralNetworkSettings>& networks, const Uuid& uuid,
                                 int32_t* runNumber) {
    if (!impl_) return kTensorRtUnavailable;
    NetworkRecord* record = impl_->find(uuid);
    if (record == nullptr) return kTensorRtNoNetwork;
    if (!record->instance) return record->loading ? kTensorRtLoading : kTensorRtNoEngine;
    if (record->loading) return kTensorRtLoading;
    for (Config::NeuralNetworkSettings& entry : networks) {
        // Written into the project's settings and not reset after the run, so the network stays in
        // manual mode.
        if (entry.uuid == uuid) entry.manually_trigger = true;
    }
    record->triggerRequested = true;
    // The number the requested run will carry. If run 4 is still outstanding the counter is 5, and
    // the caller waits until getTensorData reports 5.
    if (runNumber != nullptr) *runNumber = record->runCounter;
    return kTensorRtOk;
}

// The instance pointer in the view is borrowed and holds only until a reload or removal of the
// network.
TensorRt::NetworkView TensorRt::network(const Uuid& uuid) const {
    NetworkView view;
    if (!impl_) return view;
    NetworkRecord* record = impl_->find(uuid);
    if (record == nullptr) return view;
    return {true, record->loading, record->running, record->instance.get(), record->runtime};
}

// Needs a non-empty handle, as the dialogs live in Impl.
std::vector<GuiOpenFile>& TensorRt::fileDialogs() {
    MIRN_ASSERT(impl_ != nullptr);
    return impl_->fileDialogs;
}

bool TensorRt::onnxParserLoaded() const { return impl_ && impl_->backend->onnxParserLoaded(); }

}  // namespace Mirn
