// RGB (0..1) to YCbCr for colour formats 0 SD reduced (BT.601), 1 SD full, 2 HD reduced
// (BT.709), 3 HD full: reduced range clamps Y to 16..235 and Cb, Cr to 16..240 (over 255).
// Any other value gives zeros.
vec3 rgb_to_ycbcr(vec3 c, int color_format) {
    vec3 ycc;
    if (color_format == 0) {
        ycc = vec3(dot(c, vec3(0.257, 0.504, 0.098)) + 16.0 / 255.0, dot(c, vec3(-0.148, -0.291, 0.439)) + 128.0 / 255.0,
                   dot(c, vec3(0.439, -0.368, -0.071)) + 128.0 / 255.0);
    } else if (color_format == 1) {
        ycc = vec3(dot(c, vec3(0.299, 0.587, 0.114)), dot(c, vec3(-0.169, -0.331, 0.500)) + 128.0 / 255.0,
                   dot(c, vec3(0.500, -0.419, -0.081)) + 128.0 / 255.0);
    } else if (color_format == 2) {
        ycc = vec3(dot(c, vec3(0.183, 0.614, 0.062)) + 16.0 / 255.0, dot(c, vec3(-0.101, -0.339, 0.439)) + 128.0 / 255.0,
                   dot(c, vec3(0.439, -0.399, -0.040)) + 128.0 / 255.0);
    } else if (color_format == 3) {
        ycc = vec3(dot(c, vec3(0.213, 0.715, 0.072)), dot(c, vec3(-0.115, -0.385, 0.500)) + 128.0 / 255.0,
                   dot(c, vec3(0.500, -0.454, -0.046)) + 128.0 / 255.0);
    } else {
        return vec3(0.0);
    }
    if (color_format == 0 || color_format == 2) {
        return vec3(clamp(ycc.x, 16.0 / 255.0, 235.0 / 255.0), clamp(ycc.yz, 16.0 / 255.0, 240.0 / 255.0));
    }
    return clamp(ycc, 0.0, 1.0);
}
