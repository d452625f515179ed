in vec2 uv;

uniform sampler2D src_tex;

out vec4 frag_color;

void main() {
    frag_color = texture(src_tex, uv);
}
