// The video cube's rig calibration end to end: the editor's "Capture Image Set" (and scene event
// 9) reads the cameras' pictures back from the GPU through the owner's captures, the board is
// detected on the calibration's task and the result collected by a later update; a published
// state reaches the rig views through the cube's update.

#include "../../engine/capture_owner.h"
#include "../../gui/imgui_harness.h"
#include "../../modules/video_capture/drawn_text.h"
#include "common/scene_events.h"
#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "entity/panorama/video_cube.h"
#include "entity/update_context.h"
#include "generated_settings/mirn_settings.h"
#include "gui/gui_parameters.h"
#include "panorama_fixture.h"
#include "processing/calibration/board_images.h"
#include "processing/calibration/calibration.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;
using TestUtil::StillCapture;
using TestUtil::test_stream;

// A flat photograph of the application's board: the printable image on a white sheet, RGBA.
Texture board_photograph(const Config::CalibrationBoard& board) {
    int32_t width = (board.rows + 1) * 48, height = (board.cols + 1) * 48;
    const RgbImage image = draw_charuco_board_image(board, width, height);
    const int32_t w = image.width + 96, h = image.height + 96;
    std::vector<uint8_t> rgba(size_t(w) * h * 4, 255);
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            uint8_t* out = &rgba[(size_t(y + 48) * w + x + 48) * 4];
            std::copy_n(&image.pixels[(size_t(y) * image.width + x) * 3], 3, out);
        }
    }
    Texture t = Texture::create({w, h}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear,
                                TextureWrap::ClampToEdge);
    t.upload(rgba);
    return t;
}

