// Guarded calls: faults raised by the code inside come back as a false result with their name,
// the thread goes on (also for a stack overflow, handled on the alternate stack), calls nest, and
// a call that returns normally reports so. An abort() of the code inside and an exception that
// leaves it come back the same way (aborts on several threads, one after another, so no lock of
// the C library stays taken); an abort the C library raises after its own fatal report (a
// corrupted heap) still ends the program; a signal sent from outside passes on as it came.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <ucontext.h>
#include <unistd.h>

#include "platform/guarded_call.h"

namespace Mirn::Platform {
namespace {

volatile int32_t g_zero = 0;
volatile int32_t g_sink = 0;

void null_write(void*) {
    volatile int32_t* nowhere = nullptr;
    *nowhere = 1;
}
void divide_by_zero(void*) { g_sink = 7 / g_zero; }
void trap(void*) { __builtin_trap(); }
void breakpoint(void*) { asm volatile("int3"); }
// Recurses until the stack runs out: the depth limit is one the stack never reaches.
volatile int32_t g_depth_limit = INT32_MAX;
__attribute__((noinline)) int32_t recurse(int32_t depth) {
    if (depth >= g_depth_limit) return 0;
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return recurse(depth + 1) + frame[0];
}
void overflow(void*) { g_sink = recurse(0); }
void returns(void* argument) { *static_cast<int32_t*>(argument) = 42; }
void aborts(void*) { std::abort(); }
void throws(void*) { throw std::runtime_error("registration went wrong"); }
void throws_other(void*) { throw 7; }
// An exception that meets a noexcept frame: std::terminate, then abort().
void terminates(void*) noexcept { throws(nullptr); }

TEST(GuardedCall, FaultsComeBackWithTheirNames) {
    struct Case {
        void (*function)(void*);
        int signal;
        const char* name;
    };
    const Case cases[] = {
        {null_write, SIGSEGV, "ACCESS_VIOLATION"},
        {divide_by_zero, SIGFPE, "INT_DIVIDE_BY_ZERO"},
        {trap, SIGILL, "ILLEGAL_INSTRUCTION"},
        {breakpoint, SIGTRAP, "BREAKPOINT"},
        {overflow, SIGSEGV, "STACK_OVERFLOW"},
        {aborts, SIGABRT, "ABORT"},
        {terminates, SIGABRT, "ABORT"},
        {throws, 0, "CPP_EXCEPTION"},
        {throws_other, 0, "CPP_EXCEPTION"},
    };
    for (const Case& c : cases) {
        GuardedCallFault fault;
        EXPECT_FALSE(guarded_call(c.function, nullptr, &fault)) << c.name;
        EXPECT_EQ(fault.signal, c.signal) << c.name;
        EXPECT_STREQ(guarded_fault_name(fault), c.name);
    }
    // The thread runs on, and the same fault is caught again.
    EXPECT_FALSE(guarded_call(null_write, nullptr, nullptr));
}

TEST(GuardedCall, AnExceptionKeepsItsText) {
    GuardedCallFault fault;
    ASSERT_FALSE(guarded_call(throws, nullptr, &fault));
    EXPECT_TRUE(fault.exception);
    EXPECT_EQ(guarded_fault_text(fault), "CPP_EXCEPTION: registration went wrong");
    ASSERT_FALSE(guarded_call(throws_other, nullptr, &fault));
    EXPECT_EQ(guarded_fault_text(fault), "CPP_EXCEPTION");
    ASSERT_FALSE(guarded_call(aborts, nullptr, &fault));
    EXPECT_FALSE(fault.exception);
    EXPECT_EQ(guarded_fault_text(fault), "ABORT");
    // A guard whose exception was caught is gone: a fault after it, in a new guard, comes back
    // to that guard.
    EXPECT_FALSE(guarded_call(null_write, nullptr, &fault));
    EXPECT_STREQ(guarded_fault_name(fault), "ACCESS_VIOLATION");
}

// abort() takes a lock of the C library; had a jump out of it left the lock taken, the second
// thread's abort would wait for ever instead of coming back.
TEST(GuardedCall, AbortsOnSeveralThreadsEachComeBack) {
    std::atomic<int32_t> caught{0};
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&] { caught += guarded_call(aborts, nullptr, nullptr) ? 0 : 1; });
        }
        for (std::thread& t : threads) t.join();
    }
    EXPECT_EQ(caught.load(), 12);
    EXPECT_FALSE(guarded_call(aborts, nullptr, nullptr));
}

TEST(GuardedCall, ANormalReturnIsReported) {
    int32_t value = 0;
    EXPECT_TRUE(guarded_call(returns, &value, nullptr));
    EXPECT_EQ(value, 42);
    GuardedCallFault unknown;
    unknown.signal = SIGUSR1;
    EXPECT_STREQ(guarded_fault_name(unknown), "-");
}

