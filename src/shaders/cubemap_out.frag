// The six faces side by side in a 3 x 2 grid: top row +X, -X, +Y, bottom row -Y, -Z, +Z, each
// named by the cube-map direction it samples at its centre (cell boundaries belong to the cell
// with the smaller coordinate).
in vec2 frag_pos;

uniform samplerCube cube_tex;
uniform vec4 backgroundColor;

out vec4 frag_color;

void main() {
    if (abs(frag_pos.y) > 1.0) {
        frag_color = backgroundColor;
        return;
    }
    vec2 uv = 0.5 * frag_pos + 0.5;
    int column = uv.x <= 1.0 / 3.0 ? 0 : (uv.x <= 2.0 / 3.0 ? 1 : 2);
    int row = uv.y <= 0.5 ? 0 : 1;
    vec2 c = vec2(uv.x * 3.0 - float(column), uv.y * 2.0 - float(row));
    vec2 t = 2.0 * c - 1.0;
    vec3 d;
    int cell = row * 3 + column;
    if (cell == 0) d = vec3(1.0, t.y, -t.x);
    else if (cell == 1) d = vec3(-1.0, t.y, t.x);
    else if (cell == 2) d = vec3(t.x, -1.0, t.y);
    else if (cell == 3) d = vec3(t.x, 1.0, -t.y);
    else if (cell == 4) d = vec3(t.x, t.y, 1.0);
    else d = vec3(-t.x, t.y, -1.0);
    frag_color = texture(cube_tex, normalize(d));
}
