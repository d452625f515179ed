// A plug-in entity of a real plug-in library driven through the engine's frames: the phase
// records carry working host functions (options, shared data, identity, com channels over a
// loopback link, image callbacks), a fault inside update is contained (the question is asked,
// the entity is marked crashed and never called again, the program goes on), a plug-in that
// reports its own failure still gets save_state and shutdown, and global entity instances live
// outside the scenes with their own settings file, are recorded with the scenes and replay their
// recorded data when the recording opens.

#include <imgui.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "entity/entity_mixins.h"
#include "entity/plugin_entity/plugin_api_state.h"
#include "entity/plugin_entity/plugin_call_context.h"
#include "entity/plugin_entity/plugin_entity.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "entity/plugin_entity/video_capture_plugin.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/gl/fbo.h"
#include "gui/gui_parameters.h"
#include "gui/imgui_harness.h"
#include "modules/video_capture/drawn_text.h"
#include "modules/video_capture/frame_cache_manager.h"
#include "modules/video_capture/stream_transfer_settings.h"
#include "modules/video_capture/video_capture_factory.h"
#include "modules/video_decoder/decoder.h"
#include "modules/video_decoder/image_transfer_hw_decoder.h"
#include "modules/video_decoder/support/stream_maker.h"
#include "network/com_channel_link.h"
#include "network/com_channel_manager.h"
#include "processing/raw_recorder/raw_file_writer.h"
#include "processing/raw_recorder/raw_recorder.h"
#include "processing/raw_recorder/recording_manager.h"
#include "utils/plain/crc32.h"
#include "services/plugin_manager/plugin_fixture.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"
#include "sync/image_transfer_api.h"
#include "transport/channel.h"
#include "types/frame/frame.h"
#include "utils/timer.h"

namespace Mirn {
namespace {

using TestUtil::place_plugin;
using ValueType = Config::PluginEntitySettingsValueType;

Config::PluginEntitySettingsEntry int_option(const char* key, int32_t value) {
    Config::PluginEntitySettingsEntry entry;
    entry.key = key;
    entry.type = ValueType::int32;
    entry.typeData.int32.data = value;
    return entry;
}

Config::PluginEntitySettingsEntry string_option(const char* key, const char* value) {
    Config::PluginEntitySettingsEntry entry;
    entry.key = key;
    entry.type = ValueType::string;
    entry.typeData.string.data = value;
    return entry;
}

class PluginPhaseCalls : public TestUtil::PluginEngine {
protected:
    void configure(EngineConfig& config) override {
        config.services.comChannelManager = true;
        config.services.playbackControls = true;
        // The global instances' settings go to the program data folder (no file beside the library).
        setenv("ProgramData", (dir_ + "data").c_str(), 1);
    }

    TestPluginCounters* load() {
        place_plugin("test_host_calls", programDir_);
        loadProgramPlugins();
        TestPluginCounters* c = counters("libtest_host_calls.so");
        EXPECT_NE(c, nullptr);
        return c;
    }

    PluginEntity* addHostEntity(std::vector<Config::PluginEntitySettingsEntry> options) {
        return dynamic_cast<PluginEntity*>(addPluginEntity(TEST_HOST_ENTITY, "plug", std::move(options)));
    }

    // One GUI frame of a bare Dear ImGui context with the entity's property panel.
    void drawGui(PluginEntity& entity) {
        ImGuiContext* context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;  // no layout file in the working folder
        io.DisplaySize = ImVec2(800, 600);
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        ImGui::NewFrame();
        ImGui::Begin("Properties");
        GuiParameters parameters;
        entity.doDrawGuiProperties(&parameters);
        ImGui::End();
        ImGui::EndFrame();
        ImGui::DestroyContext(context);
    }

