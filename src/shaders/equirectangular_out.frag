// The cube as an equirectangular panorama: longitude across frag_pos.x (the centre column looks
// along cube-map +Z), latitude down frag_pos.y; rows beyond the picture get the background.
in vec2 frag_pos;

uniform samplerCube cube_tex;
uniform vec4 backgroundColor;

out vec4 frag_color;

const float PI = 3.14159265359;

void main() {
    if (abs(frag_pos.y) > 1.0) {
        frag_color = backgroundColor;
        return;
    }
    vec2 s = frag_pos * vec2(PI, PI / 2.0) + vec2(PI / 2.0, 0.0);
    vec3 d = vec3(-cos(s.x) * cos(s.y), sin(s.y), sin(s.x) * cos(s.y));
    frag_color = texture(cube_tex, d);
}
