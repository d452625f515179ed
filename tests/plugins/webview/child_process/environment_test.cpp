// What webview_child takes from its environment and the tables of the page: the private cache
// folder (made 0700, a suffix with "/" refused), trusted origins, the kept cookie names and the
// variable that asks for their clean-up, the console levels and cursor numbers, and the layout
// client's placeholders.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plugins/webview/child_process/environment.h"
#include "plugins/webview/child_process/page_events.h"
#include "plugins/webview/child_process/page_script.h"
#include "support/test_support.h"

namespace Mirn::Webview {
namespace {

// Feeds tables of inputs to the child's helper functions and compares the results, with no browser
// running. Most helpers get their input as arguments, but cache_directory, temp_dir_suffix and
// clear_session_cookies_requested read the process environment, so their tests set the variables
// before the call. That environment is shared by the tests of one process, and a value left behind
// would reach later ones.
TEST(WebviewEnvironment, CacheFolderPerSuffixAndNoneForASlash) {
    struct Case {
        const char* suffix;
        const char* folder;
    };
    // An empty result is the refusal. ".." passes because it only ends the name "mirn_cef_..",
    // while a slash would split the suffix into a further path component.
    for (const Case& c : std::initializer_list<Case>{{"0", "/home/u/.cache/mirn/mirn_cef_0"},
                                                    {"7", "/home/u/.cache/mirn/mirn_cef_7"},
                                                    {"", "/home/u/.cache/mirn/mirn_cef_"},
                                                    {"..", "/home/u/.cache/mirn/mirn_cef_.."},
                                                    {"../x", ""},
                                                    {"a/b", ""}}) {
        SCOPED_TRACE(c.suffix);
        EXPECT_EQ(child_process::view_data_folder_for("/home/u/.cache", c.suffix), c.folder);
    }
}

TEST(WebviewEnvironment, TheProcessCacheFolderIsMadePrivate) {
    const std::string folder = TestUtil::make_temp_dir("webview_env");
    // The test makes neither "deep" nor "cache", so the call has to create the whole chain of
    // parents.
    setenv("XDG_CACHE_HOME", (std::string(folder) + "/deep/cache").c_str(), 1);
    setenv("MIRN_CEF_TEMP_DIR_SUFFIX", "12ab", 1);
    const std::string made = child_process::cache_directory();
    EXPECT_EQ(made, std::string(folder) + "/deep/cache/mirn/mirn_cef_12ab");
    struct stat st {};
    // The checks after this read st, which says nothing about the folder unless stat succeeded.
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits; the exact comparison then also fails if group or others
    // have any access.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The same suffix is read in two ways: whole in the folder name, but as a number only up to
    // the first non-digit, so "12ab" gives 12. With the variable absent the number is 0.
    EXPECT_EQ(child_process::temp_dir_suffix(), 12);
    unsetenv("MIRN_CEF_TEMP_DIR_SUFFIX");
    EXPECT_EQ(child_process::temp_dir_suffix(), 0);
    std::filesystem::remove_all(folder);
}

TEST(WebviewEnvironment, TrustedOriginsAreExactOrigins) {
    // Commas, spaces and tabs all separate entries, and a run of them adds no empty one. The host
    // is lowercased and the port kept; the ftp address and the bare word are dropped.
    const std::vector<std::string> origins =
        child_process::parse_origins("https://Halvo.Example.com, http://127.0.0.1:8080\tftp://x.org  nonsense");
    EXPECT_EQ(origins, (std::vector<std::string>{"https://halvo.example.com", "http://127.0.0.1:8080"}));
    struct Case {
        const char* address;
        bool trusted;
    };
    for (const Case& c : std::initializer_list<Case>{{"https://halvo.example.com/page?x=1", true},
                                                    {"HTTPS://HALVO.example.com", true},
                                                    {"http://halvo.example.com/", false},
                                                    {"https://halvo.example.com:444/", false},
                                                    {"https://evil.com@halvo.example.com/", true},
                                                    {"https://halvo.example.com.evil.com/", false},
                                                    {"http://127.0.0.1:8080/x", true},
                                                    {"http://127.0.0.1/x", false},
                                                    {"file:///etc/passwd", false}}) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(child_process::is_trusted_address(c.address, origins), c.trusted);
    }
}

// The user's list is kept as it is; this machine's names are added where it lacks them, "::1" in
// both forms (the proxy resolver matches the bracketed one).
TEST(WebviewEnvironment, NoProxyGetsThisMachinesNamesAdded) {
    struct Case {
        const char* current;
        const char* wanted;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"", "localhost,127.0.0.1,::1,[::1]"},
             {"  ", "  localhost,127.0.0.1,::1,[::1]"},
             {"example.com", "example.com,localhost,127.0.0.1,::1,[::1]"},
             {".corp, LocalHost", ".corp, LocalHost,127.0.0.1,::1,[::1]"},
             {"127.0.0.1,[::1]", "127.0.0.1,[::1],localhost,::1"},
             {"localhost,127.0.0.1,::1,[::1]", "localhost,127.0.0.1,::1,[::1]"},
             {"127.0.0.10", "127.0.0.10,localhost,127.0.0.1,::1,[::1]"},
         }) {
        EXPECT_EQ(child_process::no_proxy_with_this_machine(c.current), c.wanted) << c.current;
    }
}

