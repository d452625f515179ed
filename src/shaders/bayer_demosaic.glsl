// Demosaics the pixel at p from site_sample(ivec2) (a SAMPLE_T per site, clamped at the edges) in
// units of 16 samples: bilinear, or with HQ_DEBAYERING the Malvar-He-Cutler (2004) 5 x 5
// kernels. Returns (red, green, blue). Needs SAMPLE_T and site_sample() defined before inclusion.
#include "bayer_site.glsl"

SAMPLE_T_VEC3 demosaic(ivec2 p) {
    SAMPLE_T c = site_sample(p);
    SAMPLE_T l1 = site_sample(p + ivec2(-1, 0)), r1 = site_sample(p + ivec2(1, 0));
    SAMPLE_T u1 = site_sample(p + ivec2(0, -1)), d1 = site_sample(p + ivec2(0, 1));
    SAMPLE_T diag = site_sample(p + ivec2(-1, -1)) + site_sample(p + ivec2(1, -1)) + site_sample(p + ivec2(-1, 1)) +
                    site_sample(p + ivec2(1, 1));
    SAMPLE_T row2 = site_sample(p + ivec2(-2, 0)) + site_sample(p + ivec2(2, 0));
    SAMPLE_T col2 = site_sample(p + ivec2(0, -2)) + site_sample(p + ivec2(0, 2));
    SAMPLE_T row1 = l1 + r1;
    SAMPLE_T col1 = u1 + d1;
    int site = bayer_site(p);
    if (site == SITE_RED || site == SITE_BLUE) {
#ifdef HQ_DEBAYERING
        SAMPLE_T green = SAMPLE_T(8) * c + SAMPLE_T(4) * (row1 + col1) - SAMPLE_T(2) * (row2 + col2);
        SAMPLE_T other = SAMPLE_T(12) * c + SAMPLE_T(4) * diag - SAMPLE_T(3) * (row2 + col2);
#else
        SAMPLE_T green = SAMPLE_T(4) * (row1 + col1);
        SAMPLE_T other = SAMPLE_T(4) * diag;
#endif
        SAMPLE_T own = SAMPLE_T(16) * c;
        return site == SITE_RED ? SAMPLE_T_VEC3(own, green, other) : SAMPLE_T_VEC3(other, green, own);
    }
#ifdef HQ_DEBAYERING
    SAMPLE_T along = SAMPLE_T(10) * c + SAMPLE_T(8) * row1 - SAMPLE_T(2) * (diag + row2) + col2;
    SAMPLE_T across = SAMPLE_T(10) * c + SAMPLE_T(8) * col1 - SAMPLE_T(2) * (diag + col2) + row2;
#else
    SAMPLE_T along = SAMPLE_T(8) * row1;
    SAMPLE_T across = SAMPLE_T(8) * col1;
#endif
    SAMPLE_T green = SAMPLE_T(16) * c;
    return site == SITE_GREEN_RED_ROW ? SAMPLE_T_VEC3(along, green, across) : SAMPLE_T_VEC3(across, green, along);
}
