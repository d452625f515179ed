// Stream references and the "Source" combo over real scenes of a real engine: parsing, lookups
// by capture id and by readable path, which captures the combo offers, and what a pick writes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drawn_text.h"
#include "fake_panorama.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/video_capture.h"
#include "gui/imgui_harness.h"
#include "modules/video_capture/stream_reference.h"
#include "modules/video_capture/stream_selector.h"
#include "modules/video_capture/streamer_encoder_panel.h"
#include "generated_settings/stream_settings.h"
#include "scene/entity_register.h"
#include "scene/scene_fixture.h"
#include "sync/image_transfer_api.h"

namespace Mirn {
namespace {

using Kind = Config::PanoramaVideoStreamCaptureVideoType;
using Owner = TestUtil::FakePanorama;

// A capture without a transfer: only its stream number, id and back-end name matter here.
class NamedCapture final : public VideoCaptureBase {
public:
    NamedCapture(int32_t streamId, EntityRegister* reg) : VideoCaptureBase(streamId, Uuid::generate(), reg, nullptr) {}
    const char* name() const override { return "Test"; }
};

class StreamSelectorTest : public TestUtil::EngineFixture {
protected:
    // An owner under `parent` with one capture per (stream id, capture type).
    Owner* owner(Entity& parent, const std::string& name, const std::vector<std::pair<int32_t, Kind>>& streams) {
        Config::EntitySettings record;
        record.id = name;
        auto made = std::make_unique<Owner>(&engine_, &record, Config::PanoramaVideoType::panorama_video_config);
        Owner* raw = made.get();
        for (const auto& [id, kind] : streams) {
            raw->addStream(id).typeData.video.capture.impl = kind;
            captures_.push_back(std::make_unique<NamedCapture>(id, &engine_.entityRegister()));
            raw->captures.push_back(captures_.back().get());
        }
        parent.addChildWithSettings(std::move(made), std::move(record));
        return raw;
    }
    VideoCaptureBase* find(const char* text, HasVideoCaptures* self = nullptr) {
        return StreamSelector::findCapture(&engine_.entityRegister(), &scenes(), self, text);
    }
    HasVideoCaptures* findEntity(const char* text, HasVideoCaptures* self = nullptr) {
        return StreamSelector::findEntity(&engine_.entityRegister(), &scenes(), self, text);
    }
    // Destroyed before the engine (they leave its register); the entities never read them again.
    std::vector<std::unique_ptr<NamedCapture>> captures_;

