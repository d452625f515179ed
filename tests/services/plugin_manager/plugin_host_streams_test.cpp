// The stream and stitched-video calibration host functions, called by a real plug-in
// (stream_tables.c) from its tables of valid and invalid calls inside an engine with a GL
// context: a flat video whose stream 1 is the host-calls plug-in's source (64 x 32 green frames
// from a thread of its own) and whose stream 2 is a clone stream the plug-in points at stream 1
// and whose focus region it moves; and a stitched video whose lens, rig and stitch distance the
// plug-in reads and changes; the scene parameter requests on both;
// the link settings of a remote streamer; and the source's pixels as the plug-in reads them back.
// Then a link the plug-in makes that carries com-channel messages to a peer over 127.0.0.1, whose
// live state the plug-in reads and over which it fetches the peer's stitched-video calibration.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "config/entity_settings_helpers.h"
#include "config/settings_messages.h"
#include "entity/entity_context.h"
#include "entity/entity_mixins.h"
#include "entity/plugin_entity/plugin_call_context.h"
#include "entity/plugin_entity/plugin_entity.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "entity/remote_streamer/remote_streamer.h"
#include "generated_settings/camera_rig_settings.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/network_manager_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "generated_settings/remote_entity_settings.h"
#include "generated_settings/template_settings.h"
#include "modules/audio/audio_backend.h"
#include "modules/audio/realtime_audio_link.h"
#include "modules/video_capture/stream_transfer_settings.h"
#include "modules/video_capture/video_capture.h"
#include "network/com_channel_manager.h"
#include "plugin_fixture.h"
#include "plugin_options.h"
#include "support/undo_outside_check.h"
#include "scene/entity_register.h"
#include "services/network_manager/network_manager.h"
#include "services/undo_history.h"
#include "support/gl_test_context.h"
#include "sync/image_transfer_api.h"
#include "tests/transport/link_records.h"
#include "tests/transport/raw_udp.h"
#include "transport/network_manager.h"
#include "transport/network_managers.h"
#include "utils/chrono.h"

