#pragma once
// The command line of the program: options first, then up to two positional arguments
// (the project to open, the settings file).

#include <string>
#include <utility>
#include <vector>

#include "common/application_type.h"

namespace Mirn {

struct CommandLineSwitches {
    bool headless = false;  // never set on this platform
    bool windowless = false;
    bool configurator = false;
    bool multiple_streamers = false;
    std::string project;
    std::vector<std::pair<std::string, std::string>> plugin_params;
};

// Fills `switches`. Returns false when the program must end now with `exit_code` (after
// --help or --version, which print their text to standard output).
bool parse_command_line(ApplicationType type, const std::vector<std::string>& args, CommandLineSwitches& switches,
                        int& exit_code);

// Adds to `count` the number of argument words that options use up.
void count_flag_arguments(int& count, const std::vector<std::string>& args);

// The positional argument `index` (0: the project, 1: the settings file), or empty.
std::string positional_argument(const std::vector<std::string>& args, int index);

// The application settings file: the second positional argument, else the per-user data
// folder's "mirn.conf".
std::string settings_file_path(const std::vector<std::string>& args);

}  // namespace Mirn
