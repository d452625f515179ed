#include "filter_quad.glsl"
