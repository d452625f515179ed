// The single-sampled picture's pixel under this one, unfiltered: every sample of a pixel of a
// multisampled target gets the pixel's value (the shader runs once per pixel).
uniform sampler2D picture;

out vec4 frag_color;

void main() {
    frag_color = texelFetch(picture, ivec2(gl_FragCoord.xy), 0);
}
