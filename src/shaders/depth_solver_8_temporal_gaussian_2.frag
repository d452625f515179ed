// Depth solver, second smoothing of the history along one axis, every sample weighted by its
// confidence (never below 0.05).
#include "depth_solver_common.glsl"

in vec2 frag_uv;
layout(location = 0) out vec4 result;

uniform sampler2D tex;
uniform float sigma;
uniform int kernel_size;
uniform vec2 step_unit_size;

void main() {
    vec2 stride = step_unit_size / vec2(float(DEPTH_MAP_WIDTH), float(DEPTH_MAP_HEIGHT));
    float weighted = 0.0;
    float weight_sum = 0.0;
    for (int i = -kernel_size; i <= kernel_size; ++i) {
        vec4 value = texture(tex, frag_uv + float(i) * stride);
        float w = depth_solver_gaussian(float(i), sigma) * clamp(5.0 * value.g, 0.05, 1.0);
        weighted += w * value.r;
        weight_sum += w;
    }
    vec4 c = texture(tex, frag_uv);
    result = vec4(weighted / weight_sum, c.g, c.b, 1.0);
}
