// The plug-in SDK's named channel against the plain alternative, a mutex around a deque bounded
// to the same capacity: messages sent by producer threads and received by consumer threads,
// neither side waiting in the queue (a refused send or an empty receive yields the processor and
// tries again, the same for both queues: on a machine with more threads than free cores, spinning
// instead would measure the scheduler).
#include <benchmark/benchmark.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plugin_sdk/named_mpmc_channel.h"

using namespace Mirn::Sdk;

namespace {

constexpr size_t kCapacity = 128;
constexpr int kMessages = 200000;

template <class T>
class MutexDeque {
public:
    bool send(T& message) {
        std::lock_guard<std::mutex> locked(mutex_);
        if (queue_.size() >= kCapacity) return false;
        queue_.push_back(std::move(message));
        return true;
    }
    std::optional<T> receive() {
        std::lock_guard<std::mutex> locked(mutex_);
        if (queue_.empty()) return std::nullopt;
        std::optional<T> message(std::move(queue_.front()));
        queue_.pop_front();
        return message;
    }

private:
    std::mutex mutex_;
    std::deque<T> queue_;
};

template <class T>
class Channel {
public:
    Channel() : ends_(NamedMpmcChannel<T>::New::createUnnamed(kCapacity)) {}
    bool send(T& message) {
        auto refused = ends_.sender.send(std::move(message));
        if (!refused) return true;
        message = std::move(refused->message);
        return false;
    }
    std::optional<T> receive() { return ends_.receiver.receive(); }

private:
    NamedMpmcChannel<T> ends_;
};

// The caller's retry after a refused send or an empty receive.
void back_off() { std::this_thread::yield(); }

template <class T>
T make_message(int i) {
    if constexpr (std::is_same_v<T, std::string>) {
        return "vehicle message " + std::to_string(i) + " with a text beyond the short-string buffer";
    } else {
        return T(i);
    }
}

// Arguments: producers, consumers.
template <class Queue, class T>
void BM_SendReceive(benchmark::State& state) {
    const int producers = int(state.range(0));
    const int consumers = int(state.range(1));
    for (auto _ : state) {
        Queue queue;
        std::atomic<int> received{0};
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([&, p] {
                for (int i = p; i < kMessages; i += producers) {
                    T message = make_message<T>(i);
                    while (!queue.send(message)) back_off();
                }
            });
        }
        for (int c = 0; c < consumers; ++c) {
            threads.emplace_back([&] {
                // Counted here and added to the shared count when the queue runs empty (or every
                // so often): a shared counter bumped on every message would be one more line the
                // receivers pass around, which the mutex's receivers, taking turns, pay for less.
                int taken = 0;
                while (received.load(std::memory_order_relaxed) < kMessages) {
                    if (auto message = queue.receive()) {
                        benchmark::DoNotOptimize(*message);
                        if (++taken == 64) received.fetch_add(std::exchange(taken, 0), std::memory_order_relaxed);
                    } else {
                        received.fetch_add(std::exchange(taken, 0), std::memory_order_relaxed);
                        back_off();
                    }
                }
            });
        }
        for (auto& t : threads) t.join();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

void thread_counts(benchmark::internal::Benchmark* b) {
    // One plug-in thread to the render thread, two each way, several plug-ins to one web view.
    b->Args({1, 1})->Args({2, 2})->Args({4, 1})->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SendReceive<Channel<uint64_t>, uint64_t>)->Name("NamedChannel/u64")->Apply(thread_counts);
BENCHMARK(BM_SendReceive<MutexDeque<uint64_t>, uint64_t>)->Name("MutexDeque/u64")->Apply(thread_counts);
BENCHMARK(BM_SendReceive<Channel<std::string>, std::string>)->Name("NamedChannel/string")->Apply(thread_counts);
BENCHMARK(BM_SendReceive<MutexDeque<std::string>, std::string>)->Name("MutexDeque/string")->Apply(thread_counts);

}  // namespace

BENCHMARK_MAIN();
