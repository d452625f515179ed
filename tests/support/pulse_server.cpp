/*
 * Runs a private pulseaudio as a child process and controls it with signals and with pactl. A
 * start writes nothing new: it forks the server on the script that the constructor wrote, polls
 * with pactl until the sinks exist, gives each one a silent player and waits until none is
 * rendered far ahead. pid_ is positive while there is a child to signal or reap, and the methods
 * that end the server set it back to -1. No lock guards this state, so calls from several threads,
 * a relay's trigger among them, must not overlap.
 */
#include "support/pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/child_of_test.h"

#include "support/media_tools.h"
#include "support/test_support.h"

namespace Mirn::TestUtil {
namespace {

using namespace std::chrono_literals;

// The name goes into a shell line unquoted, so it suits plain program names such as the two used
// here.
bool on_path(const char* program) {
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A program with arguments, no shell; its standard output; false unless it exited with 0.
bool run_captured(const std::vector<std::string>& argv, std::string* output) {
    // Close-on-exec: a program that another thread of the test starts meanwhile (a peer, a
    // recorder) would otherwise inherit the write end, and the read below would wait for that
    // program's end (seen: 189 s for a pactl that answered at once).
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The copy on descriptor 1 does not inherit close-on-exec, so it survives the exec while
        // the original closes.
        dup2(fds[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // While this process held a write end itself, the read below would never come to an end of
    // file.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    std::string text;
    char buffer[4096];
    // Reads to the end before waiting: a program with more output than the pipe holds would block
    // in its write and never exit.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Stored whatever the exit status, so callers go by the return value.
    if (output != nullptr) *output = text;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string null_sink_arguments(const NullSink& sink) {
    std::string args = "sink_name=" + sink.name + " rate=" + std::to_string(sink.rate) +
                       " channels=" + std::to_string(sink.channels);
    // PulseAudio's channel map for the count ("mono", "stereo", or its default for more).
    if (sink.channels == 1) args += " channel_map=mono";
    // The quotes are for PulseAudio's own argument parser, as no shell sees this text. A
    // description of Left Room gives sink_properties='device.description="Left Room"'.
    if (!sink.description.empty()) args += " sink_properties='device.description=\"" + sink.description + "\"'";
    return args;
}

PulseServer::PulseServer(std::vector<NullSink> sinks) : sinks_(std::move(sinks)) {
    folder_ = make_temp_dir("pulse");
    for (const char* sub : {"run", "home", "config"}) std::filesystem::create_directories(folder_ + sub);
    address_ = "unix:" + folder_ + "run/native";
    // Each temporary stream closes at the end of its statement, so both files are complete before
    // start() forks the server.
    std::ofstream(folder_ + "client.conf") << "autospawn = no\n";
    std::ofstream(folder_ + "default.pa") << script();
    started_ = start();
}

PulseServer::~PulseServer() {
    keepers_.clear();
    if (pid_ <= 0) return;
    handle_.signal(SIGCONT);  // a stopped server would hold the SIGTERM back
    if (!handle_.signal(SIGTERM)) return;
    // Up to 250 waits of 20 ms, about 5 s, for an orderly exit before SIGKILL. Each path that ends
    // the server also reaps it, leaving no zombie.
    for (int i = 0; i < 250; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(20ms);
    }
    if (handle_.signal(SIGKILL)) waitpid(pid_, nullptr, 0);
}

bool PulseServer::available() { return on_path("pulseaudio") && on_path("pactl"); }

std::string PulseServer::script() const {
    std::ostringstream out;
    // This socket path must match address_, and the defaults below can be set only after their
    // sinks are loaded.
    out << "load-module module-native-protocol-unix socket=" << folder_ << "run/native auth-anonymous=1\n";
    for (const NullSink& sink : sinks_) out << "load-module module-null-sink " << null_sink_arguments(sink) << "\n";
    if (!sinks_.empty()) {
        out << "set-default-sink " << sinks_[0].name << "\n";
        out << "set-default-source " << sinks_[0].name << ".monitor\n";
    }
    return out.str();
}

void PulseServer::useInThisProcess() const {
    setenv("PULSE_SERVER", address_.c_str(), 1);
    setenv("PULSE_COOKIE", (folder_ + "cookie").c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", (folder_ + "client.conf").c_str(), 1);
}

bool PulseServer::start() {
    const std::string log = folder_ + "server.log";
    const TestUtil::DieWithParent dieWithParent;
    pid_ = fork();
    if (pid_ == 0) {
        dieWithParent.apply();
        // Appends, so the log of a server started by restart() follows that of the one before.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        setenv("HOME", (folder_ + "home").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (folder_ + "run").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder_ + "config").c_str(), 1);
        unsetenv("DISPLAY");  // no X11 modules or session look-ups
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        const std::string script = folder_ + "default.pa";
        // Staying in the foreground matters: pid_ is then the server itself, which the signals and
        // waitpid rely on.
        execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1",
               "--use-pid-file=false", "--disallow-exit", "--realtime=true", "--high-priority=true",
               "--log-target=stderr", "-F", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid_ < 0) return false;
    // Taken before anything can reap the child, so the number is certainly still its own.
    handle_ = ProcessHandle(pid_);
    // Answers once its script ran: the sinks exist then.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        // A server that exits early, or could not be executed, ends the wait at once instead of
        // after 30 s. On a timeout pid_ is kept, so that the destructor still ends the server.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::string sinks;
        // The script loads the sinks in order, so the last one being listed means that the others
        // have had their turn.
        if (pactl({"list", "short", "sinks"}, &sinks) && (sinks_.empty() || sinks.find(sinks_.back().name) != std::string::npos)) {
            for (const NullSink& sink : sinks_) keepBusy(sink.name);
            return waitUntilSinksKeepUp(deadline);
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

bool PulseServer::waitUntilSinksKeepUp(std::chrono::steady_clock::time_point deadline) const {
    // "Latency: 1734921 usec, configured 2000000 usec" per sink: how far ahead it has rendered.
    while (std::chrono::steady_clock::now() < deadline) {
        std::string text;
        if (!pactl({"list", "sinks"}, &text)) return false;
        bool caughtUp = true;
        // The 9 skips "Latency: ", and the number stops at the space before usec. The 1734921
        // above is not below 100000, so the loop looks again 50 ms later, while playing uses up
        // what was rendered. Without sinks nothing is found and the wait succeeds at once.
        for (size_t at = text.find("Latency: "); at != std::string::npos; at = text.find("Latency: ", at + 1)) {
            caughtUp = caughtUp && std::strtoll(text.c_str() + at + 9, nullptr, 10) < 100000;
        }
        if (caughtUp) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

void PulseServer::keepBusy(const std::string& sink) {
    // The zeros are silence and never run out. An entry does not record its sink, and removeSink
    // leaves the list alone.
    keepers_.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{
        "pacat", "--server=" + address_, "--playback", "--raw", "--latency-msec=25", "--device=" + sink, "/dev/zero"}));
}

bool PulseServer::pactl(const std::vector<std::string>& args, std::string* output) const {
    // Naming the server makes the call independent of PULSE_SERVER, so it does not pass through a
    // relay either.
    std::vector<std::string> argv = {"pactl", "--server=" + address_};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_captured(argv, output);
}

bool PulseServer::addSink(const NullSink& sink) {
    std::string index;
    // pactl prints the new module's index, say "27" and a newline; the trimmed number is what
    // removeSink unloads.
    if (!pactl({"load-module", "module-null-sink", null_sink_arguments(sink)}, &index)) return false;
    while (!index.empty() && (index.back() == '\n' || index.back() == ' ')) index.pop_back();
    loaded_.emplace_back(sink.name, index);
    keepBusy(sink.name);
    // False here can also mean that the sink is loaded but still too far ahead; it stays in
    // loaded_, so removeSink can still unload it.
    return waitUntilSinksKeepUp(std::chrono::steady_clock::now() + 30s);
}

bool PulseServer::removeSink(const std::string& name) {
    for (auto it = loaded_.begin(); it != loaded_.end(); ++it) {
        if (it->first != name) continue;
        // Copied first, because the erase destroys the entry that holds it.
        const std::string index = it->second;
        loaded_.erase(it);
        return pactl({"unload-module", index});
    }
    // A sink of the start script: its module's index from the list of modules.
    std::string modules;
    if (!pactl({"list", "short", "modules"}, &modules)) return false;
    std::istringstream lines(modules);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("module-null-sink") == std::string::npos) continue;
        // The space ends the name, so "a" does not match a sink called "ab"; null_sink_arguments
        // puts " rate=" right after it.
        if (line.find("sink_name=" + name + " ") == std::string::npos) continue;
        return pactl({"unload-module", line.substr(0, line.find_first_of(" \t"))});
    }
    return false;
}

void PulseServer::kill() {
    if (pid_ <= 0) return;
    keepers_.clear();
    // Reaped here, so the old process is gone before restart() starts another on the same socket.
    if (handle_.signal(SIGKILL)) waitpid(pid_, nullptr, 0);
    pid_ = -1;
    started_ = false;
}

void PulseServer::crash() {
    if (pid_ <= 0) return;
    if (handle_.signal(SIGKILL)) waitpid(pid_, nullptr, 0);
    pid_ = -1;
    started_ = false;
    keepers_.clear();
}

// run_captured has no time limit, so a pactl() call made now may wait until resume(). kill() and
// crash() still work, since SIGKILL also ends a stopped process.
void PulseServer::pause() {
    if (pid_ > 0) handle_.signal(SIGSTOP);
}

void PulseServer::resume() {
    if (pid_ > 0) handle_.signal(SIGCONT);
}

bool PulseServer::restart() {
    kill();
    // The module indices belonged to the old process. Sinks from addSink are not loaded again, as
    // the script names only those given to the constructor.
    loaded_.clear();
    started_ = start();
    return started_;
}

}  // namespace Mirn::TestUtil
