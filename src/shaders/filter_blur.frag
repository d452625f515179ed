// One direction of a separable blur: 2M - 1 taps, weights[0] for the centre and weights[i]
// for the two taps i texels away. M and weights come from the kernel lines put before this.
in vec2 uv;

uniform sampler2D tex;
uniform vec2 direction;  // (0, 1) vertical, (1, 0) horizontal

layout(location = 0) out vec3 frag_color;

void main() {
    vec2 texel = direction / vec2(textureSize(tex, 0));
    vec3 sum = weights[0] * texture(tex, uv).rgb;
    for (int i = 1; i < M; ++i) {
        sum += weights[i] * (texture(tex, uv + float(i) * texel).rgb + texture(tex, uv - float(i) * texel).rgb);
    }
    frag_color = sum;
}
