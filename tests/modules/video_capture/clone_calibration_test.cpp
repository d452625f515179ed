// A clone's calibration across crops: the camera view recomputed for another frame size and
// other margins, view comparison, the sync's memory over a sequence of crops and edits, and
// what picking a new source does to the clone's stream and owner.

#include "modules/video_capture/clone_calibration.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "fake_panorama.h"
#include "modules/video_capture/stream_reference.h"
#include "modules/video_capture/video_capture_unspecified.h"
#include "modules/video_capture/video_capture_clone.h"
#include "rendered_source_fixture.h"

namespace Mirn {
namespace {

Config::CameraRigSettingsView view_of(Vec2 offset, std::vector<float> k) {
    Config::CameraRigSettingsView v;
    v.no = 2;
    v.offset = offset;
    v.k = std::move(k);
    return v;
}

TEST(AdaptViewToCrop, KeepsTheLensOnTheSameFramePoint) {
    // Expected values from the picture geometry: a 200 x 100 frame, lens centre at its middle
    // (pixel 100, 50) unless the case says otherwise; offsets in half picture heights (y up).
    struct Case {
        const char* what;
        Vec2 offset;
        Vec2i oldSize;
        Vec4i oldCrop;  // up, down, left, right
        Vec2i newSize;
        Vec4i newCrop;
        Vec2 expectedOffset;
        float scale;  // of every lens coefficient
    };
    const Case cases[] = {
        {"same crop", {0.3f, -0.2f}, {200, 100}, {0, 0, 0, 0}, {200, 100}, {0, 0, 0, 0}, {0.3f, -0.2f}, 1.0f},
        // Right half cut: the centre lies on the right border of a 100 x 100 picture.
        {"right half cut", {0, 0}, {200, 100}, {0, 0, 0, 0}, {200, 100}, {0, 0, 0, 100}, {1.0f, 0.0f}, 1.0f},
        // Top half cut: the centre is on the top border; the picture is half as high, so a
        // radius spans twice the share of it.
        {"top half cut", {0, 0}, {200, 100}, {0, 0, 0, 0}, {200, 100}, {50, 0, 0, 0}, {0.0f, 1.0f}, 2.0f},
        // The frame packed at half size: same place and share.
        {"half size", {0.4f, -0.2f}, {200, 100}, {0, 0, 0, 0}, {100, 50}, {0, 0, 0, 0}, {0.4f, -0.2f}, 1.0f},
        // Lens at pixel 125 of 200; 50 columns cut on the left put it at the middle of 150.
        {"left cut onto the lens", {0.5f, 0}, {200, 100}, {0, 0, 0, 0}, {200, 100}, {0, 0, 50, 0}, {0, 0}, 1.0f},
        // And back: a calibration made on the cut picture holds on the full frame.
        {"cut undone", {0, 0}, {200, 100}, {0, 0, 50, 0}, {200, 100}, {0, 0, 0, 0}, {0.5f, 0}, 1.0f},
        // 20 rows cut at the bottom of a 100 high frame: the centre (row 50) is 10 rows below
        // the middle of the 80 rows left, -10 / 40 half heights; radii span 100 / 80 as much.
        {"bottom cut", {0, 0}, {200, 100}, {0, 0, 0, 0}, {200, 100}, {0, 20, 0, 0}, {0, -0.25f}, 1.25f},
    };
    // A lens whose field ends inside the picture (the corners' rays are clamped to max_theta) and
    // one that sees past every corner: the same result either way.
    struct Lens {
        std::vector<float> k;
        float maxTheta;
    };
    const Lens lenses[] = {{{0.5f, 0.1f, -0.02f, 0.003f, 0.0f}, 1.5f}, {{0.9f, 0.1f, 0.0f, 0.0f, 0.0f}, 3.0f}};
    for (const Lens& lens : lenses)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(lens.maxTheta);
        Config::CameraRigSettingsView base = view_of(c.offset, lens.k);
        base.position = {1, 2, 3};
        base.max_theta = lens.maxTheta;
        base.rotation = Rotation::fromEulerDegrees({10, 20, 30});
        Config::CameraRigSettingsView result;
        adapt_view_to_crop(result, base, c.oldSize, c.oldCrop, c.newSize, c.newCrop);
        EXPECT_NEAR(result.offset.x, c.expectedOffset.x, 1e-5);
        EXPECT_NEAR(result.offset.y, c.expectedOffset.y, 1e-5);
        ASSERT_EQ(result.k.size(), base.k.size());
        for (size_t i = 0; i < base.k.size(); ++i) EXPECT_NEAR(result.k[i], base.k[i] * c.scale, 1e-6) << i;
        EXPECT_EQ(result.no, base.no);
        EXPECT_EQ(result.position, base.position);
        EXPECT_EQ(result.max_theta, base.max_theta);
        EXPECT_EQ(result.rotation, base.rotation);
    }
}

TEST(AdaptViewToCrop, APictureWithoutPixelsLeavesTheViewAsItWas) {
    const Config::CameraRigSettingsView base = view_of({0.1f, 0.2f}, {0.5f, 0.1f});
    for (const auto& [oldSize, oldCrop, newSize, newCrop] :
         {std::tuple{Vec2i{0, 0}, Vec4i{}, Vec2i{200, 100}, Vec4i{}},
          std::tuple{Vec2i{200, 100}, Vec4i{}, Vec2i{200, 100}, Vec4i{50, 50, 0, 0}},
          std::tuple{Vec2i{200, 100}, Vec4i{0, 0, 150, 60}, Vec2i{200, 100}, Vec4i{}}}) {
        Config::CameraRigSettingsView result;
        adapt_view_to_crop(result, base, oldSize, oldCrop, newSize, newCrop);
        EXPECT_TRUE(calibration_views_equal(result, base));
        EXPECT_EQ(result.offset, base.offset);
    }
}

TEST(CalibrationViews, CompareTheCalibrationFieldsOnly) {
    const Config::CameraRigSettingsView a = view_of({0.1f, 0.2f}, {1.0f, 0.5f});
    struct Case {
        const char* what;
        std::function<void(Config::CameraRigSettingsView&)> change;
        bool equal;
    };
    const Case cases[] = {
        {"same", [](auto&) {}, true},
        {"colour gain", [](auto& v) { v.color_gain = {2, 2, 2}; }, true},
        {"stream number", [](auto& v) { v.no = 7; }, true},
        {"k listed shorter, rest zero", [](auto& v) { v.k = {1.0f, 0.5f, 0.0f, 0.0f, 0.0f}; }, true},
        {"cleared rotation is the identity", [](auto& v) { v.rotation = Rotation{}; }, true},
        {"offset", [](auto& v) { v.offset.y = 0.2000001f; }, false},
        {"position", [](auto& v) { v.position.z = 1.0f; }, false},
        {"rotation", [](auto& v) { v.rotation = Rotation::fromEulerDegrees({0, 1, 0}); }, false},
        {"max theta", [](auto& v) { v.max_theta = 2.0f; }, false},
        {"lens coefficient", [](auto& v) { v.k[1] = 0.25f; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Config::CameraRigSettingsView b = a;
        c.change(b);
        EXPECT_EQ(calibration_views_equal(a, b), c.equal);
        EXPECT_EQ(calibration_views_equal(b, a), c.equal);
    }
}

TEST(CalibrationViews, ACalibratedViewHasAnOffsetPositionOrHigherLensTerm) {
    Config::CameraRigSettingsView v;
    EXPECT_FALSE(view_holds_calibration(v));
    v.k = {3.0f};  // k0 alone is the lens scale every default view has
    EXPECT_FALSE(view_holds_calibration(v));
    v.max_theta = 1.0f;
    EXPECT_FALSE(view_holds_calibration(v));
    for (int i = 0; i < 3; ++i) {
        Config::CameraRigSettingsView w;
        if (i == 0) w.offset.x = 0.1f;
        if (i == 1) w.position.y = -1.0f;
        if (i == 2) w.k = {1.0f, 0.0f, 0.0f, 0.0f, 0.01f};
        EXPECT_TRUE(view_holds_calibration(w)) << i;
    }
}

TEST(CloneCalibrationMargins, RaiseToTheOutsidePixelsAndDropAnOverfullAxis) {
    CloneAutoCrop found;
    found.areaSize = {100, 50};
    found.margins = {5, 5, 0, 10};
    found.outside = {0, 8, 3, 0};
    EXPECT_EQ(clone_calibration_margins(found), (Vec4i{5, 8, 3, 10}));
    found.outside = {30, 30, 0, 0};  // 60 rows of margins in a 50 row area
    EXPECT_EQ(clone_calibration_margins(found), (Vec4i{0, 0, 0, 10}));
}

// The sync over a sequence: remembered, followed, restored, edited, and after an edit followed
// from the edited view.
TEST(CloneCalibrationSync, FollowsTheCropUntilTheViewIsEdited) {
    CloneCalibrationMemory memory;
    Config::CameraRigSettingsView entry = view_of({0, 0}, {0.5f, 0.1f});
    const Config::CameraRigSettingsView made = entry;
    Vec2i size{200, 100};
    Vec4i crop{0, 0, 0, 0};
    const Vec4i rightHalf{0, 0, 0, 100};

    clone_sync_calibration(memory, nullptr, size, crop, size, rightHalf);  // no view: nothing
    EXPECT_EQ(memory.made.no, -1);

    clone_sync_calibration(memory, &entry, size, crop, {200, 100}, rightHalf);  // first: remembered only
    EXPECT_TRUE(calibration_views_equal(entry, made));
    EXPECT_EQ(memory.made.no, 2);

    clone_sync_calibration(memory, &entry, size, crop, {200, 100}, rightHalf);
    EXPECT_NEAR(entry.offset.x, 1.0f, 1e-6);  // the lens sits on the right border now
    EXPECT_EQ(size, (Vec2i{200, 100}));       // the calibration is still the one made at full frame
    EXPECT_EQ(crop, (Vec4i{0, 0, 0, 0}));

    clone_sync_calibration(memory, &entry, size, crop, {200, 100}, {0, 0, 0, 0});
    EXPECT_TRUE(calibration_views_equal(entry, made));  // back to the full frame: the view as made

    clone_sync_calibration(memory, &entry, size, crop, {200, 100}, rightHalf);
    entry.offset.y = 0.25f;  // the operator calibrates the cut picture
    const Config::CameraRigSettingsView edited = entry;
    clone_sync_calibration(memory, &entry, size, crop, {200, 100}, rightHalf);
    EXPECT_TRUE(calibration_views_equal(entry, edited));  // an edit is kept ...
    EXPECT_EQ(crop, rightHalf);                          // ... as the calibration of this crop
    clone_sync_calibration(memory, &entry, size, crop, {200, 100}, {0, 0, 0, 0});
    EXPECT_NEAR(entry.offset.x, 0.0f, 1e-6);  // the right border is the full frame's middle
    EXPECT_NEAR(entry.offset.y, 0.25f, 1e-6);
}

TEST(CloneCalibrationSync, AnOldProjectsCalibrationWaitsForAnEdit) {
    CloneCalibrationMemory memory;
    Config::CameraRigSettingsView entry = view_of({0.2f, 0}, {0.5f, 0.1f});
    const Config::CameraRigSettingsView before = entry;
    Vec2i size{0, 0};  // saved before the size was kept
    Vec4i crop{0, 0, 0, 0};
    for (int i = 0; i < 2; ++i) {
        clone_sync_calibration(memory, &entry, size, crop, {200, 100}, {0, 0, 0, 100});
        EXPECT_TRUE(calibration_views_equal(entry, before)) << i;
        EXPECT_EQ(size, (Vec2i{0, 0})) << i;
    }
    entry.offset.x = 0.9f;
    clone_sync_calibration(memory, &entry, size, crop, {200, 100}, {0, 0, 0, 100});
    EXPECT_EQ(size, (Vec2i{200, 100}));  // the edit made it the calibration of this crop
    EXPECT_EQ(crop, (Vec4i{0, 0, 0, 100}));
    EXPECT_EQ(entry.offset.x, 0.9f);
    // An uncalibrated view of an old project is taken as made for the current crop at once.
    CloneCalibrationMemory fresh;
    Config::CameraRigSettingsView plain = view_of({0, 0}, {1.0f});
    Vec2i unknown{0, 0};
    clone_sync_calibration(fresh, &plain, unknown, crop, {64, 32}, {1, 2, 3, 4});
    EXPECT_EQ(unknown, (Vec2i{64, 32}));
    EXPECT_EQ(crop, (Vec4i{1, 2, 3, 4}));
}

class ClonePickedSource : public TestUtil::RenderedSourceTest {
protected:
    Config::EntitySettings ownerRecord_, otherRecord_;
};

TEST_F(ClonePickedSource, CopiesTheSourcesViewOrStopsSyncingWithItsOwnEntity) {
    using Type = Config::PanoramaVideoType;
    TestUtil::FakePanorama owner(&engine_, &ownerRecord_, Type::panorama_video_config);
    TestUtil::FakePanorama other(&engine_, &otherRecord_, Type::panorama_video_config);
    owner.addStream(1);
    owner.addStream(2);
    other.addStream(5);
    other.view(5).offset = {0.125f, -0.5f};
    other.view(5).k = {0.7f, 0.2f};
    auto sourceCapture = std::make_unique<VideoCaptureUnspecified>(engine_, other.settings.streams[0]);
    Config::PanoramaVideoStream& stream = owner.settings.streams[1];
    stream.typeData.video.capture.implData.clone().sync_calibration = true;

    StreamReference elsewhere{sourceCapture.get(), &other, &other, &other.settings.streams[0]};
    clone_source_picked(&owner, stream, elsewhere);
    EXPECT_EQ(owner.view(2).offset, (Vec2{0.125f, -0.5f}));
    EXPECT_EQ(owner.view(2).k, (std::vector<float>{0.7f, 0.2f}));
    EXPECT_EQ(owner.view(2).no, 2);
    EXPECT_TRUE(stream.typeData.video.capture.implData.clone().sync_calibration);
    EXPECT_EQ(owner.view(1).offset, (Vec2{0, 0}));

    auto ownCapture = std::make_unique<VideoCaptureUnspecified>(engine_, owner.settings.streams[0]);
    owner.view(1).offset = {0.9f, 0.9f};
    StreamReference own{ownCapture.get(), &owner, &owner, &owner.settings.streams[0]};
    clone_source_picked(&owner, stream, own);
    EXPECT_FALSE(stream.typeData.video.capture.implData.clone().sync_calibration);
    EXPECT_EQ(owner.view(2).offset, (Vec2{0.125f, -0.5f}));  // not copied from its own entity
}

TEST_F(ClonePickedSource, AFlatOwnerTakesTheSourcesNameWithTheCloneMark) {
    using Type = Config::PanoramaVideoType;
    ownerRecord_.id = "old name";
    otherRecord_.id = "Front Camera";
    TestUtil::FakePanorama owner(&engine_, &ownerRecord_, Type::flat_video_config);
    TestUtil::FakePanorama other(&engine_, &otherRecord_, Type::panorama_video_config);
    Config::PanoramaVideoStream& stream = owner.addStream(1);
    stream.name = "kept";
    other.addStream(3);
    auto sourceCapture = std::make_unique<VideoCaptureUnspecified>(engine_, other.settings.streams[0]);
    StreamReference source{sourceCapture.get(), &other, &other, &other.settings.streams[0]};
    clone_source_picked(&owner, stream, source);
    EXPECT_EQ(ownerRecord_.id, "Front Camera \xEE\x85\x97");
    EXPECT_EQ(stream.name, "kept");
    // An unnamed source entity lends its kind's name.
    otherRecord_.id.clear();
    clone_source_picked(&owner, stream, source);
    EXPECT_EQ(ownerRecord_.id, std::string(other.getTypeName()) + " \xEE\x85\x97");
    // A stitched owner keeps its name.
    Config::EntitySettings rigRecord;
    rigRecord.id = "Rig";
    TestUtil::FakePanorama stitched(&engine_, &rigRecord, Type::panorama_video_config);
    clone_source_picked(&stitched, stream, source);
    EXPECT_EQ(rigRecord.id, "Rig");
}

Config::PanoramaVideoStream& make_clone_stream(TestUtil::FakePanorama& owner, int32_t id, const std::string& reference) {
    Config::PanoramaVideoStream& stream = owner.addStream(id);
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::clone;
    auto& s = stream.typeData.video.capture.implData.clone();
    s.clone_stream = reference;
    s.sync_calibration = true;
    s.sync_crop_and_vignetting = true;
    s.sync_stream_name_from_streamer = true;
    return stream;
}

// Every frame a stitched owner's clone takes its stitched source's view, crop and name; other
// owners and sources, cleared flags and other captures change nothing.
TEST_F(ClonePickedSource, AStitchedCloneFollowsItsSourcesViewCropAndName) {
    using Type = Config::PanoramaVideoType;
    otherRecord_.id = "Front Camera";
    TestUtil::FakePanorama other(&engine_, &otherRecord_, Type::panorama_video_config);
    other.addStream(5);
    other.view(5).offset = {0.25f, 0.5f};
    other.view(5).max_theta = 1.25f;
    other.settings.streams[0].typeData.video.crop.left = 0.1f;
    other.settings.streams[0].typeData.video.crop.vignetting_linearity = 0.7f;
    auto sourceCapture = std::make_unique<VideoCaptureUnspecified>(engine_, other.settings.streams[0]);
    const StreamReference source{sourceCapture.get(), &other, &other, &other.settings.streams[0]};

    struct Case {
        const char* what;
        Type ownerType;
        Type sourceType;
        bool flags;
        bool follows;
    };
    for (const Case& c : {Case{"both stitched", Type::panorama_video_config, Type::panorama_video_config, true, true},
                          Case{"flags cleared", Type::panorama_video_config, Type::panorama_video_config, false, false},
                          Case{"flat owner", Type::flat_video_config, Type::panorama_video_config, true, false},
                          Case{"flat source", Type::panorama_video_config, Type::flat_video_config, true, false}}) {
        SCOPED_TRACE(c.what);
        other.settings.type = c.sourceType;
        Config::EntitySettings record;
        TestUtil::FakePanorama owner(&engine_, &record, c.ownerType);
        Config::PanoramaVideoStream& stream = make_clone_stream(owner, 2, "");
        auto& s = stream.typeData.video.capture.implData.clone();
        s.sync_calibration = s.sync_crop_and_vignetting = s.sync_stream_name_from_streamer = c.flags;
        auto clone = VideoCaptureClone::create(&engine_, stream, &owner);
        clone_follow_reference(engine_, owner.settings, *clone, stream, source);
        EXPECT_EQ(owner.view(2).no, 2);
        EXPECT_EQ(owner.view(2).offset, c.follows ? (Vec2{0.25f, 0.5f}) : (Vec2{0, 0}));
        EXPECT_EQ(owner.view(2).max_theta, c.follows ? 1.25f : 3.0f);
        EXPECT_EQ(stream.typeData.video.crop.left, c.follows ? 0.1f : 0.0f);
        EXPECT_EQ(stream.typeData.video.crop.vignetting_linearity, c.follows ? 0.7f : 0.5f);
        // The name follows any source of a stitched owner.
        const bool named = c.flags && c.ownerType == Type::panorama_video_config;
        EXPECT_EQ(stream.name, named ? "Front Camera" : "");

        // A capture that is no clone is left alone, whatever its stream says.
        Config::PanoramaVideoStream& plain = owner.addStream(3);
        plain.typeData.video.capture.implData.clone() = s;
        auto unspecified = std::make_unique<VideoCaptureUnspecified>(engine_, plain);
        clone_follow_reference(engine_, owner.settings, *unspecified, plain, source);
        EXPECT_EQ(owner.view(3).offset, (Vec2{0, 0}));
        EXPECT_EQ(plain.name, "");
    }
}

// Resolved from the reference each frame: a clone of another stream of its own rig.
TEST_F(ClonePickedSource, FollowsAStreamOfItsOwnRigByReference) {
    ownerRecord_.id = "Rig";
    TestUtil::FakePanorama owner(&engine_, &ownerRecord_, Config::PanoramaVideoType::panorama_video_config);
    owner.addStream(1);
    owner.view(1).k = {0.6f, 0.01f};
    owner.settings.streams[0].typeData.video.crop.circular = 0.2f;
    make_clone_stream(owner, 2, "self:1");
    Config::PanoramaVideoStream& stream = owner.settings.streams[1];
    auto source = std::make_unique<VideoCaptureUnspecified>(engine_, owner.settings.streams[0]);
    auto clone = VideoCaptureClone::create(&engine_, stream, &owner);
    owner.captures = {source.get(), clone.get()};
    clone_follow_source(engine_, &owner, owner.settings, *clone, stream);
    EXPECT_EQ(owner.view(2).k, (std::vector<float>{0.6f, 0.01f}));
    EXPECT_EQ(owner.view(2).no, 2);
    EXPECT_EQ(stream.typeData.video.crop.circular, 0.2f);
    EXPECT_EQ(stream.name, "Rig");
}

}  // namespace
}  // namespace Mirn
