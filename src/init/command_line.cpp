#include "init/command_line.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "utils/checked_cast.h"
#include "utils/path.h"
#include "utils/str.h"
#include "utils/version.h"

namespace Mirn {
namespace {

// Every flag the program takes, in the order --help lists them. `words`: how many argument
// words the flag uses up, itself included. `player`, `streamer`: the editions where it acts; the
// other edition takes it too (it is never read as a positional argument), and its --help says
// that it does nothing there.
struct Flag {
    const char* name;
    const char* arguments;  // as --help shows them
    int words;
    const char* meaning;
    bool player, streamer;
};
constexpr Flag kFlags[] = {
    {"--headless", "", 1, "Runs in headless mode (Linux only)", false, true},
    {"--configurator", "", 1, "Runs with the Configurator server enabled", true, true},
    {"--windowless", "", 1, "Runs in windowless mode", true, true},
    {"--multiple-streamers", "", 1, "Allow multiple Streamers to run simultaneously", false, true},
    {"--version", "", 1, "Prints version information", true, true},
    {"--plugin-param", " [key] [val]", 3, "Makes value accessible from plugin", true, true},
    {"--project", " [path]", 2, "Path to project file to load", true, true},
    {"--help", "", 1, "Lists these flags", true, true},
};

const Flag* flag_named(const std::string& word) {
    for (const Flag& flag : kFlags) {
        if (word == flag.name) return &flag;
    }
    return nullptr;
}

void print_usage(ApplicationType type) {
    std::printf("\nFlags:\n");
    const bool streamer = type == ApplicationType::Streamer;
    for (const Flag& flag : kFlags) {
        const std::string shown = std::string(flag.name) + flag.arguments;
        const bool acts = streamer ? flag.streamer : flag.player;
        std::printf("\t%-30s %s%s\n", shown.c_str(), flag.meaning, acts ? "" : " (streamer edition; no effect here)");
    }
    std::printf("\nPositional arguments (flags may stand before, between or after them):\n");
    std::printf("\t%-30s %s\n", "[project]", "Project or scene file to open (.tproj, .tscene, .tolage)");
    std::printf("\t%-30s %s\n", "[settings]", "Settings file to use in place of mirn.conf in the user's data folder");
    std::printf("\tA file whose name begins with a dash is given as \"./--name\" or \"./-name\".\n");
}

// A word that looks like a flag and is none: taken for a path it would name the project or the
// settings file, which the station then writes over (or makes, named after the flag). One dash
// or two: "-windowless" is refused as "--windowles" is.
bool looks_like_flag(const std::string& word) { return !word.empty() && word[0] == '-'; }

bool refuse_unknown_flag(const std::string& word, int& exit_code) {
    if (!looks_like_flag(word) || flag_named(word) != nullptr) return false;
    std::fprintf(stderr, "Unknown flag \"%s\": --help lists the flags (a file of that name is given as \"./%s\")\n",
                 word.c_str(), word.c_str());
    exit_code = kUnknownFlagExitCode;
    return true;
}

// The words that are neither flags nor a flag's own arguments, in order.
std::vector<std::string> positional_words(const std::vector<std::string>& args) {
    std::vector<std::string> words;
    for (size_t i = 1; i < args.size(); ++i) {
        const Flag* flag = flag_named(args[i]);
        if (flag == nullptr) {
            words.push_back(args[i]);
            continue;
        }
        // A flag short of its arguments (said at parsing) takes what words there are: a lone
        // "--plugin-param k" opens no project named "k".
        i = std::min(i + static_cast<size_t>(flag->words - 1), args.size());
    }
    return words;
}

// Whether "--project" is given with its path: the project then has no positional place.
bool project_option_given(const std::vector<std::string>& args) {
    for (size_t i = 1; i < args.size(); ++i) {
        const Flag* flag = flag_named(args[i]);
        if (flag == nullptr) continue;
        if (args[i] == "--project" && i + 1 < args.size()) return true;
        i = std::min(i + static_cast<size_t>(flag->words - 1), args.size());
    }
    return false;
}

// A word that names a project or scene file by its ending, as the start-up open takes them.
bool names_project_file(const std::string& word) {
    return ends_with(word.c_str(), ".tproj") || ends_with(word.c_str(), ".tscene") || ends_with(word.c_str(), ".tolage");
}

// A second project beside "--project" would be passed over unsaid, and a third word has no
// place: the station would start on some of the words and leave the user to guess which (a
// shell's `mirn_ui *` gives every file of the folder). Says which word, and returns true.
bool refuse_extra_word(const std::vector<std::string>& args, int& exit_code) {
    const std::vector<std::string> words = positional_words(args);
    const bool projectOption = project_option_given(args);
    if (projectOption && !words.empty() && names_project_file(words[0])) {
        std::fprintf(stderr,
                     "Unexpected word \"%s\": the project is given with --project; beside it mirn_ui takes a settings "
                     "file only (mirn_ui [flags] --project project.tproj [settings.conf])\n",
                     words[0].c_str());
        exit_code = kUnknownFlagExitCode;
        return true;
    }
    const size_t room = projectOption ? 1 : 2;
    if (words.size() <= room) return false;
    std::fprintf(stderr,
                 "Unexpected word \"%s\": mirn_ui takes a project and a settings file after its flags, no more "
                 "(mirn_ui [flags] [project.tproj [settings.conf]])\n",
                 words[room].c_str());
    exit_code = kUnknownFlagExitCode;
    return true;
}

}  // namespace

bool parse_command_line(ApplicationType type, const std::vector<std::string>& args, CommandLineSwitches& switches,
                        int& exit_code) {
    const size_t n = args.size();
    for (size_t i = 0; i < n; ++i) {
        const std::string& word = args[i];
        if (i > 0 && refuse_unknown_flag(word, exit_code)) {
            return false;
        } else if (word == "--help") {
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
    return !refuse_extra_word(args, exit_code);
}

void count_flag_arguments(int& count, const std::vector<std::string>& args) {
    for (const std::string& word : args) {
        // --version and --help end the program before any positional argument is read.
        const Flag* flag = flag_named(word);
        if (flag != nullptr && word != "--version" && word != "--help") count += flag->words;
    }
}

std::string positional_argument(const std::vector<std::string>& args, int index) {
    const std::vector<std::string> words = positional_words(args);
    const u64 at = MIRN_CAST(u64, index);
    return at < words.size() ? words[at] : std::string();
}

std::string named_settings_file(const std::vector<std::string>& args) {
    return positional_argument(args, project_option_given(args) ? 0 : 1);
}

std::string settings_file_path(const std::vector<std::string>& args) {
    std::string path = named_settings_file(args);
    if (!path.empty()) return path;
    return app_data_dir() + "mirn.conf";
}

}  // namespace Mirn
