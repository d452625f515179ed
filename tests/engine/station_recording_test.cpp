// The station records, end to end in one process: an engine with its real services on a GL
// context (the test thread plays the render thread) opens a project whose 2D video shows a
// moving GStreamer test pattern in UYVY, the recording manager records it into a folder under
// the recording root, the recording opens as a project and plays back, and the pictures read
// back from the GPU are the recorded frames, in their order. The remote control does the same
// through requests delivered into the com channels as a peer would, and refuses to delete
// anything outside what it recorded. A recording converts back into a live project.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/settings_messages.h"
#include "engine/engine.h"
#include "entity/remote_streamer/support/peer_support.h"
#include "entity/entity.h"
#include "entity/panorama_video_api.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "generated_settings/raw_recorder_settings.h"
#include "modules/video_capture/stream_transfer_settings.h"
#include "modules/video_capture/video_capture.h"
#include "network/com_channel_manager.h"
#include "processing/raw_recorder/raw_file_reader.h"
#include "processing/raw_recorder/raw_recorder.h"
#include "processing/raw_recorder/recording_manager.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "support/gl_test_context.h"
#include "support/media_tools.h"
#include "support/station_engine.h"
#include "support/test_support.h"
#include "sync/image_transfer_api.h"
#include "types/frame/frame_to_rgba.h"
#include "utils/chrono.h"
#include "utils/plain/crc32.h"
#include "utils/file.h"
#include "utils/path.h"
#include "utils/thread.h"

namespace Mirn {
namespace {

namespace fs = std::filesystem;
using Config::RawRecorderRequest;
using Config::RawRecorderRequestType;
using Config::RawRecorderResponse;
using Config::RawRecorderResponseType;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 180;
constexpr int32_t kStreamId = 1;

// SMPTE bars moving 4 pixels a frame: every frame differs from its neighbours.
const char* const kPattern =
    "videotestsrc pattern=smpte horizontal-speed=4 is-live=true ! "
    "video/x-raw,format=UYVY,width=320,height=180,framerate=30/1";

Config::EntitySettings test_pattern_video() {
    Config::EntitySettings video;
    video.id = "Pattern";
    video.type = Config::EntityType::panorama_video;
    Config::PanoramaVideoSettings& pv = video.typeData.panorama_video().pv;
    pv.type = Config::PanoramaVideoType::flat_video_config;
    Config::PanoramaVideoStream stream;
    stream.id = kStreamId;
    stream.type = Config::PanoramaVideoStreamType::video;
    auto& v = stream.typeData.video;
    v.width = kWidth;
    v.height = kHeight;
    v.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::gstreamer;
    auto& gst = v.capture.implData.gstreamer();
    gst.pipeline = kPattern;
    gst.pixel_format = VideoCaptureFormat::uyvy;
    gst.use_nvdec = false;
    gst.use_sync = false;
    pv.streams.push_back(stream);
    return video;
}

struct Recorded {
    RawRecordHeader header;
    std::vector<uint8_t> rgba;  // the payload as the GPU should show it
};

// The records of a stream file, each converted to RGBA on the CPU with the stream's colour
// conversion; `fromFooter` tells whether the file was closed with its index.
std::vector<Recorded> read_stream_file(const std::string& path, const ImageTransferSettings& transfer,
                                       bool* fromFooter) {
    std::vector<Recorded> out;
    RawFileSource source;
    if (!source.open(path)) return out;
    const RawIndex index = raw_build_index(source);
    *fromFooter = index.fromFooter;
    FrameConversion conversion;
    conversion.colorFormat = static_cast<int32_t>(transfer.color_format);
    for (const RawIndexEntry& entry : index.entries) {
        Recorded r;
        std::vector<uint8_t> payload;
        if (raw_read_record(source, entry.offset, &r.header, &payload).status != RawReadStatus::ok) break;
        if (r.header.kind != static_cast<int32_t>(VideoCaptureFormat::uyvy)) continue;
        int32_t sizes[3] = {static_cast<int32_t>(payload.size()), 0, 0};
        int32_t strides[3] = {r.header.width * 2, 0, 0};
        uint8_t* planes[3] = {payload.data(), nullptr, nullptr};
        const Frame frame = frame_new_from_external_data(VideoCaptureFormat::uyvy, r.header.width, r.header.height,
                                                         sizes, strides, planes);
        r.rgba.resize(static_cast<size_t>(r.header.width) * r.header.height * 4);
        if (!frame_to_rgba(frame, conversion, r.rgba.data(), r.header.width * 4)) break;
        out.push_back(std::move(r));
    }
    return out;
}

// The mean absolute difference of the colour channels of two RGBA pictures. With a `bound`, it
// stops as soon as the sum shows the mean will exceed it and returns a value above it: the search
// for the closest frame then gives up on most frames after a row or two.
double mean_abs_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, double bound = 1e9) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    const double count = static_cast<double>(a.size() / 4 * 3);
    const double limit = bound * count;
    int64_t sum = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) sum += std::abs(int(a[i + c]) - int(b[i + c]));
        if (static_cast<double>(sum) > limit) break;
    }
    return static_cast<double>(sum) / count;
}

