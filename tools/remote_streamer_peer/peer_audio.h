#pragma once
// The stand-in streamer's side of the two-way real-time audio: the program's own audio link
// (RealtimeAudioLink) on the peer's network manager, sending from one capture device and playing
// what the station sends on the default output, as a vehicle's streamer does. It counts the audio
// datagrams that reach it and notes when each came, for the test's loss, latency and jitter
// figures. Main thread (which it names the render thread, as the audio system wants).

#include <memory>
#include <string>

namespace Mirn::Transport {
class NetworkManager;
}

namespace Mirn {

struct PeerAudioOptions {
    std::string captureId;        // the capture device's id ("<sink>.monitor" on PulseAudio)
    bool processing = false;      // echo cancellation, noise suppression, gain
    bool reorder = false;         // the receiver's reorder buffer
};

class PeerAudio {
public:
    // Nothing when the audio system does not come up (logged to stderr).
    static std::unique_ptr<PeerAudio> create(std::shared_ptr<Transport::NetworkManager> network,
                                             const PeerAudioOptions& options);
    ~PeerAudio();
    // Once per pass of the peer's loop.
    void update();
    // Stops both directions and prints, one "key value" line each:
    //   audio-sent N               audio datagrams this side sent
    //   audio-received N           audio datagrams that reached it
    //   audio-played N             audio datagrams it decoded and played
    //   audio-interval-ms MEAN SD  the spread of the arrival intervals of those received
    void report();

private:
    struct Impl;
    explicit PeerAudio(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
