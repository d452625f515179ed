/*
 * Captured calibration frames are exported to a text file with PNG images beside it, and such
 * files, exported or written by hand, are loaded into a sink that records each call. A file is a
 * row of records, one per capture set, each holding a board header followed by its frames; the
 * loader turns them into a board or preset call, then one call per accepted set, with an optional
 * camera rebuild ahead of them. The tests pin the exact text, the order of calls, and what happens
 * to damaged records, bad numbers and unusable images. Each test works in its own temporary
 * folder, since image names are resolved next to the text file.
 */
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/log_capture.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "processing/calibration/capture_file.h"
#include "support/test_support.h"

namespace {

using namespace Mirn;
namespace fs = std::filesystem;

// What the loader hands over, in order.
struct RecordingSink : CaptureSetSink {
    // One list shared by all the callbacks, so a test can check the order between different kinds
    // of call; the fields below keep the values that came with them.
    std::vector<std::string> calls;
    Config::CalibrationBoard board;
    int32_t preset = -1;
    float presetSquare = 0.0f;
    std::vector<std::vector<DownloadedVideoFrame>> sets;
    std::vector<int32_t> rebuilt;

    void setBoard(const Config::CalibrationBoard& b) override {
        calls.push_back("board");
        board = b;
    }
    void setBoardPreset(int32_t index, float square) override {
        calls.push_back("preset");
        preset = index;
        presetSquare = square;
    }
    bool addCaptureSetAndWait(std::vector<DownloadedVideoFrame> frames, const Config::PanoramaVideoSettings&) override {
        calls.push_back("set");
        sets.push_back(std::move(frames));
        // Loading does not stop at this false: tests with two good records still receive the
        // second set.
        return false;
    }
    void rebuildCameras(const std::vector<int32_t>& numbers) override {
        calls.push_back("rebuild");
        rebuilt = numbers;
    }
};

// Tightly packed three-byte pixels. The seed moves the starting value, so images can be told
// apart: seed 0 begins 0, 7, 14 and seed 1 begins 31, 38, 45.
std::vector<uint8_t> pattern(int32_t w, int32_t h, int32_t seed) {
    std::vector<uint8_t> p(size_t(w) * h * 3);
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t((i * 7 + seed * 31) & 0xff);
    return p;
}

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted.
    std::sort(names.begin(), names.end());
    return names;
}

// The text goes into the same folder as the test's images, because the loader looks for frame
// images there. Repeated calls in one test use the same path, so each case must be loaded before
// the next is written.
std::string load_text(const std::string& dir, const std::string& text, RecordingSink& sink, bool rebuild = false) {
    const std::string path = dir + "/capture.mirndata";
    TestUtil::write_text(path, text);
    load_calibration_from_file(sink, Config::PanoramaVideoSettings{}, path, rebuild);
    return path;
}

// Must return void, because a fatal gtest assertion leaves the function with a plain return. The
// caller carries on after such a failure.
void write_png(const std::string& path, int32_t w, int32_t h, const std::vector<uint8_t>& pixels) {
    ASSERT_NE(stbi_write_png(path.c_str(), w, h, 3, pixels.data(), w * 3), 0);
}

// A leading 987654 marks the current format; then come rows, columns, dictionary, square length
// and marker fill ratio, each closed by its separator, the last one too. The values must stay
// equal to the defaults of the board type, since one test compares the loaded board with a default
// one.
constexpr const char* kHeader =
    "987654#capturedatasplit#4#capturedatasplit#7#capturedatasplit#0#capturedatasplit#0.050000#capturedatasplit#"
    "0.600000#capturedatasplit#";

