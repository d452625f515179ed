#pragma once
// The life of the application settings file mirn.conf around its generated record
// Mirn::Config::MirnSettings: opening it at start (written with defaults when missing, kept
// aside and replaced by defaults when unreadable, upgraded), the upgrade of older layouts, the
// recently-opened list and the hand-over of the log record to the logging.
// Any thread; the functions touch only the records and the file they are given.

#include <string>
#include <vector>

#include "generated_settings/mirn_settings.h"
#include "utils/log.h"

namespace Mirn::Config {

inline constexpr int32_t kMirnSettingsVersion = 2;
inline constexpr size_t kMaxRecentlyOpenedProjects = 10;

// Layout versions 0 and 1 become 2, gaining the default WireGuard log filter (error level)
// unless a filter names that module already. True when the record changed; a record of
// version 2 or later is left alone.
bool upgrade_mirn_settings(MirnSettings* settings);

struct ApplicationSettingsFile {
    MirnSettings settings;  // what the program starts with
    bool reset = false;     // the file could not be loaded: defaults are in use (and written)
    bool upgraded = false;  // an older layout was upgraded and written back
    std::string kept_as;    // where an unreadable file was kept; empty otherwise
    // Why this station may not replace the file (its owner made it read-only, another user's):
    // it is left as it is, broken or not, and nothing of this run is to be written to it.
    // Empty when it may.
    std::string read_only;
    // Why the file was not read at all (Platform::foreign_file_refusal: another user's, or one
    // others may write, whose plug-in folders would run their code as this user): the program
    // runs on defaults and writes nothing to it (read_only holds the same). Empty otherwise.
    std::string refused;
};

// The settings in the file at `path`; nothing (logged) when it does not read as settings. Each
// name in it that is no setting (a misspelt field of a hand edit, which the record would pass
// over unsaid) is logged with its line; `unknownNames` says whether there was one.
Option<MirnSettings> read_application_settings(const std::string& path, bool* unknownNames = nullptr);

// Opens the settings file at `path`: a missing file is first written with every default field;
// a file that does not load is renamed to "<path>.bad-<local time stamp>" (never silently
// destroyed) before the defaults are written in its place; an older layout is upgraded and
// written back (a file with names that are no setting is kept aside first, as an unreadable
// one). A file this station may not replace is only read (`read_only`). Every write lists every
// field. Failures to write are logged; the returned settings are usable in every case.
ApplicationSettingsFile open_application_settings(const std::string& path);

// What a file named as the settings file holds: nothing (no regular file there), settings, text
// that does not read as settings (a broken edit; the reason is logged), another record (its
// root group "config" names members and none of them is a setting: a project, a scene), or
// settings among names that are no setting (a misspelt field). The station never writes its
// settings over the last three unkept.
enum class SettingsFileKind { missing, settings, unreadable, other, unknown_names };
SettingsFileKind settings_file_kind(const std::string& path);

// Whether the station may start on the settings file at `path`; when not, "Not starting: ..."
// is logged with the reason. `named`: the user named it on the command line, where only a file
// that reads as settings, or none at all, is taken (a picture, a notes file, a folder are not).
// The default file may also hold a broken hand edit, which the start keeps aside; a project or
// a scene is refused in both places.
bool may_use_settings_file(const std::string& path, bool named);

// Before the settings in use are written to `path` while the program runs: a file there that
// does not read as settings (a hand edit with a typo, refused by the reload), holds names that
// are no setting or choice values that are none of its field's (which the write would drop), or
// comments (keep_commented_settings_file), is kept as
// "<path>.bad-<local time stamp>" first, as at start, and the log says where. True when the
// write may go ahead; false when such a file could not be kept (it is then not written over),
// or when this station may not replace it (its owner made it read-only, root's station too): it
// then stays as it is, and the log says why.
bool keep_refused_settings_file(const std::string& path);
// The same for a file that reads as settings but holds the user's comments, which the write
// would drop: kept as "<path>.bad-<local time stamp>" once (the station's own file holds none).
bool keep_commented_settings_file(const std::string& path);

// Puts `path` at the front of the list (removing an equal entry) with the local time of
// opening ("%Y-%m-%dT%H:%M:%S") and keeps at most kMaxRecentlyOpenedProjects entries.
void remember_opened_project(std::vector<RecentlyOpenedProject>* projects, const std::string& path,
                             const std::string& local_time);

// The logging's view of the log record.
LogSetup to_log_setup(const MirnSettingsLog& log);

}  // namespace Mirn::Config
