// The desktop camera's ground grid: lines in the y = 0 plane moved up to the ground height.
layout(location = 0) in vec3 position;

uniform mat4 mvp;
uniform float y_offset;

out vec3 world_pos;

void main() {
    world_pos = position + vec3(0.0, y_offset, 0.0);
    gl_Position = mvp * vec4(world_pos, 1.0);
}