    void removeEntity(Entity* entity) {
        Entity* root = scenes().getActiveScene()->getRootEntity();
        root->removeChild(entity);
    }
};

TEST_F(PluginPhaseCalls, PhaseRecordsCarryWorkingHostFunctions) {
    TestPluginCounters* c = load();
    ASSERT_NE(c, nullptr);
    PluginEntity* entity = addHostEntity({string_option("greeting", "hello"), int_option("count", 5)});
    ASSERT_NE(entity, nullptr);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(c->missingSlots, 0);
    EXPECT_STREQ(c->greeting, "hello");
    EXPECT_EQ(c->updates, 3);
    EXPECT_EQ(c->instanceMismatches, 0);
    // The plug-in counts "count" up by one per update through get/set_option_int.
    EXPECT_EQ(c->optionInt, 7);
    const auto& options = entity->getSettings()->typeData.plugin_entity().options;
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[1].type, ValueType::int32);
    EXPECT_EQ(options[1].typeData.int32.data, 8);
    // What init published is read back in update, with its age in frames.
    EXPECT_EQ(c->queryResult, 0);
    EXPECT_GE(c->queryFrames, 2);
    EXPECT_EQ(std::memcmp(c->uuid, &entity->getSettings()->uuid, 16), 0);
    EXPECT_EQ(std::string(entity->getTypeName()), "Host Calls");
    EXPECT_NE(entity->getRawRecorder(), nullptr);  // its type replays recorded data

    drawGui(*entity);
    EXPECT_EQ(c->guis, 1);
    EXPECT_EQ(c->guiWidgetSlots, 30);

