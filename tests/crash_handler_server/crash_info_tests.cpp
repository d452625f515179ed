#include <gtest/gtest.h>

#include "crash_handler_server/crash_info.h"

namespace Mirn::CrashServer {
namespace {

const std::string kFull = R"({"application_name":"MirnVR","git_hash":"abc","build_time":"12:55:59, Apr 16 2026",)"
                          R"("graphics_vendor":"Mesa","graphics_renderer":"llvmpipe","graphics_version":"4.5",)"
                          R"("crashed_outside_mirn":false,"crashed_in":"unknown","hostname":"unknown"})";

TEST(CrashInfoJson, WriterEscapesAndKeepsFieldOrder)
{
    CrashInfo info{"A \"q\" \\ b", "line\nfeed", "\x1f", "", "r\xc3\xa9", "v", true, "lib.so", "h"};
    EXPECT_EQ(crash_info_to_json(info),
              R"({"application_name":"A \"q\" \\ b","git_hash":"line\nfeed","build_time":"\u001f",)"
              R"("graphics_vendor":"","graphics_renderer":"r)"
              "\xc3\xa9"
              R"(","graphics_version":"v","crashed_outside_mirn":true,"crashed_in":"lib.so","hostname":"h"})");
    CrashInfo back;
    std::string error;
    ASSERT_TRUE(deserialize_crash_info(crash_info_to_json(info), back, error)) << error;
    EXPECT_EQ(back.application_name, info.application_name);
    EXPECT_EQ(back.git_hash, info.git_hash);
    EXPECT_EQ(back.build_time, info.build_time);
    EXPECT_EQ(back.graphics_renderer, info.graphics_renderer);
    EXPECT_TRUE(back.crashed_outside_mirn);
}

TEST(CrashInfoJson, ReaderAcceptsWhatTheRecordAllows)
{
    const std::string accepted[] = {
        kFull,
        // other order, whitespace everywhere, an extra key with a nested value
        "  {\n \"hostname\" : \"unknown\" , \"crashed_in\":\"unknown\",\"extra\":{\"a\":[1,{\"b\":null}]},"
        "\"crashed_outside_mirn\":false,\"graphics_version\":\"4.5\",\"graphics_renderer\":\"llvmpipe\","
        "\"graphics_vendor\":\"Mesa\",\"build_time\":\"t\",\"git_hash\":\"abc\",\"application_name\":\"MirnVR\"}\r\n",
        // the array form
        R"(["MirnVR","abc","t","Mesa","llvmpipe","4.5",false,"unknown","unknown"])",
    };
    for (const std::string& text : accepted) {
        CrashInfo info;
        std::string error;
        EXPECT_TRUE(deserialize_crash_info(text, info, error)) << text << ": " << error;
        EXPECT_EQ(info.application_name, "MirnVR");
        EXPECT_EQ(info.graphics_version, "4.5");
    }
}

// The descriptions' beginnings; their positions come with the reader's position reporting.
TEST(CrashInfoJson, ReaderRefusals)
{
    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {replace(kFull, R"("hostname":"unknown")", R"("hostname":null)"), "invalid type: "},
        {replace(kFull, R"("crashed_outside_mirn":false)", R"("crashed_outside_mirn":"false")"), "invalid type: "},
        {replace(replace(kFull, R"("build_time":"12:55:59, Apr 16 2026",)", ""), R"(,"hostname":"unknown")", ""),
         "missing field `build_time`"},
        {replace(kFull, R"("crashed_in":"unknown")", R"("git_hash":"x")"), "duplicate field `git_hash`"},
        {R"(["MirnVR","abc"])", "invalid length 2, expected struct CrashInfo with 9 elements"},
        {"null", "invalid type: "},
    };
    for (const Case& c : cases) {
        CrashInfo info;
        info.application_name = "kept";
        std::string error;
        EXPECT_FALSE(deserialize_crash_info(c.text, info, error)) << c.text;
        EXPECT_TRUE(error.starts_with(c.error)) << c.text << ": " << error;
        EXPECT_EQ(info.application_name, "kept");
    }
    CrashInfo info;
    std::string error;
    EXPECT_FALSE(deserialize_crash_info("", info, error));
    EXPECT_FALSE(deserialize_crash_info(kFull + " x", info, error));
}

}  // namespace
}  // namespace Mirn::CrashServer
