// Output passes that cover their viewport with the screen-filling triangle "full_render_quad";
// the fragment programs work from gl_FragCoord.
layout(location = 0) in vec3 position;

void main() {
    gl_Position = vec4(position.xy, 0.0, 1.0);
}