class VideoCubeCalibrationTest : public TestUtil::PanoramaRenderTest {
protected:
    void SetUp() override {
        TestUtil::PanoramaRenderTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        settings.streams = {test_stream(1), test_stream(2)};
        record.id = "stitched";
        owner = std::make_unique<TestUtil::CapturingEntity>(&engine_, &record);
        const Config::CalibrationBoard board = engine_.settings().calibration_board;
        for (int32_t id : {1, 2}) {
            captures.push_back(std::make_unique<StillCapture>(engine_, id, board_photograph(board)));
            owner->addStream(settings.streams[size_t(id - 1)], "Still", captures.back().get(),
                             captures.back()->imageTransfer(settings.streams[size_t(id - 1)]));
        }
        cube = VideoCube::create(&engine_, &settings, owner.get(), nullptr, true);
    }
    void TearDown() override {
        cube = VideoCube();
        owner.reset();
        captures.clear();
        TestUtil::PanoramaRenderTest::TearDown();
    }
    // Updates until the pending detection has been collected.
    void updateUntilDetected(UpdateContext& context) {
        Calibration* calibration = cube.getCalibration();
        for (int i = 0; i < 5000; ++i) {
            cube.update(&context, mat4_identity(), nullptr, &settings, {});
            if (!calibration->detectionPending()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    Config::PanoramaVideoSettings settings;
    Config::EntitySettings record;
    std::unique_ptr<TestUtil::CapturingEntity> owner;
    std::vector<std::unique_ptr<StillCapture>> captures;
    VideoCube cube;
    GuiParameters parameters;
};

TEST_F(VideoCubeCalibrationTest, CaptureFromTheEditorAndFromTheSceneEvent) {
    ASSERT_TRUE(cube.isValid());
    Calibration* calibration = cube.getCalibration();
    ASSERT_NE(calibration, nullptr);
    EXPECT_EQ(calibration->data().lock()->lockedCameraNo, 1);

    // The editor's button asks for a capture; the next updates read back and detect.
    ImGuiHarness gui;
    gui.setWindowSize(ImVec2(800, 2000));
    const auto body = [&] { cube.drawRendererGui(&parameters, &settings, {}); };
    gui.frames(2, body);
    const char* header = "###_calibration_header";
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {header}), body);
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Calibrate"}), body);
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Calibrate", "Capture Image Set"}), body);
    UpdateContext context;
    updateUntilDetected(context);
    ASSERT_FALSE(calibration->detectionPending());
    const DetectedBoardsAndMarkers& found = calibration->lastDetection();
    EXPECT_TRUE(found.boardsSearched);
    EXPECT_TRUE(found.boardFound);
    ASSERT_EQ(found.boardCorners.size(), 2u);
    EXPECT_EQ(found.boardCorners[0].camera, 1);
    EXPECT_EQ(found.boardCorners[0].corners, 28);  // every inner corner of the default 5 x 8 board
    {
        auto data = calibration->data().lock();
        EXPECT_EQ(data->captures.size(), 2u);
        EXPECT_EQ(data->captures[0].width, captures[0]->transfer().width());
    }
    EXPECT_EQ(calibration->liveState().lock()->boards.size(), 1u);
    // The board image of the editor follows the application's board.
    EXPECT_TRUE(calibration->boardTexture().valid());

    // Scene event 9 of the previous frame captures the same way.
    SceneEvents events;
    events.raise(static_cast<int32_t>(Calibration::kCaptureEvent));
    events.endFrame();
    context.events = &events;
    cube.update(&context, mat4_identity(), nullptr, &settings, {});
    EXPECT_TRUE(calibration->detectionPending());
    events.endFrame();
    updateUntilDetected(context);
    EXPECT_EQ(calibration->liveState().lock()->boards.size(), 2u);

    // The board editor of the same panel: a new dictionary shows 5 x 8 and drops the capture sets.
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Calibrate", "Options##_calibration"}),
                 body);
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName,
                                          {"Calibrate", "Options##_calibration", "Calibration Board"}),
                 body);
    // Scrolled so that the board editor is in view.
    float scroll = 0;
    const auto scrolled = [&] {
        ImGui::SetScrollY(scroll);
        body();
    };
    gui.setWindowSize(ImVec2(800, 800));
    gui.frames(2, scrolled);
    const std::optional<ImVec2> node = TestUtil::drawn_at("Calibration Board");
    ASSERT_TRUE(node.has_value()) << TestUtil::all_drawn();
    scroll = std::max(0.0f, node->y - 100);
    gui.frames(2, scrolled);
    ASSERT_TRUE(TestUtil::drawn("Dictionary")) << TestUtil::all_drawn();
    gui.typeIntoField(ImVec2(140 + 117, TestUtil::drawn_row_y("Dictionary")), "1", scrolled);
    EXPECT_EQ(engine_.settings().calibration_board.dictionary, 1);
    EXPECT_TRUE(calibration->data().lock()->captures.empty());
    EXPECT_TRUE(calibration->liveState().lock()->boards.empty());
}

TEST_F(VideoCubeCalibrationTest, PublishedStateReachesTheRigViews) {
    Calibration* calibration = cube.getCalibration();
    ASSERT_NE(calibration, nullptr);
    {
        auto live = calibration->liveState().lock();
        ASSERT_EQ(live->cameras.size(), 2u);
        live->cameras[1].k[0] = 0.75;
        live->cameras[1].k[2] = -0.02;
        live->cameras[1].position[0] = 0.125;
        live->cameras[1].rotation[0] = std::cos(0.25);
        live->cameras[1].rotation[2] = std::sin(0.25);
        live->applyPending = true;
    }
    UpdateContext context;
    cube.update(&context, mat4_identity(), nullptr, &settings, {});
    const Config::CameraRigSettingsView* view = find_stream_entry(&settings, 2);
    ASSERT_NE(view, nullptr);
    EXPECT_FLOAT_EQ(view->k[0], 0.75f);
    EXPECT_FLOAT_EQ(view->k[2], -0.02f);
    EXPECT_FLOAT_EQ(view->position.x, 0.125f);
    EXPECT_EQ(view->rotation.kind, RotationKind::Quat);
    EXPECT_FLOAT_EQ(view->rotation.values[2], std::sin(0.25f));
    EXPECT_GT(view->max_theta, 3.0f);
    EXPECT_FALSE(calibration->liveState().lock()->applyPending);
}

}  // namespace
}  // namespace Mirn

