#pragma once
// Where a world point lands in the image of a rig camera with a fisheye lens: the lens maps the
// angle theta from the optical axis (-Z of the camera) to the image radius r(theta) = k0 theta +
// k1 theta^2 + ... + k4 theta^5, in units of half the image height; the image may be cropped at
// its edges and to a circle. Pure functions: any thread.
//
// The prepared form does the per-camera work once (the rotation as rows, the camera's place on
// the rig, the crop circle), for callers that project many points; the one-point form prepares
// and projects. Both give bit-identical results, and vectorised callers must repeat the
// operations of `project_fisheye` in the same order to stay identical to it.

#include "math/vec.h"

namespace Mirn {

struct FisheyeCamera {
    Vec3 position;          // in the rig
    Quat rotation;          // in the rig
    float k[5] = {};
    float offset[2] = {};   // of the optical centre, in half image heights
    float maxTheta = 0;     // radians
    float cropLeft = 0, cropRight = 0, cropBottom = 0, cropTop = 0;  // fractions of the image
    float circular = 0;     // keeps points within (1 - circular) of the centre-to-corner distance
    int width = 0, height = 0;
    Vec3 rigPosition;
    Quat rigRotation;
};

struct FisheyePixel {
    bool valid = false;
    Vec2 normalised;  // (u * W / H, 1 - v): x in image heights, y down from the top
    Vec2 pixel;       // (u * W, (1 - v) * H), origin top-left
};

struct FisheyeProjector {
    float worldToCamera[9] = {};  // rows of the inverse of rig rotation * camera rotation
    Vec3 center;                  // the camera's position in the world
    float k[5] = {};
    float offset[2] = {};
    float maxTheta = 0;
    float aspect = 1;
    float width = 0, height = 0;
    float cropLeft = 0, cropRight = 0, cropBottom = 0, cropTop = 0;
    float circular = 0;
    float circleCenterX = 0, circleCenterY = 0, circleRadius = 1;
};

FisheyeProjector prepare_fisheye_projector(const FisheyeCamera& camera);
FisheyePixel project_fisheye(const FisheyeProjector& projector, Vec3 worldPoint);
FisheyePixel project_to_fisheye_pixel(const FisheyeCamera& camera, Vec3 worldPoint);

// Below this length a point counts as on the optical axis (the image centre).
inline constexpr float kFisheyeTiny = 1e-20f;

}  // namespace Mirn