    removeEntity(entity);
    EXPECT_EQ(c->shutdowns, 1);
    EXPECT_EQ(c->saves, 1);
}

TEST_F(PluginPhaseCalls, ComChannelsOverALoopbackLink) {
    TestPluginCounters* c = load();
    ASSERT_NE(c, nullptr);
    ComChannelManager& channels = engine_.comChannelManager();
    ASSERT_TRUE(channels);
    // A link whose datagrams come straight back to this manager.
    auto received = std::make_shared<Transport::BoundedChannel<Transport::QueuedDatagram>>(1024);
    ComChannelLinkPort port;
    port.received = received;
    port.send = [received](const uint8_t* data, int32_t size) {
        auto bytes = std::make_shared<const std::vector<uint8_t>>(data, data + size);
        Transport::QueuedDatagram datagram;
        datagram.payload = Transport::ByteView::of(bytes, 0, bytes->size());
        received->trySend(std::move(datagram));
    };
    const Uuid key = Uuid::generate();
    const Uuid link = Uuid::generate();
    channels.registerLink(key, port, link);
    PluginEntity* entity = addHostEntity({});
    ASSERT_NE(entity, nullptr);

    const uint8_t ping[3] = {1, 2, 3};
    int32_t pongs = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && (c->comReceived == 0 || pongs == 0)) {
        channels.sendMessage(link, "host.ping", Slice<const uint8_t>(ping, 3));
        frame();
        pongs += channels.getMessageCount(Uuid(), "host.pong");
        engine_.endComChannelFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(c->comReceived, 0);
    EXPECT_GT(pongs, 0);
    EXPECT_EQ(c->comLastLength, 3);
    EXPECT_EQ(std::memcmp(c->comLast, ping, 3), 0);
    channels.unregisterLink(key);
}

TEST_F(PluginPhaseCalls, AFaultInUpdateIsContainedAndThePluginIsNeverCalledAgain) {
    TestPluginCounters* c = load();
    ASSERT_NE(c, nullptr);
    std::string caption, text;
    PluginHostHooks hooks;
    hooks.askCloseAfterCrash = [&](const std::string& cap, const std::string& body) {
        caption = cap;
        text = body;
        return false;  // "No": keep the program running
    };
    plugins().setHostHooks(hooks);
    PluginEntity* entity = addHostEntity({});
    ASSERT_NE(entity, nullptr);
    frame();
    ASSERT_EQ(c->updates, 1);
    TestUtil::LogCapture log;
    entity->getSettings()->typeData.plugin_entity().options.push_back(int_option("crash", 1));
    frame();
    EXPECT_TRUE(entity->crashed());
    EXPECT_EQ(caption, "Plugin \"Host Calls\" has crashed (ACCESS_VIOLATION)");
    EXPECT_EQ(text, "Plugin \"Host Calls\" has crashed in update.\n\nCause: ACCESS_VIOLATION\n\nClose "
                    "application?\n(Strongly recommended)");
    EXPECT_TRUE(log.has("Exception ocurred in plugin Host Calls:update()", "error")) << log.dump();
    EXPECT_EQ(std::string(entity->getTypeName()), "CRASHED: Host Calls");
    const int32_t updates = c->updates;
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(c->updates, updates);  // the fault left it before counting; never called again
    drawGui(*entity);
    EXPECT_EQ(c->guis, 0);
    // A plug-in whose callback faulted gets neither save_state nor shutdown.
    removeEntity(entity);
    EXPECT_EQ(c->shutdowns, 0);
    EXPECT_EQ(c->saves, 0);
    // The program goes on: another entity of the type works.
    entity = addHostEntity({});
    frame();
    EXPECT_EQ(c->updates, updates + 1);
}

TEST_F(PluginPhaseCalls, WithNobodyToAskTheAnswerIsNoAndTheQuestionIsLogged) {
    TestPluginCounters* c = load();
    ASSERT_NE(c, nullptr);
    TestUtil::LogCapture log;
    PluginEntity* entity = addHostEntity({int_option("crash", 1)});
    ASSERT_NE(entity, nullptr);
    frame();
    EXPECT_TRUE(entity->crashed());
    EXPECT_TRUE(log.has("Plugin \"Host Calls\" has crashed (ACCESS_VIOLATION)")) << log.dump();
}

TEST_F(PluginPhaseCalls, APluginThatReportsItsOwnFailureStillGetsSaveStateAndShutdown) {
    TestPluginCounters* c = load();
    ASSERT_NE(c, nullptr);
    bool asked = false;
    PluginHostHooks hooks;
    hooks.askCloseAfterCrash = [&](const std::string&, const std::string&) { return asked = true, false; };
    plugins().setHostHooks(hooks);
    PluginEntity* entity = addHostEntity({int_option("report_crash", 1)});
    ASSERT_NE(entity, nullptr);
    frame();
    EXPECT_TRUE(entity->crashed());
    EXPECT_FALSE(asked);
    frame();
    EXPECT_EQ(c->updates, 1);
    removeEntity(entity);
    EXPECT_EQ(c->saves, 1);
    EXPECT_EQ(c->shutdowns, 1);
}

TEST_F(PluginPhaseCalls, ImageCallbacksReceiveTheFramesOfTheirStreamOnly) {
    TestPluginCounters* c = load();
    ASSERT_NE(c, nullptr);
    PluginEntity* entity = addHostEntity({string_option("image_filter", "front:0")});
    ASSERT_NE(entity, nullptr);
    uint8_t pixels[4 * 4 * 3] = {};
    Frame picture;
    picture.width = 4;
    picture.height = 4;
    picture.format = VideoCaptureFormat::rgb;
    picture.planes[0] = pixels;
    picture.planeSizes[0] = sizeof pixels;
    picture.strides[0] = 12;
    // Registered during a frame's phases, delivered from the next update on.
    plugins().dispatchImageCallbacks("front", 0, picture);
    EXPECT_EQ(c->imageCallbacks, 0);
    frame();
    plugins().dispatchImageCallbacks("front", 0, picture);
    plugins().dispatchImageCallbacks("front", 1, picture);
    plugins().dispatchImageCallbacks("rear", 0, picture);
    EXPECT_EQ(c->imageCallbacks, 1);
    EXPECT_EQ(c->imageWidth, 4);
    // The way frames come in the program: a video entity's frame cache, on the capture thread.
    FrameCacheManager cache = FrameCacheManager::create(nullptr, plugin_image_listener(&engine_));
    cache.setEntityId("front");
    std::thread capture([&] {
        FrameMetadataOption none;
        cache.pushFrame(picture, 0, none);
    });
    capture.join();
    EXPECT_EQ(c->imageCallbacks, 2);
    // A removed entity's callbacks are disconnected at once.
    removeEntity(entity);
    plugins().dispatchImageCallbacks("front", 0, picture);
    EXPECT_EQ(c->imageCallbacks, 2);
}

TEST_F(PluginPhaseCalls, AGlobalInstanceLivesOutsideTheScenesWithItsOwnSettingsFile) {
    TestPluginCounters* c = load();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(plugins().globalInstanceCount(), 1u);
    const std::string file = plugins().globalInstanceSettingsFile(0);
    EXPECT_EQ(file, dir_ + "data/MirnVR/libtest_host_calls_" TEST_HOST_GLOBAL ".conf");
    EXPECT_TRUE(file_exists(file));
    addHostEntity({});  // an active scene
    const int32_t before = c->globalUpdates;
    frame();
    frame();
    EXPECT_EQ(c->globalUpdates, before + 2);
    ASSERT_NE(plugins().globalInstanceEntity(0), nullptr);
    EXPECT_EQ(scenes().globalEntities().size(), 1u);
    // Switched off: the entity goes and the change is written to the file.
    plugins().globalInstanceSettings(0)->disabled = true;
    frame();
    EXPECT_EQ(plugins().globalInstanceEntity(0), nullptr);
    EXPECT_TRUE(scenes().globalEntities().empty());
    auto stored = Config::EntitySettings::New::load(file.c_str());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored.value.disabled);
    EXPECT_EQ(stored.value.typeData.plugin_entity().type_id, TEST_HOST_GLOBAL);
    frame();
    EXPECT_EQ(c->globalUpdates, before + 2);
}

