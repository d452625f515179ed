// Particles as quads facing the eye, one instance per particle read from the particle buffer,
// stretched along the velocity.
layout(location = 0) in vec3 vertex_position;
layout(location = 1) in vec2 tex_coord;

struct Particle {
    vec4 position;
    vec4 velocity;
    vec4 lifespan;
    vec4 base_color;
};

layout(std430, binding = 0) readonly buffer Particles {
    Particle particles[];
};

uniform sampler2D lifetime_color_tex;
uniform sampler2D size_over_time_tex;
uniform mat4 m_mat;
uniform mat4 vp_mat;
uniform vec3 eye_pos;
uniform float point_size;

out vec2 uv;
out vec4 color;
out float age;

// Rotation about a unit axis by an angle (Rodrigues).
mat3 rotation(vec3 axis, float angle) {
    float s = sin(angle), c = cos(angle), t = 1.0 - c;
    return mat3(t * axis.x * axis.x + c, t * axis.x * axis.y + s * axis.z, t * axis.x * axis.z - s * axis.y,
                t * axis.x * axis.y - s * axis.z, t * axis.y * axis.y + c, t * axis.y * axis.z + s * axis.x,
                t * axis.x * axis.z + s * axis.y, t * axis.y * axis.z - s * axis.x, t * axis.z * axis.z + c);
}

void main() {
    Particle p = particles[gl_InstanceID];
    uv = tex_coord;
    age = p.lifespan.x / p.lifespan.y;
    if (!(age > 0.0 && age < 1.0)) {
        gl_Position = vec4(0.0, 0.0, 0.0, 1.0);  // degenerate: every corner at one point
        color = vec4(0.0);
        return;
    }
    vec3 d = normalize(p.position.xyz - eye_pos);
    const vec3 facing = vec3(0.0, 0.0, -1.0);
    vec3 axis = cross(facing, d);
    float len = length(axis);
    vec3 v = vertex_position * point_size * texture(size_over_time_tex, vec2(age, 0.5)).r;
    if (len > 1e-6) {
        v = rotation(axis / len, acos(clamp(dot(facing, d), -1.0, 1.0))) * v;
    } else if (dot(facing, d) < 0.0) {
        v = -v;  // looking the other way: turned half round
    }
    v += dot(v, p.velocity.xyz) * p.velocity.xyz * 1.5;
    gl_Position = vp_mat * m_mat * vec4(v + p.position.xyz, 1.0);
    color = p.base_color * texture(lifetime_color_tex, vec2(age, 0.5));
}