#include "generated_settings/entity_settings.h"
#include "processing/calibration/virtual_camera_rig.h"

namespace Mirn {
namespace {

// A clone of an entity that is not a virtual camera keeps its view (no virtual camera entity
// offers its picture as a capture of the register yet, so none resolves).
TEST_F(VideoCubeCalibrationTest, NoVirtualCameraLeavesTheRig) {
    Config::PanoramaVideoSettings rig = settings;
    Config::PanoramaVideoStream clone = test_stream(1);
    clone.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::clone;
    clone.typeData.video.capture.implData.clone().clone_stream = owner->captureId(0).toString();
    rig.streams[0] = clone;
    const Config::CameraRigSettings before = rig.typeData.panorama_video_config.camera_rig;
    EXPECT_EQ(find_virtual_camera_stream(&engine_, rig), nullptr);
    calculate_rig_from_virtual_cameras(&engine_, rig);
    EXPECT_EQ(rig.typeData.panorama_video_config.camera_rig, before);
}

}  // namespace
}  // namespace Mirn

#include "config/settings_messages.h"
#include "generated_settings/project_settings.h"
#include "generated_settings/remote_entity_settings.h"
#include "network/com_channel_manager.h"
#include "transport/receive_queues.h"
#include "transport/udp_link.h"
#include "utils/chrono.h"

namespace Mirn {
namespace {

// A streamer's com channels over UDP on 127.0.0.1, linked with the engine's as the remote
// streamer `streamer`: each frame it answers the settings requests of the cube with `answer`.
struct RigPeer {
    explicit RigPeer(Engine& engine) : engine_(engine) {
        using namespace Transport;
        engine.comChannelManager() = ComChannelManager::New::create();
        cubeIn = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), std::nullopt);
        if (!cubeIn) return;
        peerLink = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), cubeIn->localAddress());
        if (!peerLink) return;
        cubeOut = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), peerLink->localAddress());
        if (!cubeOut) return;
        cubeIn->startReceiving(cubeQueues);
        peerLink->startReceiving(peerQueues);
        engine.comChannelManager().registerLink(cubeKey, link_port_of(cubeOut, cubeQueues->comChannel), streamer);
        peer.registerLink(peerKey, link_port_of(peerLink, peerQueues->comChannel), cubeOnPeer);
        linked = true;
    }
    ~RigPeer() {
        if (!linked) return;
        engine_.comChannelManager().unregisterLink(cubeKey);
        peer.unregisterLink(peerKey);
    }
    // The peer's step of a frame; the requests it answered.
    int32_t serve(const std::string& answer) {
        const Config::ComChannelManagerSettings channelSettings;
        const char* requestId = Config::SettingsMessage<Config::RemoteEntityRequest>::kId;
        int32_t requests = 0;
        peer.update(channelSettings);
        for (int32_t i = 0; i < peer.getMessageCount(cubeOnPeer, requestId); ++i) {
            ++requests;
            peer.sendMessage(cubeOnPeer, Config::SettingsMessage<Config::RemoteEntityResponse>::kId,
                             Slice<const uint8_t>(reinterpret_cast<const uint8_t*>(answer.data()),
                                                  static_cast<int32_t>(answer.size())));
        }
        peer.submitFrame();
        engine_.comChannelManager().update(channelSettings);
        return requests;
    }

    Engine& engine_;
    std::shared_ptr<Transport::ReceiveQueues> cubeQueues = std::make_shared<Transport::ReceiveQueues>(),
                                              peerQueues = std::make_shared<Transport::ReceiveQueues>();
    std::shared_ptr<Transport::UdpLink> cubeIn, peerLink, cubeOut;
    const Uuid streamer = Uuid::generate(), cubeOnPeer = Uuid::generate(), cubeKey = Uuid::generate(),
               peerKey = Uuid::generate();
    ComChannelManager peer = ComChannelManager::New::create();
    bool linked = false;
};


