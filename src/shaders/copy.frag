// Copies a texture to the target, texel for texel when the mesh covers the viewport.
in vec2 uv;

uniform sampler2D tex;

out vec4 frag_color;

void main() {
    frag_color = texture(tex, uv);
}
