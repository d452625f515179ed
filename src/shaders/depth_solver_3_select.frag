// Depth solver, choice of distance: the candidate with the highest similarity (the first of
// equals), and a confidence from how far it stands above the mean, where more than three
// quarters of the candidates have data; (-1, 0, 0) otherwise.
#include "depth_solver_common.glsl"

in vec2 frag_uv;
layout(location = 0) out vec4 result;

uniform sampler3D processed_slice_texture;
uniform float depth_distances[DISTANCE_COUNT];

void main() {
    float best = 0.0;
    int best_index = 0;
    float sum = 0.0;
    int count = 0;
    for (int i = 0; i < DISTANCE_COUNT; ++i) {
        float value = texture(processed_slice_texture, vec3(frag_uv, depth_solver_slice_coord(float(i)))).r;
        if (value > 0.0) {
            if (value > best) {
                best = value;
                best_index = i;
            }
            sum += value;
            ++count;
        }
    }
    if (count > DISTANCE_COUNT * 3 / 4) {
        float average = sum / float(count);
        result = vec4(depth_distances[best_index], 1.0 - average / best, 0.0, 1.0);
    } else {
        result = vec4(-1.0, 0.0, 0.0, 1.0);
    }
}
