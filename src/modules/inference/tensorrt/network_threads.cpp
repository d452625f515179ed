/*
 * Runs two worker threads that share one pattern: a push appends to a locked queue and wakes the
 * thread, which swaps out the whole queue, works through it without holding the queue's lock and
 * appends each result to a finished list. The owner collects that list with takeFinishedJobs,
 * which does not wait for work. The running flag is read between batches, so a destructor's join
 * lasts until the batch already taken is done.
 */
#include "modules/inference/tensorrt/network_threads.h"

#include "modules/inference/tensorrt/inference_backend.h"
#include "utils/path.h"
#include "utils/thread.h"
#include "utils/timer.h"

namespace Mirn {

namespace {
constexpr auto kWait = std::chrono::milliseconds(113);

// Waits until jobs are queued, the wait times out or the owner stops, then takes all jobs.
template <typename Job>
std::vector<Job> wait_for_jobs(Mutex<std::vector<Job>>& jobs, std::mutex& wakeMutex, std::condition_variable& wake,
                               const std::atomic<bool>& running) {
    {
        std::unique_lock lock(wakeMutex);
        // The predicate locks the queue while wakeMutex is held. That cannot deadlock with a push,
        // which has released the queue before it takes wakeMutex.
        wake.wait_for(lock, kWait, [&] { return !running.load() || !jobs.lock()->empty(); });
    }
    std::vector<Job> taken;
    // The swap holds the queue's lock for this one statement. After a timeout without jobs the
    // result is empty and the caller's loop simply comes round again.
    std::swap(taken, *jobs.lock());
    return taken;
}

template <typename Job>
void push_and_wake(Mutex<std::vector<Job>>& jobs, std::mutex& wakeMutex, std::condition_variable& wake, Job job) {
    // The job is queued first, then wakeMutex is taken and released before the signal. A waiter
    // thus either sees the job in its predicate or is already asleep when notified; without that
    // step the signal could fall between the two and the job would wait out the timeout.
    jobs.lock()->push_back(std::move(job));
    { std::lock_guard lock(wakeMutex); }
    wake.notify_one();
}
}  // namespace

NetworkLoadThreadSharedData::NetworkLoadThreadSharedData(InferenceBackend& backend, std::string dataDir)
    : backend_(backend), dataDir_(std::move(dataDir)) {
    // Started in the body, when the queues, flag and mutexes that threadMain uses are constructed.
    thread_ = std::thread([this] { threadMain(); });
}

NetworkLoadThreadSharedData::~NetworkLoadThreadSharedData() {
    // The flag changes before the wake, so the woken predicate sees it and does not go back to
    // sleep.
    running_ = false;
    { std::lock_guard lock(wakeMutex_); }
    wake_.notify_all();
    thread_.join();
}

void NetworkLoadThreadSharedData::pushJob(NetworkLoadJob job) { push_and_wake(jobs_, wakeMutex_, wake_, std::move(job)); }

std::vector<NetworkLoadResult> NetworkLoadThreadSharedData::takeFinishedJobs() {
    std::vector<NetworkLoadResult> taken;
    std::swap(taken, *finished_.lock());
    return taken;
}

bool NetworkLoadThreadSharedData::onnxParserLoaded() const { return backend_.onnxParserLoaded(); }

void NetworkLoadThreadSharedData::threadMain() {
    set_thread_info("TensorRT Loader", kThreadWorker);
    create_directory(dataDir_ + "/trt_cache");  // an existing folder is fine
    while (running_.load()) {
        for (const NetworkLoadJob& job : wait_for_jobs(jobs_, wakeMutex_, wake_, running_)) {
            NetworkLoadResult result;
            result.uuid = job.uuid;
            result.path = job.path;
            result.dlaCore = job.dlaCore;
            result.fileTime = job.fileTime;
            handle_load_job(backend_, dataDir_, job, result.engine);
            // Pushed even when the engine is empty, so the render thread learns of a failed load.
            // Each result is available at once, not at the end of the batch.
            finished_.lock()->push_back(std::move(result));
        }
    }
}

NetworkRunThreadSharedData::NetworkRunThreadSharedData() { thread_ = std::thread([this] { threadMain(); }); }

NetworkRunThreadSharedData::~NetworkRunThreadSharedData() {
    running_ = false;
    { std::lock_guard lock(wakeMutex_); }
    wake_.notify_all();
    thread_.join();
}

void NetworkRunThreadSharedData::pushJob(NetworkRunJob job) { push_and_wake(jobs_, wakeMutex_, wake_, std::move(job)); }

std::vector<NetworkRunResult> NetworkRunThreadSharedData::takeFinishedJobs() {
    std::vector<NetworkRunResult> taken;
    std::swap(taken, *finished_.lock());
    return taken;
}

void NetworkRunThreadSharedData::threadMain() {
    set_thread_info("TensorRT Runner", kThreadWorker);
    while (running_.load()) {
        for (NetworkRunJob& job : wait_for_jobs(jobs_, wakeMutex_, wake_, running_)) {
            const Timer timer;
            job.instance->run();  // every job yields a result, whatever the run returned
            // Moving the instance out leaves the batch without a reference. A copy left there
            // could be the last one and destroy the instance on this thread.
            finished_.lock()->push_back({job.uuid, timer.elapsed(), std::move(job.instance)});
        }
    }
}

}  // namespace Mirn