TEST(CaptureFile, ExportThenImportGivesBackBoardSetsAndBytes) {
    const std::string dir = TestUtil::make_temp_dir("capture_roundtrip");
    Config::CalibrationBoard board;
    // A negative count shows that the sign survives writing and reading; neither direction
    // restricts the range of this field.
    board.rows = -3;
    board.cols = 9;
    board.dictionary = 2;
    board.square_length = 0.046f;
    board.marker_fill_ratio = 0.75f;
    // Two sets (ids 7 and 2, exported in that order) with three and two frames; a frame of another
    // set (5) is not exported.
    std::vector<std::vector<uint8_t>> pixels;
    // Each row is width, height and set id. The sets are interleaved, so the export has to gather
    // the frames by id rather than take them in runs.
    const int32_t sizes[6][3] = {{5, 3, 7}, {4, 2, 2}, {6, 3, 7}, {5, 3, 5}, {3, 1, 7}, {2, 2, 2}};
    for (int i = 0; i < 6; ++i) pixels.push_back(pattern(sizes[i][0], sizes[i][1], i));
    std::vector<CaptureFileImage> images;
    for (int i = 0; i < 6; ++i) {
        // The image entry refers to the pixel bytes by pointer and size, so the pixel vectors have
        // to stay alive and unchanged until the export returns.
        images.push_back({10 + i, sizes[i][0], sizes[i][1], sizes[i][2], pixels[i].data(), pixels[i].size()});
    }
    const std::string path = save_captures(images, {7, 2}, board, dir);
    ASSERT_FALSE(path.empty());
    // 19 is the length of "/saved_calibration_"; the six characters after it vary between exports
    // and reappear in the image names.
    const std::string digits = path.substr(dir.size() + 19, 6);
    ASSERT_EQ(path, dir + "/saved_calibration_" + digits + ".mirndata");
    const std::string text = TestUtil::read_text(path);
    const std::string header =
        "987654#capturedatasplit#-3#capturedatasplit#9#capturedatasplit#2#capturedatasplit#0.046000#capturedatasplit#"
        "0.750000#capturedatasplit#";
    // Expected text of one frame: stream, width, height, stride of three bytes per pixel, and an
    // image name that starts with a slash. The number n runs on across sets, so the second set
    // starts at image 3, not 0.
    const auto frame = [&](int stream, int w, int h, int n) {
        return std::to_string(stream) + "#bgrframedatasplit#" + std::to_string(w) + "#bgrframedatasplit#" +
               std::to_string(h) + "#bgrframedatasplit#" + std::to_string(3 * w) + "#bgrframedatasplit#" +
               "/saved_calibration_" + digits + "_image_" + std::to_string(n) + ".png#bgrframesplit#";
    };
    // Every set repeats the whole board header, and the record separator also closes the last set.
    EXPECT_EQ(text, header + frame(10, 5, 3, 0) + frame(12, 6, 3, 1) + frame(14, 3, 1, 2) + "#capturesplit#" + header +
                        frame(11, 4, 2, 3) + frame(15, 2, 2, 4) + "#capturesplit#");
    // Five images and the text file; the frame of set 5 leaves no image behind.
    EXPECT_EQ(files_in(dir).size(), 6u);

    RecordingSink sink;
    load_calibration_from_file(sink, Config::PanoramaVideoSettings{}, path);
    // Two headers are in the file but the board is handed over once, ahead of the sets.
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"board", "set", "set"}));
    EXPECT_EQ(sink.board, board);
    ASSERT_EQ(sink.sets.size(), 2u);
    ASSERT_EQ(sink.sets[0].size(), 3u);
    ASSERT_EQ(sink.sets[1].size(), 2u);
    // Source index of each loaded frame: 0, 2 and 4 belong to set 7, then 1 and 5 to set 2. For k
    // = 3 the frame is the first of the second set and must match source 1, which is stream 11 at
    // 4 x 2.
    const int order[5] = {0, 2, 4, 1, 5};
    for (int k = 0; k < 5; ++k) {
        const DownloadedVideoFrame& f = k < 3 ? sink.sets[0][k] : sink.sets[1][k - 3];
        const int i = order[k];
        EXPECT_EQ(f.stream_id, 10 + i);
        EXPECT_EQ(f.width, sizes[i][0]);
        EXPECT_EQ(f.height, sizes[i][1]);
        EXPECT_EQ(f.stride, 3 * sizes[i][0]);
        EXPECT_EQ(f.format, 3);
        // PNG is lossless, so the bytes must match exactly; a swap of the first and third channel
        // in just one direction would fail here.
        EXPECT_EQ(f.data, pixels[i]) << k;
    }
}

