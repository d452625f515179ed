// Depth solver, per-row fall-back: the confidence-weighted mean distance of the row's texels
// that have one, 2.5 m where none has.
in vec2 frag_uv;
layout(location = 0) out vec4 result;

uniform sampler2D tex;

void main() {
    float weighted = 0.0;
    float weight_sum = 0.0;
    for (int x = 0; x < DEPTH_MAP_WIDTH; ++x) {
        vec4 value = texture(tex, vec2((float(x) + 0.5) / float(DEPTH_MAP_WIDTH), frag_uv.y));
        if (value.r > 0.0) {
            weighted += value.r * value.g;
            weight_sum += value.g;
        }
    }
    result = vec4(weight_sum != 0.0 ? weighted / weight_sum : 2.5);
}
