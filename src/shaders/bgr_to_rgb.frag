// Bytes B G R uploaded as an RGB texture.
uniform sampler2D tex;
out vec4 frag_color;

void main() { frag_color = vec4(texelFetch(tex, ivec2(gl_FragCoord.xy), 0).bgr, 1.0); }