// The rig of a stitched video on a remote streamer reaches this cube's settings through the
// cube's update: the streamer (a peer's com channels over UDP on 127.0.0.1) answers the settings
// request that the cube's rig calibration sends; the picker is in the Calibration panel.
TEST_F(VideoCubeCalibrationTest, RemoteRigReachesTheSettingsThroughTheUpdate) {
    RigPeer link(engine_);
    ASSERT_TRUE(link.linked);
    const Uuid streamer = link.streamer;

    Uuid remoteVideo;
    remoteVideo.bytes.fill(0x5A);
    Config::PanoramaVideoPanoramaVideoConfig& stitched = settings.typeData.panorama_video_config;
    stitched.remote_calibration_remote_streamer = streamer;
    stitched.remote_calibration_remote_stitched_video = remoteVideo;
    Config::RemoteEntityResponse answer;
    answer.type = Config::RemoteEntityResponseType::request_config_response;
    answer.typeData.request_config_response.entity_uuid = remoteVideo;
    answer.typeData.request_config_response.pv.type = Config::PanoramaVideoType::panorama_video_config;
    Config::CameraRigSettings& remoteRig =
        answer.typeData.request_config_response.pv.typeData.panorama_video_config.camera_rig;
    remoteRig.distance_to_floor = 1.75f;
    remoteRig.global_position = {0, 1.2f, 0};
    remoteRig.views.resize(2);
    for (int32_t i = 0; i < 2; ++i) {
        remoteRig.views[size_t(i)].no = i + 1;
        remoteRig.views[size_t(i)].k = {0.8f + 0.1f * float(i), 0, 0, 0, 0};
        remoteRig.views[size_t(i)].position = {0.1f * float(i), 0, 0};
    }
    std::string answerText;
    ASSERT_TRUE(Config::encode_settings_message(answer, &answerText));

    int32_t requests = 0;
    UpdateContext context;
    const double until = time_now_s() + 10.0;
    while (time_now_s() < until && !(stitched.camera_rig == remoteRig)) {
        requests += link.serve(answerText);
        cube.update(&context, mat4_identity(), nullptr, &settings, {});
        engine_.comChannelManager().submitFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(requests, 1);
    EXPECT_EQ(stitched.camera_rig, remoteRig);
    const Config::CameraRigSettingsView* view = find_stream_entry(&settings, 2);
    ASSERT_NE(view, nullptr);
    EXPECT_FLOAT_EQ(view->k[0], 0.9f);

    // The picker sits under "Remote And Presets" in the Calibration panel (scrolled into view).
    ImGuiHarness gui;
    gui.setWindowSize(ImVec2(800, 2000));
    float scroll = 0;
    const auto body = [&] {
        ImGui::SetScrollY(scroll);
        cube.drawRendererGui(&parameters, &settings, {});
    };
    gui.frames(2, body);
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"###_calibration_header"}), body);
    const std::optional<ImVec2> node = TestUtil::drawn_at("Remote And Presets");
    ASSERT_TRUE(node.has_value()) << TestUtil::all_drawn();
    gui.setWindowSize(ImVec2(800, 800));
    scroll = std::max(0.0f, node->y - 100);
    gui.frames(2, body);
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Remote And Presets##_calibration"}), body);
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName,
                                          {"Remote And Presets##_calibration", "Remote Calibration##_calibration"}),
                 body);
    gui.frames(2, body);
    // The label column cuts "Remote Streamer".
    EXPECT_TRUE(TestUtil::drawn("Remote Stream")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("Remote Entity")) << TestUtil::all_drawn();
}

}  // namespace
}  // namespace Mirn

#include "services/undo_history.h"