TEST(CaptureFile, ExportWithoutSetsWritesAnEmptyFileAndNoImage) {
    const std::string dir = TestUtil::make_temp_dir("capture_empty");
    const std::vector<uint8_t> px = pattern(2, 2, 0);
    // The image belongs to set 0, but the list of ids to export is empty, so the image is skipped
    // and the text stays empty.
    const std::string path = save_captures({{1, 2, 2, 0, px.data(), px.size()}}, {}, Config::CalibrationBoard{}, dir);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(TestUtil::read_text(path), "");
    EXPECT_EQ(files_in(dir).size(), 1u);
    // A second export never replaces the first.
    const std::string again = save_captures({}, {}, Config::CalibrationBoard{}, dir);
    EXPECT_NE(again, path);
    EXPECT_EQ(files_in(dir).size(), 2u);
}

TEST(CaptureFile, ExportIntoAMissingFolderFailsWithTheMessage) {
    TestUtil::LogCapture log;
    // The returned path doubles as the status: an empty string means that the export failed.
    EXPECT_EQ(save_captures({}, {0}, Config::CalibrationBoard{}, "/nonexistent/folder"), "");
    EXPECT_TRUE(log.has("Failed to open file for writing at /nonexistent/folder/saved_calibration_", "error"));
}

TEST(CaptureFile, HeadersAndRecordSplitting) {
    const std::string dir = TestUtil::make_temp_dir("capture_headers");
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> calls;
    };
    // A well-formed header with a different board (11 rows), so that applying it by mistake would
    // change the recorded board and add a second board call.
    const std::string later =
        "987654#capturedatasplit#11#capturedatasplit#7#capturedatasplit#3#capturedatasplit#0.1#capturedatasplit#"
        "0.5#capturedatasplit#";
    // A record counts once its separator has been read, so text after the last separator is
    // dropped, even a complete header. A header without frames still gives a set, an empty one.
    // The legacy form has just a preset index and a square length, and leads to the preset call
    // instead of the board call.
    const std::vector<Case> cases = {
        {"empty file", "", {}},
        {"no record separator", std::string(kHeader), {}},
        {"header only", std::string(kHeader) + "#capturesplit#", {"board", "set"}},
        {"later header ignored", std::string(kHeader) + "#capturesplit#" + later + "#capturesplit#trailing",
         {"board", "set", "set"}},
        {"legacy", "2#capturedatasplit#0.04#capturedatasplit##capturesplit#", {"preset", "set"}},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        load_text(dir, c.text, sink);
        EXPECT_EQ(sink.calls, c.calls) << c.name;
        if (std::string(c.name) == "later header ignored") {
            EXPECT_EQ(sink.board, Config::CalibrationBoard{}) << "the first record's board (the defaults)";
        }
        if (std::string(c.name) == "legacy") {
            EXPECT_EQ(sink.preset, 2);
            EXPECT_FLOAT_EQ(sink.presetSquare, 0.04f);
        }
    }
}

