#include "config/application_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <cstdio>

#include "config/log_modules.h"
#include "config/settings_document.h"
#include "platform/file_owner.h"
#include "platform/platform.h"
#include "utils/chrono.h"
#include "utils/file.h"

namespace Mirn::Config {

bool upgrade_mirn_settings(MirnSettings* settings) {
    if (settings->config_version > 1) return false;
    settings->config_version = kMirnSettingsVersion;
    std::vector<FilterSetting>& filters = settings->log.filters;
    bool present = false;
    for (const FilterSetting& f : filters) present = present || f.module == kWireGuardLogModule;
    if (!present) {
        FilterSetting wireguard;
        wireguard.module = kWireGuardLogModule;
        wireguard.level = LogLevel::error;
        filters.push_back(wireguard);
    }
    return true;
}

namespace {

bool regular_file_exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_link(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Moves a settings file the station cannot take whole out of the way so that the user's edits
// survive what is written in its place (`what`: "unreadable settings file"; `written`:
// "defaults", "the settings in use"). Behind a link the text is copied (readable by its owner
// only: it may hold the Shadertoy key), and the link stays to be written through.
std::string keep_unreadable_file(const std::string& path, const char* what, const char* written) {
    const std::string base = path + ".bad-" + local_time_file_stamp();
    std::string kept = base;
    for (int i = 1; (regular_file_exists(kept) || is_link(kept)) && i < 100; ++i) kept = base + "-" + std::to_string(i);
    bool done = false;
    if (is_link(path)) {
        const std::vector<unsigned char> text = read_entire_file(path);
        Platform::ReplacingFile copy;
        done = copy.open(kept, 0600) == 0 && copy.write(text.data(), text.size()) == 0 && copy.commit() == 0;
    } else {
        done = std::rename(path.c_str(), kept.c_str()) == 0;
    }
    if (!done) {
        MIRN_LOG_ERROR("Unable to keep the %s %s as %s; it is left in place", what, path.c_str(), kept.c_str());
        return {};
    }
    MIRN_LOG_WARN("The %s is kept as %s; %s are written to %s", what, kept.c_str(), written, path.c_str());
    return kept;
}

bool is_setting(const std::string& key) {
    const reflection::RecordInfo& info = MirnSettings::kInfo;
    for (int32_t i = 0; i < *info.field_count; ++i) {
        if (key == info.fields[i].name) return true;
    }
    return false;
}

SettingsFileKind kind_of(const SettingsDocument& document, bool* known) {
    if (!document.parsed()) return SettingsFileKind::unreadable;
    const std::vector<std::string> keys = document.recordKeys();
    if (!keys.empty() && std::none_of(keys.begin(), keys.end(), is_setting)) return SettingsFileKind::other;
    if (!document.record<MirnSettings>().hasValue()) return SettingsFileKind::unreadable;
    if (known != nullptr) *known = document.unknownNames(MirnSettings::kInfo).empty();
    return SettingsFileKind::settings;
}

constexpr const char* kUnknownFieldsFile = "settings file with settings the station does not know";
constexpr const char* kCommentedFile = "settings file with comments, which the station's writes do not keep,";

// Whether the settings text holds a comment ("#", "//" or "/* */" outside a string): the station
// never writes one, so it is the user's, and its write would drop it.
bool holds_comments(const std::vector<unsigned char>& text) {
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '#') return true;
        else if (c == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*')) return true;
    }
    return false;
}

// A settings file this station may not replace is not moved aside either: the rename needs only
// the folder's write bit, and the new file written in its place would undo the owner's read-only
// mode (for root too, whose write access(2) would allow). Says so and returns true where it stays.
bool stays_as_it_is(const std::string& path) {
    const std::string refusal = Platform::replace_refusal(path);
    if (refusal.empty()) return false;
    MIRN_LOG_ERROR("The settings file %s stays as it is (%s): the settings in use are not written", path.c_str(),
                   refusal.c_str());
    return true;
}

// What becomes of a file with names that are no setting, as the line about them says it.
std::string unknown_names_fate(const std::string& path) {
    if (!Platform::replace_refusal(path).empty()) return "the file stays as it is (this station may not replace it)";
    return "the file is kept as " + path + ".bad-<time> before the settings are next written";
}

}  // namespace

Option<MirnSettings> read_application_settings(const std::string& path, bool* unknownNames) {
    if (const std::string refused = Platform::foreign_file_refusal(path); !refused.empty()) {
        MIRN_LOG_ERROR("Refusing the settings file %s: %s", path.c_str(), refused.c_str());
        return {};
    }
    const SettingsDocument document = SettingsDocument::load(path.c_str());
    Option<MirnSettings> loaded = document.record<MirnSettings>();
    if (!loaded) return loaded;
    const std::vector<SettingsDocument::UnknownName> names = document.unknownNames(MirnSettings::kInfo);
    const std::string fate = names.empty() ? std::string() : unknown_names_fate(path);
    for (const SettingsDocument::UnknownName& name : names) {
        if (!name.value.empty()) {
            MIRN_LOG_WARN("%s:%d: \"%s\" is no value of the setting \"%s\" (misspelt, or a newer station's?) and its "
                          "default is used; %s",
                          path.c_str(), name.line, name.value.c_str(), name.name.c_str(), fate.c_str());
            continue;
        }
        MIRN_LOG_WARN("%s:%d: \"%s\" is not a setting (misspelt?) and is passed over; %s", path.c_str(), name.line,
                      name.name.c_str(), fate.c_str());
    }
    if (unknownNames != nullptr) *unknownNames = !names.empty();
    return loaded;
}

ApplicationSettingsFile open_application_settings(const std::string& path) {
    ApplicationSettingsFile result;
    // Not read, not written: its plug-in folders would run another user's code as this one.
    result.refused = Platform::foreign_file_refusal(path);
    if (!result.refused.empty()) {
        result.read_only = result.refused;
        result.reset = true;
        result.upgraded = upgrade_mirn_settings(&result.settings);
        return result;
    }
    // A file this station may not replace stays as it is, broken or not: the run goes on with
    // what it reads (or defaults) and writes nothing to it.
    result.read_only = Platform::replace_refusal(path);
    if (!result.read_only.empty()) {
        bool unknown = false;
        Option<MirnSettings> loaded = read_application_settings(path, &unknown);
        result.reset = !loaded.hasValue();
        if (loaded.hasValue()) result.settings = std::move(loaded.value);
        result.upgraded = upgrade_mirn_settings(&result.settings);
        return result;
    }
    if (!regular_file_exists(path)) result.settings.save(path.c_str(), true);

    bool unknown = false;
    Option<MirnSettings> loaded = read_application_settings(path, &unknown);
    if (loaded.hasValue()) {
        result.settings = std::move(loaded.value);
    } else {
        result.settings = MirnSettings();
        // No file (its write above failed, said there): the defaults are what there is, and
        // nothing was reset.
        result.reset = regular_file_exists(path);
        if (!result.reset) {
            result.settings.save(path.c_str(), true);
        } else {
            result.kept_as = keep_unreadable_file(path, "unreadable settings file", "defaults");
            // Without a kept copy the file is not overwritten: the program runs on defaults.
            if (!result.kept_as.empty()) result.settings.save(path.c_str(), true);
        }
    }
    if (upgrade_mirn_settings(&result.settings)) {
        result.upgraded = true;
        // What the station does not know is kept before the upgrade's write drops it.
        if (!unknown || !(result.kept_as = keep_unreadable_file(path, kUnknownFieldsFile, "the upgraded settings")).empty()) {
            result.settings.save(path.c_str(), true);
        }
    }
    return result;
}

SettingsFileKind settings_file_kind(const std::string& path) {
    if (!regular_file_exists(path)) return SettingsFileKind::missing;
    bool known = true;
    const SettingsFileKind kind = kind_of(SettingsDocument::load(path.c_str()), &known);
    return kind == SettingsFileKind::settings && !known ? SettingsFileKind::unknown_names : kind;
}

bool may_use_settings_file(const std::string& path, bool named) {
    std::string why;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        // Nothing there yet (or a link that names no file yet: it is written through).
        if (errno == ENOENT || !named) return true;
        why = std::string("cannot be read (") + std::strerror(errno) + ")";
    } else if (!S_ISREG(st.st_mode)) {
        if (!named) return true;
        why = "is not a regular file";
    } else {
        switch (settings_file_kind(path)) {
            case SettingsFileKind::missing:
            case SettingsFileKind::settings:
            case SettingsFileKind::unknown_names: return true;
            case SettingsFileKind::unreadable:
                // The default file's broken hand edit is kept aside at start; a file named on
                // the command line is taken only as settings.
                if (!named) return true;
                why = "does not read as settings (the lines above say why)";
                break;
            case SettingsFileKind::other:
                why = "is not a settings file (none of its groups is a setting; a project's or a scene's are not)";
                break;
        }
    }
    MIRN_LOG_ERROR("Not starting: %s %s, and the station would write its settings over it. The settings file comes "
                   "second, after the project: mirn_ui [flags] [project.tproj [settings.conf]]",
                   path.c_str(), why.c_str());
    return false;
}

