// The GigE panel's "Settings Master" combo over real scenes of a real engine (which captures it
// offers, what a pick writes, what it shows for a master that no longer exists), and the IDS
// templates' master and slave applied to two described cameras.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "generated_settings/panorama_video_settings.h"
#include "gige_test_support.h"
#include "gui/imgui_harness.h"
#include "modules/genicam/genicam_fixtures.h"
#include "modules/genicam/genicam_xml.h"
#include "modules/video_capture/drawn_text.h"
#include "modules/video_capture/fake_panorama.h"
#include "modules/video_capture/video_capture_gig_e.h"
#include "scene/entity_register.h"
#include "scene/scene_fixture.h"

namespace Mirn {
namespace {

using Kind = Config::PanoramaVideoStreamCaptureVideoType;

// Another kind of capture: never offered.
class OtherCapture final : public VideoCaptureBase {
public:
    OtherCapture(int32_t streamId, EntityRegister* reg) : VideoCaptureBase(streamId, Uuid::generate(), reg, nullptr) {}
    const char* name() const override { return "Other"; }
};

class GigESettingsMaster : public TestUtil::EngineFixture {
protected:
    TestUtil::FakePanorama* owner(const std::string& name) {
        Config::EntitySettings record;
        record.id = name;
        auto made = std::make_unique<TestUtil::FakePanorama>(&engine_, &record,
                                                              Config::PanoramaVideoType::panorama_video_config);
        TestUtil::FakePanorama* raw = made.get();
        root().addChildWithSettings(std::move(made), std::move(record));
        return raw;
    }
    VideoCaptureBase* addGigE(TestUtil::FakePanorama* o, int32_t id) {
        Config::PanoramaVideoStream& stream = o->addStream(id);
        stream.typeData.video.capture.impl = Kind::gig_e;
        auto log = std::make_shared<TestUtil::FrameLog>();
        ImageTransferMaker maker = [log](VideoCaptureFormat format, int32_t w, int32_t h) {
            return std::unique_ptr<ImageTransferApi>(std::make_unique<TestUtil::RecordingTransfer>(format, w, h, log));
        };
        captures_.push_back(VideoCaptureGigE::create(&engine_, stream, {}, maker));
        o->captures.push_back(captures_.back().get());
        return captures_.back().get();
    }
    void TearDown() override {
        captures_.clear();
        engine_ = Engine();
    }
    std::vector<std::unique_ptr<VideoCaptureBase>> captures_;
};

TEST_F(GigESettingsMaster, OffersOtherGigECapturesOnlyAndForgetsVanishedMasters) {
    TestUtil::FakePanorama* a = owner("left");
    VideoCaptureBase* self = addGigE(a, 1);
    VideoCaptureBase* master = addGigE(a, 2);
    captures_.push_back(std::make_unique<OtherCapture>(3, &engine_.entityRegister()));
    a->addStream(3).typeData.video.capture.impl = Kind::ffmpeg;
    a->captures.push_back(captures_.back().get());
    ASSERT_NE(self, nullptr);
    ASSERT_NE(master, nullptr);
    engine_.entityRegister().rebuild(scenes());  // as the engine's frame does

    Config::PanoramaVideoStreamCaptureVideoGigE s;
    const auto body = [&] { draw_gig_e_settings_master(scenes(), &engine_.entityRegister(), self->captureId(), s); };
    const std::string scene = activeScene().getName();
    const std::string masterText = scene + "@left:2 (GigE)";
    {
        // The open list: the other GigE capture only.
        TestUtil::ImGuiHarness gui;
        gui.frame(body);
        gui.activate(TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName,
                                                        {"Settings Master", "##combo"}),
                     body);
        gui.frame(body);
        const std::string all = TestUtil::all_drawn();
        EXPECT_TRUE(TestUtil::drawn(masterText)) << all;
        EXPECT_FALSE(TestUtil::drawn("left:1")) << all;
        EXPECT_FALSE(TestUtil::drawn("left:3")) << all;
    }
    TestUtil::ImGuiHarness gui;
    gui.frame(body);
    // The only item is the other GigE capture: the capture itself and the other kind are left out.
    gui.chooseComboItem(TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName, {"Settings Master", "##combo"}), 0, masterText.c_str(), body);
    EXPECT_EQ(s.master_camera, master->captureId());
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn(masterText)) << TestUtil::all_drawn();

    // A master that no longer exists: nothing selected, the id kept.
    const Uuid gone = Uuid::generate();
    s.master_camera = gone;
    gui.frame(body);
    EXPECT_FALSE(TestUtil::drawn(masterText)) << TestUtil::all_drawn();
    EXPECT_EQ(s.master_camera, gone);
}

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

std::vector<uint8_t> f32_le(float f) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &f, 4);
    return b;
}

// Two cameras with the features the IDS templates name.
const char* const kIdsCamera = R"(
  <Float Name="ExposureTime"><pValue>ExposureReg</pValue></Float>
  <FloatReg Name="ExposureReg"><Address>0x400</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></FloatReg>
  <Float Name="Gain"><pValue>GainReg</pValue></Float>
  <FloatReg Name="GainReg"><Address>0x404</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></FloatReg>
)";

// "IDS Slave" under an "IDS Master": the master polls its camera's exposure time and gain, the
// slave copies them and drives its own camera there.
TEST(GigESettingsTemplates, IdsSlaveFollowsIdsMaster) {
    Config::GenicamSettings master, slave;
    ASSERT_TRUE(gig_e_settings_template("IDS Master", &master));
    ASSERT_TRUE(gig_e_settings_template("IDS Slave", &slave));
    EXPECT_FALSE(gig_e_settings_template("IDS", &slave));
    GenicamXml masterCamera = TestUtil::load_genicam(kIdsCamera);
    GenicamXml slaveCamera = TestUtil::load_genicam(kIdsCamera);
    ASSERT_TRUE(masterCamera && slaveCamera);

    masterCamera.applySettings(master, nullptr);
    ASSERT_TRUE(TestUtil::answer_read(masterCamera, 0x400, f32_le(5000.0f)));
    ASSERT_TRUE(TestUtil::answer_read(masterCamera, 0x404, f32_le(2.5f)));
    masterCamera.applySettings(master, nullptr);

    slaveCamera.applySettings(slave, &master);
    ASSERT_TRUE(TestUtil::answer_read(slaveCamera, 0x400, f32_le(10000.0f)));
    ASSERT_TRUE(TestUtil::answer_read(slaveCamera, 0x404, f32_le(1.0f)));
    slaveCamera.applySettings(slave, &master);
    float exposure = 0, gain = 0;
    for (const auto& c : slave.float_configs) {
        if (c.name == "ExposureTime") exposure = c.value;
        if (c.name == "Gain") gain = c.value;
    }
    EXPECT_EQ(exposure, 5000.0f);
    EXPECT_EQ(gain, 2.5f);
    EXPECT_EQ(TestUtil::queued_write(slaveCamera, 0x400), f32_le(5000.0f));
    EXPECT_EQ(TestUtil::queued_write(slaveCamera, 0x404), f32_le(2.5f));
}

}  // namespace
}  // namespace Mirn
