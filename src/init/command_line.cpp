#include "init/command_line.h"

#include <cstdio>

#include "utils/checked_cast.h"
#include "utils/path.h"
#include "utils/version.h"

namespace Mirn {
namespace {

void print_usage(ApplicationType type) {
    std::printf("\n");
    if (type == ApplicationType::Player) {
        std::printf("\t%-30s Runs in windowless mode\n", "--windowless");
    } else if (type == ApplicationType::Streamer) {
        std::printf("Flags: \n\t%-30s Runs in headless mode (Linux only)\n\t%-30s Runs with the Streamer Configurator "
                    "server enabled\n\t%-30s Runs in windowless mode\n\t%-30s Allow multiple Streamers to run "
                    "simultaneously\n",
                    "--headless", "--configurator", "--windowless", "--multiple-streamers");
    }
    std::printf("\t%-30s Prints version information\n", "--version");
    std::printf("\t%-30s Makes value accessible from plugin\n", "--plugin-param [key] [val]");
    std::printf("\t%-30s Path to project file to load\n", "--project [path]");
}

}  // namespace

bool parse_command_line(ApplicationType type, const std::vector<std::string>& args, CommandLineSwitches& switches,
                        int& /*exit_code*/) {
    const size_t n = args.size();
    for (size_t i = 0; i < n; ++i) {
        const std::string& word = args[i];
        if (word == "--help") {
            print_usage(type);
            return false;
        } else if (word == "--configurator") {
            switches.configurator = true;
        } else if (word == "--windowless") {
            switches.windowless = true;
        } else if (word == "--multiple-streamers") {
            switches.multiple_streamers = true;
        } else if (word == "--plugin-param") {
            if (i + 2 < n) {
                switches.plugin_params.emplace_back(args[i + 1], args[i + 2]);
                i += 2;
            } else {
                std::printf("--plugin-param requires two arguments\n");
            }
        } else if (word == "--project") {
            if (i + 1 < n) {
                switches.project = args[i + 1];
                i += 1;
            } else {
                std::printf("--project requires a path argument\n");
            }
        } else if (word == "--version") {
            std::printf("Version: %s\nGitHash: %s\n", kVersion, kGitHash);
            return false;
        }
    }
    return true;
}

void count_flag_arguments(int& count, const std::vector<std::string>& args) {
    for (const std::string& word : args) {
        if (word == "--headless" || word == "--configurator" || word == "--windowless" ||
            word == "--multiple-streamers") {
            count += 1;
        } else if (word == "--plugin-param") {
            count += 3;
        } else if (word == "--project") {
            count += 2;
        }
    }
}

std::string positional_argument(const std::vector<std::string>& args, int index) {
    int flags = 0;
    count_flag_arguments(flags, args);
    const i32 n = MIRN_CAST(i32, args.size());
    if (n - flags <= index + 1) return {};
    const u64 at = MIRN_CAST(u64, flags + index + 1);
    return at < args.size() ? args[at] : std::string();
}

std::string settings_file_path(const std::vector<std::string>& args) {
    std::string path = positional_argument(args, 1);
    if (!path.empty()) return path;
    return app_data_dir() + "mirn.conf";
}

}  // namespace Mirn
