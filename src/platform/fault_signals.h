#pragma once
// The fault signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS) stay deliverable on every
// thread of the process, so that the crash hook sees a fault wherever it happens.
//
// A fault signal that the faulting thread has blocked is not delivered: the kernel resets it to
// its default action and the process dies with no handler run, so no dump and no log line. Some
// libraries block every signal on the threads they start: libpulse's threaded main loop, which
// libsoundio runs for each of its contexts, does (sigfillset, then pthread_sigmask with
// SIG_SETMASK), and a fault there ended the station silently. This program therefore defines
// pthread_sigmask and sigprocmask itself (exported from the executable, so the dynamic linker
// binds every library's calls to them); they forward to the C library's own with the fault
// signals taken out of any set that blocks. Unblocking and asking are passed on unchanged.
// Blocking a fault signal never kept it away anyway: it only took away the handler.
//
// Any thread. The trap: only calls through the dynamic linker come here (the C library's own
// internal masking, a raw rt_sigprocmask system call do not); fault_signals_kept_deliverable says
// whether this process's calls do.

namespace Mirn::Platform {

// Whether pthread_sigmask and sigprocmask of this process are the ones above (false when the
// executable was linked without exporting them); unblocks the fault signals on the calling
// thread either way.
bool fault_signals_kept_deliverable();

}  // namespace Mirn::Platform
