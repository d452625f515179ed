// The Follow HMD entity in an engine with scenes and camera requests (no GL): its world matrix is
// the viewing camera's as the render loop publishes it, so a child stays put in front of a moving
// camera; with "Sync to HMD Camera" it takes the orientation of the headset's front camera, driven
// here through the headset layer's own front-camera object over a stand-in of the runtime's
// tracked-camera calls. Scaled poses give the same rotation; a pose without an orientation (a
// zero-length column) and a missing headset fall back to the viewing camera.

#include <gtest/gtest.h>

#include <cmath>

#include "camera/hmd/hmd_controller_state.h"
#include "camera/hmd/openvr_front_facing_camera.h"
#include "entity/follow_hmd/follow_hmd.h"
#include "generated_settings/entity_settings.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec_ops.h"
#include "scene/camera_requests.h"
#include "scene/scene_fixture.h"

namespace Mirn {
namespace {

using Config::EntitySettings;
using Config::EntityType;
using TestUtil::entity_record;

// The runtime's tracked camera: one camera that streams at once and reports `pose` with each frame.
class FakeTrackedCamera final : public OpenVrTrackedCameraApi {
public:
    int32_t hasCamera(bool* has) override {
        *has = true;
        return 0;
    }
    int32_t frameSize(uint32_t* w, uint32_t* h, uint32_t* bytes) override {
        *w = 64;
        *h = 48;
        *bytes = 64 * 48 * 4;
        return 0;
    }
    int32_t acquireStreamingService(uint64_t* stream) override {
        *stream = 7;
        ++acquired;
        return 0;
    }
    int32_t releaseStreamingService(uint64_t) override { return 0; }
    int32_t getStreamTextureGl(uint64_t, uint32_t* texture, OpenVrCameraFrameHeader* header) override {
        *texture = 0;  // no GL here: the pose is what counts
        header->width = 64;
        header->height = 48;
        header->trackedDevicePose.deviceToAbsoluteTracking = pose;
        return 0;
    }
    int32_t releaseStreamTextureGl(uint64_t, uint32_t) override { return 0; }

    OpenVrMatrix34 pose;
    int acquired = 0;
};

Mat4 camera_pose(float yawDeg, float pitchDeg, Vec3 position) {
    const Quat yaw = quat_from_angle_axis(yawDeg * 3.14159265f / 180.0f, Vec3{0, 1, 0});
    const Quat pitch = quat_from_angle_axis(pitchDeg * 3.14159265f / 180.0f, Vec3{1, 0, 0});
    Mat4 m = mat4_from_quat(quat_multiply(yaw, pitch));
    m.at(0, 3) = position.x;
    m.at(1, 3) = position.y;
    m.at(2, 3) = position.z;
    return m;
}

OpenVrMatrix34 to_openvr(const Mat4& m, float scale) {
    OpenVrMatrix34 out;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 4; ++col) out.m[row][col] = m.at(row, col) * (col < 3 ? scale : 1.0f);
    }
    return out;
}

void expect_near(const Mat4& a, const Mat4& b, float eps = 1e-5f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], eps) << "element " << i;
}

class FollowHmdTest : public TestUtil::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        EntitySettings group = entity_record("Follow", EntityType::follow_hmd);
        // Its own placement has no effect.
        group.position = Vec3{3, 4, 5};
        group.scale = Vec3{2, 2, 2};
        follow_ = dynamic_cast<FollowHmd*>(add(root(), group));
        ASSERT_NE(follow_, nullptr);
        EntitySettings sign = entity_record("Sign");
        sign.position = Vec3{0, 0, -2};
        child_ = add(*follow_, sign);
    }
    void TearDown() override {
        headset_.reset();  // it unregisters from the engine's camera requests
        EngineFixture::TearDown();
    }
    // One render-loop frame: the camera's matrix published, the headset camera's update, the engine's.
    void frameWithCamera(const Mat4& camera) {
        engine_.cameraRequests().publishCameraMatrix(camera);
        if (headset_) headset_->update(mat4_identity());
        frame();
    }
    void setSync(bool on) { follow_->getSettings()->typeData.follow_hmd().follow_hmd_camera = on; }

    FollowHmd* follow_ = nullptr;
    Entity* child_ = nullptr;
    FakeTrackedCamera runtime_;
    std::unique_ptr<OpenVrFrontFacingCamera> headset_;
};

