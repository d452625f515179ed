// Frame extraction: camera frames read back from the GPU and written as TGA files, one subfolder
// per stream id, one time stamp per extraction; a real panorama video entity reacting to the
// playback's extraction event, with the folder fallbacks (extraction path, project folder, the
// user's video folder). Files are read back with stb_image.

#include <stb_image.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "../../config/log_capture.h"
#include "entity/update_context.h"
#include "entity/panorama/frame_extraction.h"
#include "entity/panorama/panorama_video.h"
#include "generated_settings/project_settings.h"
#include "graphics/gl/tex.h"
#include "panorama_fixture.h"
#include "processing/calibration/downloaded_video_frame.h"
#include "support/test_support.h"

namespace Mirn {
namespace {

using TestUtil::coordinate_texture;
using TestUtil::StillCapture;
using TestUtil::test_stream;

// A decoded picture. Its channel count comes from the file, so the tests can check what was
// written, not what the reader was asked for.
struct Image {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels;
};

// Gives nothing for a file that is missing or cannot be decoded. The last argument, 0, makes
// stb_image keep the file's own channels; a fixed 4 would make an RGB file look like RGBA.
std::optional<Image> load(const std::string& path) {
    Image image;
    stbi_uc* data = stbi_load(path.c_str(), &image.width, &image.height, &image.channels, 0);
    if (data == nullptr) return std::nullopt;
    // Copied because stb_image owns its buffer, which is freed on the next line.
    image.pixels.assign(data, data + static_cast<size_t>(image.width) * image.height * image.channels);
    stbi_image_free(data);
    return image;
}

// The file names in a folder (empty when it does not exist).
std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // The overload with an error code gives an empty range for a missing folder, where the plain
    // one would throw.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted to compare with a fixed list. They
    // sort as text: "12" comes before "3".
    std::sort(names.begin(), names.end());
    return names;
}

// Builds a tightly packed picture. The channels argument is really bytes per pixel: R32 passes 4
// for its single float.
DownloadedVideoFrame frame_of(int32_t streamId, int32_t width, int32_t height, TextureFormat format, int32_t channels) {
    DownloadedVideoFrame f;
    f.stream_id = streamId;
    f.width = width;
    f.height = height;
    f.format = static_cast<int32_t>(format);
    f.stride = width * channels;
    f.data.resize(static_cast<size_t>(f.stride) * height);
    // Stream 3 starts 3, 10, 17, 24. Stepping by 7 modulo 256 repeats only after 256 bytes, so in
    // these small pictures every byte differs and swapped rows or channels would show.
    for (size_t i = 0; i < f.data.size(); ++i) f.data[i] = static_cast<uint8_t>(i * 7 + streamId);
    return f;
}

TEST(FrameExtraction, WritesOneTgaPerFrameIntoItsStreamFolder) {
    TestUtil::LogCapture log;
    const std::string folder = TestUtil::make_temp_dir("frame_extraction_write");
    std::vector<DownloadedVideoFrame> frames;
    frames.push_back(frame_of(3, 5, 4, TextureFormat::RGBA, 4));
    frames.push_back(DownloadedVideoFrame{});  // a camera without a picture yet
    frames.push_back(frame_of(12, 3, 2, TextureFormat::RGB, 3));
    frames.push_back(frame_of(4, 2, 2, TextureFormat::R32, 4));  // floats: no TGA
    // The result counts files written, not frames passed: the empty frame and the float picture
    // are skipped without stopping the one between them.
    EXPECT_EQ(write_extracted_frames(folder, "2026-01-02_T_03_04_05", frames), 2);

    // Neither skipped frame leaves a folder behind.
    EXPECT_EQ(files_in(folder), (std::vector<std::string>{"12", "3"}));
    for (size_t i : {size_t{0}, size_t{2}}) {
        const DownloadedVideoFrame& f = frames[i];
        SCOPED_TRACE(f.stream_id);
        const std::string path = folder + std::to_string(f.stream_id) + "/2026-01-02_T_03_04_05.tga";
        const std::optional<Image> image = load(path);
        ASSERT_TRUE(image.has_value()) << path;
        EXPECT_EQ(image->width, f.width);
        EXPECT_EQ(image->height, f.height);
        // Bytes per pixel: 20 / 5 = 4 for stream 3 and 9 / 3 = 3 for stream 12.
        EXPECT_EQ(image->channels, f.stride / f.width);
        EXPECT_EQ(image->pixels, f.data);  // rows in the order given, the first at the top
    }
    EXPECT_EQ(log.count("picture of stream 4 cannot be written as TGA", "warn"), 1);
}

TEST(FrameExtraction, AnUnwritableFolderWritesNothing) {
    TestUtil::LogCapture log;
    const std::string folder = TestUtil::make_temp_dir("frame_extraction_blocked");
    // A file where the stream folder should go.
    TestUtil::write_text(folder + "7", "not a folder");
    // The stream folder cannot be created over the file "7", and the failure shows as a count of
    // 0, not as an exception.
    EXPECT_EQ(write_extracted_frames(folder, "stamp", {frame_of(7, 2, 2, TextureFormat::RGBA, 4)}), 0);
}

class FrameExtractionEntityTest : public TestUtil::PanoramaRenderTest {
protected:
    void SetUp() override {
        TestUtil::PanoramaRenderTest::SetUp();
        // A fatal failure or skip in the base SetUp only returns from that function, so it is
        // checked here before the engine is used.
        if (HasFatalFailure() || IsSkipped()) return;
        // Installed before the entity is built, so its streams get still pictures: 8 x 6 for
        // stream 1, 12 x 4 for stream 2.
        set_panorama_video_capture_creator([](Engine* engine, int32_t streamId, Entity*,
                                              Config::PanoramaVideoSettings*) -> std::unique_ptr<VideoCaptureBase> {
            // Two pictures of different sizes, the second made wider than tall.
            return std::make_unique<StillCapture>(*engine, streamId,
                                                  coordinate_texture(streamId == 1 ? 8 : 12, streamId == 1 ? 6 : 4));
        });
        record.id = "Video";
        record.type = Config::EntityType::panorama_video;
        record.typeData.panorama_video().pv.type = Config::PanoramaVideoType::panorama_video_config;
        record.typeData.panorama_video().pv.streams = {test_stream(1), test_stream(2)};
        video = std::make_unique<PanoramaVideo>(&engine_, &record);
        context.events = &events;
    }
    void TearDown() override {
        // The entity holds pointers to the engine and the record, so it goes before the base class
        // tears down.
        video.reset();
        // The creator is set through a free function and would otherwise stay in place for later
        // tests.
        set_panorama_video_capture_creator(nullptr);
        TestUtil::PanoramaRenderTest::TearDown();
    }
    // A reference into the live project settings: tests change them between frames without
    // rebuilding the entity.
    Config::RawRecExtractionSettings& extraction() {
        return engine_.projectSettings().raw_rec_extraction_settings;
    }
    // One frame of the entity after the playback raised (or did not raise) the extraction event.
    void frame(bool extractionPoint) {
        // Raised before the frame is closed and the entity updated, so one call is enough to see
        // the extraction.
        if (extractionPoint) events.raise(kSceneEventExtractFrame);
        events.endFrame();
        Mat4 world = mat4_identity();
        video->doUpdate(&context, &world);
    }

