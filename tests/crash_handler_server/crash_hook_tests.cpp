// A child process with the crash client crashes in several ways; this test is its server.

#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "crash_client/crash_client.h"
#include "crash_client/crash_hook.h"
#include "crash_handler_server/channel.h"
#include "server_process.h"
#include "utils/thread.h"

namespace Mirn::CrashClient {
namespace {

using namespace std::chrono_literals;

// Each value needs a branch in crash_now() and a row in the test's table, which holds the signal
// and code expected from it.
enum class Crash { NullWrite, Abort, DivideSignal, Trap, IllegalInstruction, StackOverflowInNamedThread };

// Deep enough to run off any thread's stack; the array keeps each frame large and real.
__attribute__((noinline)) int recurse(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    if (depth < 0) return 0;  // never: the stack ends first
    // Adding to the result after the call keeps this from being a plain tail call, and the
    // volatile array has to be read again, so each level holds on to its frame.
    return recurse(depth + 1) + frame[0];
}

// Runs only in the forked child. If a crash is survived, the child leaves with exit status 3,
// which the parent sees as a normal exit and not as death by a signal.
[[noreturn]] void crash_now(Crash how)
{
    switch (how) {
    case Crash::StackOverflowInNamedThread: {
        // A thread of the program names itself and so gets the alternate stack the hook runs on.
        std::thread([] {
            Mirn::set_thread_name("Overflowing");
            recurse(0);
        }).join();
        break;
    }
    case Crash::NullWrite: {
        // The volatile target keeps the compiler from dropping the store as having no effect.
        volatile int* nowhere = nullptr;
        *nowhere = 1;
        break;
    }
    case Crash::Abort: std::abort();
    case Crash::DivideSignal: std::raise(SIGFPE); break;
    case Crash::Trap: __asm__ volatile("int3"); break;
    case Crash::IllegalInstruction: __builtin_trap();
    }
    ::_exit(3);  // not reached when the crash ends the process
}

// A stream socket may deliver a message in pieces, so this loops until size bytes are there. The
// 30 s limit applies to each wait, not to the whole read. Timeout, error and a closed connection
// all give false; a size of 0 gives true without touching the socket, as for a message with no
// body.
bool recv_exact(int fd, void* buffer, size_t size)
{
    auto* p = static_cast<char*>(buffer);
    size_t got = 0;
    while (got < size) {
        pollfd pf{fd, POLLIN, 0};
        if (::poll(&pf, 1, 30000) <= 0) return false;
        ssize_t n = ::recv(fd, p + got, size - got, 0);
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

TEST(CrashHook, EachFatalSignalReachesTheServerOnceAndEndsTheProcessWithIt)
{
    struct Case {
        Crash how;
        int signal;
        // The code expected in the dump request. It is the signal number except for abort, which
        // has a code of its own, so it is checked apart from the signal.
        uint32_t code;
        bool mainThread;
    };
    const Case cases[] = {
        {Crash::NullWrite, SIGSEGV, uint32_t(SIGSEGV), true},
        {Crash::Abort, SIGABRT, kAbortExceptionCode, true},
        {Crash::DivideSignal, SIGFPE, uint32_t(SIGFPE), true},
        {Crash::Trap, SIGTRAP, uint32_t(SIGTRAP), true},
        {Crash::IllegalInstruction, SIGILL, uint32_t(SIGILL), true},
        {Crash::StackOverflowInNamedThread, SIGSEGV, uint32_t(SIGSEGV), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        CrashServerTest::TempFolder folder;
        std::string path = folder.path() + "/s.sock";
        // The socket is bound and listening before the fork, so the child's connect cannot come
        // too early.
        int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(listener, 4), 0);

        pid_t child = ::fork();
        if (child == 0) {
            std::string error;
            CrashInfo info{"MirnVR", "h", "t", "", "", "", false, "unknown", "unknown"};
            auto client = CrashHandlerClient::create(info, path, error);
            if (!client) ::_exit(2);
            crash_now(c.how);
        }
        int fd = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(fd, 0);
        // Messages up to the dump request: the crash information, maybe keep-alives.
        unsigned char header[8];
        uint32_t kind = 0;
        int infoMessages = 0;
        while (true) {
            ASSERT_TRUE(recv_exact(fd, header, 8));
            // Kind and length are little-endian and put together from their three low bytes:
            // length bytes 14 00 00 (hex) give 20, the size checked for a dump request.
            kind = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16;
            uint32_t length = uint32_t(header[4]) | uint32_t(header[5]) << 8 | uint32_t(header[6]) << 16;
            std::string body(length, '\0');
            ASSERT_TRUE(recv_exact(fd, body.data(), length));
            if (kind == CrashServer::DUMP_REQUEST_KIND) {
                ASSERT_EQ(length, 20u);
                CrashServer::DumpRequest request = CrashServer::decode_dump_request(body);
                EXPECT_EQ(request.process_id, uint32_t(child));
                if (c.mainThread) {
                    // On Linux the main thread's id equals the process id.
                    EXPECT_EQ(request.thread_id, uint32_t(child));
                } else {
                    // Another thread of the child, waiting in the hook.
                    EXPECT_NE(request.thread_id, uint32_t(child));
                    // The thread must still exist at this point, because the acknowledgement has
                    // not been sent yet.
                    EXPECT_TRUE(std::filesystem::exists("/proc/" + std::to_string(child) + "/task/" +
                                                        std::to_string(request.thread_id)));
                }
                EXPECT_EQ(request.exception_code, c.code);
                // The record, read from the crashed process while it waits.
                CrashRecord record{};
                iovec local{&record, sizeof record};
                // The pointer in the request is an address in the child's memory, meaningless
                // here, so the record is copied across processes.
                iovec remote{reinterpret_cast<void*>(uintptr_t(request.exception_pointers)), sizeof record};
                ASSERT_EQ(::process_vm_readv(child, &local, 1, &remote, 1, 0), ssize_t(sizeof record)) << std::strerror(errno);
                EXPECT_EQ(record.magic, kCrashRecordMagic);
                EXPECT_EQ(record.version, kCrashRecordVersion);
                EXPECT_EQ(record.thread_id, request.thread_id);
                EXPECT_EQ(record.signal_info.si_signo, c.signal);
                // The saved context must point to the floating-point state inside the record
                // itself. The expected value is therefore the record's address in the child plus
                // the offsets of the context and of that state within it.
                EXPECT_EQ(reinterpret_cast<uintptr_t>(record.context.uc_mcontext.fpregs),
                          uintptr_t(request.exception_pointers) + offsetof(CrashRecord, context) +
                              offsetof(ucontext_t, __fpregs_mem));
                break;
            }
            // Any other kind, such as a keep-alive, is read in full and passed over, which keeps
            // the stream aligned on the next header.
            if (kind == CrashServer::CLIENT_INFO_KIND + CrashServer::USER_KIND_OFFSET) ++infoMessages;
        }
        EXPECT_EQ(infoMessages, 1);
        std::string ack = CrashServer::encode_header(CrashServer::DUMP_ACK_KIND, 0);
        // The acknowledgement is a bare 8-byte header with length 0. It goes out only after the
        // record and thread were examined, since the child may end once it has it.
        ASSERT_EQ(::send(fd, ack.data(), ack.size(), MSG_NOSIGNAL), 8);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << status;
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), c.signal);
        }
        ::close(fd);
        ::close(listener);
    }
}

TEST(CrashHook, OnlyOneHookPerProcess)
{
    std::string error;
    // Only fills the callback's place: nothing crashes in this test.
    auto never = [](void*, uint64_t, uint32_t, uint32_t, uint32_t) { return false; };
    ASSERT_TRUE(install_crash_hook(never, nullptr, error)) << error;
    EXPECT_FALSE(install_crash_hook(never, nullptr, error));
    EXPECT_EQ(error, "failed to attach signal handler");
    // Removing the hook frees the single place, so the next install succeeds; the last removal
    // leaves none behind for later tests in this process.
    remove_crash_hook();
    EXPECT_TRUE(install_crash_hook(never, nullptr, error)) << error;
    remove_crash_hook();
}

}  // namespace
}  // namespace Mirn::CrashClient
