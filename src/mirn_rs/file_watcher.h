#pragma once
// The file-watching module of the C-style boundary: an opaque watcher whose own thread collects
// change notifications (inotify) and hands them over when polled.
//
// A watched file is followed through its folder, filtered by name, so a file that an editor
// saves by writing a new file and renaming it over the old one stays watched.
// create/destroy on one thread; watch, unwatch and poll from one thread at a time (the
// engine's render thread); the event thread only fills the pending list under its lock.

#include <cstdint>

namespace mirn_rs::file_watcher {

struct Watcher;

using ChangeCallback = void (*)(const char* path, void* user_data);

// The watcher with its event thread, or null when the system refuses one.
Watcher* create();
// False for null arguments or when the path's folder cannot be watched.
bool watch(Watcher* watcher, const char* path);
void unwatch(Watcher* watcher, const char* path);
// Calls the callback once per watched path (as given to watch) that changed since the last
// poll, on the calling thread.
void poll(Watcher* watcher, ChangeCallback callback, void* user_data);
void destroy(Watcher* watcher);

}  // namespace mirn_rs::file_watcher
