/*
 * Tests the OBJ reader and writer against small files written into a temporary folder per test.
 * ObjFiles creates and removes that folder, ObjOptions supplies an import entry whose file axes
 * equal the model axes, and Import bundles ImportOBJ's success, error text and result. Reading
 * tests cover objects, groups, materials, splitting of large faces, texture-coordinate rules, and
 * the exact wording and line numbers of errors and warnings. Writing tests read the exported text
 * back line by line through LinesStartingWith. A round trip over 48 axis assignments, a
 * smoothing-angle test for normals and an optional test over shared models close the file.
 */
#include <gtest/gtest.h>
#include "formats/obj.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "formats/importoptions.h"
#include "geometry/material.h"
#include "geometry/meshcheck.h"
#include "geometry/meshobj.h"
#include "geometry/objectlist.h"
#include "geometry/picture.h"
#include "modeling/normals.h"
#include "platform/log.h"
#include "testsupport/fixtures.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder for the files of one test, removed afterwards.
class ObjFiles {
public:
    // serial counts the ObjFiles made in this process, so several in one test, or one per loop
    // case, never share a folder. remove_all first clears anything left from an earlier run that
    // had the same pid.
    ObjFiles() {
        static int serial = 0;
        dir_ = fs::temp_directory_path() /
               ("lumarind-obj-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~ObjFiles() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // Parent folders are created so names such as "Maps/Wood.PNG" work. Binary mode lets "\r" and
    // "\r\n" line ends in the test text reach the reader unchanged.
    std::string Write(const std::string& name, std::string_view content) const {
        const std::string path = Path(name);
        fs::create_directories(fs::path(path).parent_path());
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
        return path;
    }
    // Gives an empty string when the file cannot be opened, so a missing output shows up as failed
    // text comparisons rather than a crash.
    static std::string Read(const std::string& path) {
        std::string text;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return text;
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
        return text;
    }

private:
    fs::path dir_;
};

// The OBJ entry with file axes equal to model axes (unless a test sets others).
struct ObjOptions {
    // Declared before entry, so it is built first and entry binds to an option it already owns;
    // swapping these members would bind entry to an unbuilt manager.
    TImportOptionManager manager;
    TImportOption& entry;
    ObjOptions() : entry(*manager.ForImport(".obj")) {
        entry.AxisX = axPlusX, entry.AxisY = axPlusY, entry.AxisZ = axPlusZ;
    }
    // Sets every export item whose settings key equals key; a key that matches nothing changes
    // nothing.
    void SetSwitch(const char* key, int value) {
        for (TOptionItem& item : entry.ExportItems)
            if (item.SettingsKey() == key) item.Value = value;
    }
};

struct Imported {
    bool ok = false;
    std::string error;
    TObjImportResult result;
};

// The error text and the result are filled by ImportOBJ even on failure, so failing cases can
// still check what was read.
Imported Import(const std::string& path, TObject3DList& scene, TImportOption& options) {
    Imported r;
    r.ok = ImportOBJ(path, scene, options, r.result, r.error);
    return r;
}

// Counts polygons not flagged as skipped; refused faces can leave skipped placeholder slots, which
// is why the bad-input cases count slots and live polygons apart.
int LivePolygons(TMeshObj& mesh) {
    int n = 0;
    for (int i = 0; i < mesh.Polygons().Count(); ++i) n += IsSkipped(mesh.Polygons()[i].Flags) ? 0 : 1;
    return n;
}

// Vertex indices of the corners in stored order, for comparing winding and numbering.
std::vector<int> CornerVertices(const TPolygon& p) {
    std::vector<int> v;
    for (int c = 0; c < p.CornerCount; ++c) v.push_back(p.Corners[c].Vertex);
    return v;
}

// Splits on '\n' only, so a trailing "\r" stays on its line, and a last line without '\n' is still
// returned. The test is a plain prefix match: "vt" also matches "vt " lines, while "v " does not
// match them.
std::vector<std::string> LinesStartingWith(const std::string& text, std::string_view prefix) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        if (line.substr(0, prefix.size()) == prefix) lines.emplace_back(line);
        pos = end + 1;
    }
    return lines;
}

// Twice the signed area vector of a polygon (Newell), for area and orientation checks.
TVec3 AreaVector(const std::vector<TVec3>& points) {
    double x = 0, y = 0, z = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const TVec3& a = points[i];
        const TVec3& b = points[(i + 1) % points.size()];
        // Products and sums are taken in double, so small pieces of a large face are not lost to
        // float rounding before comparison.
        x += (double(a.y) - b.y) * (double(a.z) + b.z);
        y += (double(a.z) - b.z) * (double(a.x) + b.x);
        z += (double(a.x) - b.x) * (double(a.y) + b.y);
    }
    return TVec3{float(x), float(y), float(z)};
}

double Dot3(const TVec3& a, const TVec3& b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }

// The numbers after the key of a line, read in the C locale.
std::vector<float> Numbers(std::string_view line) {
    std::vector<float> out;
    size_t pos = line.find(' ');
    while (pos != std::string_view::npos && pos < line.size()) {
        const size_t start = pos + 1;
        size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        float v = 0;
        std::from_chars(line.data() + start, line.data() + end, v);
        out.push_back(v);
        pos = end;
    }
    return out;
}