// Blocks at 0, 40 and 80 ms of the plug-in's stream key, and one of another kind between them.
bool write_recording(const std::string& path, int32_t key) {
    RawStreamWriter writer;
    if (!writer.open(path) || !writer.writeHeader(RawFileHeader{})) return false;
    std::vector<RawIndexEntry> index;
    const int32_t kinds[] = {key, key + 1, key, key};
    for (int32_t n = 0; n < 4; ++n) {
        const uint8_t payload[5] = {1, 2, 3, 4, static_cast<uint8_t>(n)};
        RawRecordHeader h;
        h.kind = kinds[n];
        h.recordTime = n * 20'000'000;
        h.payloadSize = n + 2;  // 2, 3, 4, 5 bytes
        index.push_back({writer.position(), h.recordTime});
        if (!writer.writeRecord(h, payload, nullptr, 0)) return false;
    }
    return writer.writeFooter(index.data(), static_cast<int32_t>(index.size())) && writer.close();
}

TEST_F(PluginPhaseCalls, RecordedPluginDataIsReplayedToThePlugin) {
    TestPluginCounters* c = load();
    ASSERT_NE(c, nullptr);
    const std::string recording = dir_ + "plugin.traw";
    ASSERT_TRUE(write_recording(recording, static_cast<int32_t>(crc32(std::string_view(TEST_HOST_ENTITY)))));
    PluginEntity* entity = addHostEntity({});
    ASSERT_NE(entity, nullptr);
    // What init does for a record with a recording path (and the manager for global instances).
    entity->getSettings()->typeData.plugin_entity().recording_path = recording;
    entity->startRecordedDataPlayback(*entity->getSettings(), plugins().lookupEntityType(TEST_HOST_ENTITY));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const int32_t ours = (1 << 2) | (1 << 4) | (1 << 5);
    while (std::chrono::steady_clock::now() < deadline && c->playbackLengthMask != ours) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Every block of the plug-in's key (2, 4 and 5 bytes), none of the other kind (3 bytes); the
    // short recording may loop, so blocks can come more than once.
    EXPECT_EQ(c->playbackLengthMask, ours);
    // Removing the entity stops the replay thread before the plug-in shuts down.
    removeEntity(entity);
    EXPECT_EQ(c->shutdowns, 1);
}

