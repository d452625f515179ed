// The fragment stage of the instanced line shaders: the instance's colour, premultiplied by its
// alpha.
in vec4 v_line_color;

out vec4 frag_color;

void main() {
    frag_color = vec4(v_line_color.rgb * v_line_color.a, v_line_color.a);
}
