// Stitched video: every surface point is projected into every camera through its fisheye lens
// polynomial, weighted by its distance from the image edges (and the seam adjustments), blended
// and coloured. Per-camera code is unrolled (sampler arrays take constant indices only).
#extension GL_ARB_shader_ballot : enable
#define K_NO 5
#define M_PI 3.1415927

#include "video_color.glsl"
#include "video_placement_output.glsl"

// SPHERE_RAYS (the cube's define line), for the plain sphere seen from inside by a perspective
// view: a pixel is shaded where its line of sight, from the pixel's centre in the window, meets
// the sphere itself (the radius its triangles are inscribed in), not at the point interpolated
// on the flat triangle it was drawn for. Both triangles that share a pixel shade it alike, and
// alike whether the pixel is drawn with one sample or several (the interpolation of the two
// rasterisers differs in the last bits, enough to tip a bilinear weight and, through the colour
// stages, a level or more). In camera i's frame the line of sight's direction at window point
// (x, y) is x ray_x[i] + y ray_y[i] + ray_0[i]; with 1 it starts at ray_eye[i] and meets the
// sphere of ray_radius2 around ray_centre (camera 0's frame); with 2 the eye is at every camera's
// centre, where only the direction matters. 0: the interpolated points.
#ifndef SPHERE_RAYS
#define SPHERE_RAYS 0
#endif
#if SPHERE_RAYS
uniform vec3 ray_x[VIDEO_NO];
uniform vec3 ray_y[VIDEO_NO];
uniform vec3 ray_0[VIDEO_NO];
#if SPHERE_RAYS == 1
uniform vec3 ray_eye[VIDEO_NO];
uniform vec3 ray_centre;
uniform float ray_radius2;
#endif
#if USE_SPACE_SHARING || STITCH_ZONE_ADJUSTMENTS > 0
uniform mat4 ray_to_world;  // camera 0's frame to the world
#endif
#else
in vec3 camera_position[VIDEO_NO];
#endif
in vec2 equirect_uv;
#if (USE_SPACE_SHARING || STITCH_ZONE_ADJUSTMENTS > 0) && !SPHERE_RAYS
in vec3 world_position;
#endif
// The cube's own place for space sharing (the vertex stage takes it for world_position too).
#if USE_SPACE_SHARING
uniform mat4 world_matrix;
#endif

uniform vec2 offsets[VIDEO_NO];
uniform float max_theta[VIDEO_NO];
uniform float k[VIDEO_NO * K_NO];
uniform float aspects[VIDEO_NO];
uniform float video_crop_left[VIDEO_NO];
uniform float video_crop_right[VIDEO_NO];
uniform float video_crop_up[VIDEO_NO];
uniform float video_crop_down[VIDEO_NO];
uniform float video_crop_circular[VIDEO_NO];
uniform float vignetting_compensation[VIDEO_NO];
uniform float vignetting_linearity[VIDEO_NO];
uniform sampler2D textures[VIDEO_NO];
uniform float blend_distance;
uniform float blend_curve;
uniform int show_stitch;
uniform float alpha;
#if USE_BASIC_COLOR_ADJUSTMETS
uniform vec3 color_gain[VIDEO_NO];
#endif
#if STITCH_ZONE_ADJUSTMENTS > 0
uniform int adjust_stitch_cam_id_1[STITCH_ZONE_ADJUSTMENTS];
uniform int adjust_stitch_cam_id_2[STITCH_ZONE_ADJUSTMENTS];
uniform float adjust_stitch_amount[STITCH_ZONE_ADJUSTMENTS];
uniform vec3 adjust_stitch_amount_asymmetric[STITCH_ZONE_ADJUSTMENTS];
uniform vec4 adjust_stitch_plane[STITCH_ZONE_ADJUSTMENTS];
uniform int adjust_stitch_highlight[STITCH_ZONE_ADJUSTMENTS];
#endif
#if USE_SPACE_SHARING
uniform vec3 space_sharing_pos[SPACE_SHARING_COUNT];
uniform int space_sharing_entries;  // the entries set; the array holds at least one
#endif

// A program whose cameras write no placement ids (no id texture, no placement) may leave the
// writes out with its own define line; one drawing part of a longer camera list stripes the ids
// by that list with the define line VIDEO_PLACEMENT_STRIPES.
#ifndef PLACEMENT_WRITES
#define PLACEMENT_WRITES 1
#endif

