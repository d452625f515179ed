#include "config/application_settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "config/log_modules.h"
#include "config/settings_document.h"
#include "utils/chrono.h"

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

// Moves an unreadable settings file out of the way so that the user's edits survive what is
// written in its place (`written`: "defaults", "the settings in use").
std::string keep_unreadable_file(const std::string& path, const char* written) {
    const std::string base = path + ".bad-" + local_time_file_stamp();
    std::string kept = base;
    for (int i = 1; regular_file_exists(kept) && i < 100; ++i) kept = base + "-" + std::to_string(i);
    if (std::rename(path.c_str(), kept.c_str()) != 0) {
        MIRN_LOG_ERROR("Unable to keep the unreadable settings file %s as %s; it is left in place", path.c_str(),
                       kept.c_str());
        return {};
    }
    MIRN_LOG_WARN("The unreadable settings file is kept as %s; %s are written to %s", kept.c_str(), written,
                  path.c_str());
    return kept;
}

bool is_setting(const std::string& key) {
    const reflection::RecordInfo& info = MirnSettings::kInfo;
    for (int32_t i = 0; i < *info.field_count; ++i) {
        if (key == info.fields[i].name) return true;
    }
    return false;
}

}  // namespace

ApplicationSettingsFile open_application_settings(const std::string& path) {
    ApplicationSettingsFile result;
    if (!regular_file_exists(path)) result.settings.save(path.c_str(), true);

    Option<MirnSettings> loaded = MirnSettings::New::load(path.c_str());
    if (loaded.hasValue()) {
        result.settings = std::move(loaded.value);
    } else {
        result.reset = true;
        result.settings = MirnSettings();
        if (!regular_file_exists(path)) {
            result.settings.save(path.c_str(), true);
        } else {
            result.kept_as = keep_unreadable_file(path, "defaults");
            // Without a kept copy the file is not overwritten: the program runs on defaults.
            if (!result.kept_as.empty()) result.settings.save(path.c_str(), true);
        }
    }
    if (upgrade_mirn_settings(&result.settings)) {
        result.upgraded = true;
        result.settings.save(path.c_str(), true);
    }
    return result;
}

SettingsFileKind settings_file_kind(const std::string& path) {
    if (!regular_file_exists(path)) return SettingsFileKind::missing;
    const SettingsDocument document = SettingsDocument::load(path.c_str());
    if (!document.parsed()) return SettingsFileKind::unreadable;
    const std::vector<std::string> keys = document.recordKeys();
    if (!keys.empty() && std::none_of(keys.begin(), keys.end(), is_setting)) return SettingsFileKind::other;
    return document.record<MirnSettings>().hasValue() ? SettingsFileKind::settings : SettingsFileKind::unreadable;
}

bool keep_refused_settings_file(const std::string& path) {
    const SettingsFileKind kind = settings_file_kind(path);
    if (kind == SettingsFileKind::missing || kind == SettingsFileKind::settings) return true;
    return !keep_unreadable_file(path, "the settings in use").empty();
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
