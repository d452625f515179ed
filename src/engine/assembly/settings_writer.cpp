#include "engine/assembly/settings_writer.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "config/application_settings.h"
#include "config/settings_merge.h"
#include "engine/assembly/project_file_lock.h"
#include "utils/log.h"

namespace Mirn {

struct SettingsWriter::Shared {
    struct Copy {
        std::string path;
        Config::MirnSettings settings;
        Config::MirnSettings base;  // what this station last wrote or read: its changes are the difference
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Copy> pending;
    uint64_t handed = 0;   // copies handed over so far
    uint64_t written = 0;  // of those, the ones written or replaced by a newer one
    bool closing = false;
};

namespace {

// A hand edit that the reload refused is kept aside before the settings in use replace it.
// Another station on the same file keeps its changes: under the file's lock, this station's
// changes since `base` go into what the file holds now, field by field.
void write_copy(const std::string& path, const Config::MirnSettings& settings, const Config::MirnSettings& base) {
    const ProjectFileLock lock(path);
    if (!Config::keep_refused_settings_file(path)) return;
    Option<Config::MirnSettings> onDisk;
    if (Config::settings_file_kind(path) == Config::SettingsFileKind::settings) {
        onDisk = Config::MirnSettings::New::load(path.c_str());
    }
    if (!onDisk) {
        settings.save(path.c_str(), true);
        return;
    }
    Config::merge_own_changes(onDisk.value, base, settings).save(path.c_str(), true);
}

void write_copies(SettingsWriter::Shared& shared) {
    std::unique_lock lock(shared.mutex);
    for (;;) {
        shared.changed.wait(lock, [&shared] { return shared.pending.has_value() || shared.closing; });
        if (!shared.pending) return;
        SettingsWriter::Shared::Copy copy = std::move(*shared.pending);
        shared.pending.reset();
        const uint64_t upTo = shared.handed;
        lock.unlock();
        write_copy(copy.path, copy.settings, copy.base);
        lock.lock();
        shared.written = upTo;
        shared.changed.notify_all();
    }
}

}  // namespace

SettingsWriter::SettingsWriter() : shared_(std::make_shared<Shared>()) {
    auto handed = std::make_unique<std::shared_ptr<Shared>>(shared_);
    try {
        thread_.start(
            [](void* data) {
                const std::unique_ptr<std::shared_ptr<Shared>> owned(static_cast<std::shared_ptr<Shared>*>(data));
                write_copies(**owned);
            },
            handed.get(), "Settings Writer");
        static_cast<void>(handed.release());  // the thread owns it now
    } catch (const std::system_error& fault) {
        MIRN_LOG_ERROR("No thread to write the settings on (%s): they are written on the render thread", fault.what());
    }
}

SettingsWriter::~SettingsWriter() {
    if (!thread_.running()) return;
    const bool written = flush(kFinishWait);
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closing = true;
        shared_->changed.notify_all();
    }
    if (written) {
        thread_.join();
        return;
    }
    MIRN_LOG_WARN("The settings were not written after %lld ms (the disk is slow to answer): their last change "
                  "may be lost",
                  static_cast<long long>(kFinishWait.count()));
    thread_.detach();
}

void SettingsWriter::save(const std::string& path, const Config::MirnSettings& settings,
                          const Config::MirnSettings& base) {
    if (!thread_.running()) {
        write_copy(path, settings, base);
        return;
    }
    std::lock_guard lock(shared_->mutex);
    // A copy not yet written is replaced; its base stays, being what the file last heard from here.
    shared_->pending = Shared::Copy{path, settings, shared_->pending ? shared_->pending->base : base};
    shared_->handed += 1;
    shared_->changed.notify_all();
}

bool SettingsWriter::flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, limit, [this] { return shared_->written == shared_->handed; });
}

bool SettingsWriter::idle() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->written == shared_->handed;
}

}  // namespace Mirn
