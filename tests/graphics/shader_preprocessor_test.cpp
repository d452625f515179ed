/*
 * Feeds small source texts to the shader preprocessor and compares the whole output, covering
 * defines, #for loops, #include and the error texts written into the result. Most tests go through
 * preprocess_shader, which returns the expanded text and adds the path of each included file to a
 * list given by the caller. The last test calls the single steps directly: collecting a define,
 * recognising an integer, reading a loop header and writing out the loop body.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/shader/shader_preprocessor.h"
#include "mirn_resources/embedded_files.h"
#include "utils/log.h"

namespace {

// For cases without includes: the list of included paths is dropped, and false selects the
// embedded files rather than those on disk.
std::string run(const std::string& source) {
    std::vector<std::string> includes;
    return Mirn::preprocess_shader(source, includes, false);
}

TEST(ShaderPreprocessor, ExpandsDefinesAndLoops) {
    struct Case {
        const char* input;
        const char* output;
    };
    // Output lines lose outer blanks, have inner runs reduced to one space and end in a newline.
    // The end bound is exclusive: with A as 1, "#for($i, A, 3)" runs for 1 and 2 and gives two
    // copies, while an end below the start gives none. A refused header leaves an error line in
    // its place and lets the body through once as plain text, so the #endfor that follows is
    // reported as well. A loop that is never closed loses its body.
    const Case cases[] = {
        {"  #define   A    0  \n  #for     (   $i  ,   0   , A    )     \nTESTLINE\n#endfor", "#define A 0\n"},
        {"#define A -3\n#for   ( $i, 0, A)\nTESTLINE\n#endfor", "#define A -3\n"},
        {"#define A 1.2  \n\n#for($i, 0 , A)\nTESTLINE\n#endfor",
         "#define A 1.2\nerror: #for syntax error\nTESTLINE\nerror: #endfor with no previus #for\n"},
        {"#define A   1\n#for($i , 0, A)\nTESTLINE\n#endfor", "#define A 1\nTESTLINE\n"},
        {"#define A 1\n#for($i, A,  3)\nTESTLINE\n#endfor\nhej", "#define A 1\nTESTLINE\nTESTLINE\nhej\n"},
        {"  #define  A 3\n#for($i,  0, A)\nTESTLINE\nTESTLINE2\n#endfor",
         "#define A 3\nTESTLINE\nTESTLINE2\nTESTLINE\nTESTLINE2\nTESTLINE\nTESTLINE2\n"},
        {"#for($i, 0, 2)\nTESTLINE[$i]\n#endfor", "TESTLINE[0]\nTESTLINE[1]\n"},
        {"#for  ($namn, 0, 2) \nTESTLINE[$namn]\n  #endfor", "TESTLINE[0]\nTESTLINE[1]\n"},
        {"#define A 1\n  #for($i, 0, A)\nTES$iTLINE\n#endfor", "#define A 1\nTES0TLINE\n"},
        {"#define A 1\n#for($i, 0, A)\n#for($j, 0, A)\nTESTLINE\n#endfor#endfor",
         "#define A 1\nerror: Can't use nested #for loops in preprocessor\nTESTLINE\n"},
        {"#define A 1\nTESTLINE\n#endfor\nTest2", "#define A 1\nTESTLINE\nerror: #endfor with no previus #for\nTest2\n"},
        {"#define A 1\n#for($i, 0, A)\nTESTLINE\n", "#define A 1\nerror: No matching #endfor found\n"},
        {"#for  ($ba, 0, 2) \nTESTLINE[$namnet]\n  #endfor", "TESTLINE[$namnet]\nTESTLINE[$namnet]\n"},
        {"#for  ($ba, 0, 2) \nTESTLINE[$ba]\n  #endfor\nBLABLA\n#for  ($ba2, 0, 3) \nTest[$ba2]\n  #endfor",
         "TESTLINE[0]\nTESTLINE[1]\nBLABLA\nTest[0]\nTest[1]\nTest[2]\n"},
        // Further cases: bounds from a define, negative and -1 bounds, malformed headers.
        {"#define N 4\n#for($k, 1, N)\nx$k\n#endfor", "#define N 4\nx1\nx2\nx3\n"},
        {"#for($k, -1, 1)\nx$k\n#endfor", "x-1\nx0\n"},
        {"#for($k, 0, B)\nx\n#endfor", "error: #for syntax error\nx\nerror: #endfor with no previus #for\n"},
        {"#for($k, 0, 99999999999)\nx\n#endfor", "error: #for syntax error\nx\nerror: #endfor with no previus #for\n"},
        {"#for($k, --1, 2)\nx\n#endfor", "error: #for syntax error\nx\nerror: #endfor with no previus #for\n"},
        {"#for $k, 0, 2\nx\n#endfor", "error: #for syntax error\nx\nerror: #endfor with no previus #for\n"},
        {"#for($k, 0)\nx\n#endfor", "error: #for syntax error\nx\nerror: #endfor with no previus #for\n"},
        {"#version 450\n\t#if  defined(X)\nvoid  main() {}\n#endif", "#version 450\n#if defined(X)\nvoid main() {}\n#endif\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Adds the input text to a failure message, as the loop would otherwise not tell which
        // case failed.
        SCOPED_TRACE(c.input);
        EXPECT_EQ(run(c.input), c.output);
    }
}

TEST(ShaderPreprocessor, IncludesEmbeddedFilesAndListsThem) {
    const Mirn::EmbeddedShader include = Mirn::load_embedded_shader("video_pixel_id.glsl");
    std::vector<std::string> includes;
    const std::string out = Mirn::preprocess_shader("a\n  #include   \"video_pixel_id.glsl\"  \nb", includes, false);
    std::vector<std::string> none;
    // The included text goes through the preprocessor too, so the expected value is built the same
    // way instead of from the raw file.
    const std::string expected = "a\n" + Mirn::preprocess_shader(include.source, none, false) + "b\n";
    EXPECT_EQ(out, expected);
    EXPECT_NE(out.find("int video_pixel_id(int video, vec2 uv) {"), std::string::npos);
    ASSERT_EQ(includes.size(), 1u);
    // The list holds the full path on disk, not the name written in the #include line.
    EXPECT_EQ(includes[0], include.full_path);

    // The same include read from the source file on disk gives the same text.
    std::vector<std::string> disk_includes;
    EXPECT_EQ(Mirn::preprocess_shader("a\n#include \"video_pixel_id.glsl\"\nb", disk_includes, true), expected);
    EXPECT_EQ(disk_includes, includes);
}

TEST(ShaderPreprocessor, ReportsBadIncludesInTheText) {
    struct Case {
        const char* input;
        bool disk;
        const char* output;
    };
    // The messages for a bad quote or an unknown file carry no newline, so the next source line
    // "x" follows directly; the joined literals show that seam. The message for an include inside
    // a loop does end its line, and it appears once although the loop would run twice.
    const Case cases[] = {
        {"#include video_pixel_id.glsl\nx", false, "Error reading shader include: Missing \" in filepath" "x\n"},
        {"#include \"video_pixel_id.glsl\nx", false, "Error reading shader include: Missing \" in filepath" "x\n"},
        {"#include \"\nx", false, "Error reading shader include: Missing \" in filepath" "x\n"},
        // A developer's edited file may name a file the program was not built with.
        {"#include \"not_built_in.glsl\"\nx", true, "Error reading shader: not_built_in.glsl" "x\n"},
        {"#for($i, 0, 2)\n#include \"video_pixel_id.glsl\"\n#endfor", false,
         "error: Can't use #include inside a #for loop\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::vector<std::string> includes;
        EXPECT_EQ(Mirn::preprocess_shader(c.input, includes, c.disk), c.output);
        // An include that was refused must not appear in the list of files the shader depends on.
        EXPECT_TRUE(includes.empty());
    }
}

TEST(ShaderPreprocessor, RejectsIncludeCycles) {
    std::vector<std::string> includes;
    const std::string out =
        Mirn::preprocess_shader("#include \"video_pixel_id.glsl\"\nx", includes, false, "video_pixel_id.glsl");
    EXPECT_EQ(out, "error: #include cycle through \"video_pixel_id.glsl\"\nx\n");
    EXPECT_TRUE(includes.empty());
}

TEST(ShaderPreprocessor, DefinesStayInTheirOwnFile) {
    // video_pixel_id.glsl defines nothing, so its own loop-free text comes through, and the
    // including file's define does not leak into the include (and vice versa).
    std::vector<std::string> includes;
    const std::string out = Mirn::preprocess_shader(
        "#define N 2\n#include \"video_pixel_id.glsl\"\n#for($i, 0, N)\nv$i\n#endfor", includes, false);
    // The loop after the include still finds N as 2 and writes v0 and v1, so processing the
    // include did not disturb the outer defines.
    EXPECT_NE(out.find("v0\nv1\n"), std::string::npos);
}

TEST(ShaderPreprocessor, StepsParseTheirPieces) {
    Mirn::ShaderDefines defines;
    // Only a name, one space and a decimal integer are stored. C is a fraction, D has no value, E
    // has two and F is hexadecimal. G fails on its double space, which does not matter in a full
    // run because blanks are reduced before this step.
    for (const char* text : {"A 3", "B -7", "C 1.5", "D", "E 1 2", "F 0x10", "G  5"}) Mirn::add_preprocessor_define(text, defines);
    // The size is checked before the lookups because operator[] would insert a missing name and
    // change it.
    EXPECT_EQ(defines.size(), 2u);
    EXPECT_EQ(defines["A"], 3);
    EXPECT_EQ(defines["B"], -7);

    for (const char* yes : {"0", "12", "-3", "-0"}) EXPECT_TRUE(Mirn::is_integer_literal(yes)) << yes;
    for (const char* no : {"", "-", "+3", "1.0", "a1", "--1", " 1"}) EXPECT_FALSE(Mirn::is_integer_literal(no)) << no;

    Mirn::ShaderForLoop loop;
    // Takes the text that follows "#for". The bound A is looked up in the defines and becomes 3,
    // while 5 is read directly.
    ASSERT_TRUE(Mirn::init_preprocessor_for_loop(" ( $i , A , 5 ) ", defines, loop));
    EXPECT_EQ(loop.variable, "$i");
    EXPECT_EQ(*loop.start, 3);
    EXPECT_EQ(*loop.end, 5);
    loop.body = {"a[$i]", "$i$i"};
    std::string out;
    // The body lines are written in order for each value, 3 and then 4, and every occurrence of
    // the variable is replaced as plain text, so "$i$i" becomes "33".
    ASSERT_TRUE(Mirn::expand_preprocessor_for_loop(loop, out));
    EXPECT_EQ(out, "a[3]\n33\na[4]\n44\n");
    // A default loop has no bounds, so there is nothing to run over and the call reports failure.
    EXPECT_FALSE(Mirn::expand_preprocessor_for_loop(Mirn::ShaderForLoop{}, out));
}

}  // namespace
