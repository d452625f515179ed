// Bytes B G R A uploaded as an RGBA texture.
uniform sampler2D tex;
out vec4 frag_color;

void main() { frag_color = texelFetch(tex, ivec2(gl_FragCoord.xy), 0).bgra; }
