// Seeds of the dump analysis fuzz target (minidump_fuzz.cpp): minidumps of a real process (this
// program's own child, waiting with a second thread), as the server writes them: a requested
// dump, a crash's dump (its exception stream), and one without stack memory.
//
//     mirn_write_minidump_seeds <corpus folder>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "crash_handler_server/minidump_writer.h"
#include "fuzz/seed_file.h"
#include "platform/process_snapshot.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: mirn_write_minidump_seeds <corpus folder>\n");
        return 2;
    }
    int ready[2];
    if (::pipe(ready) != 0) return 1;
    const pid_t child = ::fork();
    if (child == 0) {
        std::thread([] {
            while (true) ::pause();
        }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const char byte = 1;
        ssize_t ignored = ::write(ready[1], &byte, 1);
        (void)ignored;
        while (true) ::pause();
    }
    char byte = 0;
    const bool started = ::read(ready[0], &byte, 1) == 1;
    Mirn::Platform::ProcessSnapshot snapshot;
    std::string error;
    const bool taken = started && Mirn::Platform::capture_process_snapshot({child, child, 0}, {}, snapshot, error);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    if (!taken) {
        std::fprintf(stderr, "no snapshot of the child: %s\n", error.c_str());
        return 1;
    }
    using Mirn::CrashServer::minidump_bytes;
    using Mirn::FuzzInput::write_seed_file;
    bool ok = write_seed_file(argv[1], "requested.dmp", minidump_bytes(snapshot));
    Mirn::Platform::ProcessSnapshot crashed = snapshot;
    crashed.crash = Mirn::Platform::SnapshotCrash{SIGSEGV, 1, 0x10};
    ok = write_seed_file(argv[1], "crash.dmp", minidump_bytes(crashed)) && ok;
    for (Mirn::Platform::SnapshotThread& t : crashed.threads) t.stack.clear();
    ok = write_seed_file(argv[1], "no_stacks.dmp", minidump_bytes(crashed)) && ok;
    return ok ? 0 : 1;
}
