// A cube map packed as a 3 x 2 grid of faces, drawn on a cube around the entity.
layout(location = 0) in vec3 position;

uniform mat4 mvp;

out vec3 face_direction;

void main() {
    face_direction = vec3(position.x, -position.y, -position.z);
    gl_Position = mvp * vec4(position, 1.0);
}
