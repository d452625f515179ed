#pragma once
// Mirn::ScanThread: the background thread of a device list. It starts on the first request and
// then scans whenever asked: it looks for a request every 50 ms, rests 300 ms after a scan, and
// waits a second before it repeats a scan that failed. So a panel that asks on every frame causes
// at most one scan per 300 ms, and readers never wait for a scan.
//
// Threads: request from any thread; construction and destruction (which stops and joins the
// thread) by the owner. The hooks run on the scan thread.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace Mirn {

struct ScanThreadHooks {
    // First thing on the thread, after it named itself; false ends the thread at once (the next
    // request starts a new one). May be empty.
    std::function<bool()> begin;
    // One scan; false: it failed and the request stays, to be tried again after a second.
    std::function<bool()> scan;
    // Last thing on the thread when it was begun. May be empty.
    std::function<void()> end;
};

class ScanThread {
public:
    ScanThread(std::string threadName, ScanThreadHooks hooks);
    ~ScanThread();
    ScanThread(const ScanThread&) = delete;
    ScanThread& operator=(const ScanThread&) = delete;

    // Starts the thread when it does not run, then asks for a scan.
    void request();
    bool running() const { return running_.load(); }

private:
    void body();

    std::string name_;
    ScanThreadHooks hooks_;
    std::atomic<bool> running_{false};
    std::atomic<bool> requested_{false};
    std::mutex startMutex_;
    std::thread thread_;
};

}  // namespace Mirn