// Culling pays for its loops from five cameras on; the candidates of a point are bits of one
// word. The cube sets cos_theta_limit by the same rule (video_cube_culls). A test may force
// culling either way with its own define line.
#ifndef CAMERA_CULLING
#if VIDEO_NO >= 5
#define CAMERA_CULLING 1
#else
#define CAMERA_CULLING 0
#endif
#endif
#if VIDEO_NO > 32
#undef CAMERA_CULLING
#define CAMERA_CULLING 0
#endif
// With culling, the colour stage visits only the cameras a pixel takes, when the group of
// pixels running together can agree on one camera at a time.
#if CAMERA_CULLING && defined(GL_ARB_shader_ballot)
#define CAMERA_WATERFALL 1
#else
#define CAMERA_WATERFALL 0
#endif
#if CAMERA_CULLING
// Per camera: cos of the widest angle from its axis at which it can still image a point inside
// its crop (-2 when every angle can); set by the cube from the lens, crops and max_theta.
uniform float cos_theta_limit[VIDEO_NO];
// Bit i: camera i writes placement ids (its id texture is allocated or it has a placement).
uniform int placement_videos;
#endif

layout(location = 0) out vec4 color;

struct CameraHit {
    // Texture coordinate, also where the camera does not see the point: the lens's own mapping
    // carried on past the crop, the circle and max_theta, so that a pixel at the picture's edge
    // takes its level of detail from neighbours that lie beyond it, not from a jump to a
    // placeholder coordinate (which picked the smallest level, the picture's average colour).
    vec2 coord;
    bool seen;      // the point lies inside the picture's crop, circle and max_theta
    float edge;     // distance from the nearest image edge, 0 when not seen
    float margin;   // angle and circular margin left, 0 when not seen
};

CameraHit project_camera(int i, vec3 p) {
    CameraHit hit = CameraHit(vec2(0.0), false, 0.0, 0.0);
    float len = max(length(p), 0.0000001);
    float theta = acos(clamp(-p.z / len, -1.0, 1.0));
    int b = i * K_NO;
    float r = theta * (k[b] + theta * (k[b + 1] + theta * (k[b + 2] + theta * (k[b + 3] + theta * k[b + 4]))));
    vec2 dir = length(p.xy) > 0.0 ? normalize(p.xy) : vec2(0.0);
    vec2 pos = r * dir + offsets[i];
    float a = aspects[i];
    float left = video_crop_left[i];
    float right = video_crop_right[i];
    float up = video_crop_up[i];
    float down = video_crop_down[i];
    vec2 corner = vec2(2.0 * a * left - a, 2.0 * down - 1.0);
    vec2 half_size = vec2(a * (1.0 - left - right), 1.0 - down - up);
    float full = length(half_size);
    vec2 centre = corner + half_size;
    float circular = (full - length(pos - centre)) / full - video_crop_circular[i];
    pos.x /= a;
    vec2 st = pos * 0.5 + 0.5;
    hit.coord = vec2(st.x, 1.0 - st.y);
    float theta_diff = max_theta[i] - theta;
    if (theta_diff < 0.0 || st.x < left || st.x > 1.0 - right || st.y < down || st.y > 1.0 - up || circular < 0.0) {
        return hit;
    }
    hit.seen = true;
    hit.margin = min(theta_diff, circular);
    float edge = min(min(st.x - left, 1.0 - st.x - right), min((st.y - down) / (a * a), (1.0 - st.y - up) / (a * a)));
    hit.edge = max(0.0, min(edge, 0.1 * min(circular, theta_diff)));
    return hit;
}

