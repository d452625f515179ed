#pragma once
// The file-watching module of the C-style boundary: an opaque watcher whose own thread collects
// change notifications (inotify) of the folders that hold watched files and hands the changes
// over when polled, under the very text each file was registered with.
//
// A file is known by its canonical path (realpath), so "./a.conf", "dir/../a.conf" and the
// absolute form are one file and a later change of the working folder changes nothing; the
// first text registered for it is the one reported. A registered text with bytes that are not
// UTF-8 is kept (and reported) with U+FFFD in their place.
//
// Reported: a file created, written, closed after writing, or renamed to or from the watched
// name, so an editor's save by rename-over is seen. Deleting a file is not a change.
// At most 4096 change texts wait between polls; more are dropped until the next poll. When the
// system's own event queue overflows, every watched file is reported once.
//
// create/destroy on one thread; watch, unwatch and poll from one thread at a time (the engine's
// render thread); the event thread only reads the registrations and fills the queue.

#include <cstddef>
#include <cstdint>

namespace mirn_rs::file_watcher {

struct Watcher;

using ChangeCallback = void (*)(const char* path, void* user_data);

inline constexpr size_t kMaxQueuedChanges = 4096;

// The watcher with its event thread, or null when the system refuses one.
Watcher* create();
// False for null arguments, a path without a parent folder, or a folder the system will not
// watch (the watcher is then unchanged). True at once for a file already watched.
bool watch(Watcher* watcher, const char* path);
// Under any text that names the same file; a file never watched changes nothing.
void unwatch(Watcher* watcher, const char* path);
// Calls the callback once per distinct changed file since the last poll, on the calling thread,
// in no particular order.
void poll(Watcher* watcher, ChangeCallback callback, void* user_data);
void destroy(Watcher* watcher);

// What the event thread has done so far, for tests and diagnostics.
struct Counters {
    size_t queued = 0;     // change texts waiting for poll
    uint64_t dropped = 0;  // change texts lost to a full queue
    size_t folders = 0;    // folders being watched
};
Counters counters(Watcher* watcher);

namespace detail {
// Hands the watcher one notification as the system would (inotify mask, the folder's watch
// descriptor or -1, the file name or null), on the calling thread: for tests of what the system
// cannot be made to send on demand, such as a queue overflow.
void deliver(Watcher* watcher, uint32_t mask, int wd, const char* name);
// The watch descriptor of a watched folder (canonical path), -1 when it is not watched.
int folder_wd(Watcher* watcher, const char* folder);
}  // namespace detail

}  // namespace mirn_rs::file_watcher