namespace Mirn {
namespace {

using TestUtil::int_option;
using TestUtil::text_option;

class PluginHostStreams : public TestUtil::PluginEngine {
protected:
    void SetUp() override {
        gl_ = std::make_unique<TestUtil::GlTestContext>();
        if (!gl_->ok()) GTEST_SKIP() << gl_->error();
        TestUtil::PluginEngine::SetUp();
    }
    void TearDown() override {
        TestUtil::PluginEngine::TearDown();
        gl_.reset();
    }
    void configure(EngineConfig& config) override {
        config.services.meshFactory = config.services.shaderFactory = config.services.bandwidthMode = true;
        config.placeholderTextures = true;
    }
    TestHostTableReport* report() { return tableReport("libtest_stream_tables.so"); }
    std::unique_ptr<TestUtil::GlTestContext> gl_;
};

Config::PanoramaVideoStream video_stream(int32_t id, Config::PanoramaVideoStreamCaptureVideoType kind) {
    Config::PanoramaVideoStream stream;
    stream.id = id;
    stream.type = Config::PanoramaVideoStreamType::video;
    stream.typeData.video.capture.impl = kind;
    return stream;
}

TEST_F(PluginHostStreams, StreamAndCalibrationFunctionsAnswerTheirTablesAndEditTheVideos) {
    TestUtil::place_plugin("test_host_calls", programDir_);
    TestUtil::place_plugin("test_stream_tables", programDir_);
    loadProgramPlugins();
    ASSERT_NE(addPluginEntity(TEST_STREAM_TABLES_ENTITY, "tables", {text_option("video", "Video"), text_option("rig", "Rig"),
                                                                   text_option("streamer", "Streamer")}),
              nullptr);

    Config::EntitySettings remote;
    remote.id = "Streamer";
    remote.type = Config::EntityType::remote_streamer;
    // Its captures' id base, every byte 0x5e, which the plug-in checks it gets back (a drawn one
    // whose first byte happened to be 0, once in 256 runs, it took for no answer).
    remote.typeData.remote_streamer().stream.uuid.bytes.fill(0x5e);
    Uuid remoteVideo = remote.typeData.remote_streamer().stream.uuid;
    remoteVideo.bytes[15] = 3;

    Config::EntitySettings video;
    video.id = "Video";
    video.type = Config::EntityType::panorama_video;
    Config::PanoramaVideoSettings& pv = video.typeData.panorama_video().pv;
    pv.type = Config::PanoramaVideoType::flat_video_config;
    pv.streams.push_back(video_stream(1, Config::PanoramaVideoStreamCaptureVideoType::plugin));
    pv.streams.back().typeData.video.capture.implData.plugin().type_id = TEST_HOST_CAPTURE;
    pv.streams.push_back(video_stream(2, Config::PanoramaVideoStreamCaptureVideoType::clone));
    pv.streams.back().typeData.video.capture.implData.clone().focus_region.enable = true;
    pv.streams.push_back(video_stream(3, Config::PanoramaVideoStreamCaptureVideoType::clone));
    pv.streams.back().typeData.video.capture.implData.clone().clone_stream = remoteVideo.toString();
    Entity* root = scenes().getActiveScene()->getRootEntity();
    root->addChildWithSettings(instantiate_entity(&engine_, &video, engine_.appKind()), std::move(video));
    Entity* made = root->getChildren().back().get();
    // A stitched video: view 1 with a five-coefficient lens, view 2 with four.
    Config::EntitySettings rig;
    rig.id = "Rig";
    rig.type = Config::EntityType::panorama_video;
    Config::PanoramaVideoSettings& stitched = rig.typeData.panorama_video().pv;
    stitched.type = Config::PanoramaVideoType::panorama_video_config;
    stitched.streams = {video_stream(1, Config::PanoramaVideoStreamCaptureVideoType::unspecified),
                        video_stream(2, Config::PanoramaVideoStreamCaptureVideoType::unspecified)};
    stitched.streams[0].typeData.video.crop.left = 0.1f;
    Config::CameraRigSettings& cameraRig = stitched.typeData.panorama_video_config.camera_rig;
    cameraRig.distance_to_floor = 1.5f;
    stitched.typeData.panorama_video_config.geometry = GeometryType::external;  // the plug-in gives the triangles
    cameraRig.views.resize(2);
    cameraRig.views[0].no = 1;
    cameraRig.views[0].k = {0.9f, 0.01f, 0.0f, 0.0f, 0.0f};
    cameraRig.views[1].no = 2;
    cameraRig.views[1].k = {1.0f, 0.0f, 0.0f, 0.0f};
    root->addChildWithSettings(instantiate_entity(&engine_, &rig, engine_.appKind()), std::move(rig));
    Entity* rigEntity = root->getChildren().back().get();
    // A virtual camera that renders only two entities.
    Config::EntitySettings camera;
    camera.id = "Cam";
    camera.type = Config::EntityType::virtual_camera;
    Uuid only[2];
    for (int k = 0; k < 2; ++k) only[k].bytes.fill(static_cast<uint8_t>(0x21 + k));
    camera.typeData.virtual_camera().only_render_entities = {only[0], only[1]};
    root->addChildWithSettings(instantiate_entity(&engine_, &camera, engine_.appKind()), std::move(camera));
    // An output alignment with a flat video, two glTF models (the second shows the first's) and
    // a flexbox, for the scene requests on them.
    Config::EntitySettings align;
    align.id = "Align";
    align.type = Config::EntityType::output_alignment;
    Config::EntitySettings aligned;
    aligned.id = "Aligned";
    aligned.type = Config::EntityType::panorama_video;
    aligned.typeData.panorama_video().pv.type = Config::PanoramaVideoType::flat_video_config;
    aligned.typeData.panorama_video().pv.typeData.flat_video_config.output_alignment_data.id = 7;
    root->addChildWithSettings(instantiate_entity(&engine_, &align, engine_.appKind()), std::move(align));
    Entity* alignEntity = root->getChildren().back().get();
    alignEntity->addChildWithSettings(instantiate_entity(&engine_, &aligned, engine_.appKind()), std::move(aligned));
    Entity* alignedEntity = alignEntity->getChildren().back().get();
    Config::EntitySettings model;
    model.id = "Model";
    model.type = Config::EntityType::gltf_model;
    model.typeData.gltf_model().colliders.resize(1);
    model.typeData.gltf_model().colliders[0].density = 250.0f;
    Config::EntitySettings model2;
    model2.id = "Model2";
    model2.type = Config::EntityType::gltf_model;
    model2.typeData.gltf_model().clone_model = model.uuid;
    model2.typeData.gltf_model().dynamic = false;
    root->addChildWithSettings(instantiate_entity(&engine_, &model, engine_.appKind()), std::move(model));
    root->addChildWithSettings(instantiate_entity(&engine_, &model2, engine_.appKind()), std::move(model2));
    Config::EntitySettings box;
    box.id = "Box";
    box.type = Config::EntityType::flexbox;
    root->addChildWithSettings(instantiate_entity(&engine_, &box, engine_.appKind()), std::move(box));
    Entity* boxEntity = root->getChildren().back().get();
    // A remote streamer (the engine has no network managers: its link settings only).
    root->addChildWithSettings(instantiate_entity(&engine_, &remote, engine_.appKind()), std::move(remote));
    Entity* streamer = root->getChildren().back().get();
    auto* videos = dynamic_cast<HasVideoCaptures*>(made);
    ASSERT_NE(videos, nullptr);

    TestHostTableReport* r = report();
    ASSERT_NE(r, nullptr);
    // Frames until the tables ran; the source's transfer uploads as the renderer has it do.
    auto run = [&](int32_t bits) {
        for (int i = 0; i < 320 && (r->tablesDone & bits) != bits; ++i) {
            frame();
            Config::PanoramaVideoStream& stream = made->getSettings()->typeData.panorama_video().pv.streams[0];
            if (VideoCaptureBase* capture = videos->getVideoCaptureByStreamId(1)) {
                if (ImageTransferApi* transfer = capture->imageTransfer(stream)) {
                    transfer->update(stream_transfer_settings(stream), time_now_s());
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    auto failures = [&] {
        std::string failed;
        for (int32_t i = 0; i < std::min(r->failures, 16); ++i) failed += std::string(r->failed[i]) + "\n";
        return failed;
    };
    run(1 | 2 | 4 | 8);
    ASSERT_EQ(r->tablesDone & 15, 15) << r->updates;
    EXPECT_GE(r->checks, 50);
    EXPECT_EQ(r->failures, 0) << failures();

    // What the clone calls left in the entity's stream records.
    VideoCaptureBase* source = videos->getVideoCaptureByStreamId(1);
    ASSERT_NE(source, nullptr);
    const Config::PanoramaVideoSettings& edited = made->getSettings()->typeData.panorama_video().pv;
    ASSERT_EQ(edited.streams.size(), 3u);
    const Config::PanoramaVideoStreamCaptureVideoClone& clone = edited.streams[1].typeData.video.capture.implData.clone();
    EXPECT_EQ(clone.clone_stream, source->captureId().toString());
    EXPECT_EQ(clone.focus_region.center, (Vec2i{12, 34}));

    // What the calibration calls left: the lens, the rig's turn and the stitch distance of the
    // stitched video, the dewarping of the flat one.
    const Config::PanoramaVideoPanoramaVideoConfig& config =
        rigEntity->getSettings()->typeData.panorama_video().pv.typeData.panorama_video_config;
    const Config::CameraRigSettingsView* view = nullptr;
    for (const Config::CameraRigSettingsView& v : config.camera_rig.views) view = v.no == 1 ? &v : view;
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->k.size(), 5u);
    EXPECT_FLOAT_EQ(view->k[1], 0.05f);
    EXPECT_NEAR(view->rotation.toEulerDeg().y, 90.0f, 0.01f);
    EXPECT_NEAR(config.camera_rig.global_rotation.toEulerDeg().y, 30.0f, 0.01f);
    EXPECT_FLOAT_EQ(config.stitch_distance, 12.0f);
    const Config::PanoramaVideoFlatVideoConfig& flat = edited.typeData.flat_video_config;
    EXPECT_TRUE(flat.dewarping);
    EXPECT_FLOAT_EQ(flat.dewarping_fov_deg, 90.0f);
    EXPECT_EQ(flat.dewarping_view.k, (std::vector<float>{0.8f, 0.1f, 0.0f, 0.0f, 0.0f}));

    // What the scene requests wrote: the rig's scale and crop, the clone's hard crop and the
    // project's packing switch.
    EXPECT_EQ(rigEntity->getSettings()->scale, (Vec3{2, 2, 2}));
    const Config::CropData& crop = rigEntity->getSettings()->typeData.panorama_video().pv.streams[0].typeData.video.crop;
    EXPECT_FLOAT_EQ(crop.left, 0.7f);
    EXPECT_NEAR(crop.right, 0.3f, 1e-6f);
    EXPECT_EQ(clone.hard_crop, (Vec4{0.3f, 0.4f, 0.1f, 0.2f}));
    EXPECT_TRUE(clone.use_texture);
    EXPECT_TRUE(engine_.projectSettings().automatic_video_packing);

    // What the other scene requests wrote: the aligned video's place, scale and turn, the
    // synchronisation source (stream 1 of the video), the flexbox's padding, the recording root.
    const Config::OutputAlignmentData& alignment =
        alignedEntity->getSettings()->typeData.panorama_video().pv.typeData.flat_video_config.output_alignment_data;
    EXPECT_EQ(alignment.position_px, (Vec2i{10, 20}));
    EXPECT_FLOAT_EQ(alignment.scale, 1.05f);
    EXPECT_EQ(alignment.rot, Config::RotationSetting::two_hundred_seventy);
    EXPECT_EQ(engine_.projectSettings().player_sync_source, source->captureId());
    EXPECT_EQ(boxEntity->getSettings()->typeData.flexbox().padding, (Vec4{1, 2, 3, 4}));
    EXPECT_EQ(engine_.projectSettings().default_recording_path, "recordings/plugin");

    // The link the plug-in kept: an initiator that asks no public STUN server.
    const std::vector<Config::LinkSettings>& links = streamer->getSettings()->typeData.remote_streamer().net_settings.links;
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].mode, Config::LinkMode::sender);
    EXPECT_TRUE(links[0].p2p_settings.stun_server.empty());
    EXPECT_TRUE(links[0].p2p_settings.enable);
    EXPECT_TRUE(links[0].encryption_settings.enable);  // through scene request 30
    EXPECT_EQ(links[0].bind_device, "eth0");

    // Then the source's pixels, read back by the plug-in through the stream texture.
    run(16);
    EXPECT_EQ(r->tablesDone & 16, 16) << r->updates;
    EXPECT_EQ(r->failures, 0) << failures();
}

// A stitched video's calibration that a plug-in writes is no edit of the operator's: it never
// joins the operator's step nor makes one of its own (after a key pressed in between), and the
// operator's Ctrl+Z takes back the operator's click only.
TEST_F(PluginHostStreams, ACalibrationWrittenByAPluginIsNeverAStepNorUndone) {
    TestUtil::place_plugin("test_host_calls", programDir_);
    loadProgramPlugins();
    auto* plug = dynamic_cast<PluginEntity*>(addPluginEntity(TEST_HOST_ENTITY, "plug"));
    ASSERT_NE(plug, nullptr);
    Config::EntitySettings rig;
    rig.id = "Rig";
    rig.type = Config::EntityType::panorama_video;
    Config::PanoramaVideoSettings& stitched = rig.typeData.panorama_video().pv;
    stitched.type = Config::PanoramaVideoType::panorama_video_config;
    stitched.streams = {video_stream(1, Config::PanoramaVideoStreamCaptureVideoType::unspecified)};
    stitched.typeData.panorama_video_config.camera_rig.views.resize(1);
    stitched.typeData.panorama_video_config.camera_rig.views[0].no = 1;
    stitched.typeData.panorama_video_config.camera_rig.views[0].k = {0.9f, 0.01f, 0.0f, 0.0f, 0.0f};
    Entity* root = scenes().getActiveScene()->getRootEntity();
    root->addChildWithSettings(instantiate_entity(&engine_, &rig, engine_.appKind()), std::move(rig));
    Entity* rigEntity = root->getChildren().back().get();
    Config::ProjectSettings& project = engine_.projectSettings();
    // The entity reads the project's own record, the one the undo history watches.
    ASSERT_EQ(find_entity_settings(project, rigEntity->getUuid()), rigEntity->getSettings());
    const auto pv = [&]() -> const Config::PanoramaVideoSettings& { return rigEntity->getSettings()->typeData.panorama_video().pv; };
    const Config::PanoramaVideoPanoramaVideoConfig& live = pv().typeData.panorama_video_config;

    for (const bool keyBetween : {false, true}) {
        SCOPED_TRACE(keyBetween ? "a key between the click and the plug-in's change" : "no key between");
        engine_.undoHistory() = UndoHistory::New::create();
        UndoHistory& history = engine_.undoHistory();
        double t = keyBetween ? 100.0 : 0.0;
        const auto step = [&](bool acted, int32_t undos = 0) {
            UndoHistory::Input input;
            input.now_s = t += 0.1;
            input.operatorActed = acted;
            input.undo = undos;
            // A structural restore applied at once, in place (the records keep their places).
            history.update(project, input, [&](const Config::ProjectSettings& restored) { project = restored; });
        };
        step(false);
        const float fogBefore = project.fog_start;
        project.fog_start = fogBefore + 1;  // the operator's click
        step(true);
        step(false);
        ASSERT_EQ(history.undoCount(), 1);
        if (keyBetween) step(true);

        const float distance = keyBetween ? 21.0f : 12.0f;
        const float crop = keyBetween ? 0.2f : 0.1f;
        const MirnPluginVec3 turn = {0, keyBetween ? 40.0f : 30.0f, 0};
        MirnPluginCameraCalibration lens;
        {
            PluginCallContext call;
            call.entity = plug;
            call.engine = &engine_;
            PluginCallScope scope(call);
            ASSERT_TRUE(plugin_host::stream_calibration("Rig", 1, &lens));
            lens.k[1] = keyBetween ? 0.07f : 0.05f;
            ASSERT_TRUE(plugin_host::set_stream_calibration("Rig", 1, &lens));
            ASSERT_TRUE(plugin_host::set_camera_rig_rotation("Rig", &turn));
            ASSERT_TRUE(plugin_host::set_stitch_distance("Rig", distance));
            // The whole settings as text, with another crop.
            std::vector<char> text(64 * 1024);
            int32_t capacity = static_cast<int32_t>(text.size());
            ASSERT_TRUE(plugin_host::panorama_video_settings_string("Rig", text.data(), &capacity));
            Option<Config::PanoramaVideoSettings> replaced = Config::PanoramaVideoSettings::New::loadFromMemory(text.data());
            ASSERT_TRUE(replaced);
            replaced.value.streams[0].typeData.video.crop.left = crop;
            std::string replacement;
            ASSERT_TRUE(replaced.value.saveToMemory(&replacement, false));
            ASSERT_TRUE(plugin_host::set_panorama_video_settings_string("Rig", replacement.c_str()));
        }
        // The frame of the operator's Ctrl+Z runs also after other frames without an act.
        step(false);
        step(false);
        EXPECT_EQ(history.undoCount(), 1) << "the plug-in's change made a step";

        step(true, 1);
        EXPECT_EQ(project.fog_start, fogBefore) << "the click was not undone";
        EXPECT_FLOAT_EQ(live.stitch_distance, distance) << "the undo took the plug-in's stitch distance back";
        EXPECT_NEAR(live.camera_rig.global_rotation.toEulerDeg().y, turn.y, 0.01f);
        ASSERT_EQ(live.camera_rig.views[0].k.size(), 5u);
        EXPECT_FLOAT_EQ(live.camera_rig.views[0].k[1], lens.k[1]);
        EXPECT_FLOAT_EQ(pv().streams[0].typeData.video.crop.left, crop) << "the undo took the plug-in's settings text back";
        EXPECT_FALSE(history.canUndo());
        // Redone, the click comes back and the plug-in's change stays.
        UndoHistory::Input redo;
        redo.now_s = t += 0.1;
        redo.redo = 1;
        history.update(project, redo, [&](const Config::ProjectSettings& restored) { project = restored; });
        EXPECT_EQ(project.fog_start, fogBefore + 1);
        EXPECT_FLOAT_EQ(live.stitch_distance, distance);
        engine_.undoHistory() = UndoHistory();
    }
}

// A change from outside the operator's hand, of each kind through its real writer: a plug-in's
// scene requests (an entity's scale, a stream's crop), its link setting, its clone-stream call,
// its steering of a virtual camera, its switch of an entity and its own option, and the streamer
// that a remote stitched video fills in for itself in a frame. The operator
// clicks, the change comes (with and without a key between), and Ctrl+Z takes back the click
// only; the change never made a step, and a redo keeps it too.
TEST_F(PluginHostStreams, AnOutsideChangeOfEveryKindStaysThroughTheOperatorsUndoAndRedo) {
    TestUtil::place_plugin("test_host_calls", programDir_);
    loadProgramPlugins();
    auto* plug = dynamic_cast<PluginEntity*>(addPluginEntity(TEST_HOST_ENTITY, "plug"));
    ASSERT_NE(plug, nullptr);
    Entity* root = scenes().getActiveScene()->getRootEntity();
    const auto add = [&](Config::EntitySettings settings) {
        root->addChildWithSettings(instantiate_entity(&engine_, &settings, engine_.appKind()), std::move(settings));
        return root->getChildren().back().get();
    };
    // A flat video whose stream 1 is the plug-in's source and whose stream 2 is a clone stream.
    Config::EntitySettings video;
    video.id = "Video";
    video.type = Config::EntityType::panorama_video;
    Config::PanoramaVideoSettings& pv = video.typeData.panorama_video().pv;
    pv.type = Config::PanoramaVideoType::flat_video_config;
    pv.streams.push_back(video_stream(1, Config::PanoramaVideoStreamCaptureVideoType::plugin));
    pv.streams.back().typeData.video.capture.implData.plugin().type_id = TEST_HOST_CAPTURE;
    pv.streams.push_back(video_stream(2, Config::PanoramaVideoStreamCaptureVideoType::clone));
    Entity* videoEntity = add(std::move(video));
    // A remote streamer with one link, and a remote stitched video that follows the first
    // streamer it finds.
    Config::EntitySettings remote;
    remote.id = "Streamer";
    remote.type = Config::EntityType::remote_streamer;
    remote.typeData.remote_streamer().net_settings.links.resize(1);
    Entity* streamer = add(std::move(remote));
    Config::EntitySettings stitched;
    stitched.id = "Remote";
    stitched.type = Config::EntityType::remote_stitched_video;
    Entity* remoteVideo = add(std::move(stitched));
    Config::EntitySettings camera;
    camera.id = "Cam";
    camera.type = Config::EntityType::virtual_camera;
    Entity* cameraEntity = add(std::move(camera));
    // A stitched video whose stream 2 clones its stream 1 and follows its crop.
    Config::EntitySettings stitchedVideo;
    stitchedVideo.id = "Stitched";
    stitchedVideo.type = Config::EntityType::panorama_video;
    Config::PanoramaVideoSettings& spv = stitchedVideo.typeData.panorama_video().pv;
    spv.type = Config::PanoramaVideoType::panorama_video_config;
    spv.streams.push_back(video_stream(1, Config::PanoramaVideoStreamCaptureVideoType::plugin));
    spv.streams.back().typeData.video.capture.implData.plugin().type_id = TEST_HOST_CAPTURE;
    spv.streams.push_back(video_stream(2, Config::PanoramaVideoStreamCaptureVideoType::clone));
    spv.streams.back().typeData.video.capture.implData.clone().sync_crop_and_vignetting = true;
    // A camera view for each stream, for the clone that takes its source's view.
    spv.typeData.panorama_video_config.camera_rig.views.resize(2);
    spv.typeData.panorama_video_config.camera_rig.views[0].no = 1;
    spv.typeData.panorama_video_config.camera_rig.views[1].no = 2;
    Entity* stitchedEntity = add(std::move(stitchedVideo));
    for (int i = 0; i < 3; ++i) frame();  // the captures are made
    auto* stitchedVideos = dynamic_cast<HasVideoCaptures*>(stitchedEntity);
    ASSERT_NE(stitchedVideos, nullptr);
    ASSERT_NE(stitchedVideos->getVideoCaptureByStreamId(1), nullptr);
    const auto stitchedPv = [&]() -> Config::PanoramaVideoSettings& { return stitchedEntity->getSettings()->typeData.panorama_video().pv; };
    stitchedPv().streams[1].typeData.video.capture.implData.clone().clone_stream =
        stitchedVideos->getVideoCaptureByStreamId(1)->captureId().toString();
    frame();

    Config::ProjectSettings& project = engine_.projectSettings();
    ASSERT_EQ(find_entity_settings(project, videoEntity->getUuid()), videoEntity->getSettings());
    const auto pvOf = [&]() -> Config::PanoramaVideoSettings& { return videoEntity->getSettings()->typeData.panorama_video().pv; };
    const auto followed = [&]() -> Uuid& { return remoteVideo->getSettings()->typeData.remote_stitched_video().remote_streamer; };
    ASSERT_EQ(followed(), streamer->getUuid()) << "the remote stitched video did not fill in its streamer";
    auto* videos = dynamic_cast<HasVideoCaptures*>(videoEntity);
    ASSERT_NE(videos, nullptr);
    ASSERT_NE(videos->getVideoCaptureByStreamId(1), nullptr);
    const std::string sourceId = videos->getVideoCaptureByStreamId(1)->captureId().toString();

    const auto call = [&](const std::function<void()>& body) {
        PluginCallContext context;
        context.entity = plug;
        context.engine = &engine_;
        context.options = &plug->getSettings()->typeData.plugin_entity().options;
        context.sceneManager = &scenes();
        PluginCallScope scope(context);
        body();
    };
    // One scene request record {kind, next, the reference, three floats from 24}.
    const auto request = [&](int32_t kind, const char* reference, std::vector<float> values) {
        alignas(8) uint8_t record[64] = {};
        std::memcpy(record, &kind, sizeof kind);
        std::memcpy(record + 16, &reference, sizeof reference);
        std::memcpy(record + 24, values.data(), values.size() * sizeof(float));
        int32_t status = -1;
        call([&] { status = plugin_host::plugin_set_scene_param(record); });
        return status;
    };
    // The count the plug-in's video source last wrote into its option "updates", and that entry.
    int32_t countWritten = -1;
    const auto sourceOption = [](std::vector<Config::PluginEntitySettingsEntry>& options,
                                 const char* key) -> const Config::PluginEntitySettingsEntry* {
        for (const Config::PluginEntitySettingsEntry& entry : options) {
            if (entry.key == key) return &entry;
        }
        return nullptr;
    };
    // A plain entity named `id`, and the Uuid the entity or scene a row adds or removes has.
    const auto named = [](const std::string& id) {
        Config::EntitySettings settings;
        settings.id = id;
        return settings;
    };
    Uuid added;
    const auto inProject = [&] { return find_entity_settings(project, added) != nullptr; };
    const auto sceneInProject = [&] {
        for (const Config::SceneSettings& scene : project.scene_manager.scenes) {
            if (scene.uuid == added) return true;
        }
        return false;
    };
    const Uuid firstScene = scenes().getActiveScene()->getUuid();
    const auto sceneRootNamed = [&](const std::string& id) {
        for (const Config::SceneSettings& scene : project.scene_manager.scenes) {
            if (scene.root_entity.id == id) return true;
        }
        return false;
    };
    struct Kind {
        const char* name;
        std::function<void(int)> reset;  // before the operator's click: the change not made yet
        std::function<void(int)> write;
        std::function<bool(int)> held;
    };
    const Kind kinds[] = {
        {"a plug-in's scene request: the scale", [](int) {},
         [&](int n) { ASSERT_EQ(request(43, "Video", {2.0f + n, 2.0f, 2.0f}), 0); },
         [&](int n) { return videoEntity->getSettings()->scale.x == 2.0f + n; }},
        {"a plug-in's scene request: the stream crop", [](int) {},
         [&](int n) { ASSERT_EQ(request(41, "Video", {0, 0.1f + 0.1f * n, 0.2f}), 0); },
         [&](int n) { return pvOf().streams[0].typeData.video.crop.left == 0.1f + 0.1f * n; }},
        {"a plug-in's link setting", [](int) {},
         [&](int n) {
             const std::string ip = "10.0.0." + std::to_string(n + 1);
             call([&] { ASSERT_EQ(plugin_host::set_link_bind_ip("Streamer", 0, ip.c_str()), 0); });
         },
         [&](int n) {
             return streamer->getSettings()->typeData.remote_streamer().net_settings.links[0].bind_ip ==
                    "10.0.0." + std::to_string(n + 1);
         }},
        {"a plug-in's clone stream source",
         [&](int) { pvOf().streams[1].typeData.video.capture.implData.clone().clone_stream.clear(); },
         [&](int) { call([&] { ASSERT_TRUE(plugin_host::set_clone_stream_source("Video", 2, "Video", 1)); }); },
         [&](int) { return pvOf().streams[1].typeData.video.capture.implData.clone().clone_stream == sourceId; }},
        // The frame is also an act of its own (no window: every change between frames is an edit).
        {"a plug-in's virtual camera", [](int) {},
         [&](int n) { call([&] { plugin_host::set_virtual_camera_fov("Cam", 50.0f + n); }); },
         [&](int n) { return cameraEntity->getSettings()->typeData.virtual_camera().fov == 50.0f + n; }},
        {"a plug-in's switch of an entity", [&](int n) { videoEntity->getSettings()->disabled = n == 0; },
         [&](int n) { call([&] { plugin_host::set_entity_enabled("Video", n == 0); }); },
         [&](int n) { return videoEntity->getSettings()->disabled == (n != 0); }},
        {"a plug-in's own option", [](int) {}, [&](int n) { call([&] { plugin_host::set_option_int("level", 7 + n); }); },
         [&](int n) {
             int32_t level = 0;
             call([&] { plugin_host::get_option_int("level", &level); });
             return level == 7 + n;
         }},
        {"the streamer a remote stitched video fills in", [&](int) { followed() = Uuid(); }, [&](int) { frame(); },
         [&](int) { return followed() == streamer->getUuid(); }},
        // A stitched clone takes its source stream's crop (sync_crop_and_vignetting); the source's
        // own change comes from outside too, so that only the clone's copy is on trial.
        {"a clone's crop taken from its source", [](int) {},
         [&](int n) {
             change_entity_from_outside(engine_, stitchedEntity->getUuid(), [n](Config::EntitySettings& record, Config::ProjectSettings&) {
                 record.typeData.panorama_video().pv.streams[0].typeData.video.crop.up = 0.1f + 0.1f * n;
             });
             frame();
         },
         [&](int n) { return stitchedPv().streams[1].typeData.video.crop.up == 0.1f + 0.1f * n; }},
        // The same clone takes its source's camera view, and the source's name for its own.
        {"a clone's camera view taken from its source",
         [&](int) { stitchedPv().streams[1].typeData.video.capture.implData.clone().sync_calibration = true; },
         [&](int n) {
             change_entity_from_outside(engine_, stitchedEntity->getUuid(), [n](Config::EntitySettings& record, Config::ProjectSettings&) {
                 record.typeData.panorama_video().pv.typeData.panorama_video_config.camera_rig.views[0].k[1] = 0.05f + 0.01f * n;
             });
             frame();
         },
         [&](int n) {
             const Config::CameraRigSettings& rig = stitchedPv().typeData.panorama_video_config.camera_rig;
             return rig.views[1].no == 2 && rig.views[1].k[1] == 0.05f + 0.01f * n;
         }},
        {"a clone's name taken from its source",
         [&](int) { stitchedPv().streams[1].typeData.video.capture.implData.clone().sync_stream_name_from_streamer = true; },
         [&](int n) {
             const std::string name = "Stitched" + std::to_string(n);
             change_entity_from_outside(engine_, stitchedEntity->getUuid(),
                                        [&name](Config::EntitySettings& record, Config::ProjectSettings&) { record.id = name; });
             frame();
         },
         [&](int n) { return stitchedPv().streams[1].name == "Stitched" + std::to_string(n); }},
        // The plug-in's video source writes its update count into its stream's own option.
        {"a plug-in video source's own option",
         [&](int) {
             std::vector<Config::PluginEntitySettingsEntry>& options = pvOf().streams[0].typeData.video.capture.implData.plugin().options;
             if (sourceOption(options, "count") == nullptr) options.push_back(int_option("count", 1));
             videoEntity->getSettings()->disabled = false;  // the switch's case may have left it off
         },
         [&](int) {
             frame();
             const Config::PluginEntitySettingsEntry* updates =
                 sourceOption(pvOf().streams[0].typeData.video.capture.implData.plugin().options, "updates");
             countWritten = updates != nullptr ? updates->typeData.int32.data : -1;
         },
         [&](int) {
             const Config::PluginEntitySettingsEntry* updates =
                 sourceOption(pvOf().streams[0].typeData.video.capture.implData.plugin().options, "updates");
             return countWritten > 0 && updates != nullptr && updates->typeData.int32.data == countWritten;
         }},
        // Entities and scenes a plug-in adds or removes, and the template it applies: in every
        // state the history keeps, so that no undo takes an addition back or brings a removal back.
        {"a plug-in's added entity", [](int) {},
         [&](int n) {
             std::string text;
             ASSERT_TRUE(named("Added" + std::to_string(n)).saveToMemory(&text, false));
             call([&] { plugin_host::add_entity(added.bytes.data(), text.c_str(), nullptr); });
             frame();  // it joins the scene in the frame's pending additions
         },
         [&](int) { return inProject() && engine_.entityRegister().findEntity(added) != nullptr; }},
        {"a plug-in's removed entity", [&](int n) { added = add(named("Doomed" + std::to_string(n)))->getUuid(); },
         [&](int n) {
             const std::string doomed = "Doomed" + std::to_string(n);
             call([&] { plugin_host::remove_entity(doomed.c_str()); });
             frame();  // its parent removes it at its update
         },
         [&](int) { return !inProject() && engine_.entityRegister().findEntity(added) == nullptr; }},
        {"a plug-in's template",
         [&](int n) {
             Config::EntitySettings placed = named("Placed" + std::to_string(n));
             placed.is_template = true;
             added = add(std::move(placed))->getUuid();
         },
         [&](int n) {
             Config::TemplateProjectSettings templ;
             templ.scenes.emplace_back();
             templ.scenes[0].name = firstScene.toString();
             templ.scenes[0].entities.emplace_back();
             templ.scenes[0].entities[0].name = "Placed" + std::to_string(n);
             templ.scenes[0].entities[0].position = Vec3{1.0f + n, 2.0f, 3.0f};
             const std::string path = dir_ + "placed" + std::to_string(n) + ".ttemplate";
             ASSERT_TRUE(templ.save(path.c_str(), true));
             call([&] { plugin_host::import_template(path.c_str()); });
         },
         [&](int n) {
             const Config::EntitySettings* placed = find_entity_settings(project, added);
             return placed != nullptr && placed->position.x == 1.0f + n && placed->position.z == 3.0f;
         }},
        // (The scenes last: an added scene becomes the active one.)
        {"a plug-in's scene loaded from a file", [](int) {},
         [&](int n) {
             Config::EntitySettings root = named("Loaded" + std::to_string(n));
             root.children.push_back(named("Inside"));
             const std::string path = dir_ + "loaded" + std::to_string(n) + ".tscene";
             ASSERT_TRUE(root.save(path.c_str(), false));
             int32_t range[2] = {-1, -1};
             call([&] { ASSERT_TRUE(plugin_host::load_scenes_from_file(path.c_str(), range)); });
             ASSERT_NE(scenes().findSceneByIndex(SceneId{range[0]}), nullptr);
         },
         [&](int n) { return sceneRootNamed("Loaded" + std::to_string(n)); }},
        {"a plug-in's scene imported from text (request 13)", [](int) {},
         [&](int n) {
             std::string text;
             ASSERT_TRUE(named("Imported" + std::to_string(n)).saveToMemory(&text, false));
             const char* given = text.c_str();
             alignas(8) uint8_t record[64] = {};
             const int32_t kind = 13;
             std::memcpy(record, &kind, sizeof kind);
             std::memcpy(record + 16, &given, sizeof given);
             // Imported once the frame's scenes were updated: the deferred calls the scene
             // manager runs then.
             std::vector<DeferredCall> deferred;
             UpdateContext update;
             update.deferredCalls = &deferred;
             int32_t status = -1;
             PluginCallContext context;
             context.entity = plug;
             context.engine = &engine_;
             context.sceneManager = &scenes();
             context.updateContext = &update;
             {
                 PluginCallScope scope(context);
                 status = plugin_host::plugin_set_scene_param(record);
             }
             ASSERT_EQ(status, 0);
             for (size_t i = 0; i < deferred.size(); ++i) deferred[i].function(deferred[i].argument);
         },
         [&](int n) { return sceneRootNamed("Imported" + std::to_string(n)); }},
        {"a plug-in's removed scene",
         [&](int) {
             added = scenes().findSceneByIndex(SceneId{scenes().addScene()})->getUuid();
             frame();
         },
         [&](int) {
             const int32_t index = scenes().findSceneByUuid(added)->getIndex().value;
             call([&] { plugin_host::remove_scene(index); });
             frame();  // removed at the scene manager's next update
         },
         [&](int) { return !sceneInProject() && scenes().findSceneByUuid(added) == nullptr; }},
    };

    double t = 0;
    for (const Kind& kind : kinds) {
        for (const bool keyBetween : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (keyBetween ? ", a key between" : ", no key between"));
            const int n = keyBetween ? 1 : 0;
            kind.reset(n);
            TestUtil::expect_outside_change_kept(engine_, keyBetween, t, [&] { kind.write(n); }, [&] { return kind.held(n); });
        }
    }
}

// What a plug-in adds takes ids that no state the undo history can return to has. The operator
// adds a scene and an entity and undoes them (they wait on the redo stack); then the plug-in loads
// a scene from a file and adds an entity whose text carries the undone entity's Uuid. Both get ids
// of their own, and the redo brings the operator's scene and entity back beside them, no two with
// one id (the plug-in's scene took the undone scene's id, its entity was left out of the redone
// state, which held that Uuid already).
TEST_F(PluginHostStreams, WhatAPluginAddsTakesIdsNoUndoneStateHas) {
    TestUtil::place_plugin("test_host_calls", programDir_);
    loadProgramPlugins();
    Entity* made = addPluginEntity(TEST_HOST_ENTITY, "plug");
    ASSERT_NE(made, nullptr);
    const Uuid plugId = made->getUuid();
    Config::ProjectSettings& project = engine_.projectSettings();
    engine_.undoHistory() = UndoHistory::New::create();
    const auto settle = [&] {
        for (int i = 0; i < 3; ++i) frame();
    };
    settle();
    // The operator's scene and entity (every frame without a window is an act).
    Entity* root = scenes().getActiveScene()->getRootEntity();
    const int32_t operatorsScene = scenes().addScene();
    Config::EntitySettings mine;
    mine.id = "Mine";
    const Uuid mineId = mine.uuid;
    root->addChildWithSettings(instantiate_entity(&engine_, &mine, engine_.appKind()), std::move(mine));
    settle();
    ASSERT_EQ(engine_.undoHistory().undoCount(), 1);
    engine_.raiseSceneEvent(kSceneEventUndo);
    settle();
    ASSERT_EQ(find_scene_settings(project, operatorsScene), nullptr) << "the undo kept the operator's scene";
    ASSERT_EQ(find_entity_settings(project, mineId), nullptr) << "the undo kept the operator's entity";
    ASSERT_TRUE(engine_.undoHistory().canRedo());

    Config::EntitySettings loaded;
    loaded.id = "Loaded";
    const std::string path = dir_ + "loaded.tscene";
    ASSERT_TRUE(loaded.save(path.c_str(), false));
    Config::EntitySettings theirs;
    theirs.id = "Theirs";
    theirs.uuid = mineId;
    std::string text;
    ASSERT_TRUE(theirs.saveToMemory(&text, false));
    int32_t range[2] = {-1, -1};
    Uuid theirsId;
    {
        // The undo built the scenes anew: the plug-in's entity too.
        auto* plug = dynamic_cast<PluginEntity*>(engine_.entityRegister().findEntity(plugId));
        ASSERT_NE(plug, nullptr);
        PluginCallContext context;
        context.entity = plug;
        context.engine = &engine_;
        context.sceneManager = &scenes();
        PluginCallScope scope(context);
        ASSERT_TRUE(plugin_host::load_scenes_from_file(path.c_str(), range));
        plugin_host::add_entity(theirsId.bytes.data(), text.c_str(), nullptr);
    }
    settle();
    EXPECT_NE(range[0], operatorsScene) << "the plug-in's scene took the id of the undone scene";
    EXPECT_NE(theirsId, mineId) << "the plug-in's entity kept the Uuid of the undone entity";
    ASSERT_NE(find_entity_settings(project, theirsId), nullptr);

    engine_.raiseSceneEvent(kSceneEventRedo);
    settle();
    ASSERT_NE(find_scene_settings(project, operatorsScene), nullptr) << "the redo did not bring the operator's scene";
    ASSERT_NE(find_entity_settings(project, mineId), nullptr) << "the redo did not bring the operator's entity";
    EXPECT_EQ(find_entity_settings(project, mineId)->id, "Mine");
    EXPECT_NE(find_entity_settings(project, theirsId), nullptr) << "the redo lost the plug-in's entity";
    const Config::SceneSettings* theirScene = find_scene_settings(project, range[0]);
    ASSERT_NE(theirScene, nullptr) << "the redo lost the plug-in's scene";
    EXPECT_EQ(theirScene->root_entity.id, "Loaded");
    std::set<int32_t> ids;
    for (const Config::SceneSettings& scene : project.scene_manager.scenes) {
        EXPECT_TRUE(ids.insert(scene.scene_id).second) << "two scenes with the id " << scene.scene_id;
        EXPECT_LT(scene.scene_id, project.scene_manager.next_scene_id);
    }
    EXPECT_EQ(scenes().getScenes().size(), project.scene_manager.scenes.size());
}

// Scene request 13: entity settings text from a plug-in becomes a scene of the project once the
// frame's scenes were updated.
TEST_F(PluginHostStreams, APluginsEntityTextBecomesAScene) {
    Config::EntitySettings imported;
    imported.id = "Imported";
    Config::EntitySettings child;
    child.id = "Inside";
    imported.children.push_back(child);
    std::string text;
    ASSERT_TRUE(imported.saveToMemory(&text, false));
    TestUtil::place_plugin("test_stream_tables", programDir_);
    loadProgramPlugins();
    ASSERT_NE(addPluginEntity(TEST_STREAM_TABLES_ENTITY, "tables", {text_option("import_text", text)}), nullptr);
    TestHostTableReport* r = report();
    ASSERT_NE(r, nullptr);
    const size_t before = scenes().getScenes().size();
    for (int i = 0; i < 10 && (r->tablesDone & 8192) == 0; ++i) frame();
    ASSERT_EQ(r->tablesDone & 8192, 8192);
    EXPECT_EQ(r->failures, 0);
    ASSERT_EQ(scenes().getScenes().size(), before + 1);
    const Config::EntitySettings& root = engine_.projectSettings().scene_manager.scenes.back().root_entity;
    EXPECT_EQ(root.id, "Imported");
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].id, "Inside");
    EXPECT_NE(scenes().getScenes().back()->getRootEntity(), nullptr);
}

