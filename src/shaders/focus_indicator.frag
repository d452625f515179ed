uniform vec4 line_color;

out vec4 frag_color;

void main() {
    frag_color = vec4(line_color.rgb * line_color.a, line_color.a);
}