TEST(WebviewEnvironment, KeptCookiesByExactName) {
    for (const char* kept : {"__Host-GAPS", "SMSV", "auth0-mf_compat", "auth0-mf"}) EXPECT_TRUE(child_process::is_kept_cookie(kept));
    // Case and a trailing space count. "auth0-mf_" is refused though it lies between two kept
    // names, so neither a prefix nor an extension of a kept name is enough.
    for (const char* gone : {"smsv", "auth0-mf_", "__host-gaps", "", "SMSV "}) EXPECT_FALSE(child_process::is_kept_cookie(gone));
}

TEST(WebviewPageEvents, ConsoleLevelsAndCursorNumbers) {
    struct Level {
        int32_t severity, level;
    };
    // The mapping is no plain offset: 0 and 2 both give 2, while 1 gives 0. Numbers outside the
    // known ones, here 7 and -1, fall back to 0.
    for (const Level& c : std::initializer_list<Level>{{0, 2}, {1, 0}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {99, 6}, {7, 0}, {-1, 0}}) {
        EXPECT_EQ(log_level_of(c.severity), c.level) << c.severity;
    }
    struct Cursor {
        const char* name;
        int32_t number;
    };
    int32_t count = 0;
    const NamedCursor* named = named_cursors(&count);
    // An optional keeps a missing name apart from "default", whose number is 0. Compared with a
    // plain number below, an empty one is unequal, so a missing name fails the check.
    const auto number_of = [&](std::string_view name) {
        for (int32_t i = 0; i < count; ++i) {
            if (named[i].name == name) return std::optional<int32_t>(named[i].number);
        }
        return std::optional<int32_t>();
    };
    for (const Cursor& c : std::initializer_list<Cursor>{{"default", 0}, {"pointer", 2}, {"text", 3}, {"wait", 4},
                                                        {"ns-resize", 14}, {"nwse-resize", 17}, {"grabbing", 42}}) {
        EXPECT_EQ(number_of(c.name), c.number) << c.name;
    }
    EXPECT_EQ(number_of("unknown"), std::nullopt);
}

TEST(WebviewEnvironment, CookieCleanUpAskedByAnyUtf8Value) {
    struct Case {
        const char* value;  // null: absent
        bool asked;
    };
    // Presence decides, so even an empty value asks. FF is never valid in UTF-8 and "a\xC3" stops
    // inside a two-byte character; both count as not asked.
    for (const Case& c : std::initializer_list<Case>{{nullptr, false}, {"", true}, {"1", true}, {"\xC3\xA9t\xC3\xA9", true},
                                                    {"\xFF", false}, {"a\xC3", false}}) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(absent)");
        if (c.value != nullptr) {
            setenv("MIRN_CEF_CLEAR_SESSION_COOKIES", c.value, 1);
        } else {
            // setenv needs a real string, so absence is made by removing the variable, which also
            // clears anything set earlier.
            unsetenv("MIRN_CEF_CLEAR_SESSION_COOKIES");
        }
        EXPECT_EQ(child_process::clear_session_cookies_requested(), c.asked);
    }
    unsetenv("MIRN_CEF_CLEAR_SESSION_COOKIES");
}

TEST(WebviewPageScript, PlaceholdersFilledOnceAndTheVersionKeptAsItsValue) {
    EXPECT_EQ(fill_page_script("ws://localhost:%LS_PORT%/ \"%MIRN_VERSION%\" %LS_PORT%", "5001", "2.48"),
              "ws://localhost:5001/ \"2.48\" 5001");
    // The port goes in first; inserted text is not searched again.
    EXPECT_EQ(fill_page_script("%MIRN_VERSION%|%MIRN_VERSION%", "1", "%LS_PORT%%MIRN_VERSION%"),
              "%LS_PORT%%MIRN_VERSION%|%LS_PORT%%MIRN_VERSION%");
    // The outer quotes belong to the template; the quote, backslash and newline of the version are
    // escaped so that they can't end or break the string literal around them.
    EXPECT_EQ(fill_page_script("\"%MIRN_VERSION%\"", "1", "a\"b\\c\nd"), "\"a\\\"b\\\\c\\nd\"");
    // The real template must carry both placeholders in the expected places: the port ends up in
    // the socket address, the version between quotes.
    const std::string filled = fill_page_script(layout_client_template(), "4242", "test 1.0");
    EXPECT_EQ(filled.find('%' + std::string("LS_PORT%")), std::string::npos);
    EXPECT_NE(filled.find("new WebSocket('ws://localhost:4242', 'mirn_layout')"), std::string::npos);
    EXPECT_NE(filled.find("window.mirn_version = \"test 1.0\";"), std::string::npos);
}

}  // namespace
}  // namespace Mirn::Webview
