in vec2 uv;
in vec4 color;
in float age;

uniform sampler2D particle_tex;

out vec4 frag_color;

void main() {
    if (!(age > 0.0 && age < 1.0)) discard;
    frag_color = texture(particle_tex, uv).r * color;
}
