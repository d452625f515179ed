// The colour stages every video program runs on its picture, each compiled in by its switch
// (all switches are always defined, 0 or 1): chroma key, tone curve, gains with hue, saturation,
// contrast and brightness, matte, 3D look-up table, grayscale. Programs output premultiplied
// colour, so the stages work on straight colour and the caller multiplies by alpha last.

#if USE_CHROMA_KEY
uniform vec3 chroma_key_color;  // quantised to 8-bit steps by the renderer
uniform vec3 chroma_key_hsv_sensitivity;
uniform float chroma_key_threshold_cut;
uniform float chroma_key_threshold_blend;
uniform float chroma_key_threshold_color_subtract;
uniform float chroma_key_color_subtraction;
#endif
#if USE_BASIC_COLOR_ADJUSTMETS
uniform float contrast;
uniform float brightness;
uniform vec3 master_color_gains;
uniform vec3 hsv_adjustment;  // x hue offset, y relative saturation change
#endif
#if USE_CURVE
uniform sampler2D curve_tex;  // 256 x 1, one float channel
#endif
#if USE_LUT
uniform sampler3D lut;
uniform float lut_size;  // edge length n; 0 while no table is loaded
uniform float lut_contribution;
#endif
#if USE_MATTE
uniform sampler2D matte_tex;
uniform int matte_flip;
#endif

// Branch-free conversions; e guards the divisions of grey and black.
vec3 video_rgb_to_hsv(vec3 c) {
    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
    vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    float e = 1.0e-10;
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + e)), d / (q.x + e), q.x);
}

vec3 video_hsv_to_rgb(vec3 c) {
    vec4 K = vec4(1.0, 2.0 / 3.0, 1.0 / 3.0, 3.0);
    vec3 p = abs(fract(c.xxx + K.xyz) * 6.0 - K.www);
    return c.z * mix(K.xxx, clamp(p - K.xxx, 0.0, 1.0), c.y);
}

#if USE_CHROMA_KEY
// How far a colour lies from the key: hue (wrapped, doubled), saturation and value differences
// weighted by the sensitivity; dark colours weigh hue and saturation less.
float video_chroma_key_difference(vec3 rgb) {
    vec3 a = video_rgb_to_hsv(rgb);
    vec3 b = video_rgb_to_hsv(chroma_key_color);
    float dh = abs(a.x - b.x);
    dh = 2.0 * min(dh, abs(1.0 - dh));
    float ds = abs(a.y - b.y);
    float dv = abs(a.z - b.z);
    float r = ((a.z + b.z) * 0.5) / 0.2;
    if (r < 1.0) {
        dh *= r;
        ds *= r;
    }
    return length(vec3(dh, ds, dv) * chroma_key_hsv_sensitivity);
}

// Removes the key's cast from rgb near the key colour and returns the key's coverage: 0 below
// the cut threshold, a ramp up to the blend threshold, and -1 where the key leaves alpha alone.
float video_chroma_key(inout vec3 rgb) {
    float cut = chroma_key_threshold_cut;
    float blend = chroma_key_threshold_blend;
    float subtract = chroma_key_threshold_color_subtract;
    float difference = video_chroma_key_difference(rgb);
    float coverage = -1.0;
    if (difference < cut) {
        coverage = 0.0;
    } else if (difference < blend) {
        coverage = (difference - cut) / (blend - cut);
    }
    if (difference < subtract) {
        float amount = chroma_key_color_subtraction * (1.0 - (difference - cut) / (subtract - cut));
        vec3 key = chroma_key_color;
        float mean = (key.r + key.g + key.b) / 3.0;
        rgb = clamp(rgb - amount * (key - vec3(mean)), 0.0, 1.0);
        vec3 hsv = video_rgb_to_hsv(rgb);
        vec3 keyHsv = video_rgb_to_hsv(key);
        hsv.x += amount * (hsv.x - keyHsv.x);
        hsv.y += amount * (hsv.y - keyHsv.y);
        rgb = clamp(video_hsv_to_rgb(clamp(hsv, 0.0, 1.0)), 0.0, 1.0);
    }
    return coverage;
}
#endif

vec3 video_curve(vec3 rgb) {
#if USE_CURVE
    // Half a texel of the 256-entry table added to the level.
    rgb.r = texture(curve_tex, vec2(rgb.r + 0.001953125, 0.5)).r;
    rgb.g = texture(curve_tex, vec2(rgb.g + 0.001953125, 0.5)).r;
    rgb.b = texture(curve_tex, vec2(rgb.b + 0.001953125, 0.5)).r;
#endif
    return rgb;
}

// Gains (the master gains times the camera's own), curve, hue and saturation, then contrast and
// brightness around mid grey; only the curve without basic adjustments.
vec3 video_color_adjust(vec3 rgb, vec3 cameraGain) {
#if USE_BASIC_COLOR_ADJUSTMETS
    rgb *= master_color_gains * cameraGain;
    rgb = video_curve(rgb);
    vec3 hsv = video_rgb_to_hsv(rgb);
    hsv.x = fract(hsv.x + hsv_adjustment.x);
    hsv.y *= 1.0 + hsv_adjustment.y;
    rgb = video_hsv_to_rgb(hsv);
    return clamp(contrast * (rgb - 0.5) + (brightness - 0.5), 0.0, 1.0);
#else
    return video_curve(rgb);
#endif
}

float video_matte(vec2 uv) {
#if USE_MATTE
    if (matte_flip == 1) uv.y = 1.0 - uv.y;
    return length(texture(matte_tex, uv).rgb);
#else
    return 1.0;
#endif
}

vec3 video_lut(vec3 rgb) {
#if USE_LUT
    // Without a loaded table the stage passes the colour through.
    if (lut_size >= 1.0) {
        float scale = (lut_size - 1.0) / lut_size;
        float offset = 1.0 / (2.0 * lut_size);
        rgb = mix(rgb, texture(lut, scale * rgb + offset).rgb, lut_contribution);
    }
#endif
    return rgb;
}

// Grayscale of a premultiplied colour (which multiplies it by alpha once more).
vec4 video_grayscale(vec4 premultiplied) {
#if GRAYSCALE
    float gray = dot(premultiplied.rgb, vec3(0.2126, 0.7152, 0.0722)) * premultiplied.a;
    return vec4(gray, gray, gray, premultiplied.a);
#else
    return premultiplied;
#endif
}

// Premultiplied output, then grayscale.
vec4 video_output(vec3 rgb, float alpha) { return video_grayscale(vec4(rgb * alpha, alpha)); }
