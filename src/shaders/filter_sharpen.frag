// Unsharp mask: the source plus `amount` times its difference from the blur.
in vec2 uv;

uniform sampler2D src_tex;
uniform sampler2D blur_tex;
uniform float amount;

layout(location = 0) out vec3 frag_color;

void main() {
    vec3 src = texture(src_tex, uv).rgb;
    vec3 blurred = texture(blur_tex, uv).rgb;
    frag_color = src + amount * (src - blurred);
}
