// The texel of the direction from the centre: u from the azimuth (u = 0.5 towards -Z, u = 0 and
// 1 towards +Z), v from the elevation (v = 1 straight up), written as premultiplied colour.
in vec3 sphere_point;

uniform sampler2D tex;

out vec4 frag_color;

const float PI = 3.14159265359;

void main() {
    vec3 n = normalize(sphere_point);
    float u = -atan(-n.x, -n.z) / (2.0 * PI) + 0.5;
    float v = 1.0 - acos(clamp(n.y, -1.0, 1.0)) / PI;
    vec4 c = texture(tex, vec2(u, v));
    frag_color = vec4(c.rgb * c.a, c.a);
}
