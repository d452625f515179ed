// Depth solver, temporal smoothing: the new distance moves from the memory towards this frame's
// choice by at most `temporal_max_move`, and the confidence grows where the choice agrees with
// the memory. Without history (memory red < 0) the choice is taken as it is.
in vec2 frag_uv;
layout(location = 0) out vec4 result;

uniform sampler2D temporal_smoothed_memory_texture;
uniform sampler2D blurred_texture;
uniform float temporal_weight;
uniform float temporal_max_move;
uniform float depth_distances[DISTANCE_COUNT];

void main() {
    vec4 m = texture(temporal_smoothed_memory_texture, frag_uv);
    vec4 c = texture(blurred_texture, frag_uv);
    if (m.r < 0.0) {
        result = vec4(c.r, 0.00001, c.r, 1.0);
        return;
    }
    float value = mix(c.r, m.r, temporal_weight);
    if (abs(value - m.r) > temporal_max_move) value = m.r + sign(value - m.r) * temporal_max_move;
    // Distances as fractions of the candidate range; a range of zero width counts as tiny.
    float nearest = depth_distances[0];
    float span = max(depth_distances[DISTANCE_COUNT - 1] - nearest, 0.000001);
    float change = abs((c.r - nearest) / span - (value - nearest) / span);
    float confidence = max(c.b * (3.0 - 500.0 * change), 0.00001);
    confidence = mix(confidence, m.g, temporal_weight);
    result = vec4(value, confidence, value, 1.0);
}
