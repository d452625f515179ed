// glTF 2.0 metallic-roughness shading: up to 10 punctual lights, image-based light from a light
// probe, occlusion and emission, optional world-space noise and distance fog. The output is
// gamma-encoded and premultiplied by alpha.
#ifndef USE_WORLD_SPACE_NOISE
#define USE_WORLD_SPACE_NOISE 0
#endif
#ifndef USE_DISTANCE_FOG
#define USE_DISTANCE_FOG 0
#endif

const float PI = 3.14159;
const float GAMMA = 2.2;
const float F0 = 0.04;
const int MAX_LIGHTS = 10;

in vec3 frag_pos;
in vec2 frag_uv;
in vec3 frag_normal;
in mat3 frag_tang_bitang_norm_mat;

out vec4 frag_color;

uniform int light_count;
uniform int light_types[MAX_LIGHTS];
uniform vec3 light_positions[MAX_LIGHTS];
uniform vec3 light_directions[MAX_LIGHTS];
uniform vec3 light_colors[MAX_LIGHTS];
uniform float light_intensities[MAX_LIGHTS];
uniform float light_ranges[MAX_LIGHTS];
uniform float light_spot_inner_cos[MAX_LIGHTS];
uniform float light_spot_outer_cos[MAX_LIGHTS];
uniform vec3 camera_position;

uniform float world_space_noise_strength_0;
uniform float world_space_noise_strength_1;
uniform float world_space_noise_strength_2;
uniform float world_space_noise_scale_1;
uniform float world_space_noise_scale_2;

uniform vec3 view_pos;
uniform vec4 fog_color;
uniform float fog_start;
uniform float fog_end;

uniform sampler2D brdf_lut;
uniform vec4 base_color_factor;
uniform float metallic_factor;
uniform float roughness_factor;
uniform int has_mesh_tangents;
uniform int material_alpha_mode_mask;
uniform int material_alpha_mode_opaque;
uniform float material_alpha_cutoff;
uniform int material_unlit;

uniform int has_normal_tex;
uniform sampler2D normal_tex;
uniform vec2 normal_tex_offset;
uniform vec2 normal_tex_scale;
uniform float normal_tex_rotation;
uniform int has_occlusion_tex;
uniform sampler2D occlusion_tex;
uniform float occlusion_strength;
uniform int has_emissive_tex;
uniform sampler2D emissive_tex;
uniform vec3 emissive_factor;
uniform int has_base_color_tex;
uniform sampler2D base_color_tex;
uniform vec2 base_color_tex_offset;
uniform vec2 base_color_tex_scale;
uniform float base_color_tex_rotation;
uniform int has_metallic_roughness_tex;
uniform sampler2D metallic_roughness_tex;
uniform vec2 metallic_roughness_tex_offset;
uniform vec2 metallic_roughness_tex_scale;
uniform float metallic_roughness_tex_rotation;

uniform int has_environment_lighting;
uniform samplerCube diffuse_irradiance_cube_tex;
uniform samplerCube environment_cube_tex;

vec2 transform_uv(vec2 uv, vec2 offset, vec2 scale, float rotation) {
    mat3 t = mat3(1, 0, 0, 0, 1, 0, offset.x, offset.y, 1);
    mat3 r = mat3(cos(rotation), sin(rotation), 0, -sin(rotation), cos(rotation), 0, 0, 0, 1);
    mat3 s = mat3(scale.x, 0, 0, 0, scale.y, 0, 0, 0, 1);
    return (t * r * s * vec3(uv, 1.0)).xy;
}

vec3 to_linear(vec3 c) { return pow(c, vec3(GAMMA)); }

float hash(float n) { return fract(sin(n) * 10000.0); }