// The mean of each colour channel and the share of pixels equal to the first: enough to tell a
// blank, uniform or shifted picture apart when one matches no recorded frame.
std::string describe_picture(const std::vector<uint8_t>& rgba) {
    if (rgba.empty()) return "empty";
    double mean[3] = {};
    size_t same = 0;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) mean[c] += rgba[i + c];
        same += std::equal(rgba.begin() + static_cast<std::ptrdiff_t>(i), rgba.begin() + static_cast<std::ptrdiff_t>(i) + 3, rgba.begin());
    }
    const double n = static_cast<double>(rgba.size() / 4);
    char text[128];
    std::snprintf(text, sizeof text, "channel means %.1f %.1f %.1f, %.0f%% of pixels equal to the first", mean[0] / n,
                  mean[1] / n, mean[2] / n, 100.0 * static_cast<double>(same) / n);
    return text;
}

class StationRecording : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        if (get_thread_role() != kThreadRender) set_thread_info("test render", kThreadRender);
        gl_ = std::make_unique<TestUtil::GlTestContext>(64, 64);
        ASSERT_TRUE(gl_->ok()) << gl_->error();
        dir_ = TestUtil::make_temp_dir("station_recording");
        if (dir_.back() != '/') dir_ += '/';
        root_ = dir_ + "recordings/";
        ASSERT_TRUE(create_directories(root_));
    }
    void TearDown() override {
        engine_ = Engine();
        gl_.reset();
    }

    void makeEngine(ApplicationType kind) { TestUtil::make_station_engine(engine_, dir_, kind); }

    // The live project: the test pattern's video, and with `streamer` a remote streamer beside it.
    std::string liveProject(bool streamer = false) {
        Config::ProjectSettings project;
        project.default_recording_path = root_;
        Config::SceneSettings scene;
        scene.root_entity.id = "Scene root";
        scene.root_entity.children.push_back(test_pattern_video());
        if (streamer) scene.root_entity.children.push_back(TestUtil::remote_streamer_record(TestUtil::free_port(true)));
        project.scene_manager.scenes.push_back(scene);
        const std::string path = dir_ + "live.tproj";
        EXPECT_TRUE(project.save(path.c_str(), false));
        return path;
    }

    // One frame of the render loop: project requests, the engine update (scenes, playback,
    // recording, remote control), the com channels' end of frame; paced like a 60 Hz display.
    void frame() {
        engine_.processProjectChangeRequest(nullptr, nullptr, nullptr, false);
        engine_.update(Ray(), Ray(), PointerButtons());
        engine_.endComChannelFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    bool framesUntil(const std::function<bool()>& done, double seconds) {
        const double end = time_now_s() + seconds;
        while (time_now_s() < end) {
            frame();
            if (done()) return true;
        }
        return done();
    }
    void framesFor(double seconds) {
        framesUntil([] { return false; }, seconds);
    }

    // The 2D video of the open project (the scene root's only child).
    PanoramaVideoApi* video() {
        Scene* scene = engine_.sceneManager().getActiveScene();
        if (scene == nullptr || scene->getRootEntity() == nullptr || scene->getRootEntity()->getChildren().empty()) {
            return nullptr;
        }
        return dynamic_cast<PanoramaVideoApi*>(scene->getRootEntity()->getChildren().front().get());
    }
    RawRecorder* recorder() {
        auto* owner = dynamic_cast<HasRawRecorder*>(video());
        return owner != nullptr ? owner->getRawRecorder() : nullptr;
    }
    VideoCaptureBase* capture() {
        PanoramaVideoApi* v = video();
        return v != nullptr ? v->getVideoCaptureByStreamId(kStreamId) : nullptr;
    }
    Config::PanoramaVideoStream* stream() {
        PanoramaVideoApi* v = video();
        if (v == nullptr) return nullptr;
        for (Config::PanoramaVideoStream* s : v->getStreams()) {
            if (s->id == kStreamId) return s;
        }
        return nullptr;
    }
    // Frames have reached the renderer's texture (the live source or the playback runs).
    bool showing() {
        VideoCaptureBase* c = capture();
        Config::PanoramaVideoStream* s = stream();
        ImageTransferApi* t = c != nullptr && s != nullptr ? c->imageTransfer(*s) : nullptr;
        return t != nullptr && t->status().hasUploaded && t->width() == kWidth;
    }

    // The picture the renderer samples now, RGBA, picture row 0 first.
    std::vector<uint8_t> shownPicture() {
        ImageTransferApi* t = capture()->imageTransfer(*stream());
        Texture texture = t->texture(stream_transfer_settings(*stream()), 0);
        if (!texture.valid()) return {};
        const int32_t bpp = bytes_per_pixel(texture.format());
        std::vector<uint8_t> raw(static_cast<size_t>(texture.width()) * texture.height() * bpp);
        texture.download(raw);
        std::vector<uint8_t> rgba(static_cast<size_t>(texture.width()) * texture.height() * 4, 255);
        for (size_t i = 0; i < rgba.size() / 4; ++i) {
            for (size_t c = 0; c < std::min<size_t>(3, static_cast<size_t>(bpp)); ++c) rgba[4 * i + c] = raw[bpp * i + c];
        }
        return rgba;
    }

    // Opens the live project, waits for the pattern and records `seconds` of it; the folder.
    void openLive(bool streamer = false) {
        engine_.requestProjectChange(liveProject(streamer).c_str());
        ASSERT_TRUE(framesUntil([this] { return showing(); }, 30)) << "the test pattern never arrived";
        ASSERT_NE(recorder(), nullptr);
        ASSERT_TRUE(*recorder());
    }

    // The stream file of the video in a recording folder, checked: closed with its footer, UYVY
    // frames of the pattern's size, record times strictly increasing (the GStreamer sink gives its
// frames no time stamp of their own, so the record time is the playback axis).
    std::vector<Recorded> checkedRecording(const std::string& folder) {
        const std::string file = raw_camera_file(folder, "s0_e0", kStreamId, 0);
        EXPECT_TRUE(file_exists(file)) << file;
        EXPECT_TRUE(file_exists(folder + "/raw_recording.tproj"));
        bool fromFooter = false;
        std::vector<Recorded> frames = read_stream_file(file, stream_transfer_settings(*stream()), &fromFooter);
        EXPECT_TRUE(fromFooter) << "the stop closes the file with its footer";
        EXPECT_GE(frames.size(), 10u);
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].header.streamId, kStreamId);
            EXPECT_EQ(frames[i].header.width, kWidth);
            EXPECT_EQ(frames[i].header.height, kHeight);
            if (i > 0) {
                EXPECT_GT(frames[i].header.recordTime, frames[i - 1].header.recordTime);
                EXPECT_GT(mean_abs_difference(frames[i].rgba, frames[i - 1].rgba), 1.0) << "the pattern moves";
            }
        }
        return frames;
    }

    // Opens the recording and compares what the GPU shows with the recorded frames, frame by
    // frame: each picture is one recorded frame (nearly exactly), and they come in record order.
    void checkPlayback(const std::string& folder, const std::vector<Recorded>& recorded) {
        engine_.requestProjectChange((folder + "/raw_recording.tproj").c_str());
        frame();
        ASSERT_NE(capture(), nullptr);
        EXPECT_STREQ(capture()->name(), "TRAW");
        ASSERT_TRUE(framesUntil([this] { return showing(); }, 20)) << "the recording never played";
        // Counted from a picture of the recording's first frames: on a loaded machine the clock
        // may have run on while the playback set itself up, and the loop starts a new pass.
        std::vector<size_t> matched;
        size_t best = 0;
        const double end = time_now_s() + 20;
        while (matched.size() < 5 && time_now_s() < end) {
            frame();
            const std::vector<uint8_t> shown = shownPicture();
            // The search goes on from the last picture's frame: the frame shown now is one of the
            // next few, and once it is found the others are given up early.
            const size_t from = best;
            double bestDiff = 1e9;
            for (size_t k = 0; k < recorded.size(); ++k) {
                const size_t i = (from + k) % recorded.size();
                const double d = mean_abs_difference(shown, recorded[i].rgba, bestDiff);
                if (d < bestDiff) {
                    bestDiff = d;
                    best = i;
                }
            }
            ASSERT_LT(bestDiff, 3.0) << "the picture shown is no recorded frame (closest: frame " << best << ", "
                                     << bestDiff << "); shown: " << describe_picture(shown)
                                     << "; transfer: " << capture()->imageTransfer(*stream())->displayName();
            if (matched.empty() && best > 2) continue;
            if (matched.empty() || matched.back() != best) matched.push_back(best);
        }
        ASSERT_EQ(matched.size(), 5u) << "playback did not advance through the frames";
        for (size_t i = 1; i < matched.size(); ++i) {
            EXPECT_GT(matched[i], matched[i - 1]) << "frames played out of their recorded order";
        }
    }

    // A request as the operator's station sends it, arriving on its link.
    void deliverRequest(const RawRecorderRequest& request) {
        std::string text;
        ASSERT_TRUE(Config::encode_settings_message(request, &text));
        ComChannelMessage message;
        message.link = operatorLink_;
        const char* id = Config::SettingsMessage<RawRecorderRequest>::kId;
        message.idHash = crc32(id, std::strlen(id));
        message.body.assign(text.begin(), text.end());
        engine_.comChannelManager().deliver(std::move(message));
    }
    void deliverRequest(RawRecorderRequestType type, const std::string& path = "") {
        RawRecorderRequest request;
        request.type = type;
        request.typeData.delete_recording.recording_path = path;
        deliverRequest(request);
    }
    // What the station answered since the last call.
    std::vector<RawRecorderResponse> responses() {
        std::vector<RawRecorderResponse> out;
        for (const ComChannelMessage& m : engine_.comChannelManager().takeOutgoing()) {
            Option<RawRecorderResponse> r = Config::decode_settings_message<RawRecorderResponse>(
                std::string_view(reinterpret_cast<const char*>(m.body.data()), m.body.size()));
            if (r) out.push_back(r.value);
        }
        return out;
    }

    std::unique_ptr<TestUtil::GlTestContext> gl_;
    std::string dir_, root_;
    Uuid operatorLink_ = Uuid::generate();
    Engine engine_;
};

