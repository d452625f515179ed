// One direction of a median blur: the per-channel median of the nine taps at -4 .. 4 texels,
// found with a 19-exchange selection network (component-wise min/max sorts each channel).
in vec2 uv;

uniform sampler2D tex;
uniform vec2 direction;

layout(location = 0) out vec3 frag_color;

#define EXCHANGE(a, b) { vec3 low = min(a, b); b = max(a, b); a = low; }

void main() {
    vec2 texel = direction / vec2(textureSize(tex, 0));
    vec3 p0 = texture(tex, uv - 4.0 * texel).rgb;
    vec3 p1 = texture(tex, uv - 3.0 * texel).rgb;
    vec3 p2 = texture(tex, uv - 2.0 * texel).rgb;
    vec3 p3 = texture(tex, uv - 1.0 * texel).rgb;
    vec3 p4 = texture(tex, uv).rgb;
    vec3 p5 = texture(tex, uv + 1.0 * texel).rgb;
    vec3 p6 = texture(tex, uv + 2.0 * texel).rgb;
    vec3 p7 = texture(tex, uv + 3.0 * texel).rgb;
    vec3 p8 = texture(tex, uv + 4.0 * texel).rgb;
    EXCHANGE(p1, p2) EXCHANGE(p4, p5) EXCHANGE(p7, p8)
    EXCHANGE(p0, p1) EXCHANGE(p3, p4) EXCHANGE(p6, p7)
    EXCHANGE(p1, p2) EXCHANGE(p4, p5) EXCHANGE(p7, p8)
    EXCHANGE(p0, p3) EXCHANGE(p5, p8) EXCHANGE(p4, p7)
    EXCHANGE(p3, p6) EXCHANGE(p1, p4) EXCHANGE(p2, p5)
    EXCHANGE(p4, p7) EXCHANGE(p4, p2) EXCHANGE(p6, p4)
    EXCHANGE(p4, p2)
    frag_color = p4;
}
