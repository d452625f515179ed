/*
 * Takes over the fatal signals and leads the first thread that crashes through one callback.
 * Installing saves the earlier action of each signal under a lock and puts one shared handler in
 * its place. That handler may not lock, so it claims the crash with atomics; it then fills the one
 * static record, runs the callback and puts an action back under which the signal comes again.
 * Removal restores the saved actions.
 */
#include "crash_client/crash_hook.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "platform/abort_message.h"
#include "platform/fault_signals.h"
#include "platform/signal_stack.h"

namespace Mirn::CrashClient {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

std::mutex g_installMutex;
bool g_installed = false;
// Parallel to kSignals: entry 0 holds what SIGSEGV had before the hook, entry 4 what SIGABRT had.
struct sigaction g_previous[kSignalCount];
std::atomic<CrashCallback> g_callback{nullptr};
std::atomic<void*> g_user{nullptr};
std::atomic<int> g_crashingThread{0};
std::atomic<int> g_crashSignal{0};
CrashRecord g_record;

int signal_index(int signal)
{
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == signal) return i;
    return -1;
}

// SA_SIGINFO decides which of the two handler members counts; SIG_IGN is no handler to pass a
// crash on to.
bool previous_is_a_handler(const struct sigaction& action)
{
    if (action.sa_flags & SA_SIGINFO) return action.sa_sigaction != nullptr;
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

void on_crash_signal(int signal, siginfo_t* info, void* context)
{
    const int tid = int(::syscall(SYS_gettid));
    int noSignal = 0;
    // Only the first signal sticks: a SIGBUS raised while a SIGSEGV is being handled leaves 11
    // here.
    g_crashSignal.compare_exchange_strong(noSignal, signal);
    int none = 0;
    // A failed exchange puts the owner's id into `none`. So it stays 0 for the first crash, equals
    // `tid` when this thread faults again inside its own callback, and is another id for a thread
    // that has to wait. In the second case the record and the callback are skipped and the signal
    // is passed on at once.
    if (!g_crashingThread.compare_exchange_strong(none, tid) && none != tid) {
        // Another thread is being dumped: this one waits for the process to end.
        while (true) {
            timespec second{1, 0};
            nanosleep(&second, nullptr);
        }
    }
    bool handled = false;
    if (none == 0) {
        g_record.magic = kCrashRecordMagic;
        g_record.version = kCrashRecordVersion;
        g_record.thread_id = uint32_t(tid);
        if (info) std::memcpy(&g_record.signal_info, info, sizeof(siginfo_t));
        if (context) {
            const auto* uc = static_cast<const ucontext_t*>(context);
            std::memcpy(&g_record.context, uc, sizeof(ucontext_t));
            if (uc->uc_mcontext.fpregs)
                std::memcpy(&g_record.context.__fpregs_mem, uc->uc_mcontext.fpregs, sizeof(g_record.context.__fpregs_mem));
            // The copied pointer still leads into the signal frame; it has to lead to the record's
            // own copy of the floating-point state.
            g_record.context.uc_mcontext.fpregs = &g_record.context.__fpregs_mem;
        }
        CrashCallback callback = g_callback.load();
        if (callback)
            handled = callback(g_user.load(), uint64_t(reinterpret_cast<uintptr_t>(&g_record)), uint32_t(::getpid()),
                               uint32_t(tid), exception_code_for_signal(signal));
    }
    // The signal again, now with the default action (or, not handled, the earlier handler):
    // a fault re-executes the instruction, a sent signal is sent again on return.
    const int index = signal_index(signal);
    if (!handled && index >= 0 && previous_is_a_handler(g_previous[index])) {
        sigaction(signal, &g_previous[index], nullptr);
    } else {
        struct sigaction dfl{};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(signal, &dfl, nullptr);
    }
    // A sent signal (si_code of 0 or less) has no faulting instruction to repeat, and returning
    // from an abort, a trap or a SIGSYS need not raise it again. The signal is blocked while its
    // handler runs, so the one sent here stays pending until the return.
    if (!info || info->si_code <= 0 || signal == SIGABRT || signal == SIGTRAP || signal == SIGSYS)
        ::syscall(SYS_tgkill, ::getpid(), tid, signal);
}

}  // namespace

int crash_signal() { return g_crashSignal.load(); }

uint32_t exception_code_for_signal(int signal)
{
    return signal == SIGABRT ? kAbortExceptionCode : uint32_t(signal);
}

bool install_crash_hook(CrashCallback callback, void* user, std::string& error)
{
    std::lock_guard lock(g_installMutex);
    if (g_installed) {
        error = "failed to attach signal handler";
        return false;
    }
    // Set before the first sigaction: from then on a signal can arrive at any moment and must find
    // both.
    g_callback = callback;
    g_user = user;
    Platform::ensure_signal_stack();
    // The crash path reads the C library's report of an abort; the lookup cannot be made there.
    Platform::find_abort_message();
    struct sigaction action{};
    action.sa_sigaction = &on_crash_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
        if (sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
            // All or nothing: when the fourth signal fails (i = 3), the first three get their
            // earlier actions back.
            for (int j = 0; j < i; ++j) sigaction(kSignals[j], &g_previous[j], nullptr);
            error = "failed to attach signal handler";
            return false;
        }
    }
    // A fault on a thread that blocks every signal (libpulse's main loops do) would end the
    // process without this handler.
    Platform::fault_signals_kept_deliverable();
    g_installed = true;
    return true;
}

void remove_crash_hook()
{
    std::lock_guard lock(g_installMutex);
    if (!g_installed) return;
    // The actions go back before the callback is cleared, so a signal whose entry is not restored
    // yet still finds it.
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    g_callback = nullptr;
    g_user = nullptr;
    g_installed = false;
}

}  // namespace Mirn::CrashClient
