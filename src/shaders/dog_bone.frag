// The dog bone's segments in their instance colour.
#include "premultiplied_line_color.glsl"
