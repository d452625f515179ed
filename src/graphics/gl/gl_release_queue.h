#pragma once
// Deletion of shared GL objects (textures, buffers) let go of on a thread with no current GL
// context: a capture or decoder thread that drops the last reference to a texture has no
// context to delete it in, and a glDelete* there would do nothing (the name would leak). Such
// names wait here until the render thread deletes them at the start of its next frame
// (Engine::update) or when it shuts down. A thread with a context of the window's share group
// (the render thread, the GL worker) deletes at once, as before.
//
// Queueing: any thread. run_queued_gl_releases: the render thread, its context current.
// Vertex arrays and framebuffers are not shared between contexts and never come here.

#include <cstdint>

namespace Mirn {

// Whether the calling thread has a GL context current.
bool gl_context_current();

// Deletes the texture / buffer name now when the calling thread has a context, else queues it.
void release_gl_texture(uint32_t name);
void release_gl_buffer(uint32_t name);

// Deletes every queued name; the number deleted (0 and the queue kept without a context).
int32_t run_queued_gl_releases();

}  // namespace Mirn
