#pragma once
// The client thread's runtime helpers: blocking work (name resolution) on threads of its own,
// awaited by the tasks without blocking the runtime's thread, and awaited pauses. When the
// runtime shuts down, the client thread waits for every blocking job that is still running.
// Runtime thread only, unless a comment says otherwise.

#include <chrono>
#include <exception>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>

namespace Mirn::halvo_client {

class BlockingPool {
public:
    BlockingPool() = default;
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;
    ~BlockingPool() { joinAll(); }

    // Runs job() on a thread of its own and resumes the caller with its result on the runtime; an
    // exception of the job is thrown in the caller. R must be default-constructible.
    template <typename R, typename Job>
    asio::awaitable<R> run(Job job) {
        auto initiation = [this](auto handler, Job work) {
            auto executor = asio::get_associated_executor(handler);
            start([executor, handler = std::move(handler), work = std::move(work)]() mutable {
                std::exception_ptr fault;
                R result{};
                try {
                    result = work();
                } catch (...) {
                    fault = std::current_exception();
                }
                asio::post(executor, [handler = std::move(handler), fault, result = std::move(result)]() mutable {
                    std::move(handler)(fault, std::move(result));
                });
            });
        };
        return asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, R)>(std::move(initiation),
                                                                                                  asio::use_awaitable, std::move(job));
    }

    // Waits until every job has ended (their results stay queued on the runtime).
    void joinAll();

private:
    template <typename F>
    void start(F&& f) {
        reapFinished();
        std::lock_guard lock(mutex_);
        Job& job = jobs_.emplace_back();
        job.thread = std::thread([this, &job, f = std::forward<F>(f)]() mutable {
            f();
            std::lock_guard lock(mutex_);
            job.done = true;
        });
    }
    void reapFinished();

    struct Job {
        std::thread thread;
        bool done = false;
    };
    std::mutex mutex_;
    std::list<Job> jobs_;
};

// An awaited pause of the task.
asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration);

}  // namespace Mirn::halvo_client