float value_noise(vec3 x) {
    const vec3 lattice = vec3(110.0, 241.0, 171.0);
    vec3 i = floor(x);
    vec3 f = fract(x);
    float n = dot(i, lattice);
    vec3 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(mix(hash(n + dot(lattice, vec3(0, 0, 0))), hash(n + dot(lattice, vec3(1, 0, 0))), u.x),
                   mix(hash(n + dot(lattice, vec3(0, 1, 0))), hash(n + dot(lattice, vec3(1, 1, 0))), u.x), u.y),
               mix(mix(hash(n + dot(lattice, vec3(0, 0, 1))), hash(n + dot(lattice, vec3(1, 0, 1))), u.x),
                   mix(hash(n + dot(lattice, vec3(0, 1, 1))), hash(n + dot(lattice, vec3(1, 1, 1))), u.x), u.y),
               u.z);
}

float fbm(vec3 p) {
    float v = 0.0;
    float a = 0.5;
    for (int i = 0; i < 5; ++i) {
        v += value_noise(p / a) * a;
        a *= 0.5;
    }
    return v;
}

float pattern(vec3 s) { return fbm(s + value_noise(2.0 * s) * 0.5) - 0.1 * fbm(40.0 * s); }

vec3 apply_noise(vec3 color) {
#if USE_WORLD_SPACE_NOISE
    float value = world_space_noise_strength_1 * pattern(world_space_noise_scale_1 * frag_pos) +
                  world_space_noise_strength_2 * pattern(world_space_noise_scale_2 * frag_pos);
    return color + world_space_noise_strength_0 * clamp(value, 0.0, 1.0) - world_space_noise_strength_0 / 2.0;
#else
    return color;
#endif
}

