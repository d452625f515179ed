#include "mirn_rs/file_watcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "utils/log.h"
#include "utils/thread.h"

namespace mirn_rs::file_watcher {

namespace {
// Writes that end a save: closing after writing, and a file renamed or created in place.
constexpr uint32_t kWatchMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY;
constexpr int kPollTimeoutMs = 100;  // how quickly the event thread notices destroy()

struct Folder {
    int wd = -1;
    std::map<std::string, std::vector<std::string>> names;  // file name -> paths as watched
};

// "a/b/c.conf" -> ("a/b", "c.conf"); "c.conf" -> (".", "c.conf").
void split(const std::string& path, std::string* folder, std::string* name) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        // assign(count, char): g++ 12 warns wrongly (-Wrestrict) on assigning a literal here.
        folder->assign(1, '.');
        *name = path;
    } else {
        *folder = slash == 0 ? std::string(1, '/') : path.substr(0, slash);
        *name = path.substr(slash + 1);
    }
}
}  // namespace

struct Watcher {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex mutex;                     // guards folders and pending
    std::map<std::string, Folder> folders;  // by folder path
    std::vector<std::string> pending;       // changed paths since the last poll, each once

    void run() {
        Mirn::set_thread_name("File watcher");
        alignas(inotify_event) char buffer[8192];
        while (!stop.load()) {
            pollfd p{fd, POLLIN, 0};
            int ready = ::poll(&p, 1, kPollTimeoutMs);
            if (ready <= 0) continue;
            ssize_t n = ::read(fd, buffer, sizeof(buffer));
            if (n <= 0) continue;
            std::lock_guard<std::mutex> lock(mutex);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->len == 0) continue;
                record(event->wd, event->name);
            }
        }
    }

    void record(int wd, const char* name) {
        for (auto& [folderPath, folder] : folders) {
            if (folder.wd != wd) continue;
            auto it = folder.names.find(name);
            if (it == folder.names.end()) return;
            for (const std::string& path : it->second) {
                if (std::find(pending.begin(), pending.end(), path) == pending.end()) pending.push_back(path);
            }
            return;
        }
    }
};

Watcher* create() {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        MIRN_LOG_ERRNO("Failed to create the file watcher");
        return nullptr;
    }
    auto* watcher = new Watcher;
    watcher->fd = fd;
    watcher->thread = std::thread([watcher] { watcher->run(); });
    return watcher;
}

bool watch(Watcher* watcher, const char* path) {
    if (watcher == nullptr || path == nullptr || path[0] == '\0') return false;
    std::string folderPath, name;
    split(path, &folderPath, &name);
    if (name.empty()) return false;
    std::lock_guard<std::mutex> lock(watcher->mutex);
    Folder& folder = watcher->folders[folderPath];
    if (folder.wd < 0) {
        folder.wd = inotify_add_watch(watcher->fd, folderPath.c_str(), kWatchMask);
        if (folder.wd < 0) {
            watcher->folders.erase(folderPath);
            return false;
        }
    }
    std::vector<std::string>& paths = folder.names[name];
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.emplace_back(path);
    return true;
}

void unwatch(Watcher* watcher, const char* path) {
    if (watcher == nullptr || path == nullptr) return;
    std::string folderPath, name;
    split(path, &folderPath, &name);
    std::lock_guard<std::mutex> lock(watcher->mutex);
    auto folder = watcher->folders.find(folderPath);
    if (folder == watcher->folders.end()) return;
    auto entry = folder->second.names.find(name);
    if (entry != folder->second.names.end()) {
        std::erase(entry->second, std::string(path));
        if (entry->second.empty()) folder->second.names.erase(entry);
    }
    std::erase(watcher->pending, std::string(path));
    if (folder->second.names.empty()) {
        inotify_rm_watch(watcher->fd, folder->second.wd);
        watcher->folders.erase(folder);
    }
}

void poll(Watcher* watcher, ChangeCallback callback, void* user_data) {
    if (watcher == nullptr || callback == nullptr) return;
    std::vector<std::string> changed;
    {
        std::lock_guard<std::mutex> lock(watcher->mutex);
        changed.swap(watcher->pending);
    }
    for (const std::string& path : changed) callback(path.c_str(), user_data);
}

void destroy(Watcher* watcher) {
    if (watcher == nullptr) return;
    watcher->stop = true;
    if (watcher->thread.joinable()) watcher->thread.join();
    ::close(watcher->fd);
    delete watcher;
}

}  // namespace mirn_rs::file_watcher
