#pragma once
// "threadroleprobe": an identity element that counts, by thread role, the threads that made it
// (the pipeline's parse) and finalized it (the pipeline's teardown), so a test can tell which
// of a source's pipelines were built or torn down on the render thread.

#include <atomic>
#include <cstdint>

namespace Mirn::TestUtil {

struct ThreadRoleCounts {
    std::atomic<int32_t> parses{0};
    std::atomic<int32_t> parsesOnRender{0};
    std::atomic<int32_t> teardowns{0};
    std::atomic<int32_t> teardownsOnRender{0};
};

// Registers the element once (GStreamer initialised first); the counts are the process's.
bool register_thread_role_probe();
ThreadRoleCounts& thread_role_counts();

}  // namespace Mirn::TestUtil
