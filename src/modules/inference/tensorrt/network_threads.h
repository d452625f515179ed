#pragma once
// The two worker threads of the inference service and their queues: the loader ("TensorRT
// Loader") turns new or changed network files into serialised engines (engine_cache.h), the
// runner ("TensorRT Runner") runs networks. The render thread pushes jobs and takes results;
// each queue has its own mutex and no code holds both; the threads wait at most 113 ms, so a
// missed signal only delays a job. Destruction stops and joins the thread; queued jobs and
// results are discarded.

#include <condition_variable>
#include <memory>
#include <thread>
#include <vector>

#include "modules/inference/tensorrt/engine_cache.h"
#include "utils/mutex.h"

namespace Mirn {

class InferenceBackend;
class NetworkInstance;

class NetworkLoadThreadSharedData {
public:
    // `backend` outlives this object; `dataDir` holds the engine cache.
    NetworkLoadThreadSharedData(InferenceBackend& backend, std::string dataDir);
    ~NetworkLoadThreadSharedData();
    void pushJob(NetworkLoadJob job);
    std::vector<NetworkLoadResult> takeFinishedJobs();
    bool onnxParserLoaded() const;

private:
    void threadMain();
    InferenceBackend& backend_;
    std::string dataDir_;
    std::atomic<bool> running_{true};
    std::condition_variable wake_;
    std::mutex wakeMutex_;
    Mutex<std::vector<NetworkLoadJob>> jobs_{"NetworkLoadThreadSharedData::jobs"};
    Mutex<std::vector<NetworkLoadResult>> finished_{"NetworkLoadThreadSharedData::finishedJob"};
    std::thread thread_;
};

// A run job keeps its instance alive (shared), and its result brings it back to the render
// thread, so an instance whose network was removed or reloaded meanwhile is destroyed there,
// after its run, never under a running network.
struct NetworkRunJob {
    Uuid uuid;
    std::shared_ptr<NetworkInstance> instance;
};
struct NetworkRunResult {
    Uuid uuid;
    double duration = 0.0;  // seconds
    std::shared_ptr<NetworkInstance> instance;
};

class NetworkRunThreadSharedData {
public:
    NetworkRunThreadSharedData();
    ~NetworkRunThreadSharedData();
    void pushJob(NetworkRunJob job);
    std::vector<NetworkRunResult> takeFinishedJobs();

private:
    void threadMain();
    std::atomic<bool> running_{true};
    std::condition_variable wake_;
    std::mutex wakeMutex_;
    Mutex<std::vector<NetworkRunJob>> jobs_{"NetworkRunThreadSharedData::jobs"};
    Mutex<std::vector<NetworkRunResult>> finished_{"NetworkRunThreadSharedData::finishedJob"};
    std::thread thread_;
};

}  // namespace Mirn
