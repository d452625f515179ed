// The rendered image, top row first, with its components in B, G, R, A order.
in vec2 uv;
uniform sampler2D tex;
out vec4 frag_color;

void main() { frag_color = texture(tex, uv).bgra; }
