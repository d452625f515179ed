// The test child of the crash dump tests: it starts the real crash client (which starts the
// real mirn_crash_handler_server beside it) and crashes on purpose in the way its argument names,
// five calls deep, so that the dump's stack can be checked against the functions below.
//
//     crash_child <server program> <test library> <how>
//
// how: null_read (a read at 0x10), abort, overflow_main (stack overflow on the main thread),
// overflow_worker (the same on a named worker thread), trap (the compiler's fatal trap), library
// (a write at 0x20 inside the test library, called outside a guarded call), guarded (the same
// inside a guarded call: caught, no dump; the child then ends with status 0). And "idle <n>"
// without the crash client: n threads named worker-<i> wait, the main thread writes "ready"
// and waits in the same frames until a signal ends the child.
//
//     crash_child flood <socket> <connections>
//
// is a neighbour on a crash channel, without the crash client: it holds that many connections
// to the socket, pings each once a second, reads what comes back, and connects again a second
// after a connection ends. Each second it writes "round <r> open <o> answered <a>": the
// connections open now, and how many of them the server has answered (pongs).
//
// Environment: MIRN_TEST_SERVER_NOFILE=<n> starts the server with a soft limit of n
// descriptors; MIRN_TEST_CRASH_WHEN=<file> makes the child wait for that file before crashing.
//
// Before crashing it writes to standard output: "thread <tid>" of the thread that will crash,
// and the addresses of two planted texts ("secret 0x..." in secret memory, "heap 0x..." on the
// heap). The secret is MIRN_TEST_SECRET of the environment; a copy of "MIRN-STACK-MARKER" sits in
// the crashing frames' stack. Exit status 2 when the crash client did not start.

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "crash_client/crash_client.h"
#include "crash_handler_server/channel.h"
#include "platform/guarded_call.h"
#include "platform/secret_buffer.h"
#include "utils/thread.h"

namespace {

volatile int g_sink = 0;  // written after each call: no call here becomes a jump
volatile uintptr_t g_nullOffset = 0x10;  // read at run time: the compiler cannot tell the read faults
int (*g_libraryCrash)(int) = nullptr;
const char* g_how = "";

void report_thread()
{
    std::printf("thread %ld\n", long(::syscall(SYS_gettid)));
    std::fflush(stdout);
}

void library_trampoline(void* argument)
{
    g_libraryCrash(*static_cast<int*>(argument));
}

// The neighbour of "flood": see the top of this file. Runs until a signal ends it.
int flood(const std::string& socketPath, size_t count)
{
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, rlim_t(count) + 64));
    ::setrlimit(RLIMIT_NOFILE, &files);
    struct Slot {
        int fd = -1;
        bool answered = false;
        Clock::time_point next;  // of the next connect (closed) or ping (open)
    };
    std::vector<Slot> slots(count);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.data(), std::min(socketPath.size(), sizeof address.sun_path - 1));
    const std::string ping = Mirn::CrashServer::encode_header(Mirn::CrashServer::PING_KIND, 0);
    auto end = [](Slot& slot, Clock::time_point now) {
        ::close(slot.fd);
        slot = Slot{-1, false, now + 1s};
    };
    std::vector<pollfd> fds;
    std::vector<Slot*> polled;
    auto nextReport = Clock::now() + 1s;
    for (unsigned long round = 1;;) {
        auto now = Clock::now();
        for (Slot& slot : slots) {
            if (slot.fd < 0 && now >= slot.next) {
                slot.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                if (slot.fd >= 0 && ::connect(slot.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                    slot.next = now;
                } else {
                    if (slot.fd >= 0) ::close(slot.fd);
                    slot = Slot{-1, false, now + 1s};
                }
            }
            if (slot.fd >= 0 && now >= slot.next) {
                const ssize_t sent = ::send(slot.fd, ping.data(), ping.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (sent < 0 && errno != EAGAIN) end(slot, now);
                else slot.next = now + 1s;
            }
        }
        fds.clear();
        polled.clear();
        for (Slot& slot : slots) {
            if (slot.fd < 0) continue;
            fds.push_back({slot.fd, POLLIN, 0});
            polled.push_back(&slot);
        }
        ::poll(fds.data(), fds.size(), 50);
        now = Clock::now();
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) polled[i]->answered = true;
            else if (n == 0 || errno != EAGAIN) end(*polled[i], now);
        }
        if (now >= nextReport) {
            size_t open = 0, answered = 0;
            for (const Slot& slot : slots) {
                open += slot.fd >= 0;
                answered += slot.fd >= 0 && slot.answered;
            }
            std::printf("round %lu open %zu answered %zu\n", round++, open, answered);
            std::fflush(stdout);
            nextReport = now + 1s;
        }
    }
}

// MIRN_TEST_CRASH_WHEN: waits until the file it names exists.
void wait_for_the_word()
{
    const char* trigger = std::getenv("MIRN_TEST_CRASH_WHEN");
    if (trigger == nullptr) return;
    struct stat st{};
    while (::stat(trigger, &st) != 0) ::usleep(10000);
}

}  // namespace

