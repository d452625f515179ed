#pragma once
// A stand-in for the sky in tests of a background held back behind the scene: one triangle over
// the whole target near the far end of reversed depth (it passes "greater" against the cleared 0
// everywhere), a gradient over a target of `size` pixels that tells every pixel apart.

#include <string>

namespace Mirn::TestUtil {

inline constexpr const char* kSkyStandInVertex = R"(#version 450
void main() {
    vec2 p = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
    gl_Position = vec4(p, 0.001, 1.0);
})";

inline std::string sky_stand_in_fragment(int size) {
    const std::string s = std::to_string(size) + ".0";
    return "#version 450\nout vec4 frag;\nvoid main() { frag = vec4(gl_FragCoord.x / " + s + ", gl_FragCoord.y / " + s +
           ", 0.7, 1.0); }\n";
}

}  // namespace Mirn::TestUtil