    // Declared before the entity that points to it, and therefore destroyed after it.
    Config::EntitySettings record;
    std::unique_ptr<PanoramaVideo> video;
    SceneEvents events;
    UpdateContext context;
};

TEST_F(FrameExtractionEntityTest, TheChosenEntityWritesEveryInputAtAnExtractionPoint) {
    const std::string folder = TestUtil::make_temp_dir("frame_extraction_entity");
    extraction().extraction_path = folder;
    extraction().extraction_entity_selection = video->getUuid();

    // The entity is already chosen here; without the event that alone writes nothing.
    frame(false);
    EXPECT_TRUE(files_in(folder).empty());
    frame(true);
    ASSERT_EQ(files_in(folder), (std::vector<std::string>{"1", "2"}));
    const std::vector<std::string> first = files_in(folder + "1");
    ASSERT_EQ(first.size(), 1u);
    // One stamp for the whole extraction: "%Y-%m-%d_T_%H_%M_%S.tga".
    EXPECT_EQ(files_in(folder + "2"), first);
    EXPECT_EQ(first[0].size(), std::string("2026-01-02_T_03_04_05.tga").size());
    // The date "2026-01-02" takes ten characters, so the separator starts at index 10. The time
    // itself comes from the clock and is not compared.
    EXPECT_EQ(first[0].substr(10, 3), "_T_");

    // The pictures as the cameras deliver them (RGBA 8 bits): texel (x, y) has red 256 (x + 0.5) / w
    // and green 256 (y + 0.5) / h, the first row at the top.
    const std::optional<Image> one = load(folder + "1/" + first[0]);
    const std::optional<Image> two = load(folder + "2/" + first[0]);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->width, 8);
    EXPECT_EQ(one->height, 6);
    EXPECT_EQ(two->width, 12);
    EXPECT_EQ(two->height, 4);
    ASSERT_EQ(one->channels, 4);
    // Points at the first of a texel's four bytes: (7, 5) in the 8 wide picture is texel 47, byte
    // 188 of 192.
    const auto texel = [&](const Image& image, int x, int y) { return &image.pixels[(y * image.width + x) * 4]; };
    EXPECT_EQ(texel(*one, 0, 0)[0], 16);       // 256 * 0.5 / 8
    EXPECT_EQ(texel(*one, 0, 0)[1], 21);       // 256 * 0.5 / 6
    EXPECT_EQ(texel(*one, 7, 5)[0], 240);      // 256 * 7.5 / 8
    // 234.67 is stored as 234, so values are cut off, not rounded. A picture flipped vertically
    // would swap this with the 21 of the first row.
    EXPECT_EQ(texel(*one, 7, 5)[1], 234);      // 256 * 5.5 / 6
    EXPECT_EQ(texel(*two, 11, 0)[0], 245);     // 256 * 11.5 / 12
    EXPECT_EQ(texel(*two, 11, 0)[1], 32);      // 256 * 0.5 / 4
}

