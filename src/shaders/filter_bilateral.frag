// One direction of a bilateral blur: nine taps with fixed distance weights, each side tap
// weighed down by how much its colour differs from the centre, so edges stay sharp.
in vec2 uv;

uniform sampler2D tex;
uniform vec2 direction;

layout(location = 0) out vec3 frag_color;

const float distanceWeights[5] = float[5](0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216);

void main() {
    vec2 texel = direction / vec2(textureSize(tex, 0));
    vec3 centre = texture(tex, uv).rgb;
    vec3 sum = centre * distanceWeights[0];
    float total = distanceWeights[0];
    for (int i = 1; i < 5; ++i) {
        for (int side = -1; side <= 1; side += 2) {
            vec3 value = texture(tex, uv + float(side * i) * texel).rgb;
            float weight = distanceWeights[i] / exp(10.0 * length(centre - value));
            sum += value * weight;
            total += weight;
        }
    }
    frag_color = sum / total;
}
