// Animated plasma of the encoder test source. The pattern spans eight units across the picture
// whatever its size (scale = width / 1920 * plasma scale), so a test can recompute any pixel:
//   p = pixel centre / (240 * scale), T = time * speed * 10
//   v = sin(p.x + T) + sin(0.5 * (p.y + T)) + sin(0.5 * (p.x + p.y + T)) + sin(length(p - 4) + T)
//   rgb = 0.5 + 0.5 * sin(pi * v + (0, 2pi/3, 4pi/3))
// Noise (percent) adds a hash of the pixel and of the noise period (1 / noise_frequency s; every
// frame a new one when the frequency is 0) so encoders see detail that does not compress away.
in vec2 uv;

uniform vec2 offset;
uniform float scale;
uniform vec2 imageSize;
uniform vec2 screenSize;
uniform float time;
uniform float speed;
uniform float noise_amount;
uniform float noise_frequency;

out vec4 frag_color;

const float PI = 3.14159265358979;

float hash(vec3 p) {
    p = fract(p * vec3(0.1031, 0.1030, 0.0973));
    p += dot(p, p.yzx + 33.33);
    return fract((p.x + p.y) * p.z);
}

void main() {
    vec2 pixel = (gl_FragCoord.xy / screenSize * imageSize + offset) * screenSize;
    vec2 p = pixel / (240.0 * max(scale, 1e-6));
    float t = time * speed * 10.0;
    float v = sin(p.x + t) + sin(0.5 * (p.y + t)) + sin(0.5 * (p.x + p.y + t)) + sin(length(p - 4.0) + t);
    vec3 rgb = 0.5 + 0.5 * sin(PI * v + vec3(0.0, 2.0 * PI / 3.0, 4.0 * PI / 3.0));
    if (noise_amount > 0.0) {
        float period = noise_frequency > 0.0 ? floor(time * noise_frequency) : time * 1000.0;
        float n = hash(vec3(gl_FragCoord.xy, period)) - 0.5;
        rgb = clamp(rgb + n * noise_amount * 0.01, 0.0, 1.0);
    }
    frag_color = vec4(rgb, 1.0);
}
