#pragma once
// A PulseAudio sound server of the test's own, the real peer of the audio tests on a machine
// without sound hardware: `pulseaudio` in the foreground with a runtime folder, home and socket
// of its own, no default script (-n), only the native protocol (anonymous clients) and null sinks.
// A null sink plays in real time into nothing; its monitor source records what was played, so a
// test plays through a sink and reads the monitor back (pacat/parec, or the program's own streams).
//
// The server runs as whatever user runs the test (root on CI: pulseaudio warns and runs). Clients
// find it through PULSE_SERVER; useInThisProcess sets that, a cookie file and a client
// configuration without autospawn in this process's environment, so libsoundio in the test and
// every program it starts (pactl, pacat, mirn_ui) reach this server and never start another.
//
// The trap: an idle null sink renders two seconds ahead at a time, so a stream that joins it gets
// nothing for up to two seconds and its monitor delivers in two-second bursts. Each sink is
// therefore kept busy by a client of its own that plays silence with 25 ms of latency (pacat),
// which adds nothing to what the tests play. The server asks for real-time scheduling (granted
// to root, as on CI), as a desktop's sound server has it: a server that runs late on a busy
// machine leaves gaps in every client's sound. Generous waits: CI may have two loaded cores.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/process_handle.h"

namespace Mirn::TestUtil {

class ChildProcess;

struct NullSink {
    std::string name;         // the sink's id; its monitor source is "<name>.monitor"
    int rate = 48000;         // Hz
    int channels = 2;
    std::string description;  // the device name clients list; empty: the server's own
};

class PulseServer {
public:
    // Starts the server with the sinks; the first is the default sink (and its monitor the
    // default source). started() tells whether it answers.
    explicit PulseServer(std::vector<NullSink> sinks);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Whether pulseaudio is installed (tests skip without it).
    static bool available();
    bool started() const { return started_; }
    // "unix:<socket>", the value for PULSE_SERVER.
    const std::string& address() const { return address_; }
    const std::string& folder() const { return folder_; }
    // PULSE_SERVER, PULSE_COOKIE and PULSE_CLIENTCONFIG of this process (inherited by children).
    void useInThisProcess() const;

    // pactl with the arguments; its standard output, or nothing when it failed.
    bool pactl(const std::vector<std::string>& args, std::string* output = nullptr) const;
    // Loads one more null sink (pactl load-module); false when the server refused.
    bool addSink(const NullSink& sink);
    // Unloads a sink added by addSink or given at start.
    bool removeSink(const std::string& name);

    // SIGKILL: the server is lost as when it crashes (its socket file stays). Its keepers leave
    // first, which makes the server announce a change of its sinks just before it goes.
    void kill();
    // SIGKILL with every client still connected: nothing is announced before the end.
    void crash();
    // SIGSTOP / SIGCONT: a stopped server accepts connections and answers nothing.
    void pause();
    void resume();
    // Starts it again with the sinks of the first start on the same socket.
    bool restart();

private:
    bool start();
    void keepBusy(const std::string& sink);
    // Until no sink is rendered further ahead than 100 ms (after their keepers joined).
    bool waitUntilSinksKeepUp(std::chrono::steady_clock::time_point deadline) const;
    std::string script() const;
    std::vector<std::unique_ptr<ChildProcess>> keepers_;
    std::vector<NullSink> sinks_;
    std::vector<std::pair<std::string, std::string>> loaded_;  // sink name, module index
    std::string folder_, address_;
    pid_t pid_ = -1;
    ProcessHandle handle_;  // signals reach this server or none
    bool started_ = false;
};

// The argument line of module-null-sink for `sink`.
std::string null_sink_arguments(const NullSink& sink);

}  // namespace Mirn::TestUtil
