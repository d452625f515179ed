// Shared by the depth solver passes.
#define M_PI 3.1415927

// Gaussian weight of the offset k.
float depth_solver_gaussian(float k, float sigma) {
    return exp(-(k * k) / (2.0 * sigma * sigma)) / (M_PI * 2.0 * sigma * sigma);
}

#ifdef DISTANCE_COUNT
// Third texture coordinate of slice i of the distance volume: slice 0 at 0, the last just below 1,
// so nearest sampling lands on slice i.
float depth_solver_slice_coord(float i) {
    return i / (float(DISTANCE_COUNT) - 1.0 + 0.00001);
}
#endif
