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

using NameList = std::vector<uint32_t> Queue::*;

void delete_names(NameList list, const std::vector<uint32_t>& names) {
    if (names.empty()) return;
    const auto count = MIRN_CAST(int32_t, names.size());
    if (list == &Queue::textures) {
        glDeleteTextures(count, names.data());
    } else {
        glDeleteBuffers(count, names.data());
    }
}

void release(NameList list, uint32_t name) {
    if (name == 0) return;
    if (gl_context_current()) {
        if (list == &Queue::textures) {
            glDeleteTextures(1, &name);
        } else {
            glDeleteBuffers(1, &name);
        }
        return;
    }
    Queue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    (q.*list).push_back(name);
}

}  // namespace

bool gl_context_current() { return glfwGetCurrentContext() != nullptr; }

void release_gl_texture(uint32_t name) { release(&Queue::textures, name); }
void release_gl_buffer(uint32_t name) { release(&Queue::buffers, name); }

int32_t run_queued_gl_releases() {
    if (!gl_context_current()) return 0;  // an engine without graphics: nothing to delete in
    std::vector<uint32_t> textures, buffers;
    {
        Queue& q = queue();
        std::lock_guard<std::mutex> lock(q.mutex);
        textures.swap(q.textures);
        buffers.swap(q.buffers);
    }
    delete_names(&Queue::textures, textures);
    delete_names(&Queue::buffers, buffers);
    return MIRN_CAST(int32_t, textures.size() + buffers.size());
}

}  // namespace Mirn
