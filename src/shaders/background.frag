// Neutral grey sky: brightest in a narrow band at the horizon, lighter straight up than straight
// down, with a grain below one grey level so gradients do not band.
in vec3 cube_coord;

out vec4 frag_color;

const float PI = 3.14159265358979;
const float G = 2.718281828459045 + 100.0;

void main() {
    vec3 n = normalize(cube_coord);
    float p = asin(clamp(n.y, -1.0, 1.0));
    vec2 r = G * sin(G * n.xy);
    float noise = fract(r.x * r.y * (1.0 + n.x));
    float band = pow(1.0 - abs(p / PI), 20.0);
    float v = 0.21 * clamp(0.3 * p / PI + 0.5 + 0.4 * band, 0.0, 1.0) + 0.005 * (noise - 0.5);
    frag_color = vec4(0.12, 0.12, 0.12, 1.0) + vec4(1.02 * v, v, v / 1.02, 1.0);
}
