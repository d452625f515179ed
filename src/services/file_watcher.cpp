/*
 * Turns change reports from a native watcher into delayed callbacks, with one entry for each
 * watched path. update() polls the native side, whose reports reach onChange() and mark the entry,
 * and then runs the callbacks of entries that have been quiet long enough. Watching, unwatching
 * and updating use impl_ unchecked, so test the watcher after New::create().
 */
#include "services/file_watcher.h"

#include <vector>

#include "mirn_rs/file_watcher.h"
#include "utils/path.h"
#include "utils/timer.h"

namespace Mirn {

namespace file_watcher_detail {
struct Entry {
    std::string path;
    std::vector<FileWatcher::Callback> callbacks;
    bool changed = false;
    // Counts from the last reported change; it has a meaning only while changed is set.
    Timer sinceChange;
};
}  // namespace file_watcher_detail
using file_watcher_detail::Entry;

struct FileWatcher::Impl {
    mirn_rs::file_watcher::Watcher* native = nullptr;
    // Owned entries: a callback may watch further files while the list is walked.
    std::vector<std::unique_ptr<Entry>> entries;

    ~Impl() { mirn_rs::file_watcher::destroy(native); }

    static void onChange(const char* path, void* user) {
        auto* self = static_cast<Impl*>(user);
        for (auto& entry : self->entries) {
            // Compared as plain text: the reported path must equal the watched one byte for byte,
            // or the report is ignored.
            if (entry->path == path) {
                entry->changed = true;
                // A further report restarts the quiet time: reports at 0, 100 and 200 ms make the
                // callbacks due after 500 ms.
                entry->sinceChange.reset();
                return;
            }
        }
    }
};

FileWatcher FileWatcher::New::create() {
    mirn_rs::file_watcher::Watcher* native = mirn_rs::file_watcher::create();
    if (native == nullptr) return FileWatcher();
    FileWatcher watcher;
    watcher.impl_ = std::make_unique<Impl>();
    watcher.impl_->native = native;
    return watcher;
}

FileWatcher::FileWatcher() = default;
FileWatcher::~FileWatcher() = default;
FileWatcher::FileWatcher(FileWatcher&&) noexcept = default;
FileWatcher& FileWatcher::operator=(FileWatcher&&) noexcept = default;

void FileWatcher::watch(const std::string& path, Callback callback) {
    if (!file_exists(path)) return;
    for (auto& entry : impl_->entries) {
        if (entry->path == path) {
            entry->callbacks.push_back(std::move(callback));
            return;
        }
    }
    // The entry is added only once the native watch succeeded, so after a failure a later call for
    // the same path tries again.
    if (!mirn_rs::file_watcher::watch(impl_->native, path.c_str())) return;
    auto entry = std::make_unique<Entry>();
    entry->path = path;
    entry->callbacks.push_back(std::move(callback));
    impl_->entries.push_back(std::move(entry));
}

void FileWatcher::unwatch(const std::string& path) {
    mirn_rs::file_watcher::unwatch(impl_->native, path.c_str());
    std::erase_if(impl_->entries, [&path](const std::unique_ptr<Entry>& e) { return e->path == path; });
}

void FileWatcher::update() {
    mirn_rs::file_watcher::poll(impl_->native, &Impl::onChange, impl_.get());
    // By index: a callback may add entries (never remove them: unwatch from a callback is not
    // supported while its own list is walked).
    for (size_t i = 0; i < impl_->entries.size(); ++i) {
        // Points at the entry itself, not into the vector, so it stays valid when a callback's
        // watch() makes the vector grow.
        Entry* entry = impl_->entries[i].get();
        if (!entry->changed || entry->sinceChange.elapsedMs() <= kQuietMs) continue;
        entry->changed = false;
        std::vector<Callback> callbacks = entry->callbacks;  // a callback may re-register
        for (const Callback& callback : callbacks) callback();
    }
}

}  // namespace Mirn
