// Temporal motion blur: where this frame's blur differs from the previous one (movement), mix
// towards the average of the two blurs; still areas show the sharpened frame.
in vec2 uv;

uniform sampler2D tex;
uniform sampler2D blur_tex;
uniform sampler2D old_blur_tex;
uniform float sharpen_amount;

layout(location = 0) out vec3 frag_color;

void main() {
    vec3 current = texture(tex, uv).rgb;
    vec3 blurred = texture(blur_tex, uv).rgb;
    vec3 old = texture(old_blur_tex, uv).rgb;
    vec3 sharpened = current + sharpen_amount * (current - blurred);
    vec3 average = 0.5 * blurred + 0.5 * old;
    vec3 change = blurred - old;
    float d = abs((change.r + change.g + change.b) / 3.0);
    frag_color = mix(sharpened, average, d);
}
