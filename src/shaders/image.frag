// The picture as it is, opaque.
in vec2 uv;

uniform sampler2D tex;

out vec4 frag_color;

void main() {
    frag_color = vec4(texture(tex, uv).rgb, 1.0);
}