bool keep_refused_settings_file(const std::string& path) {
    const SettingsFileKind kind = settings_file_kind(path);
    if (kind == SettingsFileKind::missing) return true;
    // A file of the station's own kind needs keeping only for the comments the write would drop.
    if (kind == SettingsFileKind::settings && !holds_comments(read_entire_file(path))) return true;
    if (stays_as_it_is(path)) return false;
    if (kind == SettingsFileKind::settings) return keep_commented_settings_file(path);
    const char* what = kind == SettingsFileKind::unknown_names ? kUnknownFieldsFile : "unreadable settings file";
    return !keep_unreadable_file(path, what, "the settings in use").empty();
}

bool keep_commented_settings_file(const std::string& path) {
    if (!holds_comments(read_entire_file(path))) return true;
    return !keep_unreadable_file(path, kCommentedFile, "the settings in use").empty();
}

void remember_opened_project(std::vector<RecentlyOpenedProject>* projects, const std::string& path,
                             const std::string& local_time) {
    std::erase_if(*projects, [&path](const RecentlyOpenedProject& p) { return p.project_path == path; });
    RecentlyOpenedProject entry;
    entry.project_path = path;
    entry.last_open_time = local_time;
    projects->insert(projects->begin(), std::move(entry));
    if (projects->size() > kMaxRecentlyOpenedProjects) projects->resize(kMaxRecentlyOpenedProjects);
}

LogSetup to_log_setup(const MirnSettingsLog& log) {
    LogSetup setup;
    setup.level = log.level;
    setup.filename = log.filename;
    setup.use_stderr = log.use_stderr;
    setup.retention_days = log.retention_days;
    setup.filters.reserve(log.filters.size());
    for (const FilterSetting& f : log.filters) setup.filters.push_back({f.module, f.level});
    return setup;
}

}  // namespace Mirn::Config