// to_chars without a precision writes the shortest text that reads back to the same float, so the
// test files hold exact values for the round-trip checks.
std::string FloatText(float v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Objects, groups and materials

TEST(ObjImport, ObjectsAndGroupsFollowTheFile) {
    ObjFiles files;
    ObjOptions options;
    {
        // No "o" and no "g": one object named after the file with the sub-mesh "Mesh-noname".
        TObject3DList scene;
        const auto r = Import(files.Write("plain.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"), scene, options.entry);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.result.Objects.size(), 1u);
        TMeshObj& mesh = *r.result.Objects[0];
        EXPECT_EQ(mesh.Name, "plain.obj");
        ASSERT_EQ(mesh.ChildCount(), 1);
        EXPECT_EQ(mesh.Child(0)->Name, "Mesh-noname");
        // Polygons and vertices record their sub-mesh through ElementIndex, which must equal that
        // child's table position.
        EXPECT_EQ(mesh.Polygon(0).ElementIndex, mesh.Child(0)->TablePosition());
        EXPECT_EQ(mesh.Vertex(2).ElementIndex, mesh.Child(0)->TablePosition());
    }
    {
        // A "g" after the vertices renames "Mesh-noname"; a "g" after faces of it adds a group;
        // an old name goes back to its group.
        TObject3DList scene;
        const auto r = Import(files.Write("groups.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
                                                        "g first\nf 1 2 3\ng second\nf 2 4 3\ng first\nf 1 3 4\n"),
                              scene, options.entry);
        ASSERT_TRUE(r.ok) << r.error;
        TMeshObj& mesh = *r.result.Objects[0];
        ASSERT_EQ(mesh.ChildCount(), 2);
        EXPECT_EQ(mesh.Child(0)->Name, "first");
        EXPECT_EQ(mesh.Child(1)->Name, "second");
        EXPECT_EQ(mesh.Polygon(0).ElementIndex, mesh.Child(0)->TablePosition());
        EXPECT_EQ(mesh.Polygon(1).ElementIndex, mesh.Child(1)->TablePosition());
        EXPECT_EQ(mesh.Polygon(2).ElementIndex, mesh.Child(0)->TablePosition());
    }
    {
        // Faces before the first "g" keep "Mesh-noname"; "o" sections make objects whose face
        // numbers count through the file, negative ones back from the last vertex read; a face
        // naming a vertex of an earlier object gets its own copy of it.
        TObject3DList scene;
        const auto r = Import(files.Write("objects.obj", "o A\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\ng late\nf 2 4 3\n"
                                                         "o B\nv 5 0 0\nv 6 0 0\nv 5 1 0\nv 6 1 0\nf 5 6 7\n"
                                                         "f -3 -1 -2\nf 1 5 6\n"),
                              scene, options.entry);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.result.Objects.size(), 2u);
        TMeshObj& a = *r.result.Objects[0];
        TMeshObj& b = *r.result.Objects[1];
        EXPECT_EQ(a.Name, "A");
        EXPECT_EQ(b.Name, "B");
        ASSERT_EQ(a.ChildCount(), 2);
        EXPECT_EQ(a.Child(0)->Name, "Mesh-noname");
        EXPECT_EQ(a.Child(1)->Name, "late");
        ASSERT_EQ(LivePolygons(b), 3);
        // B's vertices are numbered from 0: file vertices 5 to 8 become 0 to 3, and "f -3 -1 -2",
        // counting back from the eighth vertex, names 6, 8, 7, stored as 1, 3, 2.
        EXPECT_EQ(CornerVertices(b.Polygon(0)), (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(CornerVertices(b.Polygon(1)), (std::vector<int>{1, 3, 2}));
        // "f 1 5 6" names file vertex 1, which belongs to A, so B gains a fifth vertex at (0,0,0)
        // with index 4, and the face refers to it.
        ASSERT_EQ(b.Vertices().Count(), 5);
        EXPECT_EQ(b.Vertex(4).Position, (TVec3{0, 0, 0}));
        EXPECT_EQ(CornerVertices(b.Polygon(2)), (std::vector<int>{4, 0, 1}));
    }
    {
        // An object whose faces were all refused holds nothing, like an empty one: the next "o"
        // names it instead of starting another (an export would write it as an empty "o" line,
        // which reads back as nothing).
        TObject3DList scene;
        const auto r = Import(files.Write("refused.obj", "o A\nf 1 2 3\no B\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"),
                              scene, options.entry);
        ASSERT_TRUE(r.ok) << r.error;
        // "f 1 2 3" comes before any vertex and is refused, leaving A empty, so only one object
        // remains.
        ASSERT_EQ(r.result.Objects.size(), 1u);
        EXPECT_EQ(r.result.Objects[0]->Name, "B");
        EXPECT_EQ(LivePolygons(*r.result.Objects[0]), 1);
    }
}

TEST(ObjImport, UsemtlMakesOneMaterialPerName) {
    ObjFiles files;
    ObjOptions options;
    TObject3DList scene;
    const auto r = Import(files.Write("mat.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nusemtl red\nf 1 2 3\n"
                                                 "usemtl blue\nf 2 4 3\nusemtl red\nf 1 3 4\nusemtl\nf 1 4 2\n"),
                          scene, options.entry);
    ASSERT_TRUE(r.ok) << r.error;
    // Three named usemtl lines but only two materials: the repeated "red" reuses its first
    // material instead of making another.
    ASSERT_EQ(r.result.Materials.size(), 2u);
    EXPECT_EQ(scene.MaterialCount(), 2);
    TMaterial* red = r.result.Materials[0];
    TMaterial* blue = r.result.Materials[1];
    EXPECT_EQ(red->name, "red");
    EXPECT_EQ(blue->name, "blue");
    TMeshObj& mesh = *r.result.Objects[0];
    EXPECT_EQ(mesh.Polygon(0).Material, red);
    EXPECT_EQ(mesh.Polygon(1).Material, blue);
    EXPECT_EQ(mesh.Polygon(2).Material, red);
    EXPECT_EQ(mesh.Polygon(3).Material, nullptr); // "usemtl" without a name: no material
    // The random colours keep green in the upper half when red is dark.
    for (TMaterial* m : r.result.Materials) {
        // Red is read from the lowest byte of colour and green from the next, matching the packing
        // that the material tests check.
        const int rr = m->colour & 0xFF, g = (m->colour >> 8) & 0xFF;
        if (rr < 128) {
            EXPECT_GE(g, 128);
        }
    }
}

TEST(ObjImport, MtlGivesColoursAndTexturesFoundIgnoringCase) {
    ObjFiles files;
    ObjOptions options;
    // The .mtl names ".\maps\wood.png", with backslashes and different case, while the file on
    // disk is "Maps/Wood.PNG". The "-bm 2" option before the name must also be skipped to find it.
    files.Write("Maps/Wood.PNG", "not decoded here");
    files.Write("lib.mtl", "newmtl wood\nKd 0.2 0.4 1\nKs 0.5 0.5 0.5\nNs 64\nmap_Kd -bm 2 .\\maps\\wood.png\n\n"
                           "newmtl lost\nKd 1 0 0\nmap_Kd gone.png\n");
    TObject3DList scene;
    const auto r = Import(files.Write("tex.obj", "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
                                                 "usemtl wood\nf 1 2 3\nusemtl lost\nf 2 4 3\nusemtl other\nf 1 3 4\n"),
                          scene, options.entry);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.result.Materials.size(), 3u);
    const TMaterial& wood = *r.result.Materials[0];
    // Kd 0.2 0.4 1 times 255 gives 51, 102, 255, packed with red in the lowest byte.
    EXPECT_EQ(wood.colour, 0xFF6633) << std::hex << wood.colour; // 51, 102, 255
    EXPECT_NEAR(wood.renderData[rdColour + 1], 102.0f, 1e-4f);
    EXPECT_FLOAT_EQ(wood.renderData[rdSpecular], 0.5f);
    EXPECT_FLOAT_EQ(wood.renderData[rdShininess], 0.5f);
    ASSERT_NE(wood.diffusePicture, nullptr);
    EXPECT_EQ(fs::path(wood.diffusePicture->fileName), fs::path(files.Path("Maps/Wood.PNG")));
    const TMaterial& lost = *r.result.Materials[1];
    // Kd 1 0 0 packs as 0x0000FF, since red takes the lowest byte.
    EXPECT_EQ(lost.colour, 0x0000FF);
    EXPECT_EQ(lost.diffusePicture, nullptr);
    // Only "gone.png" warns. "other", absent from the .mtl, still becomes the third material,
    // without a warning.
    ASSERT_EQ(r.result.Warnings.size(), 1u);
    EXPECT_NE(r.result.Warnings[0].find("tex.obj:"), std::string::npos);
    EXPECT_NE(r.result.Warnings[0].find("gone.png"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Faces

TEST(ObjImport, LargeFacesBecomePiecesThatKeepAreaAndOrientation) {
    struct Case {
        const char* name;
        std::vector<TVec3> outline;
    };
    // Each outline is one face of n corners that must become n - 2 triangles. The cases include
    // concave outlines, clockwise order, and planar outlines tilted out of the xy plane.
    const std::vector<Case> cases = {
        {"pentagon", {{0, 0, 0}, {2, 0, 0}, {3, 1.5f, 0}, {1, 3, 0}, {-1, 1.5f, 0}}},
        {"L shape", {{0, 0, 0}, {3, 0, 0}, {3, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 3, 0}}},
        {"clockwise comb", {{0, 0, 0}, {0, 2, 0}, {1, 2, 0}, {1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {3, 2, 0}, {3, 0, 0}}},
        {"tilted chevron", {{0, 0, 0}, {3, 0, 1.5f}, {3, 3, 2.25f}, {1.5f, 1, 1}, {0, 3, 0.75f}}},
        {"tilted star", {{0, 0, 0}, {1, 0.4f, 0.6f}, {2, 0, 1}, {1.6f, 1, 1.05f}, {2, 2, 1.5f}, {1, 1.6f, 0.9f},
                         {0, 2, 0.5f}, {0.4f, 1, 0.45f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjFiles files;
        ObjOptions options;
        std::string text;
        for (const TVec3& p : c.outline) text += "v " + FloatText(p.x) + " " + FloatText(p.y) + " " + FloatText(p.z) + "\n";
        // Texture point i+1 is written for vertex i+1 and each corner names both alike, so after
        // import a corner's UV index must equal its vertex index whatever split is chosen.
        for (size_t i = 0; i < c.outline.size(); ++i) text += "vt " + std::to_string(i) + " 0\n";
        text += "f";
        for (size_t i = 1; i <= c.outline.size(); ++i) text += " " + std::to_string(i) + "/" + std::to_string(i);
        text += "\n";
        TObject3DList scene;
        const auto r = Import(files.Write("big.obj", text), scene, options.entry);
        ASSERT_TRUE(r.ok) << r.error;
        TMeshObj& mesh = *r.result.Objects[0];
        const TVec3 whole = AreaVector(c.outline);
        const double wholeLength = std::sqrt(double(Dot3(whole, whole)));
        // Exactly n - 2 live pieces rules out extra slivers or dropped corners.
        ASSERT_EQ(LivePolygons(mesh), int(c.outline.size()) - 2);
        double sum = 0;
        for (int i = 0; i < mesh.Polygons().Count(); ++i) {
            const TPolygon& p = mesh.Polygon(i);
            std::vector<TVec3> piece;
            for (int k = 0; k < p.CornerCount; ++k) {
                piece.push_back(mesh.Vertex(p.Corners[k].Vertex).Position);
                // Texture points go with their corners.
                EXPECT_EQ(p.Corners[k].UV, p.Corners[k].Vertex);
            }
            const TVec3 a = AreaVector(piece);
            const double length = std::sqrt(double(Dot3(a, a)));
            // A cosine of at least 0.999 keeps each piece within about 2.6 degrees of the whole
            // face's direction; a reversed piece would give a negative dot.
            EXPECT_GT(Dot3(a, whole), 0.999 * length * wholeLength) << "piece " << i << " is turned or bent";
            sum += length;
        }
        // For a flat outline, the piece areas add up to the whole only when no two pieces overlap
        // and none is missing.
        EXPECT_NEAR(sum, wholeLength, 1e-4 * wholeLength) << "the pieces overlap or leave gaps";
    }
}

// A face of which only some corners name a texture point is read without texture coordinates:
// a file cannot say "no texture point" for one corner of a face that has them, so it would not
// read back the same.
TEST(ObjImport, FaceWithTexturePointsOnSomeCornersOnlyHasNoUVs) {
    // Each face has texture numbers on some corners but not all. The five-corner face is also
    // split, so the rule must hold for every piece.
    for (const char* face : {"f 1/1 2 3/3", "f 1/1 2/ 3/3 4/4", "f 1 2/2 3/3 4/4 5/1"}) {
        SCOPED_TRACE(face);
        ObjFiles files;
        ObjOptions options;
        TObject3DList scene;
        const auto r = Import(files.Write("partial.obj", "v 0 0 0\nv 2 0 0\nv 3 1.5 0\nv 1 3 0\nv -1 1.5 0\n"
                                                         "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n" +
                                                             std::string(face) + "\n"),
                              scene, options.entry);
        ASSERT_TRUE(r.ok) << r.error;
        TMeshObj& mesh = *r.result.Objects[0];
        // Dropping the UVs must still leave a mesh that passes its invariant check.
        EXPECT_EQ(CheckMeshInvariants(mesh), std::vector<std::string>());
        ASSERT_GT(LivePolygons(mesh), 0);
        for (int i = 0; i < mesh.Polygons().Count(); ++i)
            for (int k = 0; k < mesh.Polygon(i).CornerCount; ++k) EXPECT_LT(mesh.Polygon(i).Corners[k].UV, 0);
    }
}

TEST(ObjImport, FacesNamingOneTexturePointTwiceKeepTheirTextureCoordinates) {
    // A triangle with two corners on texture point 2 (as a MilkShape export has), a hexagon whose
    // outline repeats texture point 1, and a sound quad beside them. Each UV side of a polygon
    // gets an edge of its own, so nothing carries a polygon twice and nothing is lost.
    ObjFiles files;
    ObjOptions options;
    const std::string text = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\nv 3 0.5 0\nv 2.5 2 0\n"
                             "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                             "f 1/1 2/2 3/2\n"
                             "f 2/1 5/2 7/3 6/1 8/4 3/2\n"
                             "f 1/1 3/3 4/4\n";
    TObject3DList scene;
    const auto r = Import(files.Write("repeat.obj", text), scene, options.entry);
    ASSERT_TRUE(r.ok) << r.error;
    TMeshObj& mesh = *r.result.Objects[0];
    EXPECT_EQ(CheckMeshInvariants(mesh), std::vector<std::string>());
    EXPECT_EQ(CheckLeftoverEdges(mesh), std::vector<std::string>());
    // One triangle, the hexagon in 6 - 2 = 4 pieces, and the last triangle make six.
    ASSERT_EQ(LivePolygons(mesh), 6);
    for (int i = 0; i < mesh.Polygons().Count(); ++i) {
        const TPolygon& p = mesh.Polygon(i);
        if (::IsSkipped(p.Flags)) continue;
        for (int k = 0; k < p.CornerCount; ++k) EXPECT_GE(p.Corners[k].UV, 0) << "polygon " << i;
    }
    // The two corners that name texture point 2 must still share one UV index.
    EXPECT_EQ(mesh.Polygon(0).Corners[2].UV, mesh.Polygon(0).Corners[1].UV);
}

TEST(ObjImport, ReverseSwitchTurnsFacesAndExportTurnsThemBack) {
    ObjFiles files;
    ObjOptions options;
    options.entry.ReverseFaces = true;
    TObject3DList scene;
    const auto r = Import(files.Write("rev.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                                                 "f 1/1 2/2 3/3\nf 2 4 3\n"),
                          scene, options.entry);
    ASSERT_TRUE(r.ok) << r.error;
    TMeshObj& mesh = *r.result.Objects[0];
    // With ReverseFaces, "f 1/1 2/2 3/3" is stored as vertices 2, 1, 0, and the UVs move with
    // their corners, so the first corner now carries texture point 3, index 2.
    EXPECT_EQ(CornerVertices(mesh.Polygon(0)), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(mesh.Polygon(0).Corners[0].UV, 2);
    EXPECT_EQ(CornerVertices(mesh.Polygon(1)), (std::vector<int>{2, 3, 1}));
    const std::string out = files.Path("rev-out.obj");
    std::string error;
    TMeshObj* objects[] = {&mesh};
    // Exporting with the same entry, whose ReverseFaces is still set, turns the faces back into
    // the file's order.
    ASSERT_TRUE(ExportOBJ(out, scene, objects, options.entry, error)) << error;
    const auto faces = LinesStartingWith(ObjFiles::Read(out), "f ");
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0], "f 1/1 2/2 3/3");
    EXPECT_EQ(faces[1], "f 2 4 3"); // no texture points: no texture field
}

// Files that are broken in some way: what is read and what is said about it.
TEST(ObjImport, BadInputIsReportedWithFileAndLine) {
    const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n";
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        const char* message; // in the error (failing cases) or the only warning ("" for none)
        int polygons;        // polygon slots, placeholders included
        int live;            // real polygons
    };
    const std::vector<Case> cases = {
        {"zero index", square + "f 0 1 2\nf 1 2 3\n", true, "bad.obj:7: 1 face names", 2, 1},
        {"out of range", square + "f 1 2 5\nf 1 2 3\nf 9 1 2\n", true, "bad.obj:7: 2 faces name", 3, 1},
        // A texture number that names nothing costs the face its UVs only; normals are not kept,
        // so one that names nothing costs nothing (one warning per file either way).
        {"bad texture index", square + "f 1/2 2/1 3/1\nf 2/3 3/1 4/1\n", true,
         "bad.obj:7: 2 faces name a texture point", 2, 2},
        {"bad normal index", square + "f 1//1 2//2 3//1\nf 2//5 3//1 4//1\n", true, "bad.obj:7: 2 corners name a normal",
         2, 2},
        {"negative relative", square + "f -4 -3 -2 -1\nf -5 1 2\n", true, "bad.obj:8: 1 face", 2, 1},
        {"repeated corner", square + "f 1 2 2 3\n", true, "", 1, 1},
        {"nan", "v 0 0 0\nv nan 0 0\n", false, "bad.obj:2: \"nan\" is not a number", 0, 0},
        {"inf", "v 0 0 0\nvt 0 -inf\n", false, "bad.obj:2: \"-inf\" is not a number", 0, 0},
        {"garbage", square + "f 1 2 3\nv 1.5x 0 0\nf 1 2 3\n", false, "bad.obj:8: \"1.5x\"", 1, 1},
        {"decimal comma", "v 0,5 0 0\n", false, "bad.obj:1: \"0,5\"", 0, 0},
        {"bad corner", square + "f 1 2 a\n", false, "bad.obj:7: \"a\" is not a corner number", 0, 0},
        {"face of two corners", square + "f 1 2\nf 1 2\n", true, "bad.obj:7: 2 face lines with fewer", 0, 0},
        {"truncated face", square + "f 1 2 3\nf 2 3 -", true, "bad.obj:8: the last line is incomplete", 1, 1},
        {"truncated number", square + "f 1 2 3\nv 1.5 2.5 3.", true, "", 1, 1},
        {"empty face line", square + "f\nf 1 2 3\n", true, "bad.obj:7: 1 face line with fewer than three corners", 1, 1},
        {"truncated vertex", square + "f 1 2 3\nv 1.5 -", true, "bad.obj:8: the last line is incomplete", 1, 1},
        {"CR line ends", "v 0 0 0\rv 1 0 0\rv 0 1 0\rf 1 2 3\rv 2 2 2 \r", true, "", 1, 1},
        {"CR LF line ends", "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n\r\n", true, "", 1, 1},
        {"continued lines", "v 0 0 \\\n0\nv 1 0 0\nv 0 1 0\nf 1 \\\r\n2 \\\n 3\n", true, "", 1, 1},
        {"continued error line", "v 0 0 0\nv 1 \\\n0 x\n", false, "bad.obj:2: \"x\"", 0, 0},
        {"tabs and comments", "# a comment\n\tv\t0 0 0 # trailing\nv 1 0 0\nv 0 1 0\nf\t1 2 3\n", true, "", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjFiles files;
        ObjOptions options;
        TObject3DList scene;
        TRecordingLog log;
        TScopedLogSink sink(&log);
        const auto r = Import(files.Write("bad.obj", c.text), scene, options.entry);
        EXPECT_EQ(r.ok, c.ok) << r.error;
        if (!c.ok) {
            // rfind with position 0 finds message only at the start, so this checks that the error
            // begins with it.
            EXPECT_EQ(r.error.rfind(c.message, 0), 0u) << r.error;
        } else if (*c.message) {
            ASSERT_EQ(r.result.Warnings.size(), 1u);
            EXPECT_EQ(r.result.Warnings[0].rfind(c.message, 0), 0u) << r.result.Warnings[0];
            // The warning must also have gone to the log sink installed for this case.
            EXPECT_TRUE(log.Contains(r.result.Warnings[0]));
        } else {
            EXPECT_TRUE(r.result.Warnings.empty()) << r.result.Warnings[0];
        }
        int polygons = 0, live = 0;
        for (TMeshObj* mesh : r.result.Objects) {
            polygons += mesh->Polygons().Count();
            live += LivePolygons(*mesh);
        }
        // Both counts are summed over all objects, so placeholder slots are checked as well as
        // live polygons.
        EXPECT_EQ(polygons, c.polygons);
        EXPECT_EQ(live, c.live);
    }
}

TEST(ObjImport, LinesOfAnyLength) {
    ObjFiles files;
    ObjOptions options;
    // A comment longer than a read block, then a face of 5000 corners around a circle.
    const int n = 5000;
    // 6 << 20 gives a comment of over six million characters, far beyond one read block, followed
    // by a face line with 5000 corners.
    std::string text = "# " + std::string(6u << 20, 'x') + "\n";
    for (int i = 0; i < n; ++i) {
        const double a = 2 * 3.141592653589793 * i / n;
        text += "v " + FloatText(float(std::cos(a))) + " " + FloatText(float(std::sin(a))) + " 0\n";
    }
    text += "f";
    for (int i = 1; i <= n; ++i) text.append(" ").append(std::to_string(i));
    text += "\n";
    TObject3DList scene;
    const auto r = Import(files.Write("long.obj", text), scene, options.entry);
    ASSERT_TRUE(r.ok) << r.error;
    // A convex face of 5000 corners must split into 4998 triangles.
    EXPECT_EQ(LivePolygons(*r.result.Objects[0]), n - 2);
}

// ---------------------------------------------------------------------------------------------
// Export

TEST(ObjExport, NumbersContinueAcrossObjectsAndFacesWithoutTexturePointsHaveNone) {
    ObjFiles files;
    ObjOptions options;
    TObject3DList scene;
    // Taken from the scene and given a name so the export writes "usemtl paint" for the first
    // object.
    TMaterial* paint = scene.MaterialByColour(0x123456, false);
    paint->name = "paint";
    std::vector<TMeshObj*> objects;
    for (int k = 0; k < 3; ++k) {
        TMeshObj* mesh = scene.NewObject("part" + std::to_string(k));
        const int a = mesh->AddVertex(TVec3{float(k), 0, 0});
        const int b = mesh->AddVertex(TVec3{float(k) + 1, 0, 0});
        const int c = mesh->AddVertex(TVec3{float(k), 1, 0});
        const int corners[] = {a, b, c};
        if (k == 1) {
            const int uvs[] = {mesh->AddUVVertex(0, 0), mesh->AddUVVertex(1, 0), mesh->AddUVVertex(0, 1)};
            mesh->AddPolygon(nullptr, corners, false, false, 0, nullptr, uvs);
        } else if (k == 2) {
            // Texture points on two corners only: the third names the shared blank one.
            const int uvs[] = {mesh->AddUVVertex(0.5f, 0.5f), mesh->AddUVVertex(1, 1), -1};
            mesh->AddPolygon(nullptr, corners, false, false, 0, nullptr, uvs);
        } else {
            mesh->AddPolygon(k == 0 ? paint : nullptr, corners, false, false, 0, nullptr);
        }
        objects.push_back(mesh);
    }
    const std::string out = files.Path("three.obj");
    std::string error;
    ASSERT_TRUE(ExportOBJ(out, scene, objects, options.entry, error)) << error;
    const std::string text = ObjFiles::Read(out);
    EXPECT_EQ(text.rfind("# exported by Lumarind ", 0), 0u);
    // Each object gets its own "o" line, in the order given.
    EXPECT_EQ(LinesStartingWith(text, "o "), (std::vector<std::string>{"o part0", "o part1", "o part2"}));
    // A face without texture points has no texture field (no blank "vt" that a reader would
    // keep as a texture point); the blank "vt 0 0" serves only faces with some texture points.
    EXPECT_EQ(LinesStartingWith(text, "vt "),
              (std::vector<std::string>{"vt 0 0", "vt 1 0", "vt 0 1", "vt 0.5 0.5", "vt 1 1", "vt 0 0"}));
    // Vertex numbers continue across objects, so part1 uses 4 to 6 and part2 7 to 9. Texture
    // numbers continue too, and part2's blank corner names the trailing "vt 0 0", number 6.
    EXPECT_EQ(LinesStartingWith(text, "f "),
              (std::vector<std::string>{"f 1 2 3", "f 4/1 5/2 6/3", "f 7/4 8/5 9/6"}));
    // The material of the first object does not run on into the next one.
    EXPECT_EQ(LinesStartingWith(text, "usemtl"), (std::vector<std::string>{"usemtl paint", "usemtl"}));
    // No temporary file is left beside it.
    int entries = 0;
    // After the write, only three.obj may remain in the folder.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(fs::path(out).parent_path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(ObjExport, NormalsTrianglesGroupsAndMaterials) {
    ObjFiles files;
    ObjOptions options;
    // With WriteUV off, no "vt" line is written at all.
    options.entry.WriteUV = false;
    options.SetSwitch("_cbx_ExportNV", 1);
    options.SetSwitch("_cbx_ExportTri", 1);
    options.SetSwitch("_cbx_ExportMtl", 1);
    TObject3DList scene;
    TMaterial* shiny = scene.MaterialByColour(0x0080FF, false);
    shiny->name = "Shiny";
    TMaterial* twin = scene.MaterialByColour(0x00FF00, false);
    // "Shiny" and "shiny" differ only in case, so the export must keep their names apart, as the
    // "Shiny_0" expected below shows.
    twin->name = "shiny";
    // Two quads folded at a right angle: with a 60 degree smoothing angle the fold stays sharp.
    TMeshObj* mesh = scene.NewObject("fold");
    TMeshObj* lid = mesh->AddSubMesh("lid");
    const TVec3 points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 1}, {0, 0, 1}};
    for (const TVec3& p : points) mesh->AddVertex(p);
    const int floor[] = {0, 1, 2, 3};
    const int wall[] = {1, 0, 5, 4};
    mesh->AddPolygon(shiny, floor, false, false, 0, nullptr);
    // The wall goes into the sub-mesh "lid" through its table position, so exactly one "g lid"
    // line is written; the floor stays in the main mesh, which gets no "g" line.
    mesh->AddPolygon(twin, wall, false, false, lid->TablePosition(), nullptr);
    const std::string out = files.Path("fold.obj");
    std::string error;
    TMeshObj* objects[] = {mesh};
    ASSERT_TRUE(ExportOBJ(out, scene, objects, options.entry, error)) << error;
    const std::string text = ObjFiles::Read(out);
    EXPECT_EQ(LinesStartingWith(text, "mtllib "), (std::vector<std::string>{"mtllib fold.mtl"}));
    EXPECT_TRUE(LinesStartingWith(text, "vt").empty());
    // Six vertex normals, then one per corner on the fold (2 x 2 corners).
    const auto normals = LinesStartingWith(text, "vn ");
    ASSERT_EQ(normals.size(), 10u);
    EXPECT_EQ(LinesStartingWith(text, "g "), (std::vector<std::string>{"g lid"}));
    EXPECT_EQ(LinesStartingWith(text, "usemtl "), (std::vector<std::string>{"usemtl Shiny_0", "usemtl shiny"}));
    const auto faces = LinesStartingWith(text, "f ");
    // Triangulation turns the two quads into four triangles, and each corner has a normal but no
    // texture point, hence "//".
    ASSERT_EQ(faces.size(), 4u);
    for (const std::string& f : faces) EXPECT_NE(f.find("//"), std::string::npos) << f;
    const std::string mtl = ObjFiles::Read(files.Path("fold.mtl"));
    // 0x0080FF holds red 0xFF and green 0x80 in its two low bytes, so Kd is 1 and 128 / 255 =
    // 0.501961, with blue 0.
    EXPECT_NE(mtl.find("newmtl Shiny_0\nKa 0.000000 0.000000 0.000000\nKd 1.000000 0.501961 0.000000\n"),
              std::string::npos)
        << mtl;
    // The floor's own normal (its front side, counter-clockwise seen from +z, faces -z) is
    // written for its corners on the fold.
    int down = 0;
    for (const std::string& n : normals) {
        const std::vector<float> v = Numbers(n);
        // Counts normal lines that are exactly (0, 0, -1).
        down += v.size() == 3 && v[0] == 0 && v[1] == 0 && v[2] == -1;
    }
    EXPECT_EQ(down, 2 + 2); // the two corner normals and the normals of vertices 2 and 3
}

// Import, export and import again: every number and every face as it was, for every assignment
// of file axes to model axes, with a scale.
TEST(ObjRoundTrip, PositionsTexturePointsFacesAndMaterialsSurvive) {
    // Tiny, huge, negative-zero and smallest-normal values are included, so any rounding through
    // the axis mapping or the scale would change a written digit.
    const float values[] = {0.1f, -1.0f / 3.0f, 1e-7f, 123456.789f, -0.0f, 1e30f, 1.17549435e-38f, 7.0f};
    std::string text = "mtllib rt.mtl\n";
    int k = 0;
    for (int i = 0; i < 6; ++i) {
        text += "v";
        // k runs over the eight values in a cycle, and each is scaled by (i + 1) / 7 to give 18
        // distinct coordinates.
        for (int c = 0; c < 3; ++c) text.append(" ").append(FloatText(values[(k++) % 8] * float(i + 1) / 7.0f));
        text += "\n";
    }
    for (int i = 0; i < 6; ++i) text += "vt " + FloatText(values[i] / 3.0f) + " " + FloatText(1.0f / float(i + 3)) + "\n";
    text += "g top\nusemtl Red\nf 1/1 2/2 3/3 4/4\nusemtl Green\nf 4/4 3/3 5/5\ng side\nf 5/5 6/6 1/1\n"
            "usemtl Red\nf 2/2 1/1 6/6\n";
    ObjFiles files;
    files.Write("rt.mtl", "newmtl Red\nKd 1 0 0\nnewmtl Green\nKd 0 1 0\n");
    const std::string source = files.Write("rt.obj", text);
    const std::vector<std::string> fileV = LinesStartingWith(text, "v ");
    const std::vector<std::string> fileVT = LinesStartingWith(text, "vt ");

    // Row a of codes holds the plus and minus codes of axis a. perm assigns each of AxisX, AxisY
    // and AxisZ a distinct axis, and the three bits of signs pick their signs: 6 × 8 = 48
    // assignments.
    const int16_t codes[3][2] = {{axPlusX, axMinusX}, {axPlusY, axMinusY}, {axPlusZ, axMinusZ}};
    const int permutations[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& perm : permutations)
        for (int signs = 0; signs < 8; ++signs) {
            ObjOptions options;
            options.entry.AxisX = codes[perm[0]][signs & 1];
            options.entry.AxisY = codes[perm[1]][(signs >> 1) & 1];
            options.entry.AxisZ = codes[perm[2]][(signs >> 2) & 1];
            options.entry.Scale = 4.0f;
            options.SetSwitch("_cbx_ExportMtl", 1);
            SCOPED_TRACE(std::to_string(options.entry.AxisX) + " " + std::to_string(options.entry.AxisY) + " " +
                         std::to_string(options.entry.AxisZ));
            TObject3DList first;
            const auto a = Import(source, first, options.entry);
            ASSERT_TRUE(a.ok) << a.error;
            const std::string out = files.Path("rt-out.obj");
            std::string error;
            ASSERT_TRUE(ExportOBJ(out, first, a.result.Objects, options.entry, error)) << error;
            const std::string written = ObjFiles::Read(out);
            // The file's own numbers come back exactly.
            EXPECT_EQ(LinesStartingWith(written, "v "), fileV);
            EXPECT_EQ(LinesStartingWith(written, "vt "), fileVT);
            // Face lines come back as written, so corner order and vertex and texture numbering
            // survive the mapping.
            EXPECT_EQ(LinesStartingWith(written, "f "), LinesStartingWith(text, "f "));
            EXPECT_EQ(LinesStartingWith(written, "g "), LinesStartingWith(text, "g "));
            EXPECT_EQ(LinesStartingWith(written, "usemtl "), LinesStartingWith(text, "usemtl "));

            TObject3DList second;
            const auto b = Import(out, second, options.entry);
            ASSERT_TRUE(b.ok) << b.error;
            TMeshObj& m1 = *a.result.Objects[0];
            TMeshObj& m2 = *b.result.Objects[0];
            ASSERT_EQ(m1.Vertices().Count(), m2.Vertices().Count());
            for (int i = 0; i < m1.Vertices().Count(); ++i)
                EXPECT_EQ(std::memcmp(&m1.Vertex(i).Position, &m2.Vertex(i).Position, sizeof(TVec3)), 0) << i;
            ASSERT_EQ(m1.UVVertices().Count(), m2.UVVertices().Count());
            for (int i = 0; i < m1.UVVertices().Count(); ++i)
                EXPECT_EQ(m1.UVVertex(i).Position, m2.UVVertex(i).Position) << i;
            ASSERT_EQ(m1.Polygons().Count(), m2.Polygons().Count());
            for (int i = 0; i < m1.Polygons().Count(); ++i) {
                const TPolygon& p = m1.Polygon(i);
                const TPolygon& q = m2.Polygon(i);
                EXPECT_EQ(CornerVertices(p), CornerVertices(q));
                for (int c = 0; c < p.CornerCount; ++c) EXPECT_EQ(p.Corners[c].UV, q.Corners[c].UV);
                // Every face of the source has a material, so each face read back must have one
                // with the same name and colour.
                ASSERT_NE(q.Material, nullptr);
                EXPECT_EQ(p.Material->name, q.Material->name);
                EXPECT_EQ(p.Material->colour, q.Material->colour);
                // Each face must also be back in a sub-mesh of the same name.
                EXPECT_EQ(m1.TableEntry(p.ElementIndex)->Name, m2.TableEntry(q.ElementIndex)->Name);
            }
        }
}

// ---------------------------------------------------------------------------------------------
// Shared normals

TEST(ObjNormals, SmoothingAngleDecidesSharedCornerNormals) {
    // Two triangles sharing the edge 0-1, folded by the given angle; vertex 4 has no polygon.
    auto fold = [](float degrees) { return MakeFoldedTriangles(degrees); };
    // Fold angle, smoothing angle and whether the fold corner is shared: 30 under 45 shares, 60
    // over 45 splits, 60 under 90 shares.
    for (const auto& [degrees, smoothing, shared] :
         std::vector<std::tuple<float, float, bool>>{{30, 45, true}, {60, 45, false}, {60, 90, true}}) {
        SCOPED_TRACE(std::to_string(degrees) + " at " + std::to_string(smoothing));
        auto mesh = fold(degrees);
        TMeshNormals n;
        ComputeNormals(*mesh, smoothing, n);
        // The face normals are unit and turned like the display model turns them.
        EXPECT_NEAR(n.Face[0].z, -1.0f, 1e-6f);
        EXPECT_NEAR(std::sqrt(Dot3(n.Face[1], n.Face[1])), 1.0, 1e-6);
        // Corner 0 of the first face sits on the fold.
        const TVec3 corner = n.Corner[0][0];
        if (shared) {
            // A shared corner normal equals the plain average of the two face normals, not a
            // rescaled one, as these component checks require.
            EXPECT_NEAR(corner.x, (n.Face[0].x + n.Face[1].x) / 2, 1e-6f);
            EXPECT_NEAR(corner.z, (n.Face[0].z + n.Face[1].z) / 2, 1e-6f);
        } else {
            EXPECT_EQ(corner, n.Face[0]);
        }
        // Corner 2 is on no other face.
        EXPECT_EQ(n.Corner[0][2], n.Face[0]);
        // Vertex 4 lies on no polygon, so its normal stays zero.
        EXPECT_EQ(n.Vertex[4], (TVec3{0, 0, 0}));
        // Vertex normals always average over both faces at vertex 0, whatever the smoothing angle
        // decides for corners.
        EXPECT_NEAR(n.Vertex[0].z, (n.Face[0].z + n.Face[1].z) / 2, 1e-6f);
    }
}

// ---------------------------------------------------------------------------------------------
// The shared test models

#ifdef LUMARIND_CORPUS_DIR
TEST(ObjCorpus, EveryModelImportsAndSpiderKeepsItsGroupsAndColours) {
    const fs::path folder = fs::path(LUMARIND_CORPUS_DIR) / "obj";
    if (!fs::is_directory(folder)) GTEST_SKIP() << "no test models at " << folder;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".obj") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        ObjOptions options;
        TObject3DList scene;
        const auto r = Import(entry.path().string(), scene, options.entry);
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_FALSE(r.result.Objects.empty());
    }
    // At least five .obj models must be present for the loop to count.
    EXPECT_GE(files, 5);

    {
        // Its faces name normals the file never gives: they are read all the same.
        ObjOptions torusOptions;
        TObject3DList torusScene;
        const auto torus = Import((folder / "catmark_torus_creases0.obj").string(), torusScene, torusOptions.entry);
        ASSERT_TRUE(torus.ok) << torus.error;
        int quads = 0;
        for (TMeshObj* mesh : torus.result.Objects) {
            EXPECT_TRUE(CheckMeshInvariants(*mesh).empty());
            for (int i = 0; i < mesh->Polygons().Count(); ++i)
                quads += !::IsSkipped(mesh->Polygon(i).Flags) && mesh->Polygon(i).CornerCount == 4;
        }
        EXPECT_EQ(quads, 32);
    }

    ObjOptions options;
    TObject3DList scene;
    const auto r = Import((folder / "spider.obj").string(), scene, options.entry);
    ASSERT_TRUE(r.ok) << r.error;
    int triangles = 0, others = 0;
    std::set<std::string> groupsUsed;
    for (TMeshObj* mesh : r.result.Objects)
        for (int i = 0; i < mesh->Polygons().Count(); ++i) {
            const TPolygon& p = mesh->Polygon(i);
            if (::IsSkipped(p.Flags)) continue;
            (p.CornerCount == 3 ? triangles : others) += 1;
            // Collects the sub-mesh name of every live face, to compare with the group names in
            // the file.
            groupsUsed.insert(mesh->TableEntry(p.ElementIndex)->Name);
        }
    EXPECT_EQ(triangles, 1368);
    EXPECT_EQ(others, 0);
    // The groups the file names, each holding faces.
    const std::string text = ObjFiles::Read((folder / "spider.obj").string());
    std::set<std::string> named;
    for (const std::string& g : LinesStartingWith(text, "g ")) {
        std::string name = g.substr(2);
        while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
        named.insert(name);
    }
    EXPECT_EQ(groupsUsed, named);
    std::map<std::string, int32_t> colours;
    for (TMaterial* m : r.result.Materials) colours[m->name] = m->colour;
    ASSERT_EQ(colours.size(), 4u); // "Brusttex" of spider.mtl is never used
    // Kd 0.827451 0.792157 0.772549 is 211, 202, 197.
    EXPECT_EQ(colours["Skin"], 211 | 202 << 8 | 197 << 16);
    EXPECT_EQ(colours["BeinTex"], 204 | 204 << 8 | 204 << 16);
    // The textures are not beside the model: one warning for each used one, no failure.
    int missing = 0;
    for (const std::string& w : r.result.Warnings) missing += w.find("not found") != std::string::npos;
    // One "not found" warning is expected for each of the four textures used.
    EXPECT_EQ(missing, 4);
}
#endif
