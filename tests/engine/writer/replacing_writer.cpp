// A writer of ours that saves one file beside a station's project and takes its time: it opens
// the replacing write (platform.h ReplacingFile), writes half, says "writing" on its standard
// output, waits until the file `go` exists (at most 120 s), writes the rest and commits. It ends
// with status 0 once the target holds both halves, else 1, saying why on its standard error.
// The tests start it in a PID namespace of its own (unshare --pid --fork), as a container's
// station would write into a folder the host shares.
//
// mirn_replacing_writer <target> <go>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/platform.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mirn_replacing_writer <target> <go>\n");
        return 1;
    }
    Mirn::Platform::ReplacingFile file;
    if (const int error = file.open(argv[1]); error != 0) {
        std::fprintf(stderr, "open failed: %s\n", std::strerror(error));
        return 1;
    }
    const std::string first = "first half\n", second = "second half\n";
    if (const int error = file.write(first.data(), first.size()); error != 0) {
        std::fprintf(stderr, "write failed: %s\n", std::strerror(error));
        return 1;
    }
    std::printf("writing\n");
    std::fflush(stdout);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (::access(argv[2], F_OK) != 0) {
        if (std::chrono::steady_clock::now() > until) {
            std::fprintf(stderr, "no go after 120 s\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (const int error = file.write(second.data(), second.size()); error != 0) {
        std::fprintf(stderr, "write failed: %s\n", std::strerror(error));
        return 1;
    }
    if (const int error = file.commit(); error != 0) {
        std::fprintf(stderr, "rename failed: %s\n", std::strerror(error));
        return 1;
    }
    std::printf("committed\n");
    return 0;
}
