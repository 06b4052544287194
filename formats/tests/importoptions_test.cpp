/*
 * Tests for per-format import and export options. These cover axis remapping and scaling of points
 * and normals and their inversion on export, built-in defaults, saving and reading settings
 * through an ini file, the file filter strings, and lookups by extension and by position. The
 * default manager has ten entries, and their order is fixed by the checks here: lmx is import 0,
 * obj is entry 4, lwo is import 7 and export 4.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "formats/importoptions.h"
#include "geometry/meshobj.h"
#include "platform/inifile.h"

namespace {

// Compares with a tolerance, because scaling and axis inversion need not round-trip exactly in
// float.
void ExpectNear(const TVec3& a, const TVec3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

} // namespace

TEST(ImportOptions, DefaultAxesMapFilePointsAndExportGivesThemBack) {
    TImportOptionManager manager;
    struct Case {
        const char* extension;
        TVec3 file, model;
    } cases[] = {
        {".obj", {1, 2, 3}, {1, 3, 2}},
        {".lwo", {1, 2, 3}, {1, 3, -2}},
        {".dxf", {1, 2, 3}, {1, 2, 3}},
        {".3ds", {-4, 5, 0.5f}, {-4, 5, 0.5f}},
    };
    for (const Case& c : cases) {
        TImportOption* e = manager.ForImport(c.extension);
        ASSERT_NE(e, nullptr) << c.extension;
        EXPECT_EQ(e->ImportPoint(c.file), c.model) << c.extension;
        EXPECT_EQ(e->ExportPoint(c.model), c.file) << c.extension;
    }
}

TEST(ImportOptions, EveryAxisAssignmentWithAScaleIsUndoneByExport) {
    TImportOption e;
    e.Scale = 2.5f;
    std::array<int, 3> axes = {0, 1, 2};
    const TVec3 file{1.5f, -2.25f, 3.75f};
    int checked = 0;
    do {
        for (int signs = 0; signs < 8; ++signs) {
            // An axis code is 2 × file axis plus 1 for a minus sign; the ini test below reads code
            // 5 as axMinusZ.
            e.AxisX = int16_t(axes[0] * 2 + (signs & 1));
            e.AxisY = int16_t(axes[1] * 2 + ((signs >> 1) & 1));
            e.AxisZ = int16_t(axes[2] * 2 + ((signs >> 2) & 1));
            const TVec3 model = e.ImportPoint(file);
            // Any assignment only permutes and flips components, so the absolute sum is always 2.5
            // × 7.5 = 18.75.
            EXPECT_NEAR(std::abs(model.x) + std::abs(model.y) + std::abs(model.z), 2.5f * (1.5f + 2.25f + 3.75f), 1e-4f);
            ExpectNear(e.ExportPoint(model), file, "export of import");
            ExpectNear(e.ImportPoint(e.ExportPoint(model)), model, "import of export");
            // Normals follow the axes but keep their length.
            const TVec3 n = e.ExportNormal(TVec3{0, 0, 1});
            // An absolute sum of 1 shows the scale is not applied to normals.
            EXPECT_FLOAT_EQ(std::abs(n.x) + std::abs(n.y) + std::abs(n.z), 1.0f);
            ++checked;
        }
    } while (std::next_permutation(axes.begin(), axes.end()));
    // 3! permutations times 8 sign patterns give 48.
    EXPECT_EQ(checked, 48);

    // Two codes naming the same file axis: the later write wins, the unnamed component stays.
    e.Scale = 1;
    e.AxisX = axPlusX, e.AxisY = axMinusX, e.AxisZ = axPlusZ;
    // File x first gets model x = 1, then -2 from model y overwrites it, and z gets 3.
    EXPECT_EQ(e.ExportPoint(TVec3{1, 2, 3}), (TVec3{-2, 2, 3}));
}

TEST(ImportOptions, ImportedObjectIsMappedAndSkippedPointsAreLeft) {
    TImportOptionManager manager;
    // The uppercase extension still finds the obj entry.
    TImportOption& obj = *manager.ForImport(".OBJ");
    obj.Scale = 2;
    TMeshObj mesh;
    mesh.AddVertex(TVec3{1, 2, 3});
    const int gone = mesh.AddVertex(TVec3{7, 8, 9});
    // A deleted vertex slot keeps its raw position after the mapping.
    mesh.Vertices().Delete(gone);
    obj.ApplyToImportedObject(mesh);
    // (1, 2, 3) swaps to (1, 3, 2), then scale 2 gives (2, 6, 4).
    EXPECT_EQ(mesh.Vertex(0).Position, (TVec3{2, 6, 4}));
    EXPECT_EQ(mesh.Vertex(gone).Position, (TVec3{7, 8, 9}));

    TVertex v = mesh.Vertex(0);
    obj.ApplyToExportedVertex(v);
    // Export divides by 2 and swaps back, returning the file point.
    EXPECT_EQ(v.Position, (TVec3{1, 2, 3}));
}

TEST(ImportOptions, FrameShowsTheExportScaleInverted) {
    // Import scale 2 shows as 0.5 when exporting; 4 typed there stores 0.25, which imports use.
    EXPECT_FLOAT_EQ(ScaleShownInFrame(2, true), 2);
    EXPECT_FLOAT_EQ(ScaleShownInFrame(2, false), 0.5f);
    // Zero is shown as 1 rather than inverted.
    EXPECT_FLOAT_EQ(ScaleShownInFrame(0, false), 1);
    EXPECT_FLOAT_EQ(ScaleFromFrame(4, true), 4);
    EXPECT_FLOAT_EQ(ScaleFromFrame(0, false), 1);
    TImportOption e;
    e.AxisX = axPlusX, e.AxisY = axPlusY, e.AxisZ = axPlusZ;
    e.Scale = ScaleFromFrame(4, false);
    EXPECT_FLOAT_EQ(e.Scale, 0.25f);
    // Scale 0.25 maps (4, 8, -12) to (1, 2, -3).
    EXPECT_EQ(e.ImportPoint(TVec3{4, 8, -12}), (TVec3{1, 2, -3}));
}

TEST(ImportOptions, BuiltInDefaultsAndStoredFlipIsInverted) {
    TImportOptionManager defaults;
    EXPECT_FALSE(defaults.ByExtension("obj")->ReverseFaces);
    EXPECT_TRUE(defaults.ByExtension("3ds")->ReverseFaces);
    for (int i = 0; i < defaults.Count(); ++i) {
        EXPECT_TRUE(defaults.Entry(i).WriteUV);
        EXPECT_EQ(defaults.Entry(i).Scale, 1.0f);
        // Each entry's FormatNumber equals its position in the manager.
        EXPECT_EQ(defaults.Entry(i).FormatNumber, i);
    }
    EXPECT_EQ(defaults.Count(), 10);

    TIniFile ini;
    // Flip=0 reads as ReverseFaces true and Flip=1 as false. AxisY=9 is outside codes 0 to 5, and
    // the lwo section is absent, so both keep defaults.
    ini.Parse("[Im/Exportobj]\nFlip=0\nAxisX=5\nAxisY=9\nScale=2.5\n[Im/Export3ds]\nFlip=1\n");
    TImportOptionManager read(&ini);
    TImportOption& obj = *read.ByExtension("obj");
    EXPECT_TRUE(obj.ReverseFaces);
    EXPECT_EQ(obj.AxisX, axMinusZ);
    EXPECT_EQ(obj.AxisY, axPlusZ); // a code out of range keeps the default
    EXPECT_FLOAT_EQ(obj.Scale, 2.5f);
    EXPECT_FALSE(read.ByExtension("3ds")->ReverseFaces);
    EXPECT_TRUE(read.ByExtension("lwo")->WriteUV);
}

TEST(ImportOptions, SettingsRoundTripThroughTheFile) {
    TImportOptionManager manager;
    for (int i = 0; i < manager.Count(); ++i) {
        TImportOption& e = manager.Entry(i);
        // Every entry gets settings that differ from its defaults, and switch values are flipped
        // from 0 to 1 or back.
        e.AxisX = int16_t((i + 1) % 6), e.AxisY = int16_t((i + 3) % 6), e.AxisZ = int16_t((i + 5) % 6);
        e.WriteUV = i % 2 == 0;
        e.ReverseFaces = i % 3 == 0;
        e.Scale = 0.125f * float(i + 1);
        for (TOptionItem& item : e.ImportItems) item.Value = 1 - item.Value;
        for (TOptionItem& item : e.ExportItems) item.Value = 1 - item.Value;
    }
    TIniFile ini;
    manager.Save(ini);
    // Numbers are written the same under every locale.
    EXPECT_EQ(ini.ReadString("Im/Exportobj", "Scale"), "0.625");
    EXPECT_EQ(ini.ReadString("Im/Exportobj", "_cbx_ExportNV"), "1");
    EXPECT_EQ(ini.ReadString("Im/Export3ds", "_cbx_BackwardUV"), "0");
    EXPECT_EQ(ini.ReadString("Im/Exportlwo", "_cbx_UVWeld"), "1");

    TIniFile reread;
    // Reparsing the saved text makes the round trip go through the file format itself, not the
    // in-memory ini.
    reread.Parse(ini.Text());
    TImportOptionManager back(&reread);
    ASSERT_EQ(back.Count(), manager.Count());
    for (int i = 0; i < manager.Count(); ++i) {
        const TImportOption &a = manager.Entry(i), &b = back.Entry(i);
        EXPECT_EQ(b.AxisX, a.AxisX) << a.Extension;
        EXPECT_EQ(b.AxisY, a.AxisY) << a.Extension;
        EXPECT_EQ(b.AxisZ, a.AxisZ) << a.Extension;
        EXPECT_EQ(b.WriteUV, a.WriteUV) << a.Extension;
        EXPECT_EQ(b.ReverseFaces, a.ReverseFaces) << a.Extension;
        EXPECT_EQ(b.Scale, a.Scale) << a.Extension;
        ASSERT_EQ(b.ImportItems.size(), a.ImportItems.size());
        ASSERT_EQ(b.ExportItems.size(), a.ExportItems.size());
        for (size_t k = 0; k < a.ImportItems.size(); ++k) EXPECT_EQ(b.ImportItems[k].Value, a.ImportItems[k].Value);
        for (size_t k = 0; k < a.ExportItems.size(); ++k) EXPECT_EQ(b.ExportItems[k].Value, a.ExportItems[k].Value);
    }
}

TEST(ImportOptions, FiltersAndLookUps) {
    TImportOptionManager manager;
    const std::string import = manager.ImportFilter();
    // The import filter opens with one pattern covering every readable extension and never
    // mentions pov or yaf.
    EXPECT_EQ(import.rfind("3DFile|*.lmx;*.car;*.rds;*.dxf;*.obj;*.rok;*.3ds;*.lwo;|", 0), 0u) << import;
    EXPECT_NE(import.find("|Wavefront (obj) |*.obj"), std::string::npos) << import;
    EXPECT_EQ(import.find("pov"), std::string::npos);
    EXPECT_EQ(import.find("yaf"), std::string::npos);
    EXPECT_EQ(manager.ExportFilter(), "DXF[3DFACE] (dxf) |*.dxf|Wavefront (obj) |*.obj|POV-Ray (pov) |*.pov|"
                                      "3D studio (3ds) |*.3ds|Lightwave object (lwo) |*.lwo|");

    EXPECT_EQ(manager.ForImport(".pov"), nullptr);
    EXPECT_EQ(manager.ForImport("obj"), nullptr); // the dot is part of what is compared
    EXPECT_EQ(manager.ForExport(".lmx"), nullptr);
    // Extension lookup ignores case.
    TImportOption* lwo = manager.ForImport(".LwO");
    ASSERT_NE(lwo, nullptr);
    // ForImport sets Direction true and NthExport sets it false. SwitchValue answers from the
    // items of that direction, so _cbx_ExportLWO2 is absent while importing and 1 while exporting.
    EXPECT_TRUE(lwo->Direction);
    EXPECT_EQ(lwo->SwitchValue("_cbx_UVWeld"), 0);
    EXPECT_EQ(lwo->SwitchValue("_cbx_ExportLWO2"), std::nullopt);
    EXPECT_EQ(manager.NthExport(4), lwo);
    EXPECT_FALSE(lwo->Direction);
    EXPECT_EQ(lwo->SwitchValue("_cbx_ExportLWO2"), 1);
    // Five export formats take positions 0 to 4.
    EXPECT_EQ(manager.NthExport(5), nullptr);
    EXPECT_EQ(manager.NthImport(0)->Extension, "lmx");
    EXPECT_EQ(manager.NthImport(7)->Extension, "lwo");
    EXPECT_EQ(manager.NthImport(8), nullptr);
    // A negative position gives nullptr as well.
    EXPECT_EQ(manager.NthImport(-1), nullptr);
    TImportOption* obj = manager.ForExport(".obj");
    EXPECT_EQ(obj->SwitchValue("_cbx_ExportTri"), 0);
    EXPECT_EQ(obj->SwitchValue("_cbx_ExportKeep"), 0); // a key that begins the item's key
    EXPECT_EQ(manager.ForExport(".3ds")->SwitchValue("_cbx_BackwardUV"), 1);

    TOptionItem item{"[cbx]Weld|restrWeld", 1};
    // The bracketed tag is wrapped in underscores and followed by the text before "|".
    EXPECT_EQ(item.SettingsKey(), "_cbx_Weld");
}