// The same engine with the recording manager.
class PluginGlobalRecording : public PluginPhaseCalls {
protected:
    void configure(EngineConfig& config) override {
        PluginPhaseCalls::configure(config);
        config.services.recordingManager = true;
    }
};

// A global instance whose type writes data blocks is recorded by the recording manager with the
// scenes into the recording's folder, and opening the recording's project replays its blocks.
TEST_F(PluginGlobalRecording, AGlobalInstanceIsRecordedAndReplaysWhenTheRecordingOpens) {
    TestPluginCounters* c = load();
    ASSERT_NE(c, nullptr);
    Config::ProjectSettings project;
    project.scene_manager.scenes.emplace_back();
    project.default_recording_path = dir_ + "recordings/";
    const std::string live = dir_ + "live.tproj";
    ASSERT_TRUE(project.save(live.c_str(), true));
    engine_.requestProjectChange(live.c_str());
    frame();
    ASSERT_EQ(plugins().globalInstanceCount(), 1u);
    ASSERT_NE(plugins().globalInstanceEntity(0), nullptr);

    RecordingManager& recording = engine_.recordingManager();
    recording.startRecording();
    ASSERT_TRUE(recording.isRecording());
    const int32_t before = c->globalRecordWrites;
    for (int32_t i = 0; i < 20; ++i) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(c->globalRecordWrites, before + 20);
    recording.stopRecording();
    // The instance's record thread writes what was queued and closes the file on its own.
    auto* owner = dynamic_cast<HasRawRecorder*>(plugins().globalInstanceEntity(0));
    ASSERT_NE(owner, nullptr);
    const auto written = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (owner->getRawRecorder()->finishing() && std::chrono::steady_clock::now() < written) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(owner->getRawRecorder()->finishing());
    const std::string folder = recording.lastRecordingFolder();
    const std::string file = folder + "/raw_recording_" TEST_HOST_GLOBAL ".traw";
    ASSERT_TRUE(file_exists(file)) << file;
    // Header, footer and at least a few of the 6-byte blocks with their records.
    EXPECT_GT(std::filesystem::file_size(file), 16u + 8u + 5u * (64u + 6u));

    // Nothing replayed so far; the recording's project replays the global instance's blocks.
    EXPECT_EQ(c->playbackLengthMask & (1 << 6), 0);
    const std::string recorded = folder + "/raw_recording.tproj";
    auto stored = Config::ProjectSettings::New::load(recorded.c_str());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored.value.is_recorded);
    engine_.requestProjectChange(recorded.c_str());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && (c->playbackLengthMask & (1 << 6)) == 0) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(c->playbackLengthMask & (1 << 6), 0);
    EXPECT_EQ(path_file_name(plugins().globalInstanceSettings(0)->typeData.plugin_entity().recording_path),
              "raw_recording_" TEST_HOST_GLOBAL ".traw");
}

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

// Image, shader and borrowed-texture uploads need a GL context: a hidden window's.
class PluginUploads : public PluginPhaseCalls {
protected:
    void SetUp() override {
        gl_ = std::make_unique<TestUtil::GlTestContext>();
        if (!gl_->ok()) GTEST_SKIP() << gl_->error();
        PluginPhaseCalls::SetUp();
    }
    void TearDown() override {
        PluginPhaseCalls::TearDown();
        gl_.reset();
    }
    std::unique_ptr<TestUtil::GlTestContext> gl_;
};

