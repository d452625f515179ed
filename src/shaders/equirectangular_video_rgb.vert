// Equirectangular video on the inside of a sphere around the entity.
layout(location = 0) in vec3 position;

uniform mat4 mvp;

out vec3 model_position;

void main() {
    model_position = position;
    gl_Position = mvp * vec4(position, 1.0);
}
