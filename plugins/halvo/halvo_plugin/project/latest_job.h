#pragma once
// Work on the received projects that only the newest request needs: each job runs on a thread of
// its own and the owner takes the result in a later update. A newer job makes the older ones
// moot: they are cancelled (their work looks at the flag it is given and gives up where it can)
// and only the newest job's result is handed over. Jobs that have ended are joined when the next
// result is asked for; destruction cancels and joins every job, so no thread outlives the owner.
// The trap: the owner's join of an ended job waits for that thread's last step, so the work, what
// it holds (a whole received project) and a moot result are freed on the job's thread before it
// is done.
//
// Threads: one owner thread (the operator's update); a job's work touches only what it was given.

#include <atomic>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace Mirn::halvo_plugin {

template <typename Result>
class LatestJob {
public:
    using Work = std::function<Result(const std::atomic<bool>& cancelled)>;
    // The result of a job for which no thread could be made, from the reason.
    using NoThread = std::function<Result(const std::string& reason)>;

    LatestJob() = default;
    LatestJob(const LatestJob&) = delete;
    LatestJob& operator=(const LatestJob&) = delete;
    ~LatestJob() {
        cancel();
        for (const std::unique_ptr<Job>& job : jobs_) {
            if (job->thread.joinable()) job->thread.join();
        }
    }

    // Starts `work`; older jobs still running are cancelled.
    void start(Work work, const NoThread& noThread) {
        cancel();
        reap();
        auto job = std::make_unique<Job>();
        Job* raw = job.get();
        try {
            job->thread = std::thread([raw, work = std::move(work)]() mutable {
                std::optional<Result> result(work(raw->cancelled));
                // What the work holds (a received project, up to 256 MiB) is freed here: the owner
                // joins a job that is done in its update, and would otherwise wait for that free
                // (250 MiB: 36 ms on an idle core, 0.5 to 0.9 s on one shared with busy loops).
                // So is the result of a job made moot meanwhile, which is never handed over.
                work = nullptr;
                if (raw->cancelled.load()) result.reset();
                {
                    std::lock_guard lock(raw->mutex);
                    raw->result = std::move(result);
                }
                raw->done.store(true, std::memory_order_release);
            });
        } catch (const std::system_error& fault) {
            job->result = noThread(fault.what());
            job->done.store(true);
        }
        jobs_.push_back(std::move(job));
    }
    // Cancels every job: nothing they find is handed over.
    void cancel() {
        for (const std::unique_ptr<Job>& job : jobs_) job->cancelled.store(true, std::memory_order_relaxed);
    }
    // The newest job's result once it has ended, handed over once; nothing before.
    std::optional<Result> take() {
        reap();
        if (jobs_.empty()) return std::nullopt;
        Job& newest = *jobs_.back();
        if (newest.cancelled.load() || !newest.done.load(std::memory_order_acquire)) return std::nullopt;
        std::optional<Result> result;
        {
            std::lock_guard lock(newest.mutex);
            result = std::move(newest.result);
        }
        if (newest.thread.joinable()) newest.thread.join();
        jobs_.pop_back();
        return result;
    }
    // A job that is not cancelled still runs.
    bool running() const {
        for (const std::unique_ptr<Job>& job : jobs_) {
            if (!job->cancelled.load() && !job->done.load(std::memory_order_acquire)) return true;
        }
        return false;
    }

private:
    struct Job {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> done{false};
        std::mutex mutex;  // Job::mutex guards result
        std::optional<Result> result;
        std::thread thread;
    };
    // Joins the jobs that have ended, but for the newest one until its result is taken.
    void reap() {
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            Job& job = **it;
            const bool newest = std::next(it) == jobs_.end();
            if (job.done.load(std::memory_order_acquire) && (!newest || job.cancelled.load())) {
                if (job.thread.joinable()) job.thread.join();
                it = jobs_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::vector<std::unique_ptr<Job>> jobs_;  // the newest last
};

}  // namespace Mirn::halvo_plugin
