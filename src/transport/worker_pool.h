#pragma once
// A fixed pool of named worker threads running queued jobs, with the count of queued jobs and a
// wait until idle. The LLTP sender runs one job per link per frame on it. Any thread may queue;
// destroying the pool finishes the queued jobs and joins the workers.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Mirn::Transport {

class WorkerPool {
public:
    WorkerPool(size_t workers, std::string name);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void queue(std::function<void()> job);
    size_t queuedCount() const;
    // Returns once no job is queued or running.
    void waitIdle();
    size_t workerCount() const { return threads_.size(); }

private:
    void run();

    std::string name_;
    mutable std::mutex mutex_;  // WorkerPool::mutex_ guards jobs_, running_, stopping_
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace Mirn::Transport
