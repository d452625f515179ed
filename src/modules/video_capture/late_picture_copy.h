#pragma once
// Copies of decoded pictures in memory of their own, mapped from the system and unmapped once the
// copies stop. The ffmpeg source queues such copies of the pictures it decodes late, in the
// catch-up after the program stood still. Taken from the capture thread's malloc arena, a burst
// of them pushed that arena's top up. glibc gives a thread arena's free top back only once it is
// larger than the trim threshold, and the threshold grows to twice the largest block freed so
// far: megabytes, with the pictures of the other sources. malloc_trim leaves a thread arena's top
// alone as well. A 2-hour run kept 8 MB so, from one stand-still to its end.
//
// The mapped buffers are reused while copies go on (a fresh mapping costs its page faults, 13 to
// 15 times the copy itself), and let go after kIdleS without a copy: each is unmapped as its copy
// is freed. One thread copies and lets go; the copies may be freed on any thread.

#include <cstddef>

struct AVFrame;
struct AVBufferPool;

namespace Mirn {

class LatePictureCopies {
public:
    static constexpr double kIdleS = 1.0;

    LatePictureCopies() = default;
    LatePictureCopies(const LatePictureCopies&) = delete;
    LatePictureCopies& operator=(const LatePictureCopies&) = delete;
    ~LatePictureCopies();

    // Copies `source` (its planes and properties) into `copy`, an empty record. False, with
    // `copy` left empty, when the memory cannot be had or the format has no planes to copy.
    // `now`: seconds of a steady clock.
    bool copy(AVFrame& copy, const AVFrame& source, double now);

    // Lets the buffers go once kIdleS passed since the last copy.
    void letGoWhenIdle(double now);

private:
    void letGo();

    AVBufferPool* pool_ = nullptr;
    size_t size_ = 0;  // of each buffer of the pool
    double lastCopy_ = 0.0;
};

}  // namespace Mirn