TEST_F(StationRecording, RecordsTheTestPatternAndPlaysItBackFrameByFrame) {
    makeEngine(ApplicationType::Player);
    openLive();
    if (HasFatalFailure()) return;
    RecordingManager& manager = engine_.recordingManager();
    ASSERT_EQ(manager.recordableEntities().size(), 1u);

    manager.startRecording();
    ASSERT_TRUE(manager.isRecording());
    EXPECT_TRUE(recorder()->state());
    framesFor(1.5);
    // The stop returns at once; the record thread writes out what was still queued and closes
    // the files on its own.
    manager.stopRecording();
    EXPECT_FALSE(recorder()->state());
    ASSERT_TRUE(framesUntil([this] { return !recorder()->finishing(); }, 5));
    EXPECT_EQ(recorder()->droppedFrames(), 0);

    const std::string folder = manager.lastRecordingFolder();
    EXPECT_EQ(folder.rfind(root_ + "raw_recording_", 0), 0u) << folder;
    const std::vector<Recorded> recorded = checkedRecording(folder);
    if (HasFailure()) return;
    checkPlayback(folder, recorded);
}

TEST_F(StationRecording, TheRemoteControlRecordsAndDeletesOnlyItsOwnRecordings) {
    makeEngine(ApplicationType::Streamer);
    openLive();
    if (HasFatalFailure()) return;

    deliverRequest(RawRecorderRequestType::start_recording);
    ASSERT_TRUE(framesUntil([this] { return engine_.recordingManager().isRecording(); }, 5));
    framesFor(1.0);
    std::vector<RawRecorderResponse> answers = responses();
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers.front().type, RawRecorderResponseType::streamer_recording);
    EXPECT_TRUE(answers.front().typeData.streamer_recording.recording);
    deliverRequest(RawRecorderRequestType::stop_recording);
    ASSERT_TRUE(framesUntil([this] { return !engine_.recordingManager().isRecording(); }, 5));
    ASSERT_TRUE(framesUntil([this] { return !recorder()->finishing(); }, 5));
    frame();
    answers = responses();
    const std::string folder = engine_.recordingManager().lastRecordingFolder();
    ASSERT_GE(answers.size(), 2u);
    EXPECT_EQ(answers[answers.size() - 2].type, RawRecorderResponseType::streamer_recording);
    EXPECT_FALSE(answers[answers.size() - 2].typeData.streamer_recording.recording);
    ASSERT_EQ(answers.back().type, RawRecorderResponseType::streamer_recording_data);
    // Every stop lists the last folder, also the one when the project opened (still empty then).
    const std::vector<std::string> listed = answers.back().typeData.streamer_recording_data.streamerRecordings;
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.back(), folder);
    checkedRecording(folder);
    EXPECT_EQ(recorder()->droppedFrames(), 0);

    // Outside the root: a folder of the same form, reached directly, through "..", and through
    // a link that replaced the recorded folder. Nothing of it may go.
    const std::string outside = dir_ + "elsewhere/raw_recording_keep";
    ASSERT_TRUE(create_directories(outside));
    ASSERT_TRUE(write_entire_file((outside + "/precious.txt").c_str(), "keep"));
    const std::string dotted = root_ + "../elsewhere/raw_recording_keep";
    for (const std::string& path : {outside, dotted}) {
        deliverRequest(RawRecorderRequestType::delete_recording, path);
        frame();
        frame();
        answers = responses();
        ASSERT_FALSE(answers.empty()) << path;
        EXPECT_EQ(answers.back().typeData.streamer_recording_data.streamerRecordings, listed);
        EXPECT_TRUE(file_exists(outside + "/precious.txt")) << path;
    }
    const std::string moved = dir_ + "moved_recording";
    fs::rename(folder, moved);
    fs::create_directory_symlink(dir_ + "elsewhere/raw_recording_keep", folder);
    deliverRequest(RawRecorderRequestType::delete_recording, folder);
    frame();
    frame();
    EXPECT_TRUE(file_exists(outside + "/precious.txt")) << "deleted through a link";
    EXPECT_TRUE(fs::is_symlink(folder));
    fs::remove(folder);
    fs::rename(moved, folder);

    // Its own recording does go, and leaves the list.
    responses();
    deliverRequest(RawRecorderRequestType::delete_recording, folder);
    frame();
    frame();
    answers = responses();
    ASSERT_FALSE(answers.empty());
    const std::vector<std::string>& left = answers.back().typeData.streamer_recording_data.streamerRecordings;
    EXPECT_EQ(std::find(left.begin(), left.end(), folder), left.end());
    EXPECT_EQ(left.size(), listed.size() - 1);
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(StationRecording, ARecordingConvertsToALiveProjectWithTheOriginalInput) {
    makeEngine(ApplicationType::Player);
    openLive();
    if (HasFatalFailure()) return;
    RecordingManager& manager = engine_.recordingManager();
    manager.startRecording();
    framesFor(0.5);
    manager.stopRecording();
    const std::string folder = manager.lastRecordingFolder();
    // (Opening another project waits for the recorders' files, which leave with the old scenes.)
    engine_.requestProjectChange((folder + "/raw_recording.tproj").c_str());
    frame();
    ASSERT_NE(capture(), nullptr);
    EXPECT_STREQ(capture()->name(), "TRAW");

    const std::string recordingProject = engine_.projectPath();
    engine_.convertRecordingToLive(folder + "/live_again");
    EXPECT_EQ(engine_.projectPath(), recordingProject);  // the open project stays
    const std::string converted = folder + "/live_again.tproj";
    Option<Config::ProjectSettings> loaded = Config::ProjectSettings::New::load(converted.c_str());
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded.value.is_recorded);

    engine_.requestProjectChange(converted.c_str());
    ASSERT_TRUE(framesUntil([this] { return showing(); }, 30));
    EXPECT_STREQ(capture()->name(), "GStreamer");
    const auto& gst = stream()->typeData.video.capture.implData.gstreamer();
    EXPECT_EQ(gst.pipeline, kPattern);
    EXPECT_EQ(stream()->typeData.video.capture_src.impl, Config::PanoramaVideoStreamCaptureVideoType{});
}

