// Blur that keeps edges: smooth areas (difference from the blur shorter than `cutoff`) take
// the blur, edges keep their difference, scaled by `amount`.
in vec2 uv;

uniform sampler2D src_tex;
uniform sampler2D blur_tex;
uniform float amount;
uniform float cutoff;

layout(location = 0) out vec3 frag_color;

void main() {
    vec3 blurred = texture(blur_tex, uv).rgb;
    vec3 diff = texture(src_tex, uv).rgb - blurred;
    if (length(diff) < cutoff) diff = vec3(0.0);
    frag_color = blurred + amount * diff;
}
