#pragma once
// A relay in front of a PulseAudio server of the tests (pulse_server.h), for the tests that need
// the server to fail at one exact point of a client's conversation with it. It passes every byte
// both ways and reads the commands that the clients send (the control packets of PulseAudio's
// native protocol), calling the test's trigger with each command before it passes it on. A
// trigger that kills the server (PulseServer::crash) there has the server die just as the
// command was sent: the command never gets its answer.
//
// Clients reach the relay through PULSE_SERVER (useInThisProcess) with shared memory off: the
// relay does not pass the descriptors and credentials that shared memory needs, so every sample
// travels in the socket. The relay's thread calls the trigger; it must not block for long, since
// nothing is relayed meanwhile.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace Mirn::TestUtil {

class PulseServer;

// Commands of the native protocol (client to server), as numbered by PulseAudio 16.
enum PulseCommand : uint32_t {
    kPulseCreatePlaybackStream = 3,
    kPulseCreateRecordStream = 5,
    kPulseAuth = 8,
    kPulseGetServerInfo = 20,
    kPulseGetSinkInfoList = 22,
    kPulseGetSourceInfoList = 24,
};

class PulseRelay {
public:
    using Trigger = std::function<void(uint32_t command)>;
    // Listens beside the server's own socket (in its folder) and relays to it.
    explicit PulseRelay(const PulseServer& server);
    ~PulseRelay();
    PulseRelay(const PulseRelay&) = delete;
    PulseRelay& operator=(const PulseRelay&) = delete;

    bool listening() const { return listenFd_ >= 0; }
    // "unix:<socket>", the value for PULSE_SERVER.
    const std::string& address() const { return address_; }
    // The server's cookie and a client configuration without autospawn or shared memory, and
    // PULSE_SERVER at the relay, in this process's environment (inherited by children).
    void useInThisProcess() const;
    // Called on the relay's thread with every command a client sends, before it is passed on.
    void setTrigger(Trigger trigger);
    // Ends every connection it relays, as a server that throws its clients out (it stays there
    // for new ones).
    void dropConnections();

private:
    void run();
    void signal(char what);
    std::string address_, socketPath_, serverPath_, folder_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    std::mutex triggerMutex_;
    Trigger trigger_;
    std::thread thread_;
};

}  // namespace Mirn::TestUtil
