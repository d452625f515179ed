// The rendered image, top row first; the target's format decides which components are kept.
in vec2 uv;
uniform sampler2D tex;
out vec4 frag_color;

void main() { frag_color = texture(tex, uv); }
