// webview_child's command line: exactly the marker, two ports and a version; ports as the C
// runtime's base-10 conversion reads them, cut to 16 bits.

#include <gtest/gtest.h>

#include <vector>

#include "plugins/webview/child_process/command_line.h"

namespace Mirn::Webview {
namespace {

// Tries port_of on single texts and then parse_child_arguments on whole argument lists, where a
// refused list shows as both ports 0 and an empty version.
TEST(WebviewCommandLine, PortsAsTheRuntimeReadsThemInSixteenBits) {
    struct Case {
        const char* text;
        uint16_t port;
    };
    // Only the low 16 bits survive: 70000 - 65536 = 4464, and -1 has all of them set, so 65535.
    // The twenty-digit text saturates at the largest long, whose low bits are all ones too.
    for (const Case& c : std::initializer_list<Case>{{"4000", 4000}, {"70000", 4464}, {"12ab", 12}, {"abc", 0},
                                                    {"", 0}, {"  +81", 81}, {"-1", 65535}, {"65536", 0},
                                                    {"99999999999999999999", 65535}}) {
        EXPECT_EQ(port_of(c.text), c.port) << c.text;
    }
}

TEST(WebviewCommandLine, OnlyTheMarkerAndFourArgumentsMakeTheBrowserRole) {
    // Unlike main's argv, the array has no closing null pointer, so the count alone bounds it.
    const auto parse = [](std::vector<const char*> argv) {
        return parse_child_arguments(static_cast<int>(argv.size()), argv.data());
    };
    const ChildArguments ok = parse({"webview_child", "MIRN_CEF_CHILD_PROCESS", "5000", "5001", "2.48 \xff"});
    EXPECT_EQ(ok.linkPort, 5000);
    EXPECT_EQ(ok.pageScriptPort, 5001);
    // The byte FF can't occur in UTF-8 and comes back as U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(ok.version, "2.48 \xef\xbf\xbd");
    // Near misses: one argument too few, one too many, the marker in other letter case, and
    // another switch in its place.
    for (const std::vector<const char*>& argv :
         {std::vector<const char*>{"webview_child", "MIRN_CEF_CHILD_PROCESS", "5000", "5001"},
          std::vector<const char*>{"webview_child", "MIRN_CEF_CHILD_PROCESS", "5000", "5001", "v", "x"},
          std::vector<const char*>{"webview_child", "Mirn_Cef_Child_Process", "5000", "5001", "v"},
          std::vector<const char*>{"webview_child", "--type=renderer", "5000", "5001", "v"}}) {
        const ChildArguments none = parse(argv);
        EXPECT_EQ(none.linkPort, 0);
        EXPECT_EQ(none.pageScriptPort, 0);
        EXPECT_TRUE(none.version.empty());
    }
}

}  // namespace
}  // namespace Mirn::Webview
