#include "processing/auto_calibration/auto_solver_worker.h"

#include <chrono>
#include <utility>

namespace Mirn {

namespace {

// The worker looks at its flags at least this often, also without a notification.
constexpr std::chrono::milliseconds kPollInterval{300};

}  // namespace

AutoSolverWorker::AutoSolverWorker(SolveFunction solve) : solve_(std::move(solve)) {
    thread_.start(&AutoSolverWorker::run, this, "Auto Calibration Solver");
}

AutoSolverWorker::~AutoSolverWorker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
    }
    wake_.notify_all();
    thread_.join();
}

bool AutoSolverWorker::submit(const Config::PanoramaVideoSettings& settings, std::vector<Observation> observations) {
    // An answer not yet taken would be lost under a new job.
    if (requested_.load() || ready_.load()) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shared_.settings = settings;
        shared_.observations = std::move(observations);
        shared_.result = Answer::none();
        requested_ = true;
    }
    wake_.notify_all();
    return true;
}

bool AutoSolverWorker::takeResult(Answer& out) {
    if (!ready_.exchange(false)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    out = std::move(shared_.result);
    shared_.result = Answer::none();
    return true;
}

void AutoSolverWorker::run(void* self) { static_cast<AutoSolverWorker*>(self)->loop(); }

void AutoSolverWorker::loop() {
    set_thread_priority_lowest();
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_) {
        wake_.wait_for(lock, kPollInterval, [this] { return requested_.load() || !running_.load(); });
        if (!running_ || !requested_) continue;
        // Solve on copies outside the lock: the render thread may look in meanwhile.
        const Config::PanoramaVideoSettings settings = shared_.settings;
        const std::vector<Observation> observations = std::move(shared_.observations);
        shared_.observations.clear();
        lock.unlock();
        Answer answer = solve_(settings, observations);
        lock.lock();
        shared_.result = std::move(answer);
        ready_ = true;
        requested_ = false;
    }
}

}  // namespace Mirn
