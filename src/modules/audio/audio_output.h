#pragma once
// Mirn::AudioOutput: plays the real-time audio link's received sound on the default output
// device. The receive thread hands it chunks of interleaved stereo float at 48000 Hz; the output
// converts each to the device's rate, layout and format (libswresample), queues it in a
// one-second ring buffer, and the device's callback thread ("Audio output") takes exactly what
// the device asks for, or silence while the queue holds less. The queue is kept short by
// dropping the oldest audio beyond the limit the caller gives with each chunk.
//
// Recreated, not repaired: a stream error, a lost back-end, a change of the output device set
// or of the default output device makes `write` answer 2 and the owner creates a new output. So
// does a server that stood still (stopped, or too busy for a quarter second and more): it then
// asks for all the sound it played nothing in place of, and whatever filled that request would
// play after it, as late as the server stood still (seconds of silence between the operator and
// the streamer). A new stream plays what comes next at once.
//
// Threads: the receive thread creates, writes and destroys; the device thread runs the
// callback. The trim of the queue and the callback both move the read position: they meet at a
// mutex that the callback only tries (on contention it plays silence for that call), so the
// device thread never blocks.

#include <cstdint>
#include <memory>

namespace Mirn {

class AudioSystemThreadedApi;

class AudioOutput {
public:
    struct Impl;
    struct New {
        // Empty when the audio system is down or the default output cannot be opened (logged).
        static AudioOutput create(AudioSystemThreadedApi* audioSystem, bool deferBufferSizing);
    };
    AudioOutput();
    AudioOutput(AudioOutput&&) noexcept;
    AudioOutput& operator=(AudioOutput&&) noexcept;
    ~AudioOutput();
    explicit operator bool() const { return impl_ != nullptr; }

    // `frames` (>= 1) interleaved stereo float frames at 48000 Hz. 0: queued (or kept by the
    // resampler); 2: the output must be created anew.
    int32_t write(const float* samples, int32_t frames, int32_t bufferLimitMs);
    // 0 to 1, applied to the samples before they are queued.
    void setVolume(float volume);
    float volume() const;
    // The device's sample rate (for tests and the panel).
    int32_t sampleRate() const;
    // How long the device takes to play what it was last given, in seconds; 0 when unknown.
    double latencySeconds() const;
    // Whether the stream ended because its server stood still (write answered 2 for that): the
    // owner makes the new output at once, where after a failure it waits.
    bool serverStoodStill() const;
    // Whether the server has asked the stream for sound yet: a stream that is not yet asked when
    // its server stops cannot tell the stand-still from a start that joins a sink far ahead (tests).
    bool asked() const;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
