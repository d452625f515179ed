/*
 * Builds a zenity command line, runs it as a child process and turns its exit code and output into
 * a result. The command builder only assembles arguments, while the opener runs them and waits.
 * Both share one stop flag with the function that ends dialogs, which may be set from another
 * thread.
 */
#include "platform/native_file_dialog.h"

#include "platform/platform.h"
#include "platform/run_process.h"

#include <atomic>

namespace Mirn::Platform {

namespace {
// Nothing here clears it, so once set it also applies to each later dialog.
std::atomic<bool> g_endDialogs{false};
}  // namespace

void end_native_file_dialogs() { g_endDialogs.store(true); }

bool native_file_dialog_available() { return desktop_session_available() && program_on_path("zenity"); }

std::vector<std::string> native_file_dialog_command(NativeFileDialogKind kind, const std::string& filter,
                                                    const std::string& defaultPath) {
    std::vector<std::string> argv{"zenity", "--file-selection"};
    if (kind == NativeFileDialogKind::save) argv.emplace_back("--save");
    if (kind == NativeFileDialogKind::pickFolder) argv.emplace_back("--directory");
    // Joined to its option, a path starting with '-' is never read as an option itself.
    if (!defaultPath.empty()) argv.push_back("--filename=" + defaultPath);
    if (kind != NativeFileDialogKind::pickFolder && !filter.empty()) {
        std::string patterns;
        size_t start = 0;
        // "png,,jpg" gives "*.png *.jpg": the empty piece at 4 is skipped, and the last piece
        // moves start to 9, past the size of 8, which ends the loop.
        while (start <= filter.size()) {
            size_t end = filter.find(',', start);
            if (end == std::string::npos) end = filter.size();
            if (end > start) patterns += (patterns.empty() ? "*." : " *.") + filter.substr(start, end - start);
            start = end + 1;
        }
        if (!patterns.empty()) argv.push_back("--file-filter=" + patterns);
    }
    return argv;
}

NativeFileDialogResult open_native_file_dialog(NativeFileDialogKind kind, const std::string& filter,
                                               const std::string& defaultPath) {
    ProcessOptions options;
    options.stop = &g_endDialogs;
    const ProcessOutput run = run_process(native_file_dialog_command(kind, filter, defaultPath), options);
    NativeFileDialogResult result;
    if (!run.started) return result;
    // Zenity exits with 1 when the user cancels; tested before the general failure check below,
    // which would report error.
    if (run.exitCode == 1 || run.stopped) {
        result.status = NativeFileDialogStatus::cancelled;
        return result;
    }
    std::string path = run.output;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    // Status is still error here, so exit code 0 without a path is no choice.
    if (run.exitCode != 0 || path.empty()) return result;
    result.status = NativeFileDialogStatus::chosen;
    result.path = std::move(path);
    return result;
}

}  // namespace Mirn::Platform
