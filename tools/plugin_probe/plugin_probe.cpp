// plugin_probe <library>
//
// Opens the plug-in library as the station does (the same file checks, then the system loader:
// its static constructors run here), looks up its two exports and calls mirn_plugin_version, and
// says what it saw in lines "mirn-plugin-probe <word> ..." on its standard output:
//   open                      the loader is about to open the library
//   refused <reason>          the file check or the loader refused it (exit status 0)
//   exports <version> <register>   1 or 0 for each of the two exports
//   version-call              mirn_plugin_version is about to be called
//   version <n>               what it answered (exit status 0)
//   fault <signal> <code>     a fault signal (or abort) ended the probe; it then dies by it
//   exception <text>          a C++ exception left the library's code; the probe then ends
// Only those lines count: whatever the library itself writes to the standard output goes to the
// standard error instead. The library is never closed (its destructors do not run here). The
// probe ends with its parent.

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "platform/dynamic_library.h"
#include "plugin_api/mirn_plugin_api.h"

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS};
constexpr size_t kAltStackSize = 64 * 1024;

int g_report = -1;  // the probe's own output: the standard output it was started with

void put(const char* text, size_t length) {
    while (length > 0) {
        const ssize_t n = write(g_report, text, length);
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}
void put(const char* text) { put(text, std::strlen(text)); }

// Decimal text of a number, without the C library's formatting (used in the signal handler).
void put_number(long value) {
    char digits[24];
    size_t at = sizeof digits;
    const bool negative = value < 0;
    unsigned long v = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[--at] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && at > 1);
    if (negative) digits[--at] = '-';
    put(digits + at, sizeof digits - at);
}

void line(const char* word, const std::string& rest = {}) {
    std::string text = std::string("mirn-plugin-probe ") + word;
    if (!rest.empty()) {
        text += ' ';
        for (char c : rest) text += c == '\n' || c == '\r' ? ' ' : c;
    }
    text += '\n';
    put(text.c_str(), text.size());
}

void on_fault(int signal, siginfo_t* info, void*) {
    put("mirn-plugin-probe fault ");
    put_number(signal);
    put(" ");
    put_number(info != nullptr ? info->si_code : 0);
    put("\n");
    // Then the signal's own end: a fault meets its instruction again, a sent signal (abort) is
    // delivered once this handler returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    if (info == nullptr || info->si_code <= 0) raise(signal);
}

[[noreturn]] void on_terminate() {
    try {
        if (std::exception_ptr current = std::current_exception()) std::rethrow_exception(current);
        line("exception", "std::terminate without an exception");
    } catch (const std::exception& e) {
        line("exception", e.what());
    } catch (...) {
        line("exception");
    }
    std::abort();
}

void install_handlers() {
    static char altStack[kAltStackSize];
    stack_t stack{};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = &on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kFaultSignals) sigaction(signal, &action, nullptr);
    std::set_terminate(&on_terminate);
}

}  // namespace

int main(int argc, char** argv) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc != 2) {
        const char usage[] = "usage: plugin_probe <library>\n";
        (void)!write(2, usage, sizeof usage - 1);
        return 2;
    }
    // The report keeps the standard output; the library's own writes go to the standard error.
    g_report = dup(1);
    dup2(2, 1);
    install_handlers();
    try {
        line("open");
        std::string reason;
        void* library = Mirn::Platform::open_library(argv[1], &reason);
        if (library == nullptr) {
            line("refused", reason);
            return 0;
        }
        auto version = reinterpret_cast<MirnPluginVersionFn>(
            Mirn::Platform::library_symbol(library, MIRN_PLUGIN_VERSION_EXPORT));
        const bool registers = Mirn::Platform::library_symbol(library, MIRN_PLUGIN_REGISTER_EXPORT) != nullptr;
        line("exports", std::string(version != nullptr ? "1" : "0") + (registers ? " 1" : " 0"));
        if (version != nullptr && registers) {
            line("version-call");
            line("version", std::to_string(version()));
        }
    } catch (const std::exception& e) {
        line("exception", e.what());
        _exit(3);
    } catch (...) {
        line("exception");
        _exit(3);
    }
    // No destructor of the library runs: what the station needs to know is known.
    _exit(0);
}