extern "C" {

__attribute__((noinline)) int mirn_crash_read_null()
{
    volatile int* at = reinterpret_cast<volatile int*>(g_nullOffset);
    return *at;
}

__attribute__((noinline)) void mirn_crash_abort()
{
    std::abort();
}

// Deep enough to run off any thread's stack; the array keeps each frame large and real.
__attribute__((noinline)) int mirn_crash_recurse(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    if (depth < 0) return 0;  // never: the stack ends first
    return mirn_crash_recurse(depth + 1) + frame[0];
}

__attribute__((noinline)) void mirn_crash_trap()
{
    __builtin_trap();
}

__attribute__((noinline)) void mirn_crash_call_library()
{
    g_sink = g_libraryCrash(7);
}

__attribute__((noinline)) void mirn_crash_call_guarded()
{
    int argument = 7;
    Mirn::Platform::GuardedCallFault fault;
    if (!Mirn::Platform::guarded_call(&library_trampoline, &argument, &fault)) {
        std::printf("caught %s\n", Mirn::Platform::guarded_fault_name(fault));
        std::fflush(stdout);
        std::exit(0);  // the client ends with the process, and the server with it
    }
    std::exit(4);
}

__attribute__((noinline)) void mirn_crash_now()
{
    const std::string how = g_how;
    if (how == "null_read") g_sink = mirn_crash_read_null();
    else if (how == "abort") mirn_crash_abort();
    else if (how == "overflow_main" || how == "overflow_worker") g_sink = mirn_crash_recurse(0);
    else if (how == "trap") mirn_crash_trap();
    else if (how == "library") mirn_crash_call_library();
    else if (how == "guarded") mirn_crash_call_guarded();
    else if (how == "idle") {
        std::printf("ready\n");
        std::fflush(stdout);
        while (true) ::pause();
    }
    g_sink = g_sink + 1;
}

// The five callers the dump's frames 1 to 5 must show, innermost first.
__attribute__((noinline)) void mirn_crash_stage_1()
{
    // On this stack, inside the window the dump keeps.
    volatile char marker[32];
    const char text[] = "MIRN-STACK-MARKER";
    for (size_t i = 0; i < sizeof text; ++i) marker[i] = text[i];
    mirn_crash_now();
    g_sink = g_sink + 1 + marker[0];
}
__attribute__((noinline)) void mirn_crash_stage_2() { mirn_crash_stage_1(); g_sink = g_sink + 2; }
__attribute__((noinline)) void mirn_crash_stage_3() { mirn_crash_stage_2(); g_sink = g_sink + 3; }
__attribute__((noinline)) void mirn_crash_stage_4() { mirn_crash_stage_3(); g_sink = g_sink + 4; }
__attribute__((noinline)) void mirn_crash_stage_5() { mirn_crash_stage_4(); g_sink = g_sink + 5; }

}  // extern "C"

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: crash_child <server program> <test library> <how>\n");
        return 64;
    }
    if (std::string(argv[1]) == "flood") return flood(argv[2], size_t(std::atoll(argv[3])));
    g_how = argv[3];
    const std::string how = g_how;
    const Mirn::CrashServer::CrashInfo info{"MirnVR", "0123456789abcdef0123456789abcdef01234567",
                                            "12:00:00, Jan 01 2026", "", "", "", false, "unknown", "unknown"};
    std::unique_ptr<Mirn::CrashClient::CrashHandlerClient> client;
    if (how != "idle") {
        // The server takes this process's limits when it starts.
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        const rlimit mine = files;
        if (const char* limit = std::getenv("MIRN_TEST_SERVER_NOFILE")) {
            files.rlim_cur = rlim_t(std::atoll(limit));
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        client = Mirn::CrashClient::start_crash_client(info, argv[1]);
        ::setrlimit(RLIMIT_NOFILE, &mine);
        if (!client) return 2;
    }

    // The secret in secret memory and nowhere else of this process's own making.
    Mirn::Platform::SecretBuffer secret(256);
    if (const char* planted = std::getenv("MIRN_TEST_SECRET")) {
        const size_t length = std::min(std::strlen(planted), secret.size() - 1);
        std::memcpy(secret.data(), planted, length);
    }
    // Held to the end of main: on the heap while the child crashes, freed on the ways out that
    // do not crash (a leak checker would fail those).
    const auto heap = std::make_unique<std::string>(std::string("MIRN-HEAP-MARKER-") + std::string(64, 'h'));
    std::printf("secret 0x%lx\nheap 0x%lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(secret.data())),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(heap->data())));

    if (how == "library" || how == "guarded") {
        void* library = ::dlopen(argv[2], RTLD_NOW);
        g_libraryCrash = library ? reinterpret_cast<int (*)(int)>(::dlsym(library, "mirn_test_library_crash")) : nullptr;
        if (!g_libraryCrash) {
            std::fprintf(stderr, "cannot load %s: %s\n", argv[2], ::dlerror());
            return 3;
        }
    }
    std::vector<std::thread> idlers;
    if (how == "idle") {
        const int count = argc > 4 ? std::atoi(argv[4]) : 0;
        for (int i = 0; i < count; ++i) {
            idlers.emplace_back([i] {
                Mirn::set_thread_name("worker-%d", i);
                while (true) ::pause();
            });
        }
    }
    if (how == "overflow_main") {
        // The main thread's stack grows up to this limit, checked as it grows: 8 MiB at most, so
        // the overflow comes soon on a machine whose limit is larger or none.
        rlimit stack{};
        ::getrlimit(RLIMIT_STACK, &stack);
        if (stack.rlim_cur == RLIM_INFINITY || stack.rlim_cur > (rlim_t(8) << 20)) {
            stack.rlim_cur = rlim_t(8) << 20;
            ::setrlimit(RLIMIT_STACK, &stack);
        }
    }
    if (how == "overflow_worker") {
        std::thread worker([] {
            // The program's threads take their alternate signal stack when they name themselves.
            Mirn::set_thread_name("Overflowing");
            report_thread();
            mirn_crash_stage_5();
        });
        worker.join();
    } else {
        report_thread();
        wait_for_the_word();
        mirn_crash_stage_5();
    }
    return 5;  // not reached: the crash ends the process
}
