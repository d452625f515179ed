#pragma once
// The video cube's camera footprints: which cameras can see each triangle of a fixed geometry,
// and the triangles grouped by that camera set, so that every group is drawn by the program for
// just its cameras. A camera that cannot see any point of a triangle adds nothing there (no
// weight, no colour, no placement id), so the groups paint what one draw with every camera
// paints, while each pixel pays only for the cameras that can matter to it. Pixels no camera
// can see are not drawn at all.
//
// Built on the render thread when the rig, a lens, a crop, a picture's aspect or the geometry's
// transform changes (the cube compares its inputs every draw); kept between draws.
// The trap: the sets are only as good as the cameras' angle limits; a limit that is too tight
// loses picture at group borders (the render tests compare against the every-camera draw).

#include <cstdint>
#include <vector>

#include "graphics/mesh/mesh_factory.h"
#include "math/mat4.h"

namespace Mirn {

class Engine;
class Texture;
namespace Config {
struct PanoramaVideoSettings;
}  // namespace Config

// The triangles (9 floats each) of a triangle strip, in the winding the strip draws them;
// triangles with two equal corners (the strip's joins) are left out.
std::vector<float> strip_triangles(const std::vector<float>& strip);

// Per id of the list: the camera's view matrix (the default view's where the view is missing)
// and the cosine of the widest angle from its axis at which it can see a point inside its crop
// (the limit the program's culling and the footprints use), for the pictures' aspects.
void camera_cones(Config::PanoramaVideoSettings& settings, const std::vector<int32_t>& ids,
                  const std::vector<Texture>& textures, std::vector<Mat4>* views, std::vector<float>* cosLimits);

struct FootprintGroup {
    uint32_t cameras = 0;  // bit i: camera i of the program's list
    Mesh mesh;             // the triangles this set of cameras can see
};

class VideoCubeFootprints {
public:
    // The groups for these inputs, rebuilt only when one of them changed. Triangles no camera
    // can see get no group.
    const std::vector<FootprintGroup>& groups(Engine* engine, const std::vector<float>& triangles,
                                              const Mat4& meshTransform, const std::vector<Mat4>& views,
                                              const std::vector<float>& cosLimits);

private:
    std::vector<float> key_;
    std::vector<FootprintGroup> groups_;
};

}  // namespace Mirn
