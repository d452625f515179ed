/*
 * Workers share one first-in, first-out job list under a single mutex: queue adds a job and wakes
 * one worker, which runs it with the mutex released. A job must not throw, since an exception
 * leaving a thread ends the process.
 */
#include "transport/worker_pool.h"

#include "utils/thread.h"

namespace Mirn::Transport {

WorkerPool::WorkerPool(size_t workers, std::string name) : name_(std::move(name)) {
    threads_.reserve(workers);
    for (size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that a worker about to sleep cannot miss it.
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::queue(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

size_t WorkerPool::queuedCount() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

void WorkerPool::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return jobs_.empty() && running_ == 0; });
}

void WorkerPool::run() {
    Mirn::set_thread_name("%s", name_.c_str());
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping and drained
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        // Counted before the unlock, or waitIdle could see an empty list while this job is still
        // to run.
        ++running_;
        lock.unlock();
        job();
        lock.lock();
        --running_;
        if (jobs_.empty() && running_ == 0) idle_.notify_all();
    }
}

}  // namespace Mirn::Transport
