/*
 * Puts this program's own signal-mask functions in front of the C library's, with one shared
 * filter between them, and checks that the dynamic linker really picks them.
 */
#include "platform/fault_signals.h"

#include <dlfcn.h>
#include <signal.h>

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS};

using MaskFunction = int (*)(int, const sigset_t*, sigset_t*);

// The C library's own function of that name, found once (the next definition after this one).
MaskFunction next_definition(const char* name) { return reinterpret_cast<MaskFunction>(dlsym(RTLD_NEXT, name)); }

int masked_without_faults(MaskFunction real, int how, const sigset_t* set, sigset_t* old) {
    // A null set only asks for the mask. An unblocking set must stay whole, or the fault signals
    // in it would remain blocked.
    if (set == nullptr || how == SIG_UNBLOCK) return real(how, set, old);
    // The caller's set is const, so a copy is filtered. Under SIG_SETMASK a signal taken out
    // becomes unblocked; under SIG_BLOCK it keeps its present state.
    sigset_t kept = *set;
    for (const int signal : kFaultSignals) sigdelset(&kept, signal);
    return real(how, &kept, old);
}

}  // namespace

extern "C" int pthread_sigmask(int how, const sigset_t* set, sigset_t* old) noexcept {
    static const MaskFunction real = next_definition("pthread_sigmask");
    return masked_without_faults(real, how, set, old);
}

extern "C" int sigprocmask(int how, const sigset_t* set, sigset_t* old) noexcept {
    static const MaskFunction real = next_definition("sigprocmask");
    return masked_without_faults(real, how, set, old);
}

namespace Mirn::Platform {

bool fault_signals_kept_deliverable() {
    sigset_t faults;
    sigemptyset(&faults);
    for (const int signal : kFaultSignals) sigaddset(&faults, signal);
    pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
    // RTLD_DEFAULT finds the definition that libraries are bound to. Without the export that is
    // another address, and the comparison fails.
    return reinterpret_cast<MaskFunction>(dlsym(RTLD_DEFAULT, "pthread_sigmask")) == &pthread_sigmask &&
           reinterpret_cast<MaskFunction>(dlsym(RTLD_DEFAULT, "sigprocmask")) == &sigprocmask;
}

}  // namespace Mirn::Platform
