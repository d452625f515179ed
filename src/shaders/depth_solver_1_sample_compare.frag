// Depth solver, camera comparison for one candidate distance: the point at `depth` in this
// texel's direction is projected into every camera; each camera that sees it with enough of its
// surroundings builds a ring pattern of brightness comparisons (one bit per sample, on a spiral
// whose step grows outwards); the agreement of the patterns of all such cameras is the
// similarity. Output: (similarity, mean colour), or -999 (stored as 0: no data) when fewer than
// two cameras take part.
#define K_NO 5
#include "depth_solver_common.glsl"

in vec2 frag_uv;
layout(location = 0) out vec4 result;

uniform sampler2D textures[VIDEO_NO];
uniform int camera_count;  // cameras with pictures this frame; the rest take no part
uniform mat4 video_view_projection_matrices[VIDEO_NO];
uniform vec2 offsets[VIDEO_NO];
uniform float max_theta[VIDEO_NO];
uniform float k[VIDEO_NO * K_NO];
uniform float aspects[VIDEO_NO];
uniform float video_crop_left[VIDEO_NO];
uniform float video_crop_right[VIDEO_NO];
uniform float video_crop_up[VIDEO_NO];
uniform float video_crop_down[VIDEO_NO];
uniform float video_crop_circular[VIDEO_NO];
uniform float lbp_sample_points;
uniform float lbp_sample_point_rate;
uniform float lbp_sample_point_angle;  // radians
uniform float lbp_degres_per_pixel;    // radians
uniform float lbp_edge_avoid;
uniform float depth;                   // metres

// The point at distance d in the direction of azimuth az (0 .. 2 pi) and inclination inc
// (0 straight up, pi straight down).
vec3 map_point(float az, float inc, float d) {
    return d * vec3(sin(inc) * sin(az), cos(inc), sin(inc) * cos(az));
}

// Inside camera i's crop rectangle, kept `lbp_edge_avoid` away from its edges.
bool in_crop(int i, vec2 uv) {
    float e = lbp_edge_avoid;
    return uv.x >= e + video_crop_left[i] && uv.x <= 1.0 - e - video_crop_right[i] &&
           uv.y >= e + video_crop_down[i] && uv.y <= 1.0 - e - video_crop_up[i];
}

struct Projection {
    vec2 uv;    // image position, (0, 0) bottom left, before the texture's row flip
    bool seen;
};

Projection project(int i, vec3 p) {
    vec3 q = (video_view_projection_matrices[i] * vec4(p, 1.0)).xyz;
    float len = max(length(q), 0.0000001);
    float theta = acos(clamp(-q.z / len, -1.0, 1.0));
    int b = i * K_NO;
    float r = theta * (k[b] + theta * (k[b + 1] + theta * (k[b + 2] + theta * (k[b + 3] + theta * k[b + 4]))));
    vec2 dir = length(q.xy) > 0.0 ? normalize(q.xy) : vec2(0.0);
    vec2 pos = r * dir + offsets[i];
    float a = aspects[i];
    vec2 corner = vec2(2.0 * a * video_crop_left[i] - a, 2.0 * video_crop_down[i] - 1.0);
    vec2 half_size = vec2(a * (1.0 - video_crop_left[i] - video_crop_right[i]),
                          1.0 - video_crop_down[i] - video_crop_up[i]);
    vec2 centre = corner + half_size;
    float full = max(length(half_size), 0.0000001);
    float keep = (full - length(pos - centre)) / full - video_crop_circular[i];
    pos.x /= a;
    Projection projection;
    projection.uv = pos / 2.0 + 0.5;
    projection.seen = in_crop(i, projection.uv) && theta <= max_theta[i] - lbp_edge_avoid && keep >= 0.0;
    return projection;
}

// Camera i's pattern around uv; false when too few of its samples lie inside the picture.
bool ring_pattern(sampler2D tex, int i, vec2 uv, vec2 da, vec2 di, out uint bits, out vec3 colour) {
    colour = texture(tex, vec2(uv.x, 1.0 - uv.y)).rgb;
    float centre = colour.r + colour.g + colour.b;
    float a = aspects[i];
    float radius = sqrt(a * a + 1.0) * (1.0 - video_crop_circular[i]);
    float angle = 0.0;
    float dist = 1.0;
    float increment = 1.0;
    int inside = 0;
    bits = 0u;
    int count = min(int(lbp_sample_points), 32);
    for (int s = 0; s < count; ++s) {
        vec2 sample_uv = uv + dist * (cos(angle) * da + sin(angle) * di);
        vec2 plane = sample_uv * 2.0 - 1.0;
        plane.x *= a;
        if (in_crop(i, sample_uv) && length(plane - offsets[i]) <= radius) {
            vec3 c = texture(tex, vec2(sample_uv.x, 1.0 - sample_uv.y)).rgb;
            if (c.r + c.g + c.b >= centre) bits |= 1u << uint(s);
            ++inside;
        }
        angle += lbp_sample_point_angle;
        increment *= lbp_sample_point_rate;
        dist += increment;
    }
    return float(inside) > 0.8 * lbp_sample_points;
}

void main() {
    vec2 clip = frag_uv * 2.0 - 1.0;
    float az = M_PI - clip.x * M_PI;
    float inc = M_PI / 2.0 - clip.y * M_PI / 2.0;
    vec3 p = map_point(az, inc, depth);
    vec3 p_az = map_point(az + lbp_degres_per_pixel, inc, depth);
    vec3 p_inc = map_point(az, inc + lbp_degres_per_pixel, depth);

    uint bits[VIDEO_NO];
    bool valid[VIDEO_NO];
    vec3 colour_sum = vec3(0.0);
    int valid_count = 0;
#for($i, 0, VIDEO_NO)
    bits[$i] = 0u;
    valid[$i] = false;
    if ($i < camera_count) {
        Projection centre = project($i, p);
        if (centre.seen) {
            vec2 da = project($i, p_az).uv - centre.uv;
            vec2 di = project($i, p_inc).uv - centre.uv;
            vec3 colour;
            uint pattern;
            valid[$i] = ring_pattern(textures[$i], $i, centre.uv, da, di, pattern, colour);
            bits[$i] = pattern;
            if (valid[$i]) {
                colour_sum += colour;
                ++valid_count;
            }
        }
    }
#endfor

    if (valid_count < 2) {
        result = vec4(-999.0);
        return;
    }
    float distance_sum = 0.0;
    int pairs = 0;
    for (int a = 0; a < VIDEO_NO; ++a) {
        for (int b = a + 1; b < VIDEO_NO; ++b) {
            if (valid[a] && valid[b]) {
                distance_sum += float(bitCount(bits[a] ^ bits[b]));
                ++pairs;
            }
        }
    }
    float penalty = distance_sum / float(pairs) / (lbp_sample_points + 1.0);
    result = vec4(1.0 - penalty, colour_sum / float(valid_count));
}