#if STITCH_ZONE_ADJUSTMENTS > 0
// Seam j between cameras with weights w1 and w2 (normalised): a plane splits the world between
// them with a soft edge, or the amount shifts the seam towards one camera (st1: the point in the
// first camera's picture).
void stitch_adjust(int j, vec3 world, vec2 st1, inout float w1, inout float w2) {
    vec4 plane = adjust_stitch_plane[j];
    if (plane.x > -9990.0) {
        float d = dot(world, normalize(plane.xyz)) - plane.w;
        float w = blend_distance * length(world);
        w1 = smoothstep(-w, w, -d);
        w2 = smoothstep(-w, w, d);
    } else {
        vec3 asym = adjust_stitch_amount_asymmetric[j];
        float amount = adjust_stitch_amount[j];
        float ax = mix(asym.x * 0.8 + 0.1, amount * 0.8 + 0.1, smoothstep(0.3, 0.7, st1.x));
        float ay = mix(asym.y * 0.8 + 0.1, asym.z * 0.8 + 0.1, smoothstep(0.3, 0.7, st1.y));
        float adjustment = (ax + ay) / 2.0;
        float others = min(1.0, 3.0 * (1.0 - (w1 + w2)));
        adjustment = mix(adjustment, 0.5, others);
        w1 = w1 * 2.0 * adjustment;
        w2 = w2 * 2.0 * (1.0 - adjustment);
    }
}
#endif

// GAMMA_ROUND_TRIP_ONLY (the cube's define line): one camera, no vignetting compensation and no
// colour stage between the light the cameras are summed in and the picture again, so the gamma
// correction would only take the sample there and back; it is left out.
#ifndef GAMMA_ROUND_TRIP_ONLY
#define GAMMA_ROUND_TRIP_ONLY 0
#endif
#if USE_GAMMA_CORRECTION && !GAMMA_ROUND_TRIP_ONLY
#define GAMMA_LINEAR 1
#else
#define GAMMA_LINEAR 0
#endif

// One camera's sample in the light the cameras are summed in: linear with gamma correction,
// vignetting compensated towards the edge of the lens, then the camera's colour stage.
vec3 camera_colour(int i, vec3 s, float margin) {
#if GAMMA_LINEAR
    s = pow(max(s, vec3(0.0)), vec3(2.2));
#endif
#if !GAMMA_ROUND_TRIP_ONLY
    float lin = vignetting_linearity[i];
    s *= 1.0 + vignetting_compensation[i] * (1.0 + 5.0 * lin) * pow(1.0 - min(1.0, margin), 5.0 + 10.0 * lin);
#endif
#if USE_BASIC_COLOR_ADJUSTMETS
    return video_color_adjust(s, color_gain[i]);
#else
    return video_color_adjust(s, vec3(1.0));
#endif
}

// The point the pixel is shaded at in camera i's frame (with SPHERE_RAYS 2 up to a positive
// factor, which the lens projection ignores).
#if SPHERE_RAYS
float ray_t = 1.0;  // eye + ray_t direction lies on the sphere (set by main)
vec3 ray_direction(int i) { return gl_FragCoord.x * ray_x[i] + gl_FragCoord.y * ray_y[i] + ray_0[i]; }
vec3 camera_point(int i) {
#if SPHERE_RAYS == 1
    return ray_eye[i] + ray_t * ray_direction(i);
#else
    return ray_direction(i);
#endif
}
#else
vec3 camera_point(int i) { return camera_position[i]; }
#endif