    void TearDown() override {
        captures_.clear();
        engine_ = Engine();
    }
};

TEST(StreamReference, ParsesScenesEntitiesAndStreamNumbers) {
    struct Case {
        const char* text;
        bool invalid;
        const char* scene;
        const char* entity;
        int32_t index;
    };
    for (const Case& c : {Case{"Studio@cam:3", false, "Studio", "cam", 3},
                          Case{"cam:12", false, "", "cam", 12},
                          Case{":2", false, "", "self", 2},
                          Case{"@:2", false, "", "self", 2},
                          Case{"Studio@:0", false, "Studio", "self", 0},
                          Case{"cam:x7", false, "", "cam", 0},  // no leading digits: 0
                          Case{"cam:4b", false, "", "cam", 4},
                          Case{"a@b@c:1", false, "", "a@b@c", 1},  // two at-signs: all of it is the entity
                          Case{"cam", true, "", "", -1},
                          Case{"cam:", true, "", "", -1},
                          Case{"a:b:1", true, "", "", -1},
                          Case{"", true, "", "", -1}}) {
        SCOPED_TRACE(c.text);
        const StreamSelector::Reference ref = StreamSelector::parseReference(c.text);
        EXPECT_EQ(ref.invalid, c.invalid);
        if (c.invalid) continue;
        EXPECT_EQ(ref.scene, c.scene);
        EXPECT_EQ(ref.entity, c.entity);
        EXPECT_EQ(ref.index, c.index);
    }
    EXPECT_TRUE(StreamSelector::parseReference(nullptr).invalid);
}

TEST_F(StreamSelectorTest, ResolvesIdsAndPathsInTheNamedOrActiveScene) {
    root().getSettings()->id = "Studio";
    Owner* group = owner(root(), "group", {});
    Owner* first = owner(*group, "cam", {{1, Kind::ffmpeg}, {4, Kind::ndi}});
    Owner* second = owner(root(), "cam", {{1, Kind::ffmpeg}});
    const int32_t other = scenes().addScene();
    Scene* otherScene = scenes().getScenes().back().get();
    otherScene->getRootEntity()->getSettings()->id = "Stage";
    Owner* stage = owner(*otherScene->getRootEntity(), "cam", {{2, Kind::ffmpeg}});
    scenes().setActiveScene(SceneId(0));
    frame();
    ASSERT_NE(other, 0);

    // A capture id, through the register.
    EXPECT_EQ(find(first->captures[1]->captureId().toString().c_str()), first->captures[1]);
    EXPECT_EQ(findEntity(stage->captures[0]->captureId().toString().c_str()), stage);
    EXPECT_EQ(find(Uuid::generate().toString().c_str()), nullptr);
    // Two entities named "cam": the first in depth-first pre-order; the number is the stream id.
    EXPECT_EQ(find("cam:4"), first->captures[1]);
    EXPECT_EQ(find("cam:1"), first->captures[0]);
    EXPECT_EQ(find("cam:0"), nullptr);  // no stream 0, although there is a first capture
    EXPECT_EQ(findEntity("cam:9"), first);
    EXPECT_EQ(find("Stage@cam:2"), stage->captures[0]);
    EXPECT_EQ(find("Nowhere@cam:4"), first->captures[1]);  // an unknown scene: the active one
    EXPECT_EQ(find("Studio@cam:2"), nullptr);
    // "self" and the empty entity name are the asking entity.
    EXPECT_EQ(find(":1", second), second->captures[0]);
    EXPECT_EQ(find("@:1", second), second->captures[0]);
    EXPECT_EQ(find("self:4", first), first->captures[1]);
    EXPECT_EQ(find(":1"), nullptr);
    for (const char* invalid : {"cam", "cam:", "", "nobody:1"}) EXPECT_EQ(find(invalid), nullptr) << invalid;

    // The clone's resolution goes the same way and fills the owner and the stream record.
    const StreamReference ref = resolve_stream_reference(engine_, "Stage@cam:2", nullptr);
    EXPECT_EQ(ref.capture, stage->captures[0]);
    EXPECT_EQ(ref.entity, stage);
    ASSERT_NE(ref.stream, nullptr);
    EXPECT_EQ(ref.stream->id, 2);
}

TEST_F(StreamSelectorTest, TheComboOffersEligibleCapturesAndWritesTheChosenId) {
    root().getSettings()->id = "Studio";
    Owner* cams = owner(root(), "cams",
                                         {{1, Kind::ffmpeg}, {2, Kind::encoder_test}, {3, Kind::virtual_camera},
                                          {4, Kind::unspecified}, {5, Kind::ndi}});
    owner(*cams, "", {{7, Kind::gstreamer}});  // unnamed: listed by its type name
    frame();

    const auto references = [&](bool virtualCameras) {
        std::vector<std::string> out;
        for (const auto& item : StreamSelector::items(scenes().getScenes(), virtualCameras, false)) {
            out.push_back(item.reference);
        }
        return out;
    };
    // The entities come children first, the parent after them (reversed depth-first pre-order).
    const std::string unnamed = std::string("Studio@") + cams->getChildren()[0]->getTypeName() + ":7";
    EXPECT_EQ(references(false), (std::vector<std::string>{unnamed, "Studio@cams:1", "Studio@cams:5"}));
    EXPECT_EQ(references(true),
              (std::vector<std::string>{unnamed, "Studio@cams:1", "Studio@cams:3", "Studio@cams:5"}));

    // The readable reference selects its item; a pick writes the capture id instead.
    std::string reference = "Studio@cams:5";
    bool picked = false;
    TestUtil::ImGuiHarness gui;
    const auto body = [&] { picked = StreamSelector::draw(&scenes().getScenes(), &reference, false, false) || picked; };
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("Studio@cams:5 (Test)")) << TestUtil::all_drawn();
    const ImGuiID combo = TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName, {"Source", "##combo"});
    gui.chooseComboItem(combo, 1, "Studio@cams:1 (Test)", body);
    EXPECT_TRUE(picked);
    EXPECT_EQ(reference, cams->captures[0]->captureId().toString());
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("Studio@cams:1 (Test)"));
    // A capture id that no capture has any more selects nothing.
    const std::vector<StreamSelector::Item> items = StreamSelector::items(scenes().getScenes(), false, false);
    EXPECT_EQ(StreamSelector::selectedIndex(items, Uuid::generate().toString()), -1);
    EXPECT_EQ(StreamSelector::selectedIndex(items, reference), 1);
}

// The streamer's frame timing: a fixed frame rate, or synchronised to a source picked with the
// stream selector.
TEST_F(StreamSelectorTest, TheEncoderSyncPanelPicksItsSourceOrEditsTheFrameRate) {
    root().getSettings()->id = "Studio";
    Owner* cams = owner(root(), "cams", {{1, Kind::ffmpeg}, {2, Kind::ndi}});
    frame();
    Config::StreamSettings stream;
    Config::RealtimeStreamerSettings& streamer = stream.typeData.realtime_nvenc_gstreamer;
    TestUtil::ImGuiHarness gui;
    gui.setWindowSize(ImVec2(800, 1000));
    const auto body = [&] { draw_streamer_encoder_panel(&stream, scenes().getScenes(), 1920, 1080); };
    const auto id = [](std::initializer_list<const char*> scopes) {
        return TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName, scopes);
    };
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("Use FEC")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("Target Bitrate")) << TestUtil::all_drawn();
    gui.activate(id({"Frame Rate"}), body);
    gui.chooseComboItem(id({"Frame Rate", "Frame Rate", "##combo"}), 9, "60", body);
    EXPECT_EQ(streamer.encoder_settings.frame_rate, Config::FrameRate::f_r_60);

    streamer.sync_to_video_source = true;
    gui.frame(body);
    EXPECT_FALSE(TestUtil::drawn("Source"));
    gui.activate(id({"Sync"}), body);
    gui.chooseComboItem(id({"Sync", "Source", "##combo"}), 1, "Studio@cams:2 (Test)", body);
    EXPECT_EQ(streamer.sync_video_source_id, cams->captures[1]->captureId().toString());
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("Max Fps")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("Delay")) << TestUtil::all_drawn();
}

}  // namespace
}  // namespace Mirn
