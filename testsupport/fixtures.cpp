/*
 * Builds small TMeshObj meshes from vertex lists and corner index lists through AddVertex and
 * AddPolygon. AddQuad turns a refused polygon into a std::runtime_error, as MakeTetrahedron does
 * for its triangles, so the cube, tetrahedron and grid fail loudly rather than come back with a
 * face missing.
 */
#include "testsupport/fixtures.h"

#include <cmath>
#include <stdexcept>

namespace {
// With uv, the same four indices also name the polygon's UV corners.
void AddQuad(TMeshObj& m, int a, int b, int c, int d, const int* uv = nullptr) {
    const int corners[4] = {a, b, c, d};
    int p = uv ? m.AddPolygon(nullptr, corners, false, false, 0, nullptr, std::span<const int>(uv, 4))
               : m.AddPolygon(nullptr, corners, false, false, 0, nullptr);
    if (p < 0) throw std::runtime_error("fixture polygon refused");
}
} // namespace

std::unique_ptr<TMeshObj> MakeCube(float size) {
    auto m = std::make_unique<TMeshObj>();
    m->Name = "cube";
    const float h = size / 2;
    // Bit 0 of i picks x, bit 1 picks y and bit 2 picks z; vertex 5 (binary 101) is (h, -h, h).
    for (int i = 0; i < 8; ++i)
        m->AddVertex(TVec3{(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h});
    // Counter-clockwise seen from outside.
    AddQuad(*m, 0, 2, 3, 1); // bottom (z-)
    AddQuad(*m, 4, 5, 7, 6); // top (z+)
    AddQuad(*m, 0, 1, 5, 4); // y-
    AddQuad(*m, 2, 6, 7, 3); // y+
    AddQuad(*m, 0, 4, 6, 2); // x-
    AddQuad(*m, 1, 3, 7, 5); // x+
    return m;
}

std::unique_ptr<TMeshObj> MakeTetrahedron() {
    auto m = std::make_unique<TMeshObj>();
    m->Name = "tetrahedron";
    m->AddVertex(TVec3{1, 1, 1});
    m->AddVertex(TVec3{-1, -1, 1});
    m->AddVertex(TVec3{-1, 1, -1});
    m->AddVertex(TVec3{1, -1, -1});
    const int faces[4][3] = {{0, 1, 3}, {0, 2, 1}, {0, 3, 2}, {1, 2, 3}};
    for (const auto& f : faces)
        if (m->AddPolygon(nullptr, f, false, false, 0, nullptr) < 0) throw std::runtime_error("fixture");
    return m;
}

std::unique_ptr<TMeshObj> MakePlaneGrid(int nx, int ny, float spacing, bool uvs) {
    auto m = std::make_unique<TMeshObj>();
    m->Name = "grid";
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            m->AddVertex(TVec3{i * spacing, j * spacing, 0});
            // UV points are added in step with vertices, so each UV index equals its vertex index,
            // which lets the quads pass their vertex corners as UV corners.
            if (uvs) m->AddUVVertex(float(i) / float(nx), float(j) / float(ny));
        }
    // Index of vertex (i, j) in row-by-row order; nx = 2 gives (1, 1) as 4.
    auto at = [nx](int i, int j) { return j * (nx + 1) + i; };
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const int c[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
            AddQuad(*m, c[0], c[1], c[2], c[3], uvs ? c : nullptr);
        }
    return m;
}

std::unique_ptr<TMeshObj> MakeFoldedTriangles(float degrees) {
    auto mesh = std::make_unique<TMeshObj>();
    const double a = degrees * 3.141592653589793 / 180.0;
    mesh->AddVertex(TVec3{0, 0, 0});
    mesh->AddVertex(TVec3{1, 0, 0});
    mesh->AddVertex(TVec3{0.5f, 1, 0});
    // The fourth vertex swings about the x axis from -y towards +z by the angle: 0 degrees gives
    // (0.5, -1, 0), flat with the first triangle, and 90 gives (0.5, 0, 1).
    mesh->AddVertex(TVec3{0.5f, -float(std::cos(a)), float(std::sin(a))});
    mesh->AddVertex(TVec3{9, 9, 9});
    const int t1[] = {0, 1, 2};
    // The shared edge runs 1 to 0 here against 0 to 1 in the first triangle, so both faces are
    // wound the same way.
    const int t2[] = {1, 0, 3};
    mesh->AddPolygon(nullptr, t1, false, false, 0, nullptr);
    mesh->AddPolygon(nullptr, t2, false, false, 0, nullptr);
    return mesh;
}
