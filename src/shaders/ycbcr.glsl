// YCbCr (each component normalised to 0..1) to RGB for colour formats 0 SD reduced (BT.601),
// 1 SD full, 2 HD reduced (BT.709), 3 HD full; any other value gives black.
vec3 ycbcr_to_rgb(float y, float cb, float cr, int color_format) {
    float u = cb - 128.0 / 255.0;
    float v = cr - 128.0 / 255.0;
    vec3 rgb;
    if (color_format == 0) {
        float l = 1.164 * (y - 16.0 / 255.0);
        rgb = vec3(l + 1.596 * v, l - 0.392 * u - 0.813 * v, l + 2.017 * u);
    } else if (color_format == 1) {
        rgb = vec3(y + 1.400 * v, y - 0.343 * u - 0.711 * v, y + 1.765 * u);
    } else if (color_format == 2) {
        float l = 1.164 * (y - 16.0 / 255.0);
        rgb = vec3(l + 1.793 * v, l - 0.213 * u - 0.533 * v, l + 2.112 * u);
    } else if (color_format == 3) {
        rgb = vec3(y + 1.575 * v, y - 0.187 * u - 0.468 * v, y + 1.856 * u);
    } else {
        return vec3(0.0);
    }
    return clamp(rgb, 0.0, 1.0);
}
