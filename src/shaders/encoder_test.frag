// A moving, colourful pattern over the whole sphere for video encoders: three octaves of 2D simplex
// noise over azimuth and elevation moved by t = speed * time give the hue; a per-texel random
// value weighted by noise_amount (percent) flickers at noise_frequency (Hz) on top. At speed 0
// the pattern stands still; with noise 0 nothing random is added.
in vec3 sphere_point;

uniform float time;             // seconds since the entity was created
uniform float speed;            // fraction (percent / 100)
uniform float noise_amount;     // percent
uniform float noise_frequency;  // Hz

out vec4 frag_color;

const float PI = 3.1415927;

vec2 hash(vec2 q) {
    q = vec2(dot(q, vec2(127.1, 311.7)), dot(q, vec2(269.5, 183.3)));
    return -1.0 + 2.0 * fract(sin(q) * 43758.5453123);
}

float simplex(vec2 p) {
    const float K1 = 0.366025404;
    const float K2 = 0.211324865;
    vec2 i = floor(p + (p.x + p.y) * K1);
    vec2 a = p - i + (i.x + i.y) * K2;
    float m = step(a.y, a.x);
    vec2 o = vec2(m, 1.0 - m);
    vec2 b = a - o + K2;
    vec2 c = a - 1.0 + 2.0 * K2;
    vec3 h = max(0.5 - vec3(dot(a, a), dot(b, b), dot(c, c)), 0.0);
    vec3 n = h * h * h * h * vec3(dot(a, hash(i)), dot(b, hash(i + o)), dot(c, hash(i + 1.0)));
    return dot(n, vec3(70.0));
}

vec3 hsv_to_rgb(vec3 c) {
    vec3 p = abs(fract(c.xxx + vec3(1.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
    return c.z * mix(vec3(1.0), clamp(p - 1.0, 0.0, 1.0), c.y);
}

void main() {
    vec3 p = normalize(sphere_point);
    float azimuth = -atan(-p.x, -p.z) / (2.0 * PI) + 0.5;
    float elevation = 1.0 - acos(clamp(p.y, -1.0, 1.0)) / PI;
    float t = speed * time;
    float wobble = 0.1 * sin(0.1 * t);
    float n = simplex(vec2(2.0 * PI * azimuth + wobble, PI * elevation + wobble))
            + simplex(vec2(5.0 * PI * azimuth + 4.0 * t, 2.0 * PI * elevation + t))
            + simplex(vec2(10.0 * PI * azimuth + 2.0 * t, 5.0 * PI * elevation + 2.0 * t));
    vec3 colour = hsv_to_rgb(vec3(clamp(n, 0.0, 1.0), 0.9, 0.7));
    vec2 r = hash(vec2(azimuth + t, elevation + t));
    float weight = cos(2.0 * PI * noise_frequency * time) * 0.5 + 0.5;
    frag_color = vec4(colour + weight * noise_amount * 0.004 * vec3(r.x, r.y, r.x), 1.0);
}