TEST(GuardedCall, NestedCallsCatchTheirOwnFaults) {
    struct Outer {
        bool innerCaught = false;
        bool afterInner = false;
    } outer;
    const bool returned = guarded_call(
        [](void* self) {
            auto* o = static_cast<Outer*>(self);
            o->innerCaught = !guarded_call(null_write, nullptr, nullptr);
            o->afterInner = true;
        },
        &outer, nullptr);
    EXPECT_TRUE(returned);
    EXPECT_TRUE(outer.innerCaught);
    EXPECT_TRUE(outer.afterInner);
}

TEST(GuardedCall, OtherThreadsHaveTheirOwnGuards) {
    std::atomic<int32_t> caught{0};
    std::thread a([&] { caught += guarded_call(null_write, nullptr, nullptr) ? 0 : 1; });
    std::thread b([&] { caught += guarded_call(divide_by_zero, nullptr, nullptr) ? 0 : 1; });
    a.join();
    b.join();
    EXPECT_EQ(caught.load(), 2);
}

TEST(GuardedCallDeathTest, AFaultOutsideAGuardStillEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int32_t value = 0;
    void (*volatile fault)(void*) = null_write;  // called through a pointer: not folded away
    EXPECT_DEATH(
        {
            guarded_call(returns, &value, nullptr);  // handlers installed
            fault(nullptr);
        },
        "");
}

// `handler` (SA_SIGINFO, on the alternate stack) for `signal`, then the guard's handlers in
// front of it, as the crash hook and the guard stand in the program.
void handler_before_the_guard(int signal, void (*handler)(int, siginfo_t*, void*), int32_t* value) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    guarded_call(returns, value, nullptr);
}

// Says how the signal came (its si_code), then ends the process.
void report_code(int, siginfo_t* info, void*) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, "si_code %d\n", info->si_code);
    ssize_t ignored = ::write(2, text, size_t(n));
    (void)ignored;
    ::_exit(0);
}

// A signal sent to the process (kill, SI_USER) outside a guard reaches the action installed
// before the guard's as it was sent, not as a raise of the guard's own (SI_TKILL): a crash
// report then names it as it came.
TEST(GuardedCallDeathTest, ASentSignalReachesThePreviousActionAsItWasSent) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int32_t value = 0;
    EXPECT_EXIT(
        {
            handler_before_the_guard(SIGTRAP, &report_code, &value);
            ::kill(::getpid(), SIGTRAP);
            ::sleep(10);
            ::_exit(3);
        },
        ::testing::ExitedWithCode(0), "si_code 0\n");
}

// Says whether the context it was given is the one the signal interrupted or one inside the
// guard's handler (which runs on the alternate signal stack), then ends the process.
void report_interrupted(int, siginfo_t*, void* context) {
    stack_t alternate{};
    ::sigaltstack(nullptr, &alternate);
    const auto sp = uintptr_t(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RSP]);
    const auto low = reinterpret_cast<uintptr_t>(alternate.ss_sp);
    const char* text = sp >= low && sp < low + alternate.ss_size ? "the guard's handler\n" : "the abort\n";
    ssize_t ignored = ::write(2, text, std::strlen(text));
    (void)ignored;
    ::_exit(0);
}

// An abort outside a guard reaches the action installed before the guard's with the context the
// abort's signal interrupted, not one inside the guard's handler: a crash report's stack then
// begins in the abort, and the code that called abort() is among its first frames.
TEST(GuardedCallDeathTest, AnAbortOutsideAGuardReachesThePreviousActionWithTheContextItInterrupted) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int32_t value = 0;
    EXPECT_EXIT(
        {
            handler_before_the_guard(SIGABRT, &report_interrupted, &value);
            std::abort();
        },
        ::testing::ExitedWithCode(0), "^the abort\n$");
}

// The allocator finds a pointer it never handed out and aborts after its report, where it may
// hold its lock: that abort is not caught.
TEST(GuardedCallDeathTest, AnAbortAfterTheCLibrarysOwnReportStillEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            guarded_call(
                [](void*) {
                    static char notFromMalloc[64];
                    void* volatile pointer = notFromMalloc + 16;
                    std::free(pointer);
                },
                nullptr, nullptr);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGABRT), "free\\(\\): invalid pointer");
}

TEST(GuardedCallDeathTest, AnAbortOutsideAGuardStillEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int32_t value = 0;
    EXPECT_EXIT(
        {
            guarded_call(returns, &value, nullptr);  // handlers installed
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
}

TEST(GuardedCallDeathTest, EndWithFaultEndsWithTheSignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GuardedCallFault fault;
    ASSERT_FALSE(guarded_call(null_write, nullptr, &fault));
    EXPECT_EXIT(end_with_fault(fault), ::testing::KilledBySignal(SIGSEGV), "");
}

}  // namespace
}  // namespace Mirn::Platform
