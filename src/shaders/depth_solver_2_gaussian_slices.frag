// Depth solver, blur of the similarity volume along one axis (azimuth, inclination or distance),
// one slice per draw. Texels without data (<= 0) stay as they are, and only samples with data
// and inside the distance range take part.
#include "depth_solver_common.glsl"

in vec2 frag_uv;
layout(location = 0) out vec4 result;

uniform sampler3D tex;
uniform float sigma;
uniform int kernel_size;
uniform vec3 step_unit_size;  // one of (1, 0, 0), (0, 1, 0), (0, 0, 1)
uniform int depth_layer;

void main() {
    vec3 centre_coord = vec3(frag_uv, depth_solver_slice_coord(float(depth_layer)));
    float centre = texture(tex, centre_coord).r;
    if (centre <= 0.0) {
        result = vec4(centre);
        return;
    }
    vec3 stride = step_unit_size * vec3(1.0 / float(DEPTH_MAP_WIDTH), 1.0 / float(DEPTH_MAP_HEIGHT),
                                      1.0 / (float(DISTANCE_COUNT) - 1.0 + 0.00001));
    float sum = 0.0;
    float weight_sum = 0.0;
    for (int i = -kernel_size; i <= kernel_size; ++i) {
        vec3 coord = centre_coord + float(i) * stride;
        if (coord.z < 0.0 || coord.z > 0.9999999) continue;
        float value = texture(tex, coord).r;
        if (value > 0.0) {
            float w = depth_solver_gaussian(float(i), sigma);
            sum += w * value;
            weight_sum += w;
        }
    }
    result = vec4(weight_sum > 0.0 ? sum / weight_sum : centre);
}
