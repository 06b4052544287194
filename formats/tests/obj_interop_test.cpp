// Exported OBJ files as another program reads them: the face counts that assimp's command-line
// tool reports must match ours. Skipped where the tool is not installed.
#include <gtest/gtest.h>
#include "formats/obj.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/importoptions.h"
#include "geometry/meshobj.h"
#include "geometry/objectlist.h"
#include "testsupport/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Tries each colon-separated PATH entry in order and returns the first "<entry>/assimp" this
// process may execute, so the first match wins, as in a shell lookup. Empty entries are skipped
// rather than read as the current folder; nullopt when PATH is unset or nothing matches.
std::optional<std::string> FindAssimp() {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view rest = path;
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string folder(rest.substr(0, colon));
        // When no colon is left, the rest was the last entry, and rest becomes empty so the loop
        // ends after this pass.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty()) continue;
        const std::string candidate = folder + "/assimp";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// The "Faces:" figure of `assimp info` (raw: the faces as written; otherwise after assimp's
// triangulation). -1 when the tool failed or did not say.
long long AssimpFaces(const std::string& tool, const std::string& file, bool raw) {
    // Single quotes keep spaces in the tool or temporary path whole for the shell, and stderr is
    // dropped so only the report is searched.
    const std::string command = "'" + tool + "' info '" + file + "'" + (raw ? " -r" : "") + " 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::string output;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
    // A nonzero exit status counts as failure even when some output was already read.
    if (::pclose(pipe) != 0) return -1;
    const size_t at = output.find("\nFaces:");
    if (at == std::string::npos) return -1;
    // 7 is the length of "\nFaces:", and the spaces after it are skipped. When no digits follow,
    // from_chars leaves faces at -1.
    size_t p = at + 7;
    while (p < output.size() && output[p] == ' ') ++p;
    long long faces = -1;
    std::from_chars(output.data() + p, output.data() + output.size(), faces);
    return faces;
}

struct Counts {
    long long polygons = 0, triangles = 0;
};

// Counts each polygon not flagged as skipped, plus the triangles a fan of it gives: n corners add
// n - 2, so a quad adds one polygon and two triangles.
Counts Count(std::span<TMeshObj* const> objects) {
    Counts c;
    for (TMeshObj* mesh : objects)
        for (int i = 0; i < mesh->Polygons().Count(); ++i) {
            const TPolygon& p = mesh->Polygon(i);
            if (IsSkipped(p.Flags)) continue;
            ++c.polygons;
            c.triangles += p.CornerCount - 2;
        }
    return c;
}

class ObjInterop : public ::testing::Test {
protected:
    void SetUp() override {
        tool_ = FindAssimp();
        // GTEST_SKIP returns from SetUp before dir_ is set, so TearDown then sees an empty path
        // and removes nothing.
        if (!tool_) GTEST_SKIP() << "assimp is not installed";
        // The process id keeps concurrent runs from sharing one folder.
        dir_ = fs::temp_directory_path() / ("lumarind-obj-interop-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    std::optional<std::string> tool_;
    fs::path dir_;
    TImportOptionManager manager_;
};

} // namespace

TEST_F(ObjInterop, FaceCountsMatchWithAndWithoutTriangles) {
    TObject3DList scene;
    std::vector<TMeshObj*> objects;
    std::unique_ptr<TMeshObj> made[] = {MakePlaneGrid(7, 5, 0.5f, true), MakeTetrahedron(), MakeCube(2.0f)};
    for (auto& one : made) {
        // Once released, each mesh is held by the scene through AddElement, while objects keeps
        // plain pointers to the same meshes for counting and export.
        TMeshObj* mesh = one.release();
        mesh->Name = "part" + std::to_string(objects.size());
        scene.AddElement(mesh);
        objects.push_back(mesh);
    }
    // Counted once, because both passes export the same scene and differ only in the triangle
    // switch.
    const Counts ours = Count(objects);
    TImportOption& options = *manager_.ForExport(".obj");
    for (int triangles : {0, 1}) {
        SCOPED_TRACE(triangles ? "triangulated" : "as modelled");
        for (TOptionItem& item : options.ExportItems) {
            if (item.SettingsKey() == "_cbx_ExportTri") item.Value = triangles;
            if (item.SettingsKey() == "_cbx_ExportNV") item.Value = 1;
        }
        const std::string file = (dir_ / "parts.obj").string();
        std::string error;
        ASSERT_TRUE(ExportOBJ(file, scene, objects, options, error)) << error;
        // Read raw, the tool reports faces as the file holds them: triangles when the switch was
        // on, the modelled polygons otherwise. With its own triangulation, both files must give
        // our triangle count.
        EXPECT_EQ(AssimpFaces(*tool_, file, true), triangles ? ours.triangles : ours.polygons);
        EXPECT_EQ(AssimpFaces(*tool_, file, false), ours.triangles);
    }
}

#ifdef LUMARIND_CORPUS_DIR
TEST_F(ObjInterop, ImportedModelExportsWithItsFaces) {
    const fs::path spider = fs::path(LUMARIND_CORPUS_DIR) / "obj" / "spider.obj";
    if (!fs::exists(spider)) GTEST_SKIP() << "no test model at " << spider;
    TObject3DList scene;
    TImportOption& options = *manager_.ForImport(".obj");
    TObjImportResult result;
    std::string error;
    ASSERT_TRUE(ImportOBJ(spider.string(), scene, options, result, error)) << error;
    const std::string file = (dir_ / "spider.obj").string();
    manager_.ForExport(".obj");
    ASSERT_TRUE(ExportOBJ(file, scene, result.Objects, options, error)) << error;
    // The source model's own face count, as the tool reads it raw.
    EXPECT_EQ(AssimpFaces(*tool_, spider.string(), true), 1368);
    EXPECT_EQ(AssimpFaces(*tool_, file, true), Count(result.Objects).polygons);
}
#endif
