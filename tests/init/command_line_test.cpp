#include "init/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "utils/path.h"

namespace Mirn {
namespace {

// What parse_command_line made of `args`: whether the program goes on, the exit code and what it
// said on standard error.
struct Parsed {
    bool goesOn;
    int code;
    std::string said;
};
Parsed parse_refusing(const std::vector<std::string>& args) {
    CommandLineSwitches sw;
    int code = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool goesOn = parse_command_line(ApplicationType::Player, args, sw, code);
    testing::internal::GetCapturedStdout();
    return {goesOn, code, testing::internal::GetCapturedStderr()};
}

TEST(CommandLine, PositionalArgumentsAndSwitches) {
    struct Case {
        std::vector<std::string> words;
        std::string project, settings, project_option;
        size_t params;
        bool windowless;
    };
    const std::string default_settings = app_data_dir() + "mirn.conf";
    const Case cases[] = {
        {{"a.tproj", "b.conf"}, "a.tproj", "b.conf", "", 0, false},
        {{"--windowless", "a.tproj"}, "a.tproj", default_settings, "", 0, true},
        {{"--plugin-param", "k", "v", "a.tproj", "x.conf"}, "a.tproj", "x.conf", "", 1, false},
        {{"--project", "p.tproj", "site.conf"}, "site.conf", "site.conf", "p.tproj", 0, false},
        {{"site.conf", "--project", "p.tproj", "--windowless"}, "site.conf", "site.conf", "p.tproj", 0, true},
        {{"a.tproj", "--windowless"}, "a.tproj", default_settings, "", 0, true},
        {{"a.tproj", "--windowless", "b.conf"}, "a.tproj", "b.conf", "", 0, true},
        {{"a.tproj", "--plugin-param", "k", "v", "b.conf", "--windowless"}, "a.tproj", "b.conf", "", 1, true},
        {{"--plugin-param", "k"}, "", default_settings, "", 0, false},
        {{"--project"}, "", default_settings, "", 0, false},
        {{}, "", default_settings, "", 0, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"mirn_ui"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        SCOPED_TRACE(testing::PrintToString(args));
        CommandLineSwitches sw;
        int code = 0;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(parse_command_line(ApplicationType::Player, args, sw, code));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(positional_argument(args, 0), c.project);
        EXPECT_EQ(settings_file_path(args), c.settings);
        EXPECT_EQ(sw.project, c.project_option);
        EXPECT_EQ(sw.plugin_params.size(), c.params);
        EXPECT_EQ(sw.windowless, c.windowless);
    }
}

TEST(CommandLine, MissingOptionArgumentsAreReported) {
    CommandLineSwitches sw;
    int code = 0;
    testing::internal::CaptureStdout();
    parse_command_line(ApplicationType::Player, {"x", "--plugin-param", "k"}, sw, code);
    parse_command_line(ApplicationType::Player, {"x", "--project"}, sw, code);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "--plugin-param requires two arguments\n--project requires a path argument\n");
}

TEST(CommandLine, VersionAndHelpStop) {
    CommandLineSwitches sw;
    int code = 0;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(parse_command_line(ApplicationType::Player, {"x", "--version"}, sw, code));
    const std::string version = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(testing::internal::RE::FullMatch(version, "Version: 2\\.48\\.1\nGitHash: [0-9a-f]{40}\n")) << version;
    EXPECT_EQ(code, 0);
}

// A word that begins with a dash (one or two) and is no flag ends the program before anything
// starts, wherever it stands: named on standard error with the way to give such a file, and a
// failure status. The same word after "./", or as an option's own argument, is no flag and goes
// on as before.
TEST(CommandLine, AWordThatLooksLikeAFlagAndIsNoneIsRefused) {
    struct Case {
        std::vector<std::string> words;
        std::string refused;  // empty: the program goes on
    };
    const Case cases[] = {
        {{"--windowles", "site.tproj"}, "--windowles"},
        {{"--bogus", "site.tproj"}, "--bogus"},
        {{"--windowless", "site.tproj", "--Windowless"}, "--Windowless"},
        {{"a.tproj", "--"}, "--"},
        {{"./--windowles", "site.tproj"}, ""},
        {{"--project", "--odd.tproj"}, ""},
        {{"--plugin-param", "--key", "--value", "a.tproj"}, ""},
        {{"a.tproj", "--windowless"}, ""},
        {{"-windowles", "a.tproj"}, "-windowles"},
        {{"a.tproj", "-windowless"}, "-windowless"},
        {{"a.tproj", "b.conf", "-x"}, "-x"},
        {{"-", "a.tproj"}, "-"},
        {{"./-windowless", "a.tproj"}, ""},
        {{"--plugin-param", "-k", "-1", "a.tproj"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--program-path-is-never-read"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        SCOPED_TRACE(testing::PrintToString(args));
        const auto [goesOn, code, said] = parse_refusing(args);
        if (c.refused.empty()) {
            EXPECT_TRUE(goesOn);
            EXPECT_EQ(code, 0);
            EXPECT_EQ(said, "");
        } else {
            EXPECT_FALSE(goesOn);
            EXPECT_EQ(code, kUnknownFlagExitCode);
            EXPECT_NE(code, 0);
            EXPECT_EQ(said, "Unknown flag \"" + c.refused +
                                "\": --help lists the flags (a file of that name is given as \"./" + c.refused + "\")\n");
        }
    }
}

// The program takes a project and a settings file, no more: a third word (a shell's `mirn_ui *`
// in a folder of files) ends it before anything starts, named on standard error, rather than
// leaving the user to guess which two it took. Flags and their arguments between them count for
// nothing.
TEST(CommandLine, AThirdPositionalWordIsRefused) {
    struct Case {
        std::vector<std::string> words;
        std::string refused;  // empty: the program goes on
    };
    const Case cases[] = {
        {{"a.tproj", "b.conf", "cam1.png"}, "cam1.png"},
        {{"a.tproj", "--windowless", "b.conf", "notes.txt", "d"}, "notes.txt"},
        {{"a.tproj", "b.conf", "--windowless"}, ""},
        // Beside --project the one positional place is the settings file's.
        {{"--project", "p.tproj", "b.conf", "c.conf"}, "c.conf"},
        {{"--project", "p.tproj", "--windowless", "b.conf"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"mirn_ui"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        SCOPED_TRACE(testing::PrintToString(args));
        const auto [goesOn, code, said] = parse_refusing(args);
        EXPECT_EQ(goesOn, c.refused.empty());
        EXPECT_EQ(code, c.refused.empty() ? 0 : kUnknownFlagExitCode);
        if (c.refused.empty()) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_EQ(said.rfind("Unexpected word \"" + c.refused + "\": mirn_ui takes a project and a settings file", 0),
                      0u)
                << said;
        }
    }
}

// A project given both with --project and as a positional word: the second was passed over
// unsaid. It is refused and named, with the status of an unknown flag.
TEST(CommandLine, APositionalProjectBesideTheProjectOptionIsRefused) {
    struct Case {
        std::vector<std::string> words;
        std::string refused;
    };
    const Case cases[] = {
        {{"--project", "a.tproj", "b.tproj"}, "b.tproj"},
        {{"b.tscene", "--project", "a.tproj"}, "b.tscene"},
        {{"--project", "a.tproj", "b.tolage", "site.conf"}, "b.tolage"},
        {{"--plugin-param", "k", "v", "b.tproj", "--project", "p.tproj", "site.conf"}, "b.tproj"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"mirn_ui"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        SCOPED_TRACE(testing::PrintToString(args));
        const auto [goesOn, code, said] = parse_refusing(args);
        EXPECT_FALSE(goesOn);
        EXPECT_EQ(code, kUnknownFlagExitCode);
        EXPECT_EQ(said.rfind("Unexpected word \"" + c.refused + "\"", 0), 0u) << said;
        EXPECT_NE(said.find("\": the project is given with --project; beside it mirn_ui takes a settings file only"),
                  std::string::npos)
            << said;
    }
}

// --help names the two positional arguments after the flags, and how a file named like a flag
// is given.
TEST(CommandLine, HelpNamesThePositionalArguments) {
    CommandLineSwitches sw;
    int code = 0;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(parse_command_line(ApplicationType::Player, {"x", "--help"}, sw, code));
    const std::string help = testing::internal::GetCapturedStdout();
    EXPECT_NE(help.find("Positional arguments (flags may stand before, between or after them):"), std::string::npos)
        << help;
    EXPECT_NE(help.find("\t[project] "), std::string::npos) << help;
    EXPECT_NE(help.find("\t[settings] "), std::string::npos) << help;
    EXPECT_NE(help.find("\"./--name\""), std::string::npos) << help;
    EXPECT_EQ(code, 0);
}

// Every word the program takes as a flag (docs/running.md and the streamer's flags) is listed by
// --help, on each edition, and is never read as a positional argument.
TEST(CommandLine, HelpListsEveryFlagTheProgramTakes) {
    struct Case {
        std::string flag;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"--project", {"p.tproj"}}, {"--windowless", {}}, {"--configurator", {}},
        {"--plugin-param", {"k", "v"}}, {"--multiple-streamers", {}}, {"--headless", {}},
        {"--help", {}}, {"--version", {}},
    };
    for (ApplicationType type : {ApplicationType::Player, ApplicationType::Streamer}) {
        CommandLineSwitches sw;
        int code = 0;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(parse_command_line(type, {"x", "--help"}, sw, code));
        const std::string help = testing::internal::GetCapturedStdout();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.flag);
            EXPECT_NE(help.find("\t" + c.flag + " "), std::string::npos) << help;
            if (c.flag == "--help" || c.flag == "--version") continue;
            std::vector<std::string> args{"mirn_ui", c.flag};
            args.insert(args.end(), c.arguments.begin(), c.arguments.end());
            args.push_back("a.tproj");
            EXPECT_EQ(positional_argument(args, 0), "a.tproj");
        }
    }
}

}  // namespace
}  // namespace Mirn
