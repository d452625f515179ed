// The project record: its JSON text, the reader's accepted and refused forms, the zstd frames,
// the jobs that decode received ones away from the update, and the built-in default project,
// which the program's own project loader reads.

#include <gtest/gtest.h>

#include <zstd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "generated_settings/project_settings.h"
#include "plugins/halvo/halvo_plugin/project/latest_job.h"
#include "plugins/halvo/halvo_plugin/project/project.h"
#include "plugins/halvo/halvo_plugin/project/project_decoder.h"
#include "plugins/halvo/support/halvo_peer.h"
#include "plugins/halvo/halvo_plugin/streamer/streamer.h"

namespace Mirn::halvo_test {
namespace {

using halvo_plugin::Project;

std::string frame_of(const std::string& bytes) {
    std::string out;
    std::string error;
    EXPECT_TRUE(halvo_plugin::compress_project(bytes, 3, out, &error)) << error;
    return out;
}

TEST(ProjectRecord, WritesCompactJsonWithItsEscapes) {
    EXPECT_EQ(halvo_plugin::project_json(Project{}), R"({"remote_streamer":"","project":"","other_files":[]})");
    Project p{"id", std::string("q\"b\\t\tn\nc\x01\x1f/\x7f\xc3\xa9", 15), {{{}, "empty"}, {{0, 9, 255}, "dir\\f"}}};
    EXPECT_EQ(halvo_plugin::project_json(p),
              "{\"remote_streamer\":\"id\",\"project\":\"q\\\"b\\\\t\\tn\\nc\\u0001\\u001f/\x7f\xc3\xa9\","
              "\"other_files\":[[[],\"empty\"],[[0,9,255],\"dir\\\\f\"]]}");
}

TEST(ProjectRecord, SurvivesTheWholeRoundTrip) {
    for (const Project& p : {Project{}, Project{"9efa6c20-56fa-4021-4da1-f6a82e811d1e", "a \"b\" \\ \t\n ünïcödé \b\f\r",
                                                 {{{1, 2, 3}, "x/y.png"}, {{}, "z"}}}}) {
        std::string error;
        const std::optional<Project> back = halvo_plugin::decode_project(frame_of(halvo_plugin::project_json(p)), &error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(*back, p);
    }
}

TEST(ProjectRecord, ReadsTheFormsItAcceptsAndRefusesTheRest) {
    const Project expected{"r", "p", {{{7}, "f"}}};
    struct Case {
        const char* text;
        bool accepted;
        const char* error;  // part of the message
    };
    for (const Case& c : std::initializer_list<Case>{
             {R"({"remote_streamer":"r","project":"p","other_files":[[[7],"f"]]})", true, ""},
             {R"( {"other_files":[[[7],"f"]],"project":"p","remote_streamer":"r"} )", true, ""},
             {R"({"remote_streamer":"r","project":"p","plugins":[[[7],"f"]]})", true, ""},
             {R"({"x":{"deep":[1,{"a":null}]},"remote_streamer":"r","project":"p","other_files":[[[7],"f"]],"y":2})", true, ""},
             {R"(["r","p",[[[7],"f"]]])", true, ""},
             {R"({"remote_streamer":"r","project":"p","plugins":[],"other_files":[[[7],"f"]]})", false, "duplicate field `other_files`"},
             {R"({"remote_streamer":"r","project":"p"})", false, "missing field `other_files`"},
             {R"(["r","p"])", false, "invalid length 2, expected struct Project with 3 elements"},
             {R"(["r","p",[],1])", false, "expected struct Project with 3 elements"},
             {R"(2)", false, "expected struct Project"},
             {R"({"remote_streamer":"r","project":"p","other_files":[[[256],"f"]]})", false, "256"},
             {R"({"remote_streamer":"r","project":"p","other_files":[[[-1],"f"]]})", false, "u8"},
             {R"({"remote_streamer":"r","project":"p","other_files":[[[1.5],"f"]]})", false, "u8"},
             {R"({"remote_streamer":null,"project":"p","other_files":[]})", false, "string"},
             {R"({"remote_streamer":"r","project":"p","other_files":[]} x)", false, ""},
             {"", false, ""},
             {"{\"remote_streamer\":\"\xff\",\"project\":\"p\",\"other_files\":[]}", false, ""},
         }) {
        SCOPED_TRACE(c.text);
        std::string error;
        const std::optional<Project> p = halvo_plugin::read_project_json(c.text, &error);
        EXPECT_EQ(p.has_value(), c.accepted) << error;
        if (p) {
            EXPECT_EQ(*p, expected);
        }
        if (!c.accepted) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
    std::string error;
    const std::optional<Project> escaped = halvo_plugin::read_project_json(R"({"remote_streamer":"\ud83d\ude00","project":"\u00e9","other_files":[]})", &error);
    ASSERT_TRUE(escaped) << error;
    EXPECT_EQ(escaped->remoteStreamer, "\xF0\x9F\x98\x80");
    EXPECT_EQ(escaped->project, "\xC3\xA9");
}

TEST(ProjectRecord, DecompressesJoinedFramesAndRefusesACutOne) {
    std::string out, error;
    ASSERT_TRUE(halvo_plugin::decompress_project(frame_of("first,") + frame_of("second"), out, &error)) << error;
    EXPECT_EQ(out, "first,second");
    const std::string whole = frame_of(std::string(5000, 'a') + "tail");
    EXPECT_FALSE(halvo_plugin::decompress_project(whole.substr(0, whole.size() - 3), out, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(halvo_plugin::decompress_project("not zstd", out, &error));
    EXPECT_FALSE(halvo_plugin::decode_project(frame_of("{}"), &error));
    EXPECT_NE(error.find("missing field"), std::string::npos) << error;
    // A frame made elsewhere (the library's one-shot call, content size in its header) reads the same.
    const std::string json = halvo_plugin::project_json(halvo_plugin::default_project());
    std::string oneShot(ZSTD_compressBound(json.size()), '\0');
    oneShot.resize(ZSTD_compress(oneShot.data(), oneShot.size(), json.data(), json.size(), 19));
    const std::optional<Project> back = halvo_plugin::decode_project(oneShot, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, halvo_plugin::default_project());
}

// `total` zeros in one zstd frame, fed a megabyte at a time: the frame declares its size only
// when `pledged` (a bomb of a few tens of kilobytes for a gigabyte).
std::string zeros_frame(size_t total, bool pledged) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    if (pledged) ZSTD_CCtx_setPledgedSrcSize(cctx, total);
    std::string frame;
    std::string chunk(1 << 20, '\0');
    std::string out(ZSTD_CStreamOutSize(), '\0');
    size_t fed = 0;
    while (true) {
        const size_t n = std::min(chunk.size(), total - fed);
        fed += n;
        ZSTD_inBuffer in{chunk.data(), n, 0};
        const ZSTD_EndDirective mode = fed == total ? ZSTD_e_end : ZSTD_e_continue;
        size_t left = 0;
        do {
            ZSTD_outBuffer o{out.data(), out.size(), 0};
            left = ZSTD_compressStream2(cctx, &o, &in, mode);
            frame.append(out.data(), o.pos);
        } while (mode == ZSTD_e_end ? left != 0 : in.pos < in.size);
        if (fed == total) break;
    }
    ZSTD_freeCCtx(cctx);
    return frame;
}

// A gigabyte of zeros in 40 KB: refused at the cap whether it declares its size (before a byte is
// decompressed) or not (counted through, nothing kept); the cap itself still decompresses.
TEST(ProjectRecord, RefusesWhatIsLargerThanAProjectMayBe) {
    const size_t cap = halvo_plugin::kMaxDecompressedProject;
    struct Case {
        const char* name;
        size_t size;
        bool pledged;
        const char* error;  // empty: accepted
    } cases[] = {
        {"gigabyte, undeclared", size_t{1} << 30, false, "the project holds more than the 268435456 bytes a project may hold"},
        {"gigabyte, declared", size_t{1} << 30, true, "the project declares 1073741824 bytes, more than the 268435456 bytes"},
        {"one byte over, undeclared", cap + 1, false, "more than the 268435456 bytes a project may hold"},
        {"the cap, undeclared", cap, false, ""},
        {"the cap, declared", cap, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string frame = zeros_frame(c.size, c.pledged);
        EXPECT_LT(frame.size(), 64u << 10);
        std::string out, error;
        const bool ok = halvo_plugin::decompress_project(frame, out, &error);
        if (*c.error == '\0') {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(out.size(), c.size);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_TRUE(out.empty());
            EXPECT_LE(out.capacity(), 1u << 20);
        }
    }
    std::atomic<bool> cancelled{true};
    std::string out, error;
    EXPECT_FALSE(halvo_plugin::decompress_project(frame_of("{}"), out, &error, &cancelled));
    EXPECT_EQ(error, "cancelled");
}

// Downloads decode on a thread of their own: nothing is handed over before the job has ended, a
// newer job supersedes an older one still running, and a job running at destruction is
// cancelled and joined.
TEST(ProjectDecoder, HandsOverTheNewestJobsResultOnce) {
    const auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    const std::string bomb = zeros_frame(size_t{1} << 30, false);
    const Project wanted{"9efa6c20-56fa-4021-4da1-f6a82e811d1e", "config : { };\n", {}};
    {
        halvo_plugin::ProjectDecoder decoder;
        decoder.start(bytes(bomb));
        decoder.start(bytes(frame_of(halvo_plugin::project_json(wanted))));
        std::optional<halvo_plugin::ProjectDecoder::Result> result;
        ASSERT_TRUE(wait_until([&] { return (result = decoder.take()).has_value(); }, std::chrono::seconds(60)));
        ASSERT_TRUE(result->project) << result->error;
        EXPECT_EQ(*result->project, wanted);
        EXPECT_FALSE(decoder.take());
        EXPECT_FALSE(decoder.running());

        // The caller's thread only hands the data over.
        const auto startedAt = std::chrono::steady_clock::now();
        decoder.start(bytes(bomb));
        EXPECT_LT(std::chrono::steady_clock::now() - startedAt, std::chrono::milliseconds(100));
        ASSERT_TRUE(wait_until([&] { return (result = decoder.take()).has_value(); }, std::chrono::seconds(60)));
        EXPECT_FALSE(result->project);
        EXPECT_NE(result->error.find("more than the 268435456 bytes a project may hold"), std::string::npos) << result->error;
        decoder.start(bytes(bomb));
    }
}

// What a job holds (a whole received project, whose free takes most of a second on a loaded
// core) is freed on the job's thread: the owner, which joins an ended job in its update when it
// takes the result, never waits for that free. Both what the work captured and the result of a
// job that a newer one made moot while it ran. Here the free is held until the test lets it go
// (or, should the owner wait for it, until a watchdog does, 90 s on).
TEST(LatestJob, TheOwnerNeverWaitsForTheFreeOfWhatAJobHeld) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool freeing = false;  // Gate::mutex guards freeing and open
        bool open = false;
        void let_go() {
            std::lock_guard lock(mutex);
            open = true;
            changed.notify_all();
        }
    };
    struct Held {
        explicit Held(std::shared_ptr<Gate> g) : gate(std::move(g)) {}
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        std::shared_ptr<Gate> gate;
        ~Held() {
            std::unique_lock lock(gate->mutex);
            gate->freeing = true;
            gate->changed.notify_all();
            gate->changed.wait(lock, [&] { return gate->open; });
        }
    };
    struct Result {
        int value = 0;
        std::shared_ptr<Held> held;
    };
    using Jobs = halvo_plugin::LatestJob<Result>;
    const auto noThread = [](const std::string&) { return Result{-1, nullptr}; };
    struct Case {
        const char* what;
        std::function<void(Jobs&, std::shared_ptr<Held>)> start;
        int handedOver;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"captured by the work",
              [&](Jobs& jobs, std::shared_ptr<Held> held) {
                  jobs.start([held = std::move(held)](const std::atomic<bool>&) { return Result{held ? 7 : 0, nullptr}; },
                             noThread);
              },
              7},
             {"the result of a job made moot while it ran",
              [&](Jobs& jobs, std::shared_ptr<Held> held) {
                  jobs.start(
                      [held = std::move(held)](const std::atomic<bool>& cancelled) mutable {
                          wait_until([&] { return cancelled.load(); }, std::chrono::seconds(60));
                          return Result{1, std::move(held)};
                      },
                      noThread);
                  jobs.start([](const std::atomic<bool>&) { return Result{8, nullptr}; }, noThread);
              },
              8},
         }) {
        SCOPED_TRACE(c.what);
        auto gate = std::make_shared<Gate>();
        // Lets a free that the owner waits for go (in start() or take()), past the bound below.
        std::thread watchdog([gate] {
            std::unique_lock lock(gate->mutex);
            if (!gate->changed.wait_for(lock, std::chrono::seconds(90), [&] { return gate->open; })) {
                gate->open = true;
                gate->changed.notify_all();
            }
        });
        {
            Jobs jobs;
            c.start(jobs, std::make_shared<Held>(gate));
            bool freeing = false;
            {
                std::unique_lock lock(gate->mutex);
                freeing = gate->changed.wait_for(lock, std::chrono::seconds(60), [&] { return gate->freeing; });
            }
            if (!freeing) {
                gate->let_go();  // the job ends with the case
                ADD_FAILURE() << "what the job held was not freed on its own thread";
            } else {
                // The free is under way: the owner is not held.
                std::optional<Result> result = jobs.take();
                bool waited = false;
                {
                    std::lock_guard lock(gate->mutex);
                    waited = gate->open;
                }
                EXPECT_FALSE(waited) << "take() waited for a job's thread to free what it held";
                gate->let_go();
                // The newest job's result is handed over, once.
                EXPECT_TRUE(result || wait_until([&] { return (result = jobs.take()).has_value(); }, std::chrono::seconds(60)));
                EXPECT_EQ(result ? result->value : 0, c.handedOver);
                EXPECT_FALSE(jobs.take());
            }
        }
        watchdog.join();
    }
}

TEST(BuiltInProjects, HaveTheirSizesAndLoadThroughTheProjectLoader) {
    const Project p = halvo_plugin::default_project();
    EXPECT_EQ(p.project.size(), 3651u);
    EXPECT_EQ(std::count(p.project.begin(), p.project.end(), '\n'), 72);
    EXPECT_TRUE(p.otherFiles.empty());
    EXPECT_NE(p.project.find("uuid : \"" + p.remoteStreamer + "\";\n                            entity_color"), std::string::npos);
    Option<Config::ProjectSettings> operatorProject = Config::ProjectSettings::New::loadFromMemory(p.project.c_str());
    ASSERT_TRUE(operatorProject.hasValue());
    ASSERT_EQ(operatorProject.value.scene_manager.scenes.size(), 1u);
    EXPECT_TRUE(operatorProject.value.automatic_video_packing);

    const std::string& streamer = halvo_plugin::streamer_project_text();
    Option<Config::ProjectSettings> vehicleProject = Config::ProjectSettings::New::loadFromMemory(streamer.c_str());
    ASSERT_TRUE(vehicleProject.hasValue());
    const Config::ProjectSettings& v = vehicleProject.value;
    ASSERT_EQ(v.stream_settings.typeData.realtime_nvenc_gstreamer.net_settings.links.size(), 1u);
    EXPECT_TRUE(v.stream_settings.typeData.realtime_nvenc_gstreamer.net_settings.links[0].p2p_settings.enable);
    EXPECT_EQ(v.stream_settings.typeData.realtime_nvenc_gstreamer.encoder_settings.bitrate, 1000000);
    EXPECT_EQ(v.stream_settings.typeData.realtime_nvenc_gstreamer.encoder_settings.width, 1920);
    EXPECT_EQ(v.scene_manager.scenes.size(), 1u);
}

}  // namespace
}  // namespace Mirn::halvo_test
