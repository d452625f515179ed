#include "config/application_settings.h"

#include <sys/stat.h>

#include <cstdio>

#include "config/log_modules.h"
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

// Moves an unreadable settings file out of the way so that the user's edits survive the reset.
std::string keep_unreadable_file(const std::string& path) {
    const std::string base = path + ".bad-" + local_time_file_stamp();
    std::string kept = base;
    for (int i = 1; regular_file_exists(kept) && i < 100; ++i) kept = base + "-" + std::to_string(i);
    if (std::rename(path.c_str(), kept.c_str()) != 0) {
        MIRN_LOG_ERROR("Unable to keep the unreadable settings file %s as %s; it is left in place", path.c_str(),
                       kept.c_str());
        return {};
    }
    MIRN_LOG_WARN("The unreadable settings file is kept as %s; defaults are written to %s", kept.c_str(),
                  path.c_str());
    return kept;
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
            result.kept_as = keep_unreadable_file(path);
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
