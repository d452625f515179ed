in vec3 direction;

uniform samplerCube cube_tex;

out vec4 frag_color;

void main() {
    frag_color = texture(cube_tex, direction);
}
