#include "graphics/gl/gl_release_queue.h"

#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <mutex>
#include <vector>

#include "utils/checked_cast.h"

namespace Mirn {
namespace {

struct Queue {
    std::mutex mutex;
    std::vector<uint32_t> textures;
    std::vector<uint32_t> buffers;
};

Queue& queue() {
    static Queue* q = new Queue();  // never destroyed: threads may release during static destruction
    return *q;
}

}  // namespace

bool gl_context_current() { return glfwGetCurrentContext() != nullptr; }

void release_gl_texture(uint32_t name) {
    if (name == 0) return;
    if (gl_context_current()) {
        glDeleteTextures(1, &name);
        return;
    }
    Queue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    q.textures.push_back(name);
}

void release_gl_buffer(uint32_t name) {
    if (name == 0) return;
    if (gl_context_current()) {
        glDeleteBuffers(1, &name);
        return;
    }
    Queue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    q.buffers.push_back(name);
}

int32_t run_queued_gl_releases() {
    if (!gl_context_current()) return 0;  // an engine without graphics: nothing to delete in
    std::vector<uint32_t> textures, buffers;
    {
        Queue& q = queue();
        std::lock_guard<std::mutex> lock(q.mutex);
        textures.swap(q.textures);
        buffers.swap(q.buffers);
    }
    if (!textures.empty()) glDeleteTextures(MIRN_CAST(int32_t, textures.size()), textures.data());
    if (!buffers.empty()) glDeleteBuffers(MIRN_CAST(int32_t, buffers.size()), buffers.data());
    return MIRN_CAST(int32_t, textures.size() + buffers.size());
}

}  // namespace Mirn