TEST_F(FollowHmdTest, AChildStaysTwoUnitsInFrontOfAMovingCamera) {
    const struct {
        float yaw, pitch;
        Vec3 position;
    } poses[] = {{0, 0, {0, 0, 0}}, {90, 0, {1, 2, 3}}, {-135, 30, {-4, 0.5f, 7}}, {10, -80, {0, 0, -20}}};
    for (const auto& p : poses) {
        SCOPED_TRACE(p.yaw);
        const Mat4 camera = camera_pose(p.yaw, p.pitch, p.position);
        frameWithCamera(camera);
        expect_near(follow_->getWorldMatrix(), camera);
        // The camera looks along minus its third column.
        const Vec3 forward = -Vec3{camera.at(0, 2), camera.at(1, 2), camera.at(2, 2)};
        const Vec3 at = mat4_transform_point(child_->getWorldMatrix(), Vec3{});
        const Vec3 expected = p.position + forward * 2.0f;
        EXPECT_NEAR(at.x, expected.x, 1e-4f);
        EXPECT_NEAR(at.y, expected.y, 1e-4f);
        EXPECT_NEAR(at.z, expected.z, 1e-4f);
        EXPECT_NEAR(length(at - p.position), 2.0f, 1e-4f);
    }
    // With the sync on but no headset it behaves the same.
    setSync(true);
    const Mat4 camera = camera_pose(45, 10, Vec3{1, 1, 1});
    frameWithCamera(camera);
    expect_near(follow_->getWorldMatrix(), camera);
    EXPECT_FALSE(follow_->followedHmdCamera());
}

TEST_F(FollowHmdTest, TheHeadsetCameraGivesItsOrientationScaledOrNot) {
    headset_ = OpenVrFrontFacingCamera::create(&engine_, &runtime_, 0.0);
    const Mat4 viewer = camera_pose(-30, 0, Vec3{9, 9, 9});
    const Mat4 head = camera_pose(60, 25, Vec3{5, 6, 7});
    Mat4 rotation = head;
    rotation.at(0, 3) = rotation.at(1, 3) = rotation.at(2, 3) = 0;
    runtime_.pose = to_openvr(head, 1.0f);
    // Off: the viewing camera, and the front camera is not asked to stream.
    for (int i = 0; i < 3; ++i) frameWithCamera(viewer);
    expect_near(follow_->getWorldMatrix(), viewer);
    EXPECT_EQ(runtime_.acquired, 0);
    // On: the follower's request starts the stream; from the first frame with a pose it follows it.
    setSync(true);
    for (int i = 0; i < 3; ++i) frameWithCamera(viewer);
    EXPECT_EQ(runtime_.acquired, 1);
    EXPECT_TRUE(follow_->followedHmdCamera());
    expect_near(follow_->getWorldMatrix(), rotation);
    // Columns scaled by 2: the same pure rotation.
    runtime_.pose = to_openvr(head, 2.0f);
    frameWithCamera(viewer);
    frameWithCamera(viewer);
    EXPECT_TRUE(follow_->followedHmdCamera());
    expect_near(follow_->getWorldMatrix(), rotation);
    // A column of zero length has no orientation: the viewing camera for that frame.
    OpenVrMatrix34 flat = to_openvr(head, 1.0f);
    flat.m[0][1] = flat.m[1][1] = flat.m[2][1] = 0;
    runtime_.pose = flat;
    frameWithCamera(viewer);
    frameWithCamera(viewer);
    EXPECT_FALSE(follow_->followedHmdCamera());
    expect_near(follow_->getWorldMatrix(), viewer);
    for (float e : child_->getWorldMatrix().m) EXPECT_TRUE(std::isfinite(e));
    // Back to a good pose, then the headset goes: the viewing camera again.
    runtime_.pose = to_openvr(head, 1.0f);
    frameWithCamera(viewer);
    frameWithCamera(viewer);
    expect_near(follow_->getWorldMatrix(), rotation);
    headset_.reset();
    frameWithCamera(viewer);
    EXPECT_FALSE(follow_->followedHmdCamera());
    expect_near(follow_->getWorldMatrix(), viewer);
    // Sync off releases the request.
    headset_ = OpenVrFrontFacingCamera::create(&engine_, &runtime_, 0.0);
    frameWithCamera(viewer);
    frameWithCamera(viewer);
    EXPECT_EQ(headset_->requestCount(), 1);
    setSync(false);
    frameWithCamera(viewer);
    EXPECT_EQ(headset_->requestCount(), 0);
}

TEST(PoseOrientation, RefusesPosesWithoutAnOrientation) {
    Mat4 out = mat4_identity();
    Mat4 pose = camera_pose(20, 5, Vec3{1, 2, 3});
    pose.at(0, 0) = pose.at(1, 0) = pose.at(2, 0) = 0;
    EXPECT_FALSE(pose_orientation(pose, &out));
    pose.at(0, 0) = NAN;
    EXPECT_FALSE(pose_orientation(pose, &out));
    EXPECT_EQ(out, mat4_identity());
}

}  // namespace
}  // namespace Mirn
