// The hedgehog's rays in their instance colour.
#include "premultiplied_line_color.glsl"
