// Segments between two points per instance: vertex 0 of the line model goes to pos_a of element
// i of the storage buffer, every other vertex to its pos_b (world space, no model matrix).
layout(location = 0) in vec3 position;

struct DogBoneUniform {
    vec4 pos_a;
    vec4 pos_b;
    vec4 line_color;
};

layout(std430, binding = 0) readonly buffer Uniforms {
    DogBoneUniform uniforms[];
};

uniform mat4 viewProjectionMatrix;

out vec4 v_line_color;

void main() {
    DogBoneUniform u = uniforms[gl_InstanceID];
    gl_Position = viewProjectionMatrix * (gl_VertexID == 0 ? u.pos_a : u.pos_b);
    v_line_color = u.line_color;
}
