#pragma once
// Mirn::GlQuery: OpenGL query objects that time work on the GPU. The frame statistics keep two
// time-elapsed queries and use them in turn, reading the one of the previous frame (normally
// finished) so that no read waits for the current frame's work.
// Render thread (or any thread with a current context); not guarded.

#include <cstdint>

namespace Mirn {

enum class GlQueryKind : int32_t { Timestamp = 0, TimeElapsed = 1 };

// GL_TIMESTAMP for Timestamp, GL_TIME_ELAPSED for TimeElapsed, 0 (which GL rejects) otherwise.
uint32_t gl_query_target(GlQueryKind kind);

struct GlQuery {
    uint32_t name = 0;

    static void create(GlQuery* queries, int32_t count);
    static void destroy(GlQuery* queries, int32_t count);
    // Begin and end take TimeElapsed; time stamps are taken with timestamp().
    static void begin(GlQuery query, GlQueryKind kind);
    static void end(GlQueryKind kind);  // ends the active query of that target
    static void timestamp(GlQuery query);
    // Waits for the result: nanoseconds of a time-elapsed query, a GPU time stamp otherwise.
    static void result(GlQuery query, uint64_t* out);
    // The GPU's current time stamp in nanoseconds; a negative answer becomes 0.
    static uint64_t gpuTimeNow();
};

}  // namespace Mirn
