#pragma once
// The station's settings file (mirn.conf) written away from the render thread. The per-frame
// update hands over a copy of the settings whenever they change (an opened project joins the
// recently-opened list, a panel's switch, the window's place); a thread of its own ("Settings
// Writer") replaces the file with it. The replace ends in fdatasync and a folder fsync, which on a
// journalled file system wait for whatever else the disk still has to write: a project of
// hundreds of MiB that a plug-in downloaded a moment before held the frame that saved the
// recently-opened list for a second.
//
// The file watcher sees these writes too: a file read while a newer copy is still on its way is
// older than the settings in use, and waits until the writer is idle (engine_update.cpp).
//
// A file that does not read as settings when a copy is to be written (a hand edit with a typo,
// which the reload refused) is first kept as "mirn.conf.bad-<stamp>", and the log says where.
//
// Only the newest copy counts: copies handed over while a write runs replace each other, and the
// thread writes the last one next. A write replaces the file whole or not at all, so the previous
// file survives any failure (logged by the settings code).
//
// Threads: one owner thread (the render thread) calls save(); the writer's thread touches only
// the state it shares with the writer. Destruction (the quit) waits a bounded while for the
// newest copy to be written and then lets a write that the disk holds run on alone, saying so.

#include <chrono>
#include <memory>
#include <string>

#include "generated_settings/mirn_settings.h"
#include "utils/thread.h"

namespace Mirn {

class SettingsWriter {
public:
    // How long the quit waits for the newest settings to reach the file.
    static constexpr std::chrono::milliseconds kFinishWait{3000};

    SettingsWriter();
    ~SettingsWriter();
    SettingsWriter(const SettingsWriter&) = delete;
    SettingsWriter& operator=(const SettingsWriter&) = delete;

    // Writes `settings`, every field, to `path` soon: what changed since `base` (the settings
    // this station last wrote or read) goes into what the file holds then, so that another
    // station's changes to the same file stay (config/settings_merge.h). A thread that cannot be
    // started leaves the write to the caller's thread.
    void save(const std::string& path, const Config::MirnSettings& settings, const Config::MirnSettings& base);
    // Waits until every copy handed over so far is written, at most `limit`; false when one is
    // still on its way.
    bool flush(std::chrono::milliseconds limit);
    // Every copy handed over is written: the file says what the last one said (or its write
    // failed, as logged).
    bool idle() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    NamedThread thread_;
};

}  // namespace Mirn
