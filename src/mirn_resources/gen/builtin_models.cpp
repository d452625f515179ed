#include "mirn_resources/gen/builtin_models.h"

#include <cmath>
#include <numbers>

namespace mirn_resources::gen {

namespace {

struct P3 {
    double x, y, z;
};
struct P2 {
    double u, v;
};

void put(std::vector<float>& out, P3 p) {
    out.push_back(static_cast<float>(p.x));
    out.push_back(static_cast<float>(p.y));
    out.push_back(static_cast<float>(p.z));
}
void put(std::vector<float>& out, P2 p) {
    out.push_back(static_cast<float>(p.u));
    out.push_back(static_cast<float>(p.v));
}

// Faces -z, +z, +y, -y, +x, -x; a face with corners a, b, c, d gives (a, b, c) and (b, c, d),
// so its two triangles have opposite windings (the cube is drawn with culling off).
void cube(std::vector<float>& vert, std::vector<float>& tex) {
    struct Corner {
        P3 p;
        P2 t;
    };
    const Corner faces[6][4] = {
        {{{-1, 1, -1}, {1, 1}}, {{1, 1, -1}, {0, 1}}, {{-1, -1, -1}, {1, 0}}, {{1, -1, -1}, {0, 0}}},
        {{{-1, 1, 1}, {0, 1}}, {{-1, -1, 1}, {0, 0}}, {{1, 1, 1}, {1, 1}}, {{1, -1, 1}, {1, 0}}},
        {{{-1, 1, 1}, {0, 0}}, {{1, 1, 1}, {1, 0}}, {{-1, 1, -1}, {0, 1}}, {{1, 1, -1}, {1, 1}}},
        {{{-1, -1, 1}, {0, 1}}, {{-1, -1, -1}, {0, 0}}, {{1, -1, 1}, {1, 1}}, {{1, -1, -1}, {1, 0}}},
        {{{1, 1, -1}, {1, 1}}, {{1, 1, 1}, {0, 1}}, {{1, -1, -1}, {1, 0}}, {{1, -1, 1}, {0, 0}}},
        {{{-1, 1, -1}, {0, 1}}, {{-1, -1, -1}, {0, 0}}, {{-1, 1, 1}, {1, 1}}, {{-1, -1, 1}, {1, 0}}},
    };
    for (const auto& f : faces) {
        for (int k : {0, 1, 2, 1, 2, 3}) {
            put(vert, f[k].p);
            put(tex, f[k].t);
        }
    }
}

// The 12 edges, each from its +1 end to its -1 end: on x = +1 and then x = -1 the two edges
// along z (y = +1 first) and the two along y (z = +1 first); then the four along x.
std::vector<float> cube_lines() {
    std::vector<float> out;
    for (double x : {1.0, -1.0}) {
        for (double y : {1.0, -1.0}) {
            put(out, {x, y, 1});
            put(out, {x, y, -1});
        }
        for (double z : {1.0, -1.0}) {
            put(out, {x, 1, z});
            put(out, {x, -1, z});
        }
    }
    for (P2 yz : {P2{-1, -1}, P2{-1, 1}, P2{1, -1}, P2{1, 1}}) {
        put(out, {1, yz.u, yz.v});
        put(out, {-1, yz.u, yz.v});
    }
    return out;
}

// 64 bands of latitude from the pole at z = -1 to z = +1 by 64 sectors, two triangles a cell,
// counter-clockwise seen from outside. Pole cells keep their degenerate triangle so every
// cell has two.
std::vector<float> sphere() {
    const int n = 64;
    auto point = [&](int i, int j) {
        const double lat = -std::numbers::pi / 2 + std::numbers::pi * i / n;
        const double lon = 2 * std::numbers::pi * j / n;
        return P3{std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
    };
    std::vector<float> out;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const P3 p00 = point(i, j), p01 = point(i, j + 1), p10 = point(i + 1, j), p11 = point(i + 1, j + 1);
            put(out, p00);
            put(out, p01);
            put(out, p11);
            put(out, p00);
            put(out, p11);
            put(out, p10);
        }
    }
    return out;
}

// y up: pole crosses, 18 circles of latitude (-90 to +80 degrees), 36 meridians from -80 to
// +80 degrees, all in 1-degree segments.
std::vector<float> sphere_wireframe() {
    std::vector<float> out;
    const double h = 0.04;
    for (double y : {1.0, -1.0}) {
        put(out, {-h, y, 0});
        put(out, {h, y, 0});
        put(out, {0, y, -h});
        put(out, {0, y, h});
    }
    auto point = [](double lat_deg, double lon_deg) {
        const double lat = lat_deg * std::numbers::pi / 180, lon = lon_deg * std::numbers::pi / 180;
        return P3{std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)};
    };
    for (int lat = -90; lat <= 80; lat += 10) {
        for (int lon = 0; lon < 360; ++lon) {
            put(out, point(lat, lon));
            put(out, point(lat, lon + 1));
        }
    }
    for (int lon = 0; lon < 360; lon += 10) {
        for (int lat = -80; lat < 80; ++lat) {
            put(out, point(lat, lon));
            put(out, point(lat + 1, lon));
        }
    }
    return out;
}

