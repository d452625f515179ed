// Adds line_color, fading out 15 m (horizontally) from camera_pos.
in vec3 world_pos;

uniform vec4 line_color;
uniform vec3 camera_pos;

out vec4 frag_color;

void main() {
    float b = smoothstep(15.0, 0.0, length(world_pos.xz - camera_pos.xz));
    frag_color = line_color * b * b;
}