TEST_F(PluginUploads, ImagesAreMadeRefreshedOrRefusedByTheirSizeAndFormat) {
    ASSERT_NE(load(), nullptr);
    PluginEntity* entity = addHostEntity({});
    ASSERT_NE(entity, nullptr);
    PluginCallContext call;
    call.entity = entity;
    PluginCallScope scope(call);
    auto& images = entity->apiState().images;
    TestUtil::LogCapture log;

    const uint8_t rgba[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
    MirnPluginImage image{2, 2, rgba, sizeof rgba, 0};
    plugin_host::plugin_upload_image(1, &image);
    ASSERT_TRUE(images[1].valid());
    EXPECT_EQ(images[1].format(), TextureFormat::RGBA);
    std::vector<uint8_t> back(16);
    images[1].download(Slice<uint8_t>(back));
    EXPECT_EQ(std::memcmp(back.data(), rgba, 16), 0);

    // The same size in another format: the first texture stays, with its format.
    const uint32_t first = images[1].id();
    const uint8_t rgb[2 * 2 * 3] = {};
    MirnPluginImage rgbImage{2, 2, rgb, sizeof rgb, 0};
    MirnPluginImageOptions asRgb{};
    asRgb.format = 2;
    plugin_host::plugin_upload_image_ex(1, &rgbImage, &asRgb);
    EXPECT_EQ(images[1].id(), first);
    EXPECT_EQ(images[1].format(), TextureFormat::RGBA);

    // RGB bytes of 3 per pixel are taken; 4 per pixel are refused with a warning.
    plugin_host::plugin_upload_image_ex(2, &rgbImage, &asRgb);
    EXPECT_EQ(images[2].format(), TextureFormat::RGB);
    MirnPluginImage wrong{2, 2, rgba, sizeof rgba, 0};
    plugin_host::plugin_upload_image_ex(2, &wrong, &asRgb);
    EXPECT_TRUE(log.has("Image (2) holds 16 bytes, 12 expected", "warn")) << log.dump();

    // One level only: the same pixels in a texture sampled linearly, made again when the choice
    // changes (and back to the smaller levels when it changes back).
    MirnPluginImageOptions single{};
    single.single_level = 1;
    plugin_host::plugin_upload_image_ex(1, &image, &single);
    EXPECT_EQ(images[1].filter(), TextureFilter::Linear);
    images[1].download(Slice<uint8_t>(back));
    EXPECT_EQ(std::memcmp(back.data(), rgba, 16), 0);
    const uint32_t singleId = images[1].id();
    plugin_host::plugin_upload_image_ex(1, &image, &single);
    EXPECT_EQ(images[1].id(), singleId);
    plugin_host::plugin_upload_image(1, &image);
    EXPECT_EQ(images[1].filter(), TextureFilter::Mipmap);

    // A new size makes a new texture; a negative byte count leaves it made but empty.
    MirnPluginImage bigger{4, 4, rgba, -1, 0};
    plugin_host::plugin_upload_image(1, &bigger);
    EXPECT_NE(images[1].id(), first);
    EXPECT_EQ(images[1].width(), 4);
    EXPECT_TRUE(log.has("Image (1) size is negative", "warn")) << log.dump();

    // A borrowed GL name: stored, never owned.
    plugin_host::register_gl_texture(7, images[2].id());
    EXPECT_EQ(images[7].id(), images[2].id());
    EXPECT_NE(plugin_host::gl_loader(), nullptr);

    // Shaders: a fragment that builds is stored; one that does not leaves the table as it was.
    EXPECT_TRUE(plugin_host::upload_shader(3, "vec4 frag(Params params) { return params.tint; }"));
    EXPECT_TRUE(entity->apiState().shaders[3].valid());
    EXPECT_FALSE(plugin_host::upload_shader(4, "this is not glsl"));
    EXPECT_EQ(entity->apiState().shaders.count(4), 0u);
}

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

// The plug-in video source with the services its transfers and decoder draw with.
class PluginSources : public PluginUploads {
protected:
    void configure(EngineConfig& config) override {
        PluginUploads::configure(config);
        config.services.meshFactory = config.services.shaderFactory = true;
        config.placeholderTextures = true;
    }
};

// A stream of the plug-in kind whose type id no loaded plug-in registered gets the plug-in video
// source all the same: it stays idle and says, in the log and in its panel, which plug-in the
// project expects.
TEST_F(PluginSources, APluginStreamOfAnUnregisteredTypeSaysWhichPluginIsMissing) {
    TestPluginCounters* c = load();  // a plug-in with a capture type of another id is loaded
    ASSERT_NE(c, nullptr);
#define MISSING_CAPTURE "0b1e7a1d-5e5e-4c4c-8d8d-000000000001"
    Config::PanoramaVideoSettings settings;
    settings.streams.emplace_back();
    Config::PanoramaVideoStream& stream = settings.streams.back();
    stream.id = 3;
    stream.type = Config::PanoramaVideoStreamType::video;
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::plugin;
    stream.typeData.video.capture.implData.plugin().type_id = MISSING_CAPTURE;
    stream.typeData.video.capture.implData.plugin().type_name = "Lidar Overlay";
    TestUtil::LogCapture log;
    std::unique_ptr<VideoCaptureBase> capture = instance_video_capture(engine_, 3, {}, settings);
    ASSERT_NE(capture, nullptr);
    EXPECT_NE(dynamic_cast<VideoCapturePlugin*>(capture.get()), nullptr);
    EXPECT_STREQ(capture->name(), "Lidar Overlay");
    EXPECT_EQ(log.count("Plugin .dll-file not found (Expected name: Lidar Overlay) (Expected ID: " MISSING_CAPTURE
                        "): stream 3 shows nothing",
                        "warn"),
              1)
        << log.dump();
    UpdateContext context{};
    capture->update(context, stream);
    EXPECT_EQ(c->captureInits, 0);
    EXPECT_EQ(c->captureUpdates, 0);

    TestUtil::ImGuiHarness gui;
    gui.frame([&] { capture->drawStreamGui(stream); });
    EXPECT_TRUE(TestUtil::drawn("Plugin .dll-file not found")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("(Expected name: Lidar Overlay)")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("(Expected ID: " MISSING_CAPTURE ")")) << TestUtil::all_drawn();
#undef MISSING_CAPTURE

    // The loaded plug-in's own type: its source starts and no line says anything is missing.
    log.clear();
    stream.typeData.video.capture.implData.plugin().type_id = TEST_HOST_CAPTURE;
    capture = instance_video_capture(engine_, 3, {}, settings);
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(c->captureInits, 1);
    EXPECT_EQ(log.count("not found"), 0) << log.dump();
    capture.reset();
    EXPECT_EQ(c->captureShutdowns, 1);
}

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

std::vector<uint8_t> read_back(const Texture& texture) {
    Fbo fbo;
    fbo.attachTexture(TargetAttachment::Color, texture, CubeFace::None, 0);
    fbo.bind(true);
    std::vector<uint8_t> pixels = TestUtil::GlTestContext::readPixels(0, 0, texture.width(), texture.height());
    fbo.unbind();
    return pixels;
}

// Mean absolute difference of the colour channels of two RGBA8 pictures of one size.
double rgb_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 255.0;
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = 0; i + 3 < a.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c, ++count) sum += std::abs(int(a[i + c]) - int(b[i + c]));
    }
    return sum / static_cast<double>(count);
}