TEST(CaptureFile, NumberFieldsReadLikeTheCConversions) {
    const std::string dir = TestUtil::make_temp_dir("capture_numbers");
    struct Case {
        std::string rows, square;
        bool accepted;
        int32_t wantRows;
        float wantSquare;
    };
    // Leading blanks and a plus sign are accepted and reading stops at the first character that
    // does not fit, so "  12abc" gives 12. Refused are fields without a number, two signs in a
    // row, 2147483648 (one above the largest 32-bit integer, while the smallest is still
    // accepted), nan, and 1e40, which is beyond the range of a float.
    const std::vector<Case> cases = {
        {"4", "0.050000", true, 4, 0.05f},   {"4", "0.05", true, 4, 0.05f},
        {"  12abc", " \t0.5m", true, 12, 0.5f}, {"+7", "+1", true, 7, 1.0f},
        {"-2", "-0.25", true, -2, -0.25f},  {"abc", "0.05", false, 0, 0},
        {"", "0.05", false, 0, 0},          {"2147483648", "0.05", false, 0, 0},
        {"-2147483648", "0.05", true, INT32_MIN, 0.05f}, {"4", "nan", false, 0, 0},
        {"4", "1e40", false, 0, 0},         {"+-3", "0.05", false, 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh log and sink for every case, so an error or a set from an earlier case cannot
        // satisfy the checks of this one.
        TestUtil::LogCapture log;
        RecordingSink sink;
        load_text(dir,
                  "987654#capturedatasplit#" + c.rows + "#capturedatasplit#7#capturedatasplit#0#capturedatasplit#" +
                      c.square + "#capturedatasplit#0.6#capturedatasplit##capturesplit#",
                  sink);
        EXPECT_EQ(sink.sets.size(), c.accepted ? 1u : 0u) << c.rows << " " << c.square;
        if (c.accepted) {
            EXPECT_EQ(sink.board.rows, c.wantRows);
            EXPECT_FLOAT_EQ(sink.board.square_length, c.wantSquare);
        } else {
            EXPECT_TRUE(log.has("capture set 0 of", "error")) << log.dump();
        }
    }
}

TEST(CaptureFile, MalformedRecordsAreRefusedAndLaterOnesStillLoad) {
    const std::string dir = TestUtil::make_temp_dir("capture_malformed");
    // The numbers are passed as text so that a case can hold values which do not fit an integer,
    // such as the oversized stride.
    const auto frame = [](const std::string& w, const std::string& h, const std::string& stride,
                          const std::string& name) {
        return "1#bgrframedatasplit#" + w + "#bgrframedatasplit#" + h + "#bgrframedatasplit#" + stride +
               "#bgrframedatasplit#" + name + "#bgrframesplit#";
    };
    // Each size case breaks one rule and keeps the rest consistent: 49155 is exactly 3 x 16385, so
    // the width alone is at fault there, and zero width comes with stride 0. The last case has
    // matching strides and sides below 16385; what is wrong is the amount of data, 16384 x 49152 =
    // 805,306,368 bytes for each frame and about 1.6 GB for the record.
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"zero width", std::string(kHeader) + frame("0", "2", "0", "/a.png")},
        {"negative height", std::string(kHeader) + frame("2", "-2", "6", "/a.png")},
        {"too wide", std::string(kHeader) + frame("16385", "1", "49155", "/a.png")},
        {"too high", std::string(kHeader) + frame("1", "16385", "3", "/a.png")},
        {"stride not 3 w", std::string(kHeader) + frame("2", "2", "8", "/a.png")},
        {"stride overflow", std::string(kHeader) + frame("2", "2", "99999999999", "/a.png")},
        {"name with folder", std::string(kHeader) + frame("2", "2", "6", "/sub/a.png")},
        {"name going up", std::string(kHeader) + frame("2", "2", "6", "/../a.png")},
        {"dot dot", std::string(kHeader) + frame("2", "2", "6", "..")},
        {"empty name", std::string(kHeader) + frame("2", "2", "6", "/")},
        {"frame field missing", std::string(kHeader) + "1#bgrframedatasplit#2#bgrframedatasplit#/a.png#bgrframesplit#"},
        {"legacy preset 4", "4#capturedatasplit#0.05#capturedatasplit#"},
        {"legacy preset -1", "-1#capturedatasplit#0.05#capturedatasplit#"},
        {"header cut short", "987654#capturedatasplit#4#capturedatasplit#7#capturedatasplit#"},
        {"two 805 MB frames", std::string(kHeader) + frame("16384", "16384", "49152", "/a.png") +
                                   frame("16384", "16384", "49152", "/a.png")},
    };
    for (const auto& [name, record] : bad) {
        TestUtil::LogCapture log;
        RecordingSink sink;
        // The bad record comes first: it neither sets the board nor becomes a set; the good one after it loads.
        load_text(dir, record + "#capturesplit#" + std::string(kHeader) + "#capturesplit#", sink);
        // No board call appears although the second record has a good header: the board comes from
        // the first record alone, and a refused first record is not replaced by the next one.
        EXPECT_EQ(sink.calls, (std::vector<std::string>{"set"})) << name;
        EXPECT_TRUE(log.has("Capture file:", "error")) << name << "\n" << log.dump();
    }
}

