#pragma once
// A program beside the test (openssl s_server / s_client, a python3 peer) with a pipe to its
// standard input and its output in a file; killed and waited for with the record. And a bounded
// wait that polls every 5 ms.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_of_test.h"
#include "support/test_support.h"

namespace Mirn::TestUtil {

inline bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class Peer {
public:
    Peer(const std::vector<std::string>& argv, const std::string& outputPath) : output_(outputPath) {
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return;
        const TestUtil::DieWithParent dieWithParent;
        pid_ = ::fork();
        if (pid_ == 0) {
            dieWithParent.apply();
            ::dup2(in[0], 0);
            int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(out, 2);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::close(in[0]);
        stdin_ = in[1];
    }
    ~Peer() { stop(); }
    // Ends the program (SIGKILL) and waits for it.
    void stop() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    // Closes its standard input (the tests' peers end on that) and waits up to `seconds` for it
    // to exit; false when it still runs (it is then killed).
    bool finish(double seconds) {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        stop();
        return false;
    }
    bool write(const std::vector<uint8_t>& bytes) const {
        return ::write(stdin_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    std::string output() const { return TestUtil::read_text(output_); }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    std::string output_;
};

}  // namespace Mirn::TestUtil
