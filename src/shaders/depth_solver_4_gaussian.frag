// Depth solver, blur of a selection (distance in red, confidence in green) along one axis over
// the texels that have a distance (red > 0). Output: (mean distance, centre confidence, mean
// confidence), or (centre red, centre green, 0) where the centre has none. Also blurs the
// one-texel-wide per-row fall-back.
#include "depth_solver_common.glsl"

in vec2 frag_uv;
layout(location = 0) out vec4 result;

uniform sampler2D tex;
uniform float sigma;
uniform int kernel_size;
uniform vec2 step_unit_size;  // (1, 0) or (0, 1), in texels

void main() {
    vec4 centre = texture(tex, frag_uv);
    if (!(centre.r > 0.0)) {
        result = vec4(centre.r, centre.g, 0.0, 1.0);
        return;
    }
    vec2 stride = step_unit_size / vec2(float(DEPTH_MAP_WIDTH), float(DEPTH_MAP_HEIGHT));
    float red = 0.0;
    float green = 0.0;
    float weight_sum = 0.0;
    for (int i = -kernel_size; i <= kernel_size; ++i) {
        vec4 value = texture(tex, frag_uv + float(i) * stride);
        if (value.r > 0.0) {
            float w = depth_solver_gaussian(float(i), sigma);
            red += w * value.r;
            green += w * value.g;
            weight_sum += w;
        }
    }
    result = vec4(red / weight_sum, centre.g, green / weight_sum, 1.0);
}
