in vec4 color;
in float age;

out vec4 frag_color;

void main() {
    if (!(age > 0.0 && age < 1.0)) discard;
    frag_color = color;
}