TEST(CaptureFile, MissingOrMisSizedImagesGiveBlackFrames) {
    // Trailing slashes are removed below so that the number of slashes in the expected messages
    // does not depend on how the temporary folder is spelled.
    std::string dir = TestUtil::make_temp_dir("capture_images");
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    write_png(dir + "/small.png", 2, 2, pattern(2, 2, 1));
    TestUtil::write_text(dir + "/junk.png", "not a png");
    const auto frame = [](const std::string& name) {
        // Declares a 4 x 3 frame with stride 12 on stream 3; none of the three images can supply
        // it.
        return "3#bgrframedatasplit#4#bgrframedatasplit#3#bgrframedatasplit#12#bgrframedatasplit#" + name +
               "#bgrframesplit#";
    };
    TestUtil::LogCapture log;
    RecordingSink sink;
    const std::string path =
        load_text(dir, std::string(kHeader) + frame("/missing.png") + frame("/small.png") + frame("/junk.png") +
                           "#capturesplit#",
                  sink);
    ASSERT_EQ(sink.sets.size(), 1u);
    ASSERT_EQ(sink.sets[0].size(), 3u);
    for (const DownloadedVideoFrame& f : sink.sets[0]) {
        // 12 bytes x 3 rows = 36 zero bytes. The frame keeps its declared size and its place in
        // the set, so one unusable image does not cost the other frames.
        EXPECT_EQ(f.data, std::vector<uint8_t>(36, 0));
        EXPECT_EQ(f.stream_id, 3);
    }
    // The folder ends in '/', a '/' joins the name, which starts with one: three in a row, read as one.
    EXPECT_TRUE(log.has("File not found \"" + dir + "///missing.png\"", "error")) << log.dump();
    // A readable image of another size is rejected rather than scaled or cropped. The undecodable
    // file below takes the same path and reports its size as 0x0.
    EXPECT_TRUE(log.has("File \"" + dir + "///small.png\": 2x2 != 4x3", "error")) << log.dump();
    EXPECT_TRUE(log.has("File \"" + dir + "///junk.png\": 0x0 != 4x3", "error")) << log.dump();
}

TEST(CaptureFile, UnreadableFileIsLoggedAndAddsNothing) {
    TestUtil::LogCapture log;
    RecordingSink sink;
    load_calibration_from_file(sink, Config::PanoramaVideoSettings{}, "/nonexistent/x.mirndata");
    EXPECT_TRUE(sink.calls.empty());
    EXPECT_TRUE(log.has("load_calibration_from_file: Failed to read file /nonexistent/x.mirndata", "error"));
}

TEST(CaptureFile, RebuildGetsTheCameraNumbersBeforeAnySet) {
    const std::string dir = TestUtil::make_temp_dir("capture_rebuild");
    const auto frame = [](int stream) {
        // The image does not exist, which does not matter here: the camera numbers come from the
        // text, and the frames simply turn out black.
        return std::to_string(stream) +
               "#bgrframedatasplit#1#bgrframedatasplit#1#bgrframedatasplit#3#bgrframedatasplit#/none.png#bgrframesplit#";
    };
    RecordingSink sink;
    load_text(dir, std::string(kHeader) + frame(5) + frame(2) + "#capturesplit#" + kHeader + frame(5) + frame(9) +
                       "#capturesplit#",
              sink, true);
    // The rebuild precedes even the board, so the camera numbers of all records have to be
    // gathered before the first set is handed over.
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"rebuild", "board", "set", "set"}));
    // The streams appear as 5, 2, 5, 9 across the two records; the sink gets them sorted and
    // without the repeated 5.
    EXPECT_EQ(sink.rebuilt, (std::vector<int32_t>{2, 5, 9}));
}

}  // namespace
