// The "warehouse" generator of the encoder test source: a ray-marched hall with rows of shelves
// that the camera travels along, for encoders that need depth, parallax and fine detail.
// With show_frame_number the frame counter is printed in the top left corner with a 3 x 5 bitmap
// font (digit masks: bit (2 - column) + 3 * row, row 0 at the bottom), each font pixel
// DIGIT_PIXEL x DIGIT_PIXEL screen pixels, white on a black box, so a receiver can read which
// frame arrived.
// Like every video picture the result keeps its top row at texture row 0: gl_FragCoord.y runs
// down the picture.
in vec2 uv;

uniform vec3 iResolution;
uniform float iTime;
uniform vec3 look_dir;
uniform float noise_amount;
uniform vec3 position_in;
uniform float speed;
uniform float fov_factor;
uniform int iFrame;
uniform int show_frame_number;

out vec4 frag_color;

#define DIGIT_PIXEL 6.0
#define DIGIT_MARGIN 8.0

const int DIGITS[10] = int[10](31599, 9362, 29671, 29391, 23497, 31183, 31215, 29257, 31727, 31695);

float hash(vec3 p) {
    p = fract(p * vec3(0.1031, 0.1030, 0.0973));
    p += dot(p, p.yzx + 33.33);
    return fract((p.x + p.y) * p.z);
}

float box(vec3 p, vec3 b) {
    vec3 q = abs(p) - b;
    return length(max(q, 0.0)) + min(max(q.x, max(q.y, q.z)), 0.0);
}

// Distance to the hall and the material hit: 0 floor, 1 ceiling, 2 wall, 3 shelf.
float map(vec3 p, out int material) {
    float d = p.y;
    material = 0;
    float ceiling = 8.0 - p.y;
    if (ceiling < d) { d = ceiling; material = 1; }
    float wall = 10.0 - abs(p.x);
    if (wall < d) { d = wall; material = 2; }
    vec3 q = vec3(abs(p.x) - 4.0, p.y - 2.5, mod(p.z, 6.0) - 3.0);
    float shelf = box(q, vec3(1.0, 2.5, 2.0));
    if (shelf < d) { d = shelf; material = 3; }
    return d;
}

vec3 normal_at(vec3 p) {
    int m;
    const vec2 e = vec2(0.001, 0.0);
    return normalize(vec3(map(p + e.xyy, m) - map(p - e.xyy, m), map(p + e.yxy, m) - map(p - e.yxy, m),
                          map(p + e.yyx, m) - map(p - e.yyx, m)));
}

vec3 shade(vec3 origin, vec3 dir) {
    float t = 0.0;
    int material = 0;
    for (int i = 0; i < 128; ++i) {
        float d = map(origin + dir * t, material);
        if (d < 0.001 * t || t > 120.0) break;
        t += d;
    }
    if (t > 120.0) return vec3(0.02);
    vec3 p = origin + dir * t;
    vec3 n = normal_at(p);
    vec3 base;
    if (material == 0) {
        float checker = mod(floor(p.x) + floor(p.z), 2.0);
        base = mix(vec3(0.35, 0.35, 0.38), vec3(0.55, 0.55, 0.5), checker);
    } else if (material == 1) {
        base = vec3(0.8) * (0.6 + 0.4 * step(0.9, fract(p.z / 6.0)));
    } else if (material == 2) {
        base = vec3(0.45, 0.3, 0.25) * (0.8 + 0.2 * step(0.5, fract(p.y)));
    } else {
        base = mix(vec3(0.1, 0.3, 0.7), vec3(0.9, 0.5, 0.1), step(0.85, fract(p.y / 1.25)));
    }
    vec3 light = normalize(vec3(0.3, 1.0, 0.2));
    float diffuse = 0.3 + 0.7 * max(dot(n, light), 0.0);
    float fog = exp(-0.02 * t);
    return mix(vec3(0.05), base * diffuse, fog);
}

// 1 inside a lit font pixel, 0 inside the box's dark part, -1 outside the box. `pixel` has its
// origin at the picture's top left, y down.
float frame_number_mask(vec2 pixel, int frame) {
    int value = max(frame, 0);
    int count = 1;
    for (int v = value / 10; v > 0; v /= 10) ++count;
    float top = DIGIT_MARGIN;
    float bottom = top + 5.0 * DIGIT_PIXEL;
    float left = DIGIT_MARGIN;
    float right = left + float(count) * 4.0 * DIGIT_PIXEL;
    if (pixel.x < left - 4.0 || pixel.x >= right + 4.0 || pixel.y < top - 4.0 || pixel.y >= bottom + 4.0) {
        return -1.0;
    }
    if (pixel.x < left || pixel.y < top || pixel.y >= bottom) return 0.0;
    int cell = int(floor((pixel.x - left) / DIGIT_PIXEL));
    int digitIndex = cell / 4;
    int column = cell - digitIndex * 4;
    if (digitIndex >= count || column > 2) return 0.0;
    int row = 4 - int(floor((pixel.y - top) / DIGIT_PIXEL));
    int divisor = 1;
    for (int i = 0; i < count - 1 - digitIndex; ++i) divisor *= 10;
    int digit = (value / divisor) % 10;
    return float((DIGITS[digit] >> ((2 - column) + 3 * row)) & 1);
}

void main() {
    vec2 pixel = gl_FragCoord.xy;
    vec3 forward = normalize(look_dir);
    vec3 right = normalize(cross(forward, vec3(0.0, 1.0, 0.0)));
    vec3 up = cross(right, forward);
    vec2 screen = vec2(pixel.x - 0.5 * iResolution.x, 0.5 * iResolution.y - pixel.y) / iResolution.y;
    vec3 dir = normalize(forward + (screen.x * right + screen.y * up) * (2.0 * fov_factor));
    vec3 origin = position_in + vec3(0.0, 1.7, -iTime * speed * 4.0);
    vec3 rgb = shade(origin, dir);
    if (noise_amount > 0.0) rgb = clamp(rgb + (hash(vec3(pixel, float(iFrame))) - 0.5) * noise_amount, 0.0, 1.0);
    if (show_frame_number != 0) {
        float mask = frame_number_mask(pixel, iFrame);
        if (mask >= 0.0) rgb = vec3(mask);
    }
    frag_color = vec4(rgb, 1.0);
}
