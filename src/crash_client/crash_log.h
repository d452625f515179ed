#pragma once
// Lines the crash path writes about itself: what became of the dump, in the program's log file
// and on standard error, from the crash hook of the failing thread.
//
// The trap: the crash hook runs in a signal handler, and the program's log buffers, allocates
// and locks; a thread that crashed inside the log (or while another thread waits on a lock the
// crashed one holds) would wait forever on the way out. These lines go around the log with
// write(2) alone, into the log's crash descriptor of its open file (log_file_at_crash: from a
// day's first line on, that day's file) and onto standard error. They land after whatever the
// log had written to its file by then.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Mirn::CrashClient {

// The signal of a crash, as its lines name it: "SIGSEGV, signal 11" ("signal unknown" for 0).
struct CrashSignal {
    int number = 0;
};
// Of the crash record at `recordAddress` (platform/crash_record.h), as the crash hook passes it;
// none for 0.
CrashSignal crash_signal_of(uint64_t recordAddress);

// One line built in place: no allocation, no lock, async-signal-safe. Control characters of
// the parts are written as '?', so a part cannot end the line; a line longer than the buffer
// is cut.
class CrashLogLine {
public:
    // "<UTC time> [<level>] <where> " in the log's own form; `where` names the writing code as
    // the log does ("src/crash_client/crash_client on_crash()"), `level` is the log's word for it.
    explicit CrashLogLine(std::string_view where, std::string_view level = "error");
    CrashLogLine& operator<<(std::string_view part);
    CrashLogLine& operator<<(unsigned long number);
    CrashLogLine& operator<<(CrashSignal signal);
    // The line and its line break, in one write to the log's file and one to standard error.
    void write();

private:
    // Room stays for the line break.
    void put(char c)
    {
        if (used_ < sizeof text_ - 2) text_[used_++] = c;
    }
    char text_[1536];
    size_t used_ = 0;
};

// The C library's own report of the abort that is the crash at `recordAddress` (a failed
// assertion's text, heap corruption, a fortify or stack-protector failure), which it wrote to
// standard error alone, as one line from `where`: "The C library's report before the abort:
// <text>". Nothing for another signal or a plain abort(). Async-signal-safe.
void write_abort_report(uint64_t recordAddress, std::string_view where);

// The system's description of an error number without allocating ("Broken pipe"); "error N"
// when it has none.
const char* error_description(int code, char (&scratch)[32]);

}  // namespace Mirn::CrashClient
