// The crash information record's JSON: what the station writes, and what the server's reader
// takes and refuses, with the place of every refusal.

#include <gtest/gtest.h>

#include "crash_handler_server/crash_info.h"

namespace Mirn::CrashServer {
namespace {

// Compact one-line JSON with the fields in record order. The writer test expects exactly these
// bytes for kFullInfo, so the two constants have to change together. The refusal cases cut their
// faulty inputs out of this text.
const std::string kFull = R"({"application_name":"MirnVR","git_hash":"abc","build_time":"12:55:59, Apr 16 2026",)"
                          R"("graphics_vendor":"Mesa","graphics_renderer":"llvmpipe","graphics_version":"4.5",)"
                          R"("crashed_outside_mirn":false,"crashed_in":"unknown","hostname":"unknown"})";
// Filled by position, so the values must follow the member order, which is also the order of the
// keys in kFull and of the elements in the array form.
const CrashInfo kFullInfo{"MirnVR", "abc", "12:55:59, Apr 16 2026", "Mesa", "llvmpipe", "4.5", false, "unknown", "unknown"};

// Changes the first occurrence only. If `from` is not in the text, find gives npos and
// std::string::replace throws std::out_of_range, so a pattern that no longer matches kFull stops
// the test instead of leaving the input unchanged.
std::string replace(std::string text, const std::string& from, const std::string& to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

// " at line 1 column N" for the first byte of `part` (after `after`) in a one-line text.
std::string at_part(const std::string& text, const std::string& part, size_t after = 0)
{
    // find counts from 0 and the reader's columns from 1. In `{"hostname":null}`, for example,
    // null is at offset 12 and is reported at column 13.
    return " at line 1 column " + std::to_string(text.find(part, after) + 1);
}

TEST(CrashInfoJson, WriterEscapesAndKeepsFieldOrder)
{
    const CrashInfo info{"A \"q\" \\ b", "line\nfeed", "\x1f", "", "r\xc3\xa9", "v", true, "lib.so", "h"};
    // The two UTF-8 bytes need an ordinary literal of their own, because \x is not an escape
    // inside a raw string.
    EXPECT_EQ(crash_info_to_json(info),
              R"({"application_name":"A \"q\" \\ b","git_hash":"line\nfeed","build_time":"\u001f",)"
              R"("graphics_vendor":"","graphics_renderer":"r)"
              "\xc3\xa9"
              R"(","graphics_version":"v","crashed_outside_mirn":true,"crashed_in":"lib.so","hostname":"h"})");
    CrashInfo back;
    std::string error;
    ASSERT_TRUE(deserialize_crash_info(crash_info_to_json(info), back, error)) << error;
    EXPECT_EQ(back, info);
    EXPECT_EQ(crash_info_to_json(kFullInfo), kFull);
}

TEST(CrashInfoJson, ReaderAcceptsWhatTheRecordAllows)
{
    // Each text must give the same record, kFullInfo: keys are matched by name, an unknown key is
    // skipped with its whole nested value, and the array form is read by position.
    const std::string accepted[] = {
        kFull,
        // another order, whitespace around every token, an extra key with a nested value
        "  {\n \"hostname\" : \"unknown\" , \"crashed_in\":\"unknown\",\"extra\":{\"a\":[1,{\"b\":null}],\"c\":{}},"
        "\"crashed_outside_mirn\"\t:\tfalse,\"graphics_version\":\"4.5\",\"graphics_renderer\":\"llvmpipe\","
        "\"graphics_vendor\":\"Mesa\",\"build_time\":\"12:55:59, Apr 16 2026\",\"git_hash\":\"abc\","
        "\"application_name\":\"MirnVR\"}\r\n",
        // the array form
        R"( [ "MirnVR","abc","12:55:59, Apr 16 2026","Mesa","llvmpipe","4.5",false,"unknown","unknown" ] )",
    };
    for (const std::string& text : accepted) {
        SCOPED_TRACE(text);
        CrashInfo info;
        std::string error;
        EXPECT_TRUE(deserialize_crash_info(text, info, error)) << error;
        EXPECT_EQ(info, kFullInfo);
    }
}

