// Depth solver, first smoothing of the history along one axis, weighted by confidence; texels of
// low confidence lean on the row fall-back, texels without history take it.
#include "depth_solver_common.glsl"

in vec2 frag_uv;
layout(location = 0) out vec4 result;

uniform sampler2D tex;
uniform sampler2D vertical_stripe_tex;
uniform float sigma;
uniform int kernel_size;
uniform vec2 step_unit_size;

void main() {
    float row = texture(vertical_stripe_tex, vec2(0.5, frag_uv.y)).r;
    vec2 stride = step_unit_size / vec2(float(DEPTH_MAP_WIDTH), float(DEPTH_MAP_HEIGHT));
    float weighted = 0.0;
    float weight_sum = 0.0;
    for (int i = -kernel_size; i <= kernel_size; ++i) {
        vec4 value = texture(tex, frag_uv + float(i) * stride);
        if (value.r > 0.0) {
            float w = depth_solver_gaussian(float(i), sigma) * clamp(value.g, 0.0, 1.0);
            weighted += w * value.r;
            weight_sum += w;
        }
    }
    vec4 c = texture(tex, frag_uv);
    if (c.b < 0.0) {
        result = vec4(row, c.g, c.b, 1.0);
        return;
    }
    float m = clamp(c.g, 0.0, 1.0);
    float mean = weight_sum > 0.0 ? weighted / weight_sum : c.r;
    float value = mix(mean, c.r, m);
    if (m < 0.2) value = mix(row, value, 5.0 * m);
    result = vec4(value, c.g, c.b, 1.0);
}
