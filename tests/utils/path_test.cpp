/*
 * Checks three groups of path functions: those that only rework text, those that relate one path
 * to another, and those that name well-known folders. Most rules are kept as tables of input and
 * expected output, with SCOPED_TRACE naming the row that failed. ResolveDirectory needs real
 * entries on disk. The folder tests depend on environment variables, which with_env changes for
 * the length of one callback.
 */
#include "utils/path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "support/test_support.h"

namespace Mirn {
namespace {

TEST(PathText, Directory) {
    struct Case {
        std::string path;
        std::string directory;
    };
    // The result is the text up to and including the last '/', so a path that ends in '/' is its
    // own directory. Without a '/' the whole input comes back, not an empty string: "name.txt"
    // stays "name.txt". Backslashes do not count as separators, and ".." is left in place.
    for (const Case& c : std::initializer_list<Case>{
             {"C:/test/file.txt", "C:/test/"},
             {"C:/test/weird path/../_/weird file.txt.more_difficult test_..", "C:/test/weird path/../_/"},
             {"C:/test/", "C:/test/"},
             {"/some linux path/", "/some linux path/"},
             {"name.txt", "name.txt"},
             {"", ""},
             {"/", "/"},
             {"/file", "/"},
             {"a\\b\\c.txt", "a\\b\\c.txt"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(path_directory(c.path), c.directory);
    }
    // The backslash variant mirrors the rule: only '\' separates here, so a path written with '/'
    // comes back whole.
    EXPECT_EQ(path_directory_backslash("C:\\test\\file.txt"), "C:\\test\\");
    EXPECT_EQ(path_directory_backslash("C:\\test\\"), "C:\\test\\");
    EXPECT_EQ(path_directory_backslash("C:/test/file.txt"), "C:/test/file.txt");
}

TEST(PathText, FileNameStemExtension) {
    struct Case {
        std::string path;
        std::string name;
        std::string stem;
        std::string extension;
    };
    // The split is at the last dot of the file name, and the dot belongs to neither part:
    // "file.tar.gz" gives "file.tar" and "gz". Dots in folder names do not count. A name without a
    // dot gives an empty stem as well as an empty extension, so "README" can be had only from
    // path_file_name.
    for (const Case& c : std::initializer_list<Case>{
             {"C:/a/file.tar.gz", "file.tar.gz", "file.tar", "gz"},
             {"C:/a.b/README", "README", "", ""},
             {"x/y.TPROJ", "y.TPROJ", "y", "TPROJ"},
             {"a.b.c", "a.b.c", "a.b", "c"},
             {"dir/.hidden", ".hidden", "", "hidden"},
             {"dir/name.", "name.", "name", ""},
             {"dir/", "", "", ""},
             {"", "", "", ""}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(path_file_name(c.path), c.name);
        EXPECT_EQ(path_stem(c.path), c.stem);
        EXPECT_EQ(path_extension(c.path), c.extension);
    }
}

TEST(PathText, Normalize) {
    struct Case {
        const char* in;
        const char* out;
    };
    // In "a/./b/../c/" the "." is dropped, ".." removes "b" and the last '/' goes, leaving "a/c".
    // A ".." with nothing before it to remove is discarded, so "../a" becomes "a" and an absolute
    // path never climbs above "/". The prefix "//?/" is kept whole, while other doubled slashes
    // shrink to one. A path that cancels out completely gives an empty string, not ".".
    for (const Case& c : std::initializer_list<Case>{{"a/./b/../c/", "a/c"},
                                                     {"../a", "a"},
                                                     {"//?/C:/x/../y", "//?/C:/y"},
                                                     {"//a/b", "/a/b"},
                                                     {"", ""},
                                                     {"/", "/"},
                                                     {"//?/", "//?/"},
                                                     {"/a/b/../../..", "/"},
                                                     {"/home//user/./x", "/home/user/x"},
                                                     {"C:/a/b/../c/", "C:/a/c"},
                                                     {"./", ""},
                                                     {"a/..", ""}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(path_normalize(c.in), c.out);
    }
    // Null is accepted and treated like the empty path.
    EXPECT_EQ(path_normalize(nullptr), "");
}

TEST(PathText, SlashForms) {
    EXPECT_EQ(path_to_forward_slashes("\\\\?\\C:\\dir\\f.txt"), "C:/dir/f.txt");
    EXPECT_EQ(path_to_forward_slashes("C:\\dir\\f.txt"), "C:/dir/f.txt");
    // Only the backslash spelling of the prefix is removed by this conversion; the slash spelling
    // passes through unchanged. path_to_windows keeps the prefix too and just turns its slashes
    // round.
    EXPECT_EQ(path_to_forward_slashes("//?/C:/x"), "//?/C:/x");
    EXPECT_EQ(path_to_windows("C:/dir/f.txt"), "C:\\dir\\f.txt");
    EXPECT_EQ(path_to_windows("//?/C:/x"), "\\\\?\\C:\\x");
    // The result is a C string, so EXPECT_STREQ is used to compare the characters; EXPECT_EQ would
    // compare the pointers. Both kinds of slash end a folder name here.
    EXPECT_STREQ(source_file_name("src/utils/path.cpp"), "path.cpp");
    EXPECT_STREQ(source_file_name("src\\utils\\path.cpp"), "path.cpp");
    EXPECT_STREQ(source_file_name("path.cpp"), "path.cpp");
    // Only spaces are replaced, also after the '#'. The '/' and '#' must stay, or the link would
    // lose its folders and its fragment.
    EXPECT_EQ(escape_spaces_for_url("docs/a b c.html#x y"), "docs/a%20b%20c.html#x%20y");
}

TEST(PathRelative, ResolveAgainstBase) {
    struct Case {
        std::string path;
        std::string base;
        std::string resolved;
    };
    // A relative path is appended to the base, and these bases bring their own final '/'. An
    // absolute path ignores the base, whether it starts with a drive and slash, two backslashes or
    // '/'. "C:x" has a drive but no slash after it, so it counts as relative. An empty base leaves
    // the path as it is.
    for (const Case& c : std::initializer_list<Case>{
             {"models/a.glb", "C:/proj/", "C:/proj/models/a.glb"},
             {"C:/x/a.glb", "C:/proj/", "C:/x/a.glb"},
             {"\\\\host\\share\\a.glb", "C:/proj/", "\\\\host\\share\\a.glb"},
             {"C:x", "C:/proj/", "C:/proj/C:x"},
             // Rooted at '/' is absolute on this platform (the original platform would have
             // called it drive-relative and produced "C:/proj//x/a.glb").
             {"/x/a.glb", "/home/u/proj/", "/x/a.glb"},
             {"models/a.glb", "/home/u/proj/", "/home/u/proj/models/a.glb"},
             {"models/a.glb", "", "models/a.glb"},
             {"/x/a.glb", "", "/x/a.glb"}}) {
        SCOPED_TRACE(c.path + " | " + c.base);
        EXPECT_EQ(path_resolve(c.path, c.base), c.resolved);
    }
}

TEST(PathRelative, ResolveDirectory) {
    const std::string base = TestUtil::make_temp_dir("resolve");
    ASSERT_TRUE(create_directory(base + "plugins"));
    TestUtil::write_text(base + "file", "x");
    // The joined path is returned only if it names an existing directory. Otherwise the caller
    // gets its own input back unresolved, as the next two checks show.
    EXPECT_EQ(path_resolve_directory("plugins", base), base + "plugins");
    EXPECT_EQ(path_resolve_directory("file", base), "file");  // not a directory
    EXPECT_EQ(path_resolve_directory("missing", base), "missing");
    EXPECT_EQ(path_resolve_directory("plugins", ""), "plugins");
}

TEST(PathRelative, RelativeFromDirectoryToFile) {
    struct Case {
        std::string from;
        std::string to;
        std::optional<std::string> relative;
    };
    // `from` is read as a directory with or without a final '/'. Shared leading components are
    // dropped, each one left in `from` becomes "..", and the rest of `to` follows: "/a/b/c" to
    // "/a/x" shares "/a", leaves "b" and "c", and gives "../../x". With nothing to climb the
    // result starts with "./". Drive letters match in either case. Different roots, or paths that
    // are not absolute, have no answer.
    for (const Case& c : std::initializer_list<Case>{
             {"/a/b", "/a/b/f.txt", "./f.txt"},
             {"/a/b/", "/a/b/c/f.txt", "./c/f.txt"},
             {"/a/b", "/a/c/f.txt", "../c/f.txt"},
             {"/a/b/c", "/a/x", "../../x"},
             {"/a/b", "/f.txt", "../../f.txt"},
             {"/a/b", "/a", ".."},
             {"/a/./b/../b", "/a/b/f", "./f"},
             {"C:/proj", "C:/proj/models/a.glb", "./models/a.glb"},
             {"c:\\proj", "C:\\data\\a.glb", "../data/a.glb"},
             {"C:/proj", "D:/a.glb", std::nullopt},
             {"/a", "C:/a", std::nullopt},
             {"a/b", "a/b/c", std::nullopt}}) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        // The marker serves both outcomes: when there is no relative path, value_or expects it to
        // be still in place, so a refusal must not write to `out`.
        std::string out = "untouched";
        EXPECT_EQ(path_relative(c.from, c.to, out), c.relative.has_value());
        EXPECT_EQ(out, c.relative.value_or("untouched"));
    }
}

// Runs `f` with the given variables set (nullptr: unset), then restores them.
template <typename F>
void with_env(std::initializer_list<std::pair<const char*, const char*>> vars, F f) {
    // The object needs a name so that it lives until `f` has returned. An unnamed temporary would
    // be destroyed at the end of this statement, and `f` would run with the old variables.
    const TestUtil::ScopedEnv env(vars);
    f();
}

TEST(PathFolders, EndInSlashAndNeverRoot) {
    for (const std::string& dir : {current_directory(), home_dir(), local_app_data_dir(), app_data_dir(),
                                   system_root_dir(), system_fonts_dir(), program_data_dir(), temp_dir(),
                                   videos_dir()}) {
        SCOPED_TRACE(dir);
        // This has to be an ASSERT, because back() and front() on an empty string are undefined
        // behaviour.
        ASSERT_FALSE(dir.empty());
        EXPECT_EQ(dir.back(), '/');
        EXPECT_EQ(dir.front(), '/');
        EXPECT_EQ(dir.find('\\'), std::string::npos);
    }
    // The final '/' checked above is what lets callers append a name like this without adding a
    // separator.
    EXPECT_EQ(app_data_dir(), local_app_data_dir() + "mirn/");
    // This ties the test to the name of its own binary, so renaming the test program means
    // changing the text here.
    EXPECT_NE(executable_path().find("mirn_utils_tests"), std::string::npos);
    EXPECT_NE(executable_path().back(), '/');
}

TEST(PathFolders, MissingWindowsVariablesFallBack) {
    // Without any of the Windows variables nothing resolves to "/" + "mirn/".
    with_env({{"LOCALAPPDATA", nullptr}, {"XDG_DATA_HOME", nullptr}, {"HOME", "/home/tester"}, {"TEMP", nullptr},
              {"TMPDIR", nullptr}, {"ProgramData", nullptr}, {"SYSTEMROOT", nullptr}},
             [] {
                 // HOME is the only one of the listed variables still set, so the data folders are
                 // built from it. It has no final '/', and each result must add one. The temp and
                 // system folders fall back to fixed paths instead.
                 EXPECT_EQ(app_data_dir(), "/home/tester/.local/share/mirn/");
                 EXPECT_EQ(program_data_dir(), "/home/tester/.local/share/");
                 EXPECT_EQ(temp_dir(), "/tmp/");
                 EXPECT_EQ(system_root_dir(), "/usr/share/");
                 EXPECT_EQ(home_dir(), "/home/tester/");
             });
    // HOME, XDG_DATA_HOME and TMPDIR keep whatever the machine has, so these results must come
    // from the four variables set here. "/data\la" also shows the clean-up: the backslash becomes
    // '/', a final '/' is added, and then "mirn/" follows.
    with_env({{"LOCALAPPDATA", "/data\\la"}, {"ProgramData", "/pd"}, {"TEMP", "/t"}, {"SYSTEMROOT", "/win"}}, [] {
        EXPECT_EQ(system_root_dir(), "/win/");
        EXPECT_EQ(app_data_dir(), "/data/la/mirn/");
        EXPECT_EQ(program_data_dir(), "/pd/");
        EXPECT_EQ(temp_dir(), "/t/");
    });
}

}  // namespace
}  // namespace Mirn
