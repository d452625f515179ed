/*
 * Shares the runtime's io_context pointer under a mutex so that stop() reaches it only while it is
 * attached, joins the threads of blocking jobs, and wraps a timer as an awaited pause. A stop is
 * remembered, so an attach that comes after it is refused.
 */
#include "plugins/halvo/halvo_client/runtime.h"

#include <vector>

#include "plugins/halvo/halvo_client/channel.h"

namespace Mirn::halvo_client {

bool RuntimeLink::attach(asio::io_context* io) {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    io_ = io;
    return true;
}

void RuntimeLink::detach() {
    std::lock_guard lock(mutex_);
    io_ = nullptr;
}

void RuntimeLink::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (io_ != nullptr) io_->stop();
}

void BlockingPool::reapFinished() {
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            if (it->done) {
                finished.push_back(std::move(it->thread));
                it = jobs_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (std::thread& t : finished) t.join();
}

void BlockingPool::joinAll() {
    std::list<Job> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(jobs_);
    }
    // Joining under the lock would deadlock, since a job takes mutex_ to set done. The swap keeps
    // the list nodes, so the reference each job holds stays valid.
    for (Job& job : all)
        if (job.thread.joinable()) job.thread.join();
}

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    // as_tuple hands a cancelled wait back as a value instead of throwing.
    co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

}  // namespace Mirn::halvo_client