// The stream files this process holds open (its descriptors that name a .traw file).
std::vector<std::string> open_stream_files() {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (!error && target.ends_with(".traw")) out.push_back(target);
    }
    return out;
}

// A recording of a remote streamer converts back into the live streamer: its recording paths
// cleared and its video on its LLTP link again, so a station that opens the converted project
// receives the vehicle and holds no file of the recording open.
TEST_F(StationRecording, ARemoteStreamersRecordingConvertsBackToItsLink) {
    makeEngine(ApplicationType::Player);
    openLive(true);
    if (HasFatalFailure()) return;
    RecordingManager& manager = engine_.recordingManager();
    manager.startRecording();
    framesFor(0.5);
    manager.stopRecording();
    const std::string folder = manager.lastRecordingFolder();
    engine_.requestProjectChange((folder + "/raw_recording.tproj").c_str());
    ASSERT_TRUE(framesUntil([&] { return !open_stream_files().empty(); }, 10)) << "the recording does not play";

    const std::string converted = folder + "/live_streamer.tproj";
    engine_.convertRecordingToLive(converted);
    Option<Config::ProjectSettings> loaded = Config::ProjectSettings::New::load(converted.c_str());
    ASSERT_TRUE(loaded);
    const auto& children = loaded.value.scene_manager.scenes.at(0).root_entity.children;
    ASSERT_EQ(children.size(), 2u);
    ASSERT_EQ(children[1].type, Config::EntityType::remote_streamer);
    const Config::RemoteStreamerSettings& streamer = children[1].typeData.remote_streamer();
    EXPECT_EQ(streamer.recording_path, "");
    EXPECT_EQ(streamer.audio_recording_path, "");
    EXPECT_EQ(streamer.extended_stats_recording_path, "");
    EXPECT_EQ(streamer.stream.typeData.video.capture.impl, Config::PanoramaVideoStreamCaptureVideoType::lltp);
    EXPECT_EQ(streamer.stream.typeData.video.capture_src.impl, Config::PanoramaVideoStreamCaptureVideoType{});
    EXPECT_EQ(children[0].typeData.panorama_video().pv.streams.at(0).typeData.video.capture.impl,
              Config::PanoramaVideoStreamCaptureVideoType::gstreamer);

    engine_.requestProjectChange(converted.c_str());
    ASSERT_TRUE(framesUntil([this] { return showing(); }, 30));
    EXPECT_STREQ(capture()->name(), "GStreamer");
    framesFor(0.5);
    EXPECT_EQ(open_stream_files(), std::vector<std::string>{});
}

}  // namespace
}  // namespace Mirn