// A plug-in drives a remote streamer's link over real sockets: it makes the link a responder on
// 127.0.0.1 through the host link functions, the streamer's network manager opens it, a peer
// station (its own network manager and com channels) reaches it, and a com-channel ping from the
// peer reaches the plug-in, whose pong comes back over the same link; then the plug-in removes it.
class PluginHostLink : public PluginHostStreams {
protected:
    void configure(EngineConfig& config) override {
        PluginHostStreams::configure(config);
        config.services.networkManagers = config.services.comChannelManager = true;
        // No sound card here: the audio link the plug-in switches runs on the dummy devices.
        audio_use_dummy_backend(true);
        config.services.audioSystem = true;
    }
    void TearDown() override {
        PluginHostStreams::TearDown();
        audio_use_dummy_backend(false);
    }
};

TEST_F(PluginHostLink, APluginMadeLinkCarriesComChannelMessagesToAPeerOnLoopback) {
    using Transport::TestSupport::RawUdp;
    const uint16_t port = RawUdp::freePort();
    TestUtil::place_plugin("test_stream_tables", programDir_);
    loadProgramPlugins();
    Entity* plug = addPluginEntity(TEST_STREAM_TABLES_ENTITY, "tables",
                                   {text_option("link_streamer", "Streamer"), int_option("link_port", port)});
    ASSERT_NE(plug, nullptr);
    // The streamer starts with a link of its own on another port; the plug-in replaces it.
    Config::EntitySettings remote;
    remote.id = "Streamer";
    remote.type = Config::EntityType::remote_streamer;
    remote.typeData.remote_streamer().net_settings.links = {Transport::TestSupport::responder(RawUdp::freePort())};
    remote.typeData.remote_streamer().realtime_audio_settings.use_default_capture_device = true;
    const Uuid streamerUuid = remote.uuid;
    Entity* root = scenes().getActiveScene()->getRootEntity();
    root->addChildWithSettings(instantiate_entity(&engine_, &remote, engine_.appKind()), std::move(remote));
    std::shared_ptr<Transport::NetworkManager> links = engine_.networkManagers().find(streamerUuid);
    ASSERT_TRUE(links);
    TestHostTableReport* r = report();
    ASSERT_NE(r, nullptr);

    // The peer: a network manager with an initiator towards the plug-in's port, and com channels.
    const Uuid peerOwner = Uuid::generate(), streamerOnPeer = Uuid::generate(), peerKey = Uuid::generate();
    NetworkManager peer = NetworkManager::New::create(engine_, peerOwner);
    ASSERT_TRUE(peer);
    const std::vector<Config::LinkSettings> peerLinks = {Transport::TestSupport::initiator(port)};
    ComChannelManager peerChannels = ComChannelManager::New::create();
    peerChannels.registerLink(peerKey, peer.comChannelPort(), streamerOnPeer);
    const Config::ComChannelManagerSettings channelSettings;

    const uint8_t ping[5] = {'p', 'i', 'n', 'g', 7};
    std::vector<uint8_t> pong;
    const double until = time_now_s() + 10.0;
    while (time_now_s() < until && pong.empty()) {
        peer.update(peerLinks);
        peerChannels.update(channelSettings);
        if (peerChannels.getMessageCount(streamerOnPeer, "link.pong") > 0) {
            const Slice<const uint8_t> got = peerChannels.getMessage(0, streamerOnPeer, "link.pong");
            pong.assign(got.data, got.data + got.len);
        }
        peerChannels.sendMessage(streamerOnPeer, "link.ping", Slice<const uint8_t>(ping, sizeof ping));
        peerChannels.submitFrame();
        frame();
        engine_.endComChannelFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The plug-in read the link's live state once the pings came (bit 1024).
    for (int i = 0; i < 100 && (r->tablesDone & 1024) == 0; ++i) {
        frame();
        engine_.endComChannelFrame();
    }
    ASSERT_EQ(r->tablesDone & (128 | 256 | 1024), 128 | 256 | 1024) << r->updates;
    // The plug-in switched the streamer's audio: receiving on and off again, sending left on.
    auto* streamer = dynamic_cast<RemoteStreamer*>(root->getChildren().back().get());
    ASSERT_NE(streamer, nullptr);
    EXPECT_TRUE(Transport::TestSupport::wait_until([&] {
        frame();
        return streamer->audioLink().isSending();
    }));
    EXPECT_FALSE(streamer->audioLink().isReceiving());
    EXPECT_FALSE(streamer->audioLink().receiveWanted());
    streamer->audioLink().stopSend();

    // The plug-in asks for the calibration of the peer's stitched video 4444...44 over the link;
    // the peer answers its configuration request with a rig of two views.
    Uuid peerVideo;
    peerVideo.bytes.fill(0x44);
    Config::RemoteEntityResponse answer;
    answer.type = Config::RemoteEntityResponseType::request_config_response;
    answer.typeData.request_config_response.entity_uuid = peerVideo;
    Config::PanoramaVideoSettings& peerPv = answer.typeData.request_config_response.pv;
    peerPv.type = Config::PanoramaVideoType::panorama_video_config;
    Config::CameraRigSettings& peerRig = peerPv.typeData.panorama_video_config.camera_rig;
    peerRig.distance_to_floor = 1.25f;
    peerRig.views.resize(2);
    peerRig.views[0].k = {0.9f, 0, 0, 0, 0};
    peerRig.views[1].k = {0.7f, 0, 0, 0, 0};
    peerRig.views[1].max_theta = 1.5f;
    std::string answerText;
    ASSERT_TRUE(Config::encode_settings_message(answer, &answerText));
    int32_t requestsSeen = 0;
    const bool fetched = Transport::TestSupport::wait_until([&] {
        peer.update(peerLinks);
        peerChannels.update(channelSettings);
        const char* requestId = Config::SettingsMessage<Config::RemoteEntityRequest>::kId;
        for (int32_t i = 0; i < peerChannels.getMessageCount(streamerOnPeer, requestId); ++i) {
            const Slice<const uint8_t> body = peerChannels.getMessage(i, streamerOnPeer, requestId);
            const std::string text(reinterpret_cast<const char*>(body.data), static_cast<size_t>(body.len));
            Option<Config::RemoteEntityRequest> request = Config::decode_settings_message<Config::RemoteEntityRequest>(text);
            if (!request || request.value.typeData.request_config_message.entity_uuid != peerVideo) continue;
            ++requestsSeen;
            peerChannels.sendMessage(streamerOnPeer, Config::SettingsMessage<Config::RemoteEntityResponse>::kId,
                                     Slice<const uint8_t>(reinterpret_cast<const uint8_t*>(answerText.data()),
                                                          static_cast<int32_t>(answerText.size())));
        }
        peerChannels.submitFrame();
        frame();
        engine_.endComChannelFrame();
        return (r->tablesDone & 4096) != 0;
    });
    EXPECT_TRUE(fetched) << r->tablesDone;
    EXPECT_GE(requestsSeen, 1);
    EXPECT_EQ(r->failures, 0);
    EXPECT_EQ(pong, std::vector<uint8_t>(ping, ping + sizeof ping));
    EXPECT_EQ(r->failures, 0);
    // The link the network manager runs is the plug-in's: a responder on the plug-in's port.
    const std::vector<Config::LinkSettings>& kept =
        root->getChildren().back()->getSettings()->typeData.remote_streamer().net_settings.links;
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].receive_port, port);
    EXPECT_TRUE(kept[0].p2p_settings.stun_server.empty());
    EXPECT_EQ(links->linkCount(), 1u);

    // The plug-in removes its link: the network manager closes it.
    plug->getSettings()->typeData.plugin_entity().options.push_back(int_option("link_close", 1));
    const bool closed = Transport::TestSupport::wait_until([&] {
        frame();
        engine_.endComChannelFrame();
        return (r->tablesDone & 512) != 0 && links->linkCount() == 0;
    });
    EXPECT_TRUE(closed) << r->tablesDone;
    EXPECT_EQ(r->failures, 0);
    peerChannels.unregisterLink(peerKey);
}

}  // namespace
}  // namespace Mirn
