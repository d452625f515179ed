#pragma once
// One thread of a real-time audio link (the send or the receive thread) that the link may leave
// behind. Such a thread begins by opening its device stream, and libsoundio's stream open and
// start wait for the sound server without bound: a server that dies at that moment keeps the
// thread inside the library for ever (a failed stream only calls its error callback), one that
// is stopped keeps it there until it answers, and nothing wakes it. So the link never waits long
// for a thread that is still starting: it gives the thread up (detaches it) and goes on, and the
// thread, once (if ever) it comes out of the library, learns that it was given up and ends
// without touching the link. A thread past its start is joined as usual: it waits only on what
// the link wakes.
//
// Threads: start, end, giveUp and the queries on the owner's thread (the render thread); the
// ticket's begin on the thread itself. The trap: what the thread uses before begin() says yes
// must be its own (copied into it or held by it), never the link's: a thread given up outlives
// the link, with the stream context it waits in (its own, freed by the thread).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "utils/timer.h"

namespace Mirn {

// The threads of the audio subsystem that were given up while they waited in the sound library
// (a link's thread, the audio system's events thread) and have not ended yet, in the whole
// process. Each comes out once the server answers or fails it; the render thread logs the count
// as it changes (AudioSystem::update).
int audio_threads_left_behind();
// How many of them have come out and ended since the process began.
uint64_t left_behind_audio_threads_ended();
void count_audio_thread_left_behind();
void uncount_audio_thread_left_behind();  // a give-up that did not happen after all
void count_left_behind_audio_thread_ended();

class AudioLinkTicket {
public:
    // Called by the thread once its device is open (or failed to open): true when it is still
    // the link's thread, which it stays from then on (it may use the link's shares); false when
    // it was given up, and then it must end at once without them.
    bool begin();

private:
    friend class AudioLinkThread;
    enum State : int { kStarting, kBegun, kGivenUp };
    std::atomic<int> state_{kStarting};
    std::mutex mutex_;
    std::condition_variable endedSignal_;
    bool ended_ = false;
};

class AudioLinkThread {
public:
    using Body = std::function<void(AudioLinkTicket&)>;
    AudioLinkThread() = default;
    AudioLinkThread(const AudioLinkThread&) = delete;
    AudioLinkThread& operator=(const AudioLinkThread&) = delete;
    // Ends a thread still there as end(0) does.
    ~AudioLinkThread();

    // A new thread running `body` (none may be there).
    void start(Body body);
    // Whether the thread is there and has not passed its begin yet, and for how long it has been.
    bool starting() const;
    double startingSeconds() const { return started_.elapsed(); }
    // Joins the thread once it ended, within `graceSeconds` (the owner has told it to end and woken
    // it); one that is still starting then is given up. True when it was given up.
    bool end(double graceSeconds);
    // Gives up a thread that is still starting; true when it was.
    bool giveUp();

private:
    std::shared_ptr<AudioLinkTicket> ticket_;
    std::thread thread_;
    Timer started_;
};

}  // namespace Mirn