std::vector<float> feature_circle() {
    const P2 points[12] = {{1, 0},      {0.84, 0.54},   {0.42, 0.91},   {-0.14, 0.99},
                           {-0.65, 0.76}, {-0.96, 0.28}, {-0.96, -0.28}, {-0.65, -0.76},
                           {-0.14, -0.99}, {0.42, -0.91}, {0.84, -0.54}, {1, 0}};
    std::vector<float> out;
    for (int k = 0; k < 11; ++k) {
        put(out, {points[k].u, points[k].v, 0});
        put(out, {points[k + 1].u, points[k + 1].v, 0});
    }
    return out;
}

std::vector<float> segments(std::initializer_list<P3> points) {
    std::vector<float> out;
    for (P3 p : points) put(out, p);
    return out;
}

std::vector<float> coords(std::initializer_list<P2> points) {
    std::vector<float> out;
    for (P2 p : points) put(out, p);
    return out;
}

}  // namespace

std::vector<Model> builtin_models() {
    std::vector<Model> models;
    models.push_back({"quad.vert", segments({{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}})});
    models.push_back({"quad.tex", coords({{0, 1}, {1, 1}, {0, 0}, {1, 1}, {0, 0}, {1, 0}})});
    Model cube_vert{"cube.vert", {}}, cube_tex{"cube.tex", {}};
    cube(cube_vert.floats, cube_tex.floats);
    models.push_back(cube_vert);
    models.push_back(cube_tex);
    models.push_back({"cube.line", cube_lines()});
    models.push_back({"line.line", segments({{0, 0, 0}, {0, 0, -1}})});
    models.push_back({"cross.line", segments({{0, 0, 0.05}, {0, 0, -0.05}, {0, 0.05, 0}, {0, -0.05, 0},
                                              {0.05, 0, 0}, {-0.05, 0, 0}})});
    models.push_back({"feature_cross.line",
                      segments({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}})});
    models.push_back({"feature_circle.line", feature_circle()});
    models.push_back({"full_render_quad.vert", segments({{-1, -1, 0.5}, {3, -1, 0.5}, {-1, 3, 0.5}})});
    models.push_back({"full_render_quad.tex", coords({{0, 0}, {2, 0}, {0, 2}})});
    models.push_back({"full_render_quad_y_flip.vert", segments({{-1, -1, 0.5}, {3, -1, 0.5}, {-1, 3, 0.5}})});
    models.push_back({"full_render_quad_y_flip.tex", coords({{0, 1}, {2, 1}, {0, -1}})});
    models.push_back({"sphere.vert", sphere()});
    models.push_back({"sphereWireframe.line", sphere_wireframe()});
    return models;
}

}  // namespace mirn_resources::gen
