#include "engine/assembly/crash_reporting.h"

#include "crash_client/crash_handling.h"
#include "engine/engine.h"
#include "graphics/gl/global.h"
#include "utils/log.h"
#include "utils/version.h"

namespace Mirn {
namespace {

// The graphics texts are empty until the graphics start-up has filled them.
mirn_rs::crash_handling::CrashAppInfo app_info(ApplicationType type) {
    return {app_kind_name(type), kBuildTime, kGitHash, graphics_vendor, graphics_renderer, graphics_version};
}

}  // namespace

void start_crash_handling(ApplicationType type) {
    const mirn_rs::crash_handling::CrashAppInfo info = app_info(type);
    mirn_rs::crash_handling::start(&info);
}

void update_crash_info(ApplicationType type) {
    const mirn_rs::crash_handling::CrashAppInfo info = app_info(type);
    mirn_rs::crash_handling::update_info(&info);
    // The start wrote its reason to standard error only: the log did not exist yet.
    const std::string failure = mirn_rs::crash_handling::start_failure();
    if (!failure.empty()) {
        MIRN_LOG_WARN("This station runs without crash reporting (%s): a crash leaves no dump and no report",
                      failure.c_str());
    }
}

void stop_crash_handling() {
    // A crash under way whose station is asked to end (a stop signal, a quit) ends as the
    // failure it is, with the stop's status, never as an orderly end.
    if (mirn_rs::crash_handling::crash_in_progress()) {
        mirn_rs::crash_handling::end_after_crash(mirn_rs::crash_handling::status_after_crash(engine_stop_signal()),
                                                 "the station was asked to end meanwhile, and ended in order");
    }
    mirn_rs::crash_handling::stop();
}

}  // namespace Mirn