TEST_F(FrameExtractionEntityTest, AnotherEntityOrNoneChosenWritesNothing) {
    const std::string folder = TestUtil::make_temp_dir("frame_extraction_other");
    extraction().extraction_path = folder;
    frame(true);  // nothing chosen
    // A fresh id that matches no entity, unlike the unset selection of the frame before.
    extraction().extraction_entity_selection = Uuid::generate();
    frame(true);
    EXPECT_TRUE(files_in(folder).empty());
}

TEST_F(FrameExtractionEntityTest, FolderFallsBackToTheProjectFolderThenTheVideosFolder) {
    // An empty extraction path is what brings the fallbacks into play.
    extraction().extraction_path.clear();
    extraction().extraction_entity_selection = video->getUuid();

    // A saved project: next to the project file.
    const std::string project = TestUtil::make_temp_dir("frame_extraction_project");
    // Only the path is set; no project file is written, and the pictures go to its folder.
    engine_.setProjectPath(project + "test.tproj");
    frame(true);
    EXPECT_EQ(files_in(project + "1").size(), 1u);
    EXPECT_EQ(files_in(project + "2").size(), 1u);

    // An unsaved project: the user's video folder.
    engine_.setProjectPath("");
    const std::string videos = TestUtil::make_temp_dir("frame_extraction_videos");
    const char* previous = std::getenv("XDG_VIDEOS_DIR");
    // Copied, since the setenv below may invalidate the pointer getenv returned.
    const std::string saved = previous != nullptr ? previous : "";
    setenv("XDG_VIDEOS_DIR", videos.c_str(), 1);
    frame(true);
    // Restored before the checks, telling a variable that was unset from one that was empty.
    if (previous != nullptr) setenv("XDG_VIDEOS_DIR", saved.c_str(), 1);
    else unsetenv("XDG_VIDEOS_DIR");
    EXPECT_EQ(files_in(videos + "1").size(), 1u);
    EXPECT_EQ(files_in(videos + "2").size(), 1u);
}

TEST_F(FrameExtractionEntityTest, DownloadGivesOneEntryPerCaptureAndEmptyOnesForUnknownStreams) {
    std::vector<VideoCaptureBase*> captures = video->getVideoCaptures();
    ASSERT_EQ(captures.size(), 2u);
    StillCapture stray(engine_, 9, coordinate_texture(4, 4));
    // Stream 9 is not among the video's streams. Placed in the middle, it shows that results keep
    // the positions of the captures.
    captures.insert(captures.begin() + 1, &stray);
    const std::vector<DownloadedVideoFrame> frames =
        download_video_frames(video->getStreams(), captures);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].stream_id, 1);
    EXPECT_EQ(frames[0].stride, 8 * 4);
    EXPECT_EQ(frames[0].format, static_cast<int32_t>(TextureFormat::RGBA));
    EXPECT_EQ(frames[0].data.size(), 8u * 6u * 4u);
    // The unknown stream still takes its slot, as an empty entry like the one
    // write_extracted_frames skips in the first test.
    EXPECT_TRUE(frames[1].empty());
    EXPECT_EQ(frames[1].stream_id, -1);
    EXPECT_EQ(frames[1].format, 0);
    EXPECT_EQ(frames[2].stream_id, 2);
    EXPECT_EQ(frames[2].width, 12);
}

}  // namespace
}  // namespace Mirn