TEST(CrashInfoJson, ReaderRefusalsWithTheirPlace)
{
    const std::string nullHost = replace(kFull, R"("hostname":"unknown")", R"("hostname":null)");
    const std::string quotedFalse = replace(kFull, R"("crashed_outside_mirn":false)", R"("crashed_outside_mirn":"false")");
    // With two fields gone only the first in record order, build_time, is reported, and the place
    // is the closing brace, where the object turns out to be incomplete.
    const std::string twoMissing =
        replace(replace(kFull, R"("build_time":"12:55:59, Apr 16 2026",)", ""), R"(,"hostname":"unknown")", "");
    // This also removes crashed_in, yet the duplicate is what gets reported: it is noticed at the
    // second key, before the end of the object, where missing fields are found. That is why the
    // expected column comes from rfind.
    const std::string duplicate = replace(kFull, R"("crashed_in":"unknown")", R"("git_hash":"x")");
    const std::string tenElements = R"(["MirnVR","abc","t","","","",false,"unknown","unknown","more"])";
    const std::string nineAndComma = R"(["MirnVR","abc","t","","","",false,"unknown","unknown",])";
    // The wrong kind is met before the syntax fault that follows it.
    const std::string typeBeforeSyntax = R"({"hostname":null,,})";
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {nullHost, "invalid type: null, expected a string" + at_part(nullHost, "null")},
        {quotedFalse, "invalid type: string \"false\", expected a boolean" + at_part(quotedFalse, "\"false\"")},
        {twoMissing, "missing field `build_time`" + at_part(twoMissing, "}")},
        {duplicate, "duplicate field `git_hash` at line 1 column " + std::to_string(duplicate.rfind("\"git_hash\"") + 1)},
        {R"(["MirnVR","abc"])", "invalid length 2, expected struct CrashInfo with 9 elements at line 1 column 16"},
        {tenElements, "trailing characters" + at_part(tenElements, "\"more\"")},
        {nineAndComma, "trailing comma" + at_part(nineAndComma, "]")},
        {"null", "invalid type: null, expected struct CrashInfo at line 1 column 1"},
        {" \"x\"", "invalid type: string \"x\", expected struct CrashInfo at line 1 column 2"},
        {"", "EOF while parsing a value at line 1 column 1"},
        {"  \n   ", "EOF while parsing a value at line 2 column 4"},
        {kFull + " x", "trailing characters" + at_part(kFull + " x", "x", kFull.size())},
        {"{\n  \"application_name\": 5}", "invalid type: integer `5`, expected a string at line 2 column 23"},
        {"{", "EOF while parsing an object at line 1 column 2"},
        {R"({"application_name" "x"})", "expected `:` at line 1 column 21"},
        {R"({application_name:1})", "key must be a string at line 1 column 2"},
        {R"({"application_name":"x" "git_hash":"y"})", "expected `,` or `}` at line 1 column 25"},
        {R"({"application_name":"x",})", "trailing comma at line 1 column 25"},
        {R"({"application_name":"x)", "EOF while parsing a string at line 1 column 23"},
        {typeBeforeSyntax, "invalid type: null, expected a string at line 1 column 13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The target starts with a name that no input contains, so a partial write would show. The
        // input with ` x` after a complete record is the sharpest check: all nine fields have been
        // read by the time it is refused.
        CrashInfo info = kFullInfo;
        info.application_name = "kept";
        std::string error;
        EXPECT_FALSE(deserialize_crash_info(c.text, info, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(info.application_name, "kept");  // a refused message changes nothing
    }
}

TEST(CrashInfoJson, UploadEventCarriesTheReleaseAndTheRecordAsTags)
{
    // The record goes in under `tags` byte for byte as crash_info_to_json writes it, so
    // crashed_outside_mirn stays a JSON boolean there.
    EXPECT_EQ(upload_event_json("MirnVR_2.48.1", kFullInfo), "{\"release\":\"MirnVR_2.48.1\",\"tags\":" + kFull + "}");
}

}  // namespace
}  // namespace Mirn::CrashServer