namespace Mirn {
namespace {

// A stitched video of the project takes its rig from a peer (UDP on 127.0.0.1) while the operator
// edits: the operator's click is a step, the peer's rig that comes after it, frames later and
// with no act of the operator between, is none; Ctrl+Z takes back the click and keeps the rig.
TEST_F(VideoCubeCalibrationTest, TheOperatorsUndoKeepsTheRigTakenFromThePeer) {
    RigPeer link(engine_);
    ASSERT_TRUE(link.linked);
    const Uuid streamer = link.streamer;
    engine_.undoHistory() = UndoHistory::New::create();

    // The stitched video is the project's own record, not one of the test's.
    Config::ProjectSettings& project = engine_.projectSettings();
    project.scene_manager.scenes.resize(1);
    Config::EntitySettings entity;
    entity.id = "Rig";
    entity.type = Config::EntityType::panorama_video;
    entity.typeData.panorama_video().pv = settings;
    project.scene_manager.scenes[0].root_entity.children = {entity};
    Config::PanoramaVideoSettings& live = project.scene_manager.scenes[0].root_entity.children[0].typeData.panorama_video().pv;
    Uuid remoteVideo;
    remoteVideo.bytes.fill(0x5B);
    Config::PanoramaVideoPanoramaVideoConfig& stitched = live.typeData.panorama_video_config;
    stitched.remote_calibration_remote_streamer = streamer;
    stitched.remote_calibration_remote_stitched_video = remoteVideo;
    const Config::CameraRigSettings oldRig = stitched.camera_rig;
    VideoCube projectCube = VideoCube::create(&engine_, &live, owner.get(), nullptr, true);
    ASSERT_TRUE(projectCube.isValid());

    Config::RemoteEntityResponse answer;
    answer.type = Config::RemoteEntityResponseType::request_config_response;
    answer.typeData.request_config_response.entity_uuid = remoteVideo;
    answer.typeData.request_config_response.pv.type = Config::PanoramaVideoType::panorama_video_config;
    Config::CameraRigSettings& peerRig = answer.typeData.request_config_response.pv.typeData.panorama_video_config.camera_rig;
    peerRig = oldRig;
    peerRig.global_rotation = Rotation::fromEulerRadians({0, 0.13f, 0});  // the peer's technician nudged it
    peerRig.distance_to_floor = 1.5f;
    std::string answerText;
    ASSERT_TRUE(Config::encode_settings_message(answer, &answerText));

    UndoHistory& history = engine_.undoHistory();
    const auto frame = [&](double t, bool acted, int32_t undos = 0) {
        UndoHistory::Input input;
        input.now_s = t;
        input.operatorActed = acted;
        input.undo = undos;
        history.update(project, input, [](const Config::ProjectSettings&) {});
    };
    frame(0.0, false);
    const float fogBefore = project.fog_start;
    project.fog_start = fogBefore + 1;  // the operator's click
    frame(1.0, true);
    frame(1.1, false);
    ASSERT_EQ(history.undoCount(), 1);

    // The peer answers the rig requests (its change notice made one due); the station's frames
    // go on with no act of the operator.
    UpdateContext context;
    double t = 2.0;
    const double until = time_now_s() + 10.0;
    while (time_now_s() < until && !(stitched.camera_rig == peerRig)) {
        link.serve(answerText);
        projectCube.update(&context, mat4_identity(), nullptr, &live, {});
        engine_.comChannelManager().submitFrame();
        frame(t += 0.1, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(stitched.camera_rig, peerRig) << "the peer's rig never came";
    frame(t += 0.1, false);
    EXPECT_EQ(history.undoCount(), 1) << "the peer's rig made a step";

    frame(t += 1.0, true, 1);  // Ctrl+Z
    EXPECT_EQ(project.fog_start, fogBefore) << "the click was not undone";
    EXPECT_EQ(stitched.camera_rig, peerRig) << "the undo took the peer's rig back";
    EXPECT_FALSE(history.canUndo());
    projectCube = VideoCube();
    engine_.undoHistory() = UndoHistory();
}

}  // namespace
}  // namespace Mirn