// A plug-in source that starts coded input and pushes H.264 access units from a thread of its
// own: the source's decoder turns them into the stream's texture, the stream takes the coded
// size, and the texture shows one of the pictures that were encoded.
TEST_F(PluginSources, CodedFramesAPluginPushesAreDecodedIntoTheStreamsTexture) {
    TestPluginCounters* c = load();
    ASSERT_NE(c, nullptr);
    const RegisteredPlugin* library = plugin("libtest_host_calls.so");
    ASSERT_NE(library, nullptr);
    auto push = reinterpret_cast<TestPushCodedFn>(library->current().library.getSymbol("test_host_push_coded"));
    ASSERT_NE(push, nullptr);
    TestUtil::StreamSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.frames = 6;
    const TestUtil::CodedStream coded = TestUtil::make_stream(spec);
    ASSERT_TRUE(coded.ok) << coded.error;

    Config::PanoramaVideoSettings settings;
    settings.streams.emplace_back();
    Config::PanoramaVideoStream& stream = settings.streams.back();
    stream.id = 5;
    stream.type = Config::PanoramaVideoStreamType::video;
    stream.typeData.video.width = 16;
    stream.typeData.video.height = 16;
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::plugin;
    stream.typeData.video.capture.implData.plugin().type_id = TEST_HOST_CAPTURE;
    stream.typeData.video.capture.implData.plugin().options = {int_option("coded", 1)};
    std::unique_ptr<VideoCaptureBase> capture = instance_video_capture(engine_, 5, {}, settings);
    ASSERT_NE(capture, nullptr);
    ASSERT_EQ(c->codedStarts, 1);
    ImageTransferApi* transfer = capture->imageTransfer(stream);
    ASSERT_NE(transfer, nullptr);
    EXPECT_STREQ(transfer->displayName(), "libavcodec");
    auto* decoder = dynamic_cast<ImageTransferHwDecoder*>(transfer);
    ASSERT_NE(decoder, nullptr);
    const ImageTransferSettings transferSettings = stream_transfer_settings(stream);
    // A frame handed over while the decoder still sets up is dropped: wait, so the key frame counts.
    ASSERT_TRUE(TestUtil::wait_for([&] { return decoder->decoder()->isReady(); }, 10.0)) << "the decoder is not ready after 10 s";
    // The first picture comes later than the stream's drop-detector time-out (as it does on a
    // loaded machine): it is shown, not covered by the "No Signal" card.
    std::this_thread::sleep_for(std::chrono::milliseconds(
        static_cast<int32_t>(stream.typeData.video.image_transfer.black_frame_timeout_ms) + 50));
    std::atomic<int32_t> refused{0};
    std::thread plugin_thread([&] {
        for (const auto& packet : coded.packets) {
            if (!push(packet.data(), static_cast<int32_t>(packet.size()))) refused.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    // The card goes up now; the pictures that follow must replace it. While the test takes them,
    // a loaded machine may leave the decoder's last picture unchanged for longer than the
    // time-out, and the detector would rightly paint it over before it is read back: these
    // updates give it time.
    int32_t uploads = transfer->update(transferSettings, 0.0) ? 1 : 0;
    ImageTransferSettings patient = transferSettings;
    patient.black_frame_timeout_ms = 60000.0f;
    const Timer timer;
    while (timer.elapsedMs() < 5000.0 && uploads < 2) uploads += transfer->update(patient, 0.0) ? 1 : 0;
    plugin_thread.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(c->codedPushed, spec.frames);
    ASSERT_GE(uploads, 1);

    // The stream takes the decoded size at its next update.
    UpdateContext context{};
    capture->update(context, stream);
    EXPECT_EQ(stream.typeData.video.width, spec.width);
    EXPECT_EQ(stream.typeData.video.height, spec.height);

    const Texture texture = transfer->texture(transferSettings, 0);
    ASSERT_TRUE(texture.valid());
    ASSERT_EQ(texture.width(), spec.width);
    ASSERT_EQ(texture.height(), spec.height);
    const std::vector<uint8_t> shown = read_back(texture);
    // The closest of the encoded pictures (in any of the conversion's colour formats) is close.
    double best = 255.0;
    for (const TestUtil::YuvPicture& picture : TestUtil::reference_decode("h264", coded)) {
        for (int32_t format = 0; format < 4; ++format) {
            best = std::min(best, rgb_difference(shown, TestUtil::yuv_to_rgba(picture, format)));
        }
    }
    const size_t centre = (static_cast<size_t>(spec.height / 2) * spec.width + spec.width / 2) * 4;
    EXPECT_LT(best, 12.0) << "first pixel " << int(shown[0]) << " " << int(shown[1]) << " " << int(shown[2])
                          << ", centre " << int(shown[centre]) << " " << int(shown[centre + 1]) << " "
                          << int(shown[centre + 2]);
    capture.reset();
    EXPECT_EQ(c->captureShutdowns, 1);
}

}  // namespace
}  // namespace Mirn
