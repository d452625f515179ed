// Lines drawn many times over in one call: instance i is placed by the model-view-projection of
// element i of the storage buffer and takes that element's colour.
layout(location = 0) in vec3 position;

struct LineUniform {
    mat4 mvp;
    vec4 line_color;
};

layout(std430, binding = 0) readonly buffer Uniforms {
    LineUniform uniforms[];
};

out vec4 v_line_color;

void main() {
    gl_Position = uniforms[gl_InstanceID].mvp * vec4(position, 1.0);
    v_line_color = uniforms[gl_InstanceID].line_color;
}
