/*
 * Reports changes of single files by watching their folders with inotify. watch() files each path
 * under its canonical form and adds one inotify watch per folder; the event thread in run() joins
 * folder and event name back into such a path and queues the registered text, which poll() hands
 * to the callback. filesMutex guards the two maps the event thread reads, queueMutex the queue,
 * and where both are held filesMutex is taken first. The remaining maps have no lock and belong to
 * the calling thread. Folders are watched because an inotify watch on a file follows the old inode
 * when a save renames a new file over it.
 */
#include "mirn_rs/file_watcher.h"

#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "utils/log.h"
#include "utils/str.h"
#include "utils/thread.h"

namespace mirn_rs::file_watcher {

namespace {
// What ends or makes a save: created, written, closed after writing, renamed in or out. Deleting
// is deliberately absent (an editor deletes before it renames, and a deleted file has nothing to
// reload); attribute changes and reads are not changes of the contents.
constexpr uint32_t kWatchMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM;

std::string canonical(const std::string& path) {
    // realpath() requires room for PATH_MAX bytes. An empty result stands for any failure, a
    // missing file included.
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
    return {};
}

// The file's identity: its canonical path; for a file that does not exist (yet), its folder's
// canonical path and its name; else the text unchanged.
std::string normalize_path(const std::string& path) {
    std::string full = canonical(path);
    if (!full.empty()) return full;
    size_t slash = path.find_last_of('/');
    // A bare "new.conf" is looked up in ".", which becomes the absolute working folder. A regular
    // file thus keeps the same key before it is created and after it is deleted, as long as its
    // folder exists.
    std::string folder = slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Such endings name a folder, not a file in one.
    if (name.empty() || name == "." || name == "..") return path;
    std::string base = canonical(folder);
    if (base.empty()) return path;
    return base == "/" ? "/" + name : base + "/" + name;
}

// "/a/b/c.conf" -> "/a/b"; "/c.conf" -> "/"; empty when the path has no folder part.
std::string parent_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return path.size() > 1 ? std::string("/") : std::string();
    return path.substr(0, slash);
}
}  // namespace

// Owned by the caller from create() to destroy(). The event thread holds a plain pointer to it, so
// it must not be freed before that thread has been joined.
struct Watcher {
    int fd = -1;
    int wakeFd = -1;  // eventfd: destroy() wakes the event thread at once
    std::thread thread;

    // Shared with the event thread, which only reads it.
    std::shared_mutex filesMutex;
    std::map<std::string, std::string> watchedFiles;  // normalised path -> registered text
    std::map<int, std::string> folderByWd;             // inotify watch -> folder path

    // Caller's thread only.
    std::map<std::string, std::set<std::string>> watchedDirs;  // folder -> normalised files in it
    std::map<std::string, int> wdByFolder;

    // The bounded change queue: the event thread pushes, poll takes everything.
    std::mutex queueMutex;
    std::vector<std::string> queue;
    // A running total; poll() does not reset it.
    uint64_t dropped = 0;

    // When the queue is full the newest text is the one lost. Repeats of one file take up places
    // too, as they are merged only in poll().
    void push(const std::string& text) {
        std::lock_guard<std::mutex> lock(queueMutex);
        if (queue.size() >= kMaxQueuedChanges) {
            ++dropped;
            return;
        }
        queue.push_back(text);
    }

    void run() {
        Mirn::set_thread_name("File watcher");
        // The kernel fills the buffer with inotify_event records that are read in place, hence the
        // alignment. It must hold at least one record with the longest file name, or read() fails.
        alignas(inotify_event) char buffer[16384];
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        for (;;) {
            int ready = ::poll(fds, 2, -1);
            if (ready < 0) continue;  // EINTR
            // Tested before the inotify descriptor, so a shutdown does not wait for pending events
            // to be handled.
            if (fds[1].revents != 0) return;
            if ((fds[0].revents & POLLIN) == 0) continue;
            ssize_t n = ::read(fd, buffer, sizeof(buffer));
            if (n <= 0) continue;
            // Taken only after the blocking wait, so an idle thread never holds up watch() or
            // unwatch(); held for the whole batch.
            std::shared_lock<std::shared_mutex> lock(filesMutex);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Records vary in length: the header is followed by len bytes of padded name.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                onEvent(*event);
            }
        }
    }

    // Under the shared lock of filesMutex.
    void onEvent(const inotify_event& event) { onEvent(event.mask, event.wd, event.len != 0 ? event.name : nullptr); }
    void onEvent(uint32_t mask, int wd, const char* name) {
        // An overflow record has watch descriptor -1 and no name, so the checks below would
        // discard it if they came first.
        if ((mask & IN_Q_OVERFLOW) != 0) {
            // The system dropped events: any watched file may have changed.
            for (const auto& [path, text] : watchedFiles) push(text);
            return;
        }
        // Also filters out IN_IGNORED, which the system sends after a watch is removed, and events
        // about the folder itself, which have no name.
        if ((mask & kWatchMask) == 0 || name == nullptr || name[0] == '\0') return;
        auto folder = folderByWd.find(wd);
        // Events read before an unwatch() can be followed by others still waiting in the system
        // for a folder already forgotten.
        if (folder == folderByWd.end()) return;
        std::string path = folder->second == "/" ? "/" + std::string(name) : folder->second + "/" + name;
        auto file = watchedFiles.find(path);
        if (file != watchedFiles.end()) push(file->second);
    }
};