void main() {
    pixelcoord = uvec4(0u);
#if SPHERE_RAYS == 1
    {
        // eye + t d on the sphere, t > 0 (the eye is inside it); the same t in every camera's frame.
        vec3 d = ray_direction(0);
        vec3 f = ray_eye[0] - ray_centre;
        float dd = max(dot(d, d), 1e-30);
        float fd = dot(f, d);
        ray_t = (sqrt(max(fd * fd - dd * (dot(f, f) - ray_radius2), 0.0)) - fd) / dd;
    }
#endif
#if USE_SPACE_SHARING || STITCH_ZONE_ADJUSTMENTS > 0
    // The same point in the world (seams and space sharing measure there).
#if SPHERE_RAYS
    vec3 world_point = (ray_to_world * vec4(camera_point(0), 1.0)).xyz;
#else
    vec3 world_point = world_position;
#endif
#endif
    CameraHit hits[VIDEO_NO];
    float weight[VIDEO_NO];
    vec3 rgb = vec3(0.0);
    int counted = 0;
    float best = 0.0;
    int stitch_display = show_stitch;
#if CAMERA_CULLING
    // Only the cameras whose cone can hold the point go through the lens projection: a cheap
    // test per camera, then a loop over the few that pass (a loop, unlike an if, skips work on
    // every GPU and on SIMD rasterisers alike). From there on every stage visits only the
    // cameras of its mask; hits and weight hold values for those cameras alone.
    //
    // A camera is a candidate of every pixel of a 2 x 2 quad when it is one of any: texture()
    // takes its level of detail from the quad's coordinates, which must all be the camera's. A
    // neighbour's point lies within |dFdx| + |dFdy| of this one (taken twice, for derivatives
    // taken once per quad), in every camera's frame alike (the frames differ by turns and
    // shifts), and a cone test passed there passes here widened by twice that.
    vec3 p0 = camera_point(0);
    float spread = 4.0 * (length(dFdx(p0)) + length(dFdy(p0)));
    uint candidates = 0u;
#for($i, 0, VIDEO_NO)
    {
        vec3 p = camera_point($i);
        if (-p.z > cos_theta_limit[$i] * max(length(p), 0.0000001) - spread) candidates |= 1u << $i;
    }
#endfor
    uint seen = 0u;      // cameras whose picture holds the point
    uint weighted = 0u;  // cameras with a weight above 0
    float m = 0.0;       // the largest weight
#if STITCH_ZONE_ADJUSTMENTS > 0
    // The seams read the weights of the cameras they name.
    for (int i = 0; i < VIDEO_NO; ++i) weight[i] = 0.0;
#endif
    while (candidates != 0u) {
        int i = findLSB(candidates);
        candidates &= candidates - 1u;
        CameraHit hit = project_camera(i, camera_point(i));
        hits[i] = hit;
        if (hit.seen) seen |= 1u << i;
        float w = max(0.0, hit.edge);
        weight[i] = w;
        if (w > 0.0) weighted |= 1u << i;
        m = max(m, w);
    }
#if STITCH_ZONE_ADJUSTMENTS > 0
    float total = 0.0;
    uint bits = weighted;
    while (bits != 0u) {
        int i = findLSB(bits);
        bits &= bits - 1u;
        total += weight[i];
    }
    bits = weighted;
    while (bits != 0u) {
        int i = findLSB(bits);
        bits &= bits - 1u;
        weight[i] /= total;
    }
    for (int j = 0; j < STITCH_ZONE_ADJUSTMENTS; ++j) {
        int i1 = adjust_stitch_cam_id_1[j];
        int i2 = adjust_stitch_cam_id_2[j];
        if (i1 < 0 || i2 < 0 || i1 >= VIDEO_NO || i2 >= VIDEO_NO) continue;
        if (!(weight[i2] > 0.0 && weight[i1] > 0.0)) continue;
        stitch_display += adjust_stitch_highlight[j];
        stitch_adjust(j, world_point, hits[i1].coord, weight[i1], weight[i2]);
    }
    m = 0.0;
    bits = weighted;
    while (bits != 0u) {
        int i = findLSB(bits);
        bits &= bits - 1u;
        m = max(m, weight[i]);
    }
#endif

    // Blending as below; a camera without weight keeps none (0 to the power c >= 1).
    float soft = 1.0 - blend_curve;
    float c = 1.0 + 4.0 * (soft * soft * soft);
    float cut = (0.9999999 - blend_distance) * m;
    float sum = 0.0;
    uint raised = weighted;
    while (raised != 0u) {
        int i = findLSB(raised);
        raised &= raised - 1u;
        weight[i] = pow(max(weight[i] - cut, 0.0), c);
        sum += weight[i];
    }
    uint taking = 0u;  // the cameras that take part in the colour
    if (sum > 0.0) {
        uint bits = weighted;
        while (bits != 0u) {
            int i = findLSB(bits);
            bits &= bits - 1u;
            weight[i] /= sum;
            if (weight[i] > 0.0019) taking |= 1u << i;
        }
    }
#if CAMERA_WATERFALL
    // Each pixel in ascending camera order as below; one camera per round for all pixels of the
    // group that need it, so its picture is indexed uniformly.
    while (taking != 0u) {
        int mine = findLSB(taking);
        int i = readFirstInvocationARB(mine);
        if (mine == i) {
            taking &= taking - 1u;
            vec3 s = camera_colour(i, texture(textures[i], hits[i].coord).rgb, hits[i].margin);
            rgb += s * weight[i];
            counted += 1;
            best = max(best, weight[i]);
        }
    }
    // The placement ids of the cameras that see the point, in ascending order as below.
    uint placing = seen & uint(placement_videos);
    while (placing != 0u) {
        int mine = findLSB(placing);
        int i = readFirstInvocationARB(mine);
        if (mine == i) {
            placing &= placing - 1u;
            video_placement_write(i, hits[i].coord);
        }
    }
#else
#for($i, 0, VIDEO_NO)
    if ((taking & (1u << $i)) != 0u) {
        vec3 s = camera_colour($i, texture(textures[$i], hits[$i].coord).rgb, hits[$i].margin);
        rgb += s * weight[$i];
        counted += 1;
        best = max(best, weight[$i]);
    }
    if ((seen & (1u << $i)) != 0u) video_placement_write($i, hits[$i].coord);
#endfor
#endif
#else
#for($i, 0, VIDEO_NO)
    hits[$i] = project_camera($i, camera_point($i));
#if PLACEMENT_WRITES
    if (hits[$i].seen) video_placement_write($i, hits[$i].coord);
#endif
    weight[$i] = max(0.0, hits[$i].edge);
#endfor

#if STITCH_ZONE_ADJUSTMENTS > 0
    float total = 0.0;
    for (int i = 0; i < VIDEO_NO; ++i) total += weight[i];
    if (total > 0.0) {
        for (int i = 0; i < VIDEO_NO; ++i) weight[i] /= total;
    }
    for (int j = 0; j < STITCH_ZONE_ADJUSTMENTS; ++j) {
        int i1 = adjust_stitch_cam_id_1[j];
        int i2 = adjust_stitch_cam_id_2[j];
        // A seam naming a camera this program does not draw takes no part.
        if (i1 < 0 || i2 < 0 || i1 >= VIDEO_NO || i2 >= VIDEO_NO) continue;
        if (!(weight[i2] > 0.0 && weight[i1] > 0.0)) continue;
        stitch_display += adjust_stitch_highlight[j];
        stitch_adjust(j, world_point, hits[i1].coord, weight[i1], weight[i2]);
    }
#endif

    // Blending: only the cameras within blend_distance of the best one take part; a lower curve
    // sharpens the transition.
    float c = 1.0 + 4.0 * pow(1.0 - blend_curve, 3.0);
    float m = 0.0;
    for (int i = 0; i < VIDEO_NO; ++i) m = max(m, weight[i]);
    float cut = (0.9999999 - blend_distance) * m;
    float sum = 0.0;
    for (int i = 0; i < VIDEO_NO; ++i) {
        weight[i] = pow(max(weight[i] - cut, 0.0), c);
        sum += weight[i];
    }
    if (sum > 0.0) {
        for (int i = 0; i < VIDEO_NO; ++i) weight[i] /= sum;
    }

#for($i, 0, VIDEO_NO)
    if (weight[$i] > 0.0019) {
        vec3 s = camera_colour($i, texture(textures[$i], hits[$i].coord).rgb, hits[$i].margin);
        rgb += s * weight[$i];
        counted += 1;
        best = max(best, weight[$i]);
    }
#endfor
#endif
    if (counted == 0) discard;

    float a = alpha;
#if USE_CHROMA_KEY
    float coverage = video_chroma_key(rgb);
    if (coverage >= 0.0) a *= coverage;
#endif
#if USE_MATTE
    // The stitched sphere's map runs bottom-up, so its flip is the other way round.
    a *= video_matte(vec2(equirect_uv.x, 1.0 - equirect_uv.y));
#endif
    if (stitch_display > 0 && counted > 1) {
        rgb = clamp(rgb + (1.0 - best) * vec3(0.2, 0.4, 0.6), 0.0, 1.0);
    }
#if GAMMA_LINEAR
    rgb = pow(max(rgb, vec3(0.0)), vec3(1.0 / 2.2));
#endif
#if USE_LUT
    rgb = clamp(video_lut(rgb), 0.0, 1.0);
#endif
    color = video_output(rgb, a);

#if USE_SPACE_SHARING
    vec3 own = (world_matrix * vec4(0.0, 0.0, 0.0, 1.0)).xyz;
    float own_distance = distance(world_point, own);
    for (int i = 0; i < min(SPACE_SHARING_COUNT, space_sharing_entries); ++i) {
        if (distance(world_point, space_sharing_pos[i]) < own_distance) discard;
    }
#endif
}
