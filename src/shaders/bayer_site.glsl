// Colour of the Bayer site at (x, y), row 0 being the picture's first: 0 red, 1 blue, 2 green
// in a red row, 3 green in a blue row. BAYER_PATTERN_TYPE 0 RGGB, 1 BGGR, 2 GBRG.
#ifndef BAYER_PATTERN_TYPE
#define BAYER_PATTERN_TYPE 0
#endif
const int SITE_RED = 0;
const int SITE_BLUE = 1;
const int SITE_GREEN_RED_ROW = 2;
const int SITE_GREEN_BLUE_ROW = 3;

int bayer_site(ivec2 p) {
    int px = p.x & 1;
    int py = p.y & 1;
#if BAYER_PATTERN_TYPE == 1
    if (py == 0) return px == 0 ? SITE_BLUE : SITE_GREEN_BLUE_ROW;
    return px == 0 ? SITE_GREEN_RED_ROW : SITE_RED;
#elif BAYER_PATTERN_TYPE == 2
    if (py == 0) return px == 0 ? SITE_GREEN_BLUE_ROW : SITE_BLUE;
    return px == 0 ? SITE_RED : SITE_GREEN_RED_ROW;
#else
    if (py == 0) return px == 0 ? SITE_RED : SITE_GREEN_RED_ROW;
    return px == 0 ? SITE_GREEN_BLUE_ROW : SITE_BLUE;
#endif
}
