#pragma once
// The geometry providers live in processing/geometry; this include keeps code written against
// the panorama folder building.
#include "processing/geometry/geometry_provider.h"
#include "processing/geometry/sphere_geometry.h"
