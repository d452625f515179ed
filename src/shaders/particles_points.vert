// Particles as points, read from the particle buffer as vertex attributes.
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 lifespan;
layout(location = 2) in vec4 base_color;

uniform sampler2D lifetime_color_tex;
uniform sampler2D size_over_time_tex;
uniform mat4 m_mat;
uniform mat4 vp_mat;
uniform vec3 eye_pos;
uniform float point_size;
uniform float fov;

out vec4 color;
out float age;

void main() {
    age = lifespan.x / lifespan.y;
    if (!(age > 0.0 && age < 1.0)) {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);  // outside the view
        gl_PointSize = 1.0;
        color = vec4(0.0);
        return;
    }
    vec4 world = m_mat * vec4(position, 1.0);
    gl_Position = vp_mat * world;
    color = base_color * texture(lifetime_color_tex, vec2(age, 0.5));
    float size = texture(size_over_time_tex, vec2(age, 0.5)).r * (point_size / distance(world.xyz, eye_pos)) / fov;
    gl_PointSize = max(size, 1.0);
    color.a *= min(size, 1.0);
}