void main() {
    vec2 uv = frag_uv;
    vec2 normal_uv = transform_uv(uv, normal_tex_offset, normal_tex_scale, normal_tex_rotation);
    vec2 base_uv = transform_uv(uv, base_color_tex_offset, base_color_tex_scale, base_color_tex_rotation);
    vec2 mr_uv = transform_uv(uv, metallic_roughness_tex_offset, metallic_roughness_tex_scale,
                              metallic_roughness_tex_rotation);

    vec4 base = base_color_factor;
    if (has_base_color_tex != 0) {
        vec4 texel = texture(base_color_tex, base_uv);
        base *= vec4(to_linear(texel.rgb), texel.a);
    }
    float roughness = roughness_factor;
    float metallic = metallic_factor;
    if (has_metallic_roughness_tex != 0) {
        vec4 mr = texture(metallic_roughness_tex, mr_uv);
        roughness *= mr.g;
        metallic *= mr.b;
    }
    if (material_alpha_mode_mask != 0) {
        if (base.a < material_alpha_cutoff) discard;
        base.a = 1.0;
    } else if (material_alpha_mode_opaque != 0) {
        base.a = 1.0;
    }
    if (material_unlit != 0) {
        frag_color = vec4(pow(base.rgb, vec3(1.0 / GAMMA)) * base.a, base.a);
        return;
    }

    vec3 diffuse = base.rgb * (1.0 - F0) * (1.0 - metallic);
    vec3 specular = mix(vec3(F0), base.rgb, metallic);
    roughness = clamp(roughness, 0.0, 1.0);
    metallic = clamp(metallic, 0.0, 1.0);
    float alpha = roughness * roughness;
    float alpha2 = alpha * alpha;
    vec3 r0 = specular;
    vec3 r90 = vec3(clamp(50.0 * max(max(specular.r, specular.g), specular.b), 0.0, 1.0));

    vec3 n;
    if (has_mesh_tangents == 0) {
        if (has_normal_tex != 0) {
            vec3 dpx = dFdx(frag_pos);
            vec3 dpy = dFdy(frag_pos);
            vec2 dux = dFdx(normal_uv);
            vec2 duy = dFdy(normal_uv);
            vec3 t = normalize(dpx * duy.t - dpy * dux.t);
            vec3 b = normalize(-dpx * duy.s + dpy * dux.s);
            vec3 nn = normalize(frag_normal);
            n = mat3(t, b, nn) * (2.0 * texture(normal_tex, normal_uv).rgb - 1.0);
        } else {
            n = normalize(frag_normal);
        }
    } else if (has_normal_tex != 0) {
        n = normalize(frag_tang_bitang_norm_mat * (2.0 * texture(normal_tex, normal_uv).rgb - 1.0));
    } else {
        n = normalize(frag_tang_bitang_norm_mat[2]);
    }
    if (!gl_FrontFacing) n = -n;  // the back of a double-sided surface

    vec3 v = normalize(camera_position - frag_pos);
    float n_dot_v = clamp(dot(n, v), 0.0, 1.0);
    vec3 color = vec3(0.0);
    for (int i = 0; i < light_count && i < MAX_LIGHTS; ++i) {
        vec3 to_light = light_types[i] == 0 ? -light_directions[i] : light_positions[i] - frag_pos;
        float light_distance = length(to_light);
        vec3 l = normalize(to_light);
        vec3 h = normalize(l + v);
        float n_dot_l = clamp(dot(n, l), 0.0, 1.0);
        float n_dot_h = clamp(dot(n, h), 0.0, 1.0);
        float v_dot_h = clamp(dot(v, h), 0.0, 1.0);
        vec3 shade = vec3(0.0);
        if (n_dot_l > 0.0 || n_dot_v > 0.0) {
            vec3 f = r0 + (r90 - r0) * pow(1.0 - v_dot_h, 5.0);
            float vis_sum = n_dot_l * sqrt(n_dot_v * n_dot_v * (1.0 - alpha2) + alpha2) +
                            n_dot_v * sqrt(n_dot_l * n_dot_l * (1.0 - alpha2) + alpha2);
            float vis = vis_sum > 0.0 ? 0.5 / vis_sum : 0.0;
            float fd = (n_dot_h * alpha2 - n_dot_h) * n_dot_h + 1.0;
            float d = alpha2 / (PI * fd * fd);
            shade = n_dot_l * ((1.0 - f) * diffuse / PI + f * vis * d);
        }
        vec3 contribution = light_intensities[i] * light_colors[i] * shade;
        if (light_types[i] != 0) {
            float range = light_ranges[i];
            float attenuation = range < 0.0 ? 1.0 : max(min(1.0 - pow(light_distance / range, 4.0), 1.0), 0.0);
            contribution *= attenuation / max(light_distance * light_distance, 1e-8);
        }
        if (light_types[i] == 2) {
            float c = dot(normalize(light_directions[i]), -l);
            float cone = c <= light_spot_outer_cos[i] ? 0.0
                         : c < light_spot_inner_cos[i] ? smoothstep(light_spot_outer_cos[i], light_spot_inner_cos[i], c)
                                                        : 1.0;
            contribution *= cone;
        }
        color += contribution;
    }

    if (has_environment_lighting != 0) {
        vec4 irradiance = texture(diffuse_irradiance_cube_tex, vec3(n.x, -n.y, -n.z));
        vec3 irradiance_linear = to_linear(irradiance.rgb);
        vec2 brdf = texture(brdf_lut, vec2(clamp(n_dot_v, 0.0, 1.0), clamp(roughness, 0.0, 1.0))).rg;
        vec3 r = normalize(reflect(-v, n));
        vec4 environment = texture(environment_cube_tex, vec3(r.x, -r.y, -r.z));
        vec3 specular_light = to_linear(mix(environment.rgb, irradiance.rgb, roughness));
        color += irradiance_linear * diffuse + specular_light * (specular * brdf.r + brdf.g);
    }

    if (has_occlusion_tex != 0) {
        float ao = texture(occlusion_tex, uv).r;
        color = mix(color, color * ao, occlusion_strength);
    }
    vec3 emissive = emissive_factor;
    if (has_emissive_tex != 0) emissive *= to_linear(texture(emissive_tex, uv).rgb);
    color += emissive;

    float out_alpha = base.a;
#if USE_DISTANCE_FOG
    float distance_to_eye = length(frag_pos - view_pos);
    float factor = clamp((fog_end - distance_to_eye) / (fog_end - fog_start), 0.0, 1.0);
    color = mix(fog_color.rgb, color, factor);
    out_alpha = mix(fog_color.a, base.a, factor);
#endif
    frag_color = vec4(apply_noise(pow(max(color, vec3(0.0)), vec3(1.0 / GAMMA)) * out_alpha), out_alpha);
}
