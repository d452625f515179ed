// Depth solver, the depth map: the smoothed history, blended towards the row fall-back near the
// poles (fully in the outermost rows, half at 0.4 from the horizon, not at all on it), in metres.
in vec2 frag_uv;
layout(location = 0) out vec4 result;

uniform sampler2D vertical_stripe_texture;
uniform sampler2D temporal_smoothed_texture;
uniform float polar_blur;

void main() {
    float value = texture(temporal_smoothed_texture, frag_uv).r;
    if (polar_blur > 0.0) {
        float row = texture(vertical_stripe_texture, vec2(0.5, frag_uv.y)).r;
        value = mix(value, row, min(1.0, polar_blur * pow(2.5 * abs(frag_uv.y - 0.5), 10.0)));
    }
    result = vec4(clamp(value, MIN_DIST, MAX_DIST));
}
