// Dome projector output over the whole window (all projectors side by side, each MONITOR_W x
// MONITOR_H). Each pixel takes from the calibration texture the camera-frame direction its
// projector pixel shows, turns it by the angle adjustment, and shows the cube map there (the cube
// holds direction d at (d.x, -d.y, -d.z)). The brightness b fades it in the blend zones between
// projectors and at the cut-offs; the output is b^(1/gamma) per channel times the colour.
// A calibration entry of (0, 0, 0) means no direction: the pixel stays black.
uniform samplerCube cube_tex;
uniform sampler2D calibration_tex;
uniform vec3 projector_gamma;
uniform int show_single_color;
uniform vec3 single_color;
uniform vec3 calibration_angle_adjustment;  // roll about x, pitch about y, yaw about z (radians)
#ifdef USE_TOP_BOTTOM_CUTOFF
uniform float cutoff_top;
uniform float cutoff_bottom;
uniform vec2 cutoff_top_bottom_tilt;
#endif
#ifdef USE_LEFT_RIGHT_CUTOFF
uniform ivec2 left_right_monitor_indices;
uniform ivec2 left_right_cutoffs;
uniform vec2 left_right_cutoffs_tilt;
#endif
#if NR_BLEND_ZONES > 0
uniform vec2 zone_descriptors[NR_BLEND_ZONES];  // angle, width (radians)
uniform vec2 zone_monitors[NR_BLEND_ZONES];     // left, right monitor
#endif

out vec4 frag_color;

bool in_monitor(float m, vec2 c) {
    return m >= 0.0 && c.x >= m * float(MONITOR_W) && c.x < (m + 1.0) * float(MONITOR_W) && c.y >= 0.0 &&
           c.y < float(MONITOR_H);
}

// Yaw g about z, pitch b about y, roll a about x, applied in that order (yaw-pitch-roll).
vec4 quat_from_euler(vec3 r) {
    float cr = cos(r.x * 0.5), sr = sin(r.x * 0.5);
    float cp = cos(r.y * 0.5), sp = sin(r.y * 0.5);
    float cy = cos(r.z * 0.5), sy = sin(r.z * 0.5);
    return vec4(sr * cp * cy - cr * sp * sy, cr * sp * cy + sr * cp * sy, cr * cp * sy - sr * sp * cy,
                cr * cp * cy + sr * sp * sy);
}

vec3 quat_rotate(vec4 q, vec3 v) {
    return v + 2.0 * cross(q.xyz, cross(q.xyz, v) + q.w * v);
}

// Soft edge: knee 0.5, exponent 2.
float blend_curve(float x) {
    return x <= 0.5 ? 0.5 * pow(2.0 * x, 2.0) : 1.0 - 0.5 * pow(2.0 * (1.0 - x), 2.0);
}

void main() {
    ivec2 texSize = textureSize(calibration_tex, 0);
    vec2 c = vec2(floor(gl_FragCoord.x), float(texSize.y - 1) - floor(gl_FragCoord.y));
    if (in_monitor(float(GUI_MONITOR_IDX), c)) discard;
    vec3 d = vec3(0.0);
    if (c.x >= 0.0 && c.y >= 0.0 && c.x < float(texSize.x) && c.y < float(texSize.y)) {
        d = texelFetch(calibration_tex, ivec2(c), 0).xyz;
    }
    if (dot(d, d) == 0.0) discard;
    d = quat_rotate(quat_from_euler(calibration_angle_adjustment), d);
    vec3 colour = texture(cube_tex, vec3(d.x, -d.y, -d.z)).rgb;
    if (show_single_color == 1) colour = single_color;

    float b = 1.0;
    float theta = atan(-d.x, -d.z);  // azimuth, 0 straight ahead
#if NR_BLEND_ZONES > 0
    for (int i = 0; i < NR_BLEND_ZONES; ++i) {
        float w = abs(zone_descriptors[i].y);
        float leftBorder = zone_descriptors[i].x + w * 0.5;
        float rightBorder = zone_descriptors[i].x - w * 0.5;
        bool inLeft = in_monitor(zone_monitors[i].x, c);
        bool inRight = in_monitor(zone_monitors[i].y, c);
        if (!inLeft && !inRight) continue;
        if (rightBorder < theta && theta < leftBorder) {
            float dist = inLeft ? abs(rightBorder - theta) : abs(leftBorder - theta);
            float n = w <= 0.0000001 ? 0.0 : dist / w;
            b = blend_curve(n);
            break;
        }
        if (theta > leftBorder && inRight) {
            b = 0.0;
            break;
        }
        if (theta < rightBorder && inLeft) {
            b = 0.0;
            break;
        }
    }
#endif
#ifdef USE_TOP_BOTTOM_CUTOFF
    float top = cutoff_top + d.x * cutoff_top_bottom_tilt.x;
    float bottom = cutoff_bottom + d.x * cutoff_top_bottom_tilt.y;
#ifdef USE_TOP_BOTTOM_EDGE_SMOOTHING
    float edge = d.y > top ? d.y - top : (d.y < bottom ? bottom - d.y : 0.0);
    b -= edge / 0.0012;
#else
    if (d.y > top || d.y < bottom) discard;
#endif
#endif
#ifdef USE_LEFT_RIGHT_CUTOFF
    float hh = (c.y / float(MONITOR_H) - 0.5) * 2.0;
    float left = float(MONITOR_W * left_right_monitor_indices.x + left_right_cutoffs.x) + hh * left_right_cutoffs_tilt.x;
    float right = float(MONITOR_W * left_right_monitor_indices.y + MONITOR_W - left_right_cutoffs.y) +
                  hh * left_right_cutoffs_tilt.y;
    float lr = c.x < left ? left - c.x : (c.x > right ? c.x - right : 0.0);
    b -= lr / 3.0;
#endif
    frag_color = vec4(pow(vec3(max(b, 0.0)), 1.0 / projector_gamma) * colour, 1.0);
}