Watcher* create() {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        ::close(fd);
        return nullptr;
    }
    auto* watcher = new Watcher;
    watcher->fd = fd;
    watcher->wakeFd = wakeFd;
    watcher->queue.reserve(64);
    // Started last, because run() uses both descriptors at once.
    watcher->thread = std::thread([watcher] { watcher->run(); });
    return watcher;
}

bool watch(Watcher* watcher, const char* path) {
    if (watcher == nullptr || path == nullptr) return false;
    std::string file = normalize_path(path);
    {
        // Released before the exclusive locks below: a shared_mutex cannot be upgraded, and
        // locking it again on the same thread would be undefined.
        std::shared_lock<std::shared_mutex> lock(watcher->filesMutex);
        if (watcher->watchedFiles.count(file) != 0) return true;  // the first text stays
    }
    std::string folder = parent_of(file);
    if (folder.empty()) return false;
    // Creates an empty set for a new folder, which is why a failed inotify_add_watch() has to
    // erase it again.
    std::set<std::string>& files = watcher->watchedDirs[folder];
    if (files.empty()) {
        // Needed only for the first file of a folder; later files share the watch. IN_ONLYDIR
        // makes the call fail if the path is not a directory.
        int wd = inotify_add_watch(watcher->fd, folder.c_str(), kWatchMask | IN_ONLYDIR);
        if (wd < 0) {
            watcher->watchedDirs.erase(folder);
            return false;
        }
        watcher->wdByFolder[folder] = wd;
        std::unique_lock<std::shared_mutex> lock(watcher->filesMutex);
        watcher->folderByWd[wd] = folder;
    }
    files.insert(file);
    std::unique_lock<std::shared_mutex> lock(watcher->filesMutex);
    watcher->watchedFiles.emplace(file, Mirn::repair_utf8(path));
    return true;
}

void unwatch(Watcher* watcher, const char* path) {
    if (watcher == nullptr || path == nullptr) return;
    std::string file = normalize_path(path);
    {
        std::unique_lock<std::shared_mutex> lock(watcher->filesMutex);
        // Events arriving from now on no longer match, but a change already queued is still
        // delivered by the next poll().
        if (watcher->watchedFiles.erase(file) == 0) return;
    }
    std::string folder = parent_of(file);
    auto dir = watcher->watchedDirs.find(folder);
    if (folder.empty() || dir == watcher->watchedDirs.end()) return;
    dir->second.erase(file);
    // Other files still depend on the folder's watch.
    if (!dir->second.empty()) return;
    auto wd = watcher->wdByFolder.find(folder);
    if (wd != watcher->wdByFolder.end()) {
        inotify_rm_watch(watcher->fd, wd->second);
        std::unique_lock<std::shared_mutex> lock(watcher->filesMutex);
        // The descriptor is read through the iterator, so this has to come before the next line
        // invalidates it.
        watcher->folderByWd.erase(wd->second);
        watcher->wdByFolder.erase(wd);
    }
    watcher->watchedDirs.erase(dir);
}

void poll(Watcher* watcher, ChangeCallback callback, void* user_data) {
    if (watcher == nullptr || callback == nullptr) return;
    std::vector<std::string> taken;
    {
        std::lock_guard<std::mutex> lock(watcher->queueMutex);
        // Swapping keeps the lock short, and the callbacks run with no lock held, so they may call
        // watch() or unwatch() themselves.
        taken.swap(watcher->queue);
    }
    // One save often yields several events, such as created, modified and closed; the set turns
    // them into one call.
    std::set<std::string> distinct(taken.begin(), taken.end());
    for (const std::string& text : distinct) callback(text.c_str(), user_data);
}

void destroy(Watcher* watcher) {
    if (watcher == nullptr) return;
    // An eventfd takes exactly eight bytes, and a nonzero value makes it readable, which ends the
    // poll in run().
    uint64_t one = 1;
    if (::write(watcher->wakeFd, &one, sizeof one) != sizeof one) MIRN_LOG_ERRNO("Failed to wake the file watcher");
    // The thread uses the descriptors and the watcher, so it has to finish before they are closed
    // and freed. Changes still queued are discarded.
    if (watcher->thread.joinable()) watcher->thread.join();
    ::close(watcher->fd);
    ::close(watcher->wakeFd);
    delete watcher;
}

Counters counters(Watcher* watcher) {
    Counters c;
    if (watcher == nullptr) return c;
    {
        std::lock_guard<std::mutex> lock(watcher->queueMutex);
        c.queued = watcher->queue.size();
        c.dropped = watcher->dropped;
    }
    // Read without a lock, so this has to run on the thread that calls watch() and unwatch().
    c.folders = watcher->watchedDirs.size();
    return c;
}

namespace detail {

void deliver(Watcher* watcher, uint32_t mask, int wd, const char* name) {
    // onEvent() expects this lock, as in run(). The watcher must not be null.
    std::shared_lock<std::shared_mutex> lock(watcher->filesMutex);
    watcher->onEvent(mask, wd, name);
}

int folder_wd(Watcher* watcher, const char* folder) {
    auto it = watcher->wdByFolder.find(folder);
    return it == watcher->wdByFolder.end() ? -1 : it->second;
}

}  // namespace detail

}  // namespace mirn_rs::file_watcher
