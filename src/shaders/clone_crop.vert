// Full-screen quad of the clone's crop pass: positions are already in clip space.
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 tex_coord;

out vec2 uv;

void main() {
    uv = tex_coord;
    gl_Position = vec4(position, 1.0);
}
