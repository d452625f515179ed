// A plug-in image that carries the overlay keeps its own Dear ImGui: the copy linked into it is
// local to the image (nothing of it is exported, nothing is left for the program's copy to
// resolve), so the program's GUI context and the plug-in's never meet. Read with binutils' nm
// from the image's dynamic symbol table.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string dynamic_symbols(const std::string& image, const char* which) {
    const std::string command = std::string("nm -D -C ") + which + " '" + image + "' 2>&1";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

TEST(HalvoOverlayImage, ItsDearImGuiCopyStaysInsideTheImage) {
    const std::string defined = dynamic_symbols(MIRN_HALVO_PLUGIN, "--defined-only");
    const std::string undefined = dynamic_symbols(MIRN_HALVO_PLUGIN, "--undefined-only");
    ASSERT_NE(defined.find("mirn_plugin_register"), std::string::npos) << defined;
    for (const char* name : {"ImGui", "imgl3w", "GImGui", "ImFont", "ImDrawList"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(defined.find(name), std::string::npos) << defined;
        EXPECT_EQ(undefined.find(name), std::string::npos) << undefined;
    }
}

}  // namespace
