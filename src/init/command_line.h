#pragma once
// The command line of the program: flags, wherever they stand, and up to two positional
// arguments (the project to open, the settings file). A word that begins with a dash is a flag
// or refused; a third positional argument is refused.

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

// The exit status of a command line that names a flag the program does not take.
inline constexpr int kUnknownFlagExitCode = 2;

// Fills `switches`. Returns false when the program must end now with `exit_code`: after --help
// or --version, which print their text to standard output and leave `exit_code` as it was, and
// after a word that begins with a dash and is no flag (an option's own argument words aside), a
// third positional word, or a positional project beside "--project" (a word ending in .tproj,
// .tscene or .tolage, or any second word), which is named on standard error and sets
// kUnknownFlagExitCode. Any other word is positional.
bool parse_command_line(ApplicationType type, const std::vector<std::string>& args, CommandLineSwitches& switches,
                        int& exit_code);

// Adds to `count` the number of argument words that options use up.
void count_flag_arguments(int& count, const std::vector<std::string>& args);

// The positional argument `index` (0: the project, 1: the settings file), or empty: the words
// that are neither flags nor their arguments, in order, wherever the flags stand.
std::string positional_argument(const std::vector<std::string>& args, int index);

// The settings file the command line names: the second positional argument, or the first one
// where the project is given with "--project <path>" (the project then takes no positional
// place: `mirn_ui --project a.tproj site.conf` starts on site.conf); empty when none is named.
std::string named_settings_file(const std::vector<std::string>& args);

// The application settings file: named_settings_file(), else the per-user data folder's
// "mirn.conf".
std::string settings_file_path(const std::vector<std::string>& args);

}  // namespace Mirn
