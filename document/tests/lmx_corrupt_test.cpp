// Damaged and hostile ".lmx" files: cut at every byte, single bytes replaced, every number
// replaced by bad or extreme values, and a table of hand-made cases. Reading must end in a clean
// result or an EBlockFileError naming the file, never a crash, a hang or an allocation that the
// file's size cannot back; the meshes it leaves behind stay structurally sound.

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/lmx.h"
#include "document/tests/lmx_testscene.h"
#include "document/tests/tempfiles.h"
#include "testsupport/invariants.h"

// The largest single allocation made while tracking is on.
namespace {
// Operator new records sizes only while this is true. LoadChecked sets it just around a load, so
// allocations made by the test framework and by scene setup are not counted.
std::atomic<bool> g_tracking{false};
// The largest request seen since LoadChecked last reset it to 0.
std::atomic<std::size_t> g_largest{0};

// Raises g_largest to n and never lowers it. A failed compare_exchange_weak reloads seen, so the
// loop ends once the stored value is at least n. Example: stored 100 and n 300 stores 300; n 50
// skips the loop.
void Note(std::size_t n) {
    if (!g_tracking.load(std::memory_order_relaxed)) return;
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
    }
}
} // namespace

// The replacements allocate with malloc, so freeing with free is right.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    // The size is noted before allocating, so a huge request that malloc refuses still counts
    // against the limit, on top of the bad_alloc that LoadChecked reports.
    Note(n);
    // malloc(0) may return null, but operator new must not, so a zero-byte request asks for one
    // byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Same rule as the scalar form, so array buffers are counted too.
void* operator new[](std::size_t n) {
    Note(n);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Everything handed out above came from malloc, so free is the matching release.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
// free needs no size, so the sized form just forwards and the size is ignored.
void operator delete(void* p, std::size_t) noexcept {
    ::operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    ::operator delete[](p);
}
#pragma GCC diagnostic pop

namespace {

using lmxtest::TTestContext;

// Nothing a reader of a small file needs comes near this: its block buffer is 200 KB.
constexpr std::size_t kAllocationLimit = std::size_t(4) << 20;

// Inserts '\r' before each '\n', so "a\nb" becomes "a\r\nb". Text that already has "\r\n" would
// gain a second '\r'.
std::string CrLf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// What a load ended in.
struct TOutcome {
    // Set only when both Open and Load return without throwing.
    bool ok = false;
    // The EBlockFileError message. It stays empty on success and when some other exception was
    // caught.
    std::string error;
};

// Loads the file into a fresh scene; any exception other than EBlockFileError fails the test.
// Every object left in the scene must be sound, and no single allocation may exceed the limit.
TOutcome LoadChecked(const std::string& path, const std::function<void(TObject3DList&)>& check = {}) {
    TOutcome outcome;
    TObject3DList scene;
    TSavableData settings("Document");
    settings.Define("GridWidth", TVariant(1.0));
    TTestContext context(&settings);
    // Reset and switch tracking on only now, so the scene, the settings store and the context
    // built above are not measured.
    g_largest = 0;
    g_tracking = true;
    try {
        TLMXobject reader;
        reader.Open(path);
        reader.Load(&context, scene, lmxAll);
        outcome.ok = true;
    } catch (const EBlockFileError& e) {
        outcome.error = e.what();
        // Each error must carry the exact path given to Open.
        EXPECT_EQ(e.Path(), path);
    } catch (const std::exception& e) {
        // Any other std::exception fails the test, including bad_alloc from the replaced operator
        // new.
        ADD_FAILURE() << "unexpected exception: " << e.what();
    }
    // Tracking goes off before the checks below, whose own allocations must not count.
    g_tracking = false;
    EXPECT_LE(g_largest.load(), kAllocationLimit);
    // Meshes are checked even after a failed load, because objects read before the error stay in
    // the scene.
    for (TMeshObj* mesh : scene.Objects()) EXPECT_MESH_VALID(*mesh);
    // The case's check runs only on a successful load. A failed load may leave the scene partly
    // built.
    if (check && outcome.ok) check(scene);
    return outcome;
}

// The writer's rendering of the test document.
std::string SampleFile(const TTempDir& dir) {
    // Builds the shared test scene in the temporary directory, writes it with a GridWidth of 0.5
    // and returns the file's bytes.
    lmxtest::TTestScene t(dir.Path().string());
    TSavableData settings("Document");
    settings.Define("GridWidth", TVariant(0.5));
    const std::string path = dir.File("sample.lmx");
    WriteLMXDocument(path, t.scene, &settings);
    return lmxtest::ReadFile(path);
}

TEST(LmxCorrupt, CutAtEveryByte) {
    TTempDir dir;
    const std::string full = SampleFile(dir);
    // The whole file must load first, so any failure below comes from the cut and not from the
    // sample itself.
    ASSERT_TRUE(LoadChecked(dir.Write("cut.lmx", full)).ok);
    int failures = 0;
    // n runs from 0 to size minus 1. Every proper prefix is tried, starting with the empty file.
    for (std::size_t n = 0; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        const TOutcome o = LoadChecked(dir.Write("cut.lmx", full.substr(0, n)));
        if (!o.ok) ++failures;
        // HasFailure covers the whole test so far, so the loop stops at the first prefix that
        // breaks a rule rather than repeating the report for every later prefix.
        if (::testing::Test::HasFailure()) return;
    }
    // A cut inside a picture's data cannot be read; most other cuts just end the blocks early.
    EXPECT_GT(failures, 0);
}

TEST(LmxCorrupt, SingleBytesReplaced) {
    TTempDir dir;
    const std::string full = SampleFile(dir);
    for (std::size_t i = 0; i < full.size(); ++i) {
        // Six characters are substituted at every position: both braces, a sign, a digit, a line
        // break and a quote.
        for (char c : {'}', '{', '-', '9', '\n', '"'}) {
            // Writing a character over itself would leave the file unchanged, so that pair is
            // skipped.
            if (full[i] == c) continue;
            std::string bad = full;
            bad[i] = c;
            SCOPED_TRACE(std::to_string(i) + " -> " + c);
            LoadChecked(dir.Write("byte.lmx", bad));
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// Every number of the file in turn replaced by values that are bad or extreme for some field.
TEST(LmxCorrupt, NumbersReplaced) {
    TTempDir dir;
    const std::string full = SampleFile(dir);
    const char* const variants[] = {
        "-1", "-2147483649", "2147483647", "99999999999999999999", "nan", "inf", "0x10", "1e39", "", "3.5"};
    std::size_t i = 0, numbers = 0;
    // Numbers are only looked for in the text, not in the picture's data.
    const std::size_t textStart = full.find("Materials {");
    while (i < full.size()) {
        const bool digit = full[i] >= '0' && full[i] <= '9';
        if (!digit || i < textStart) {
            ++i;
            continue;
        }
        std::size_t start = i;
        // A leading minus belongs to the number, so "-1" is replaced whole rather than leaving "-"
        // in front of the variant.
        if (start > 0 && full[start - 1] == '-') --start;
        while (i < full.size() && ((full[i] >= '0' && full[i] <= '9') || full[i] == '.')) ++i;
        ++numbers;
        for (const char* v : variants) {
            // The number is spliced out and the variant put in its place. The empty variant simply
            // deletes the number.
            const std::string bad = full.substr(0, start) + v + full.substr(i);
            SCOPED_TRACE(full.substr(start, i - start) + " at " + std::to_string(start) + " -> " + v);
            LoadChecked(dir.Write("number.lmx", bad));
            if (::testing::Test::HasFailure()) return;
        }
    }
    // More than 100 numbers shows that the scan really walked the text part of the sample.
    EXPECT_GT(numbers, 100u);
}

// Hand-made files: each either loads (and then passes its check) or fails with a message that
// contains the given text.
struct TCase {
    // Shown by SCOPED_TRACE when a case fails.
    const char* name;
    // Written with "\n" line ends; HandMadeCases turns them into CR LF before writing.
    std::string text;
    const char* error; // null: must load
    // Runs only when the case loads. An empty function checks nothing beyond LoadChecked's own
    // rules.
    std::function<void(TObject3DList&)> check;
};

// n copies of s joined with nothing between them. Zero or a negative n gives an empty string.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The numbers from 1 to n joined by commas. IdList(3) is "1,2,3", and any n below 1 gives an empty
// string.
std::string IdList(int n) {
    std::string out;
    for (int i = 1; i <= n; ++i) {
        if (i > 1) out += ',';
        out += std::to_string(i);
    }
    return out;
}

const std::string kTable = "PrepareInfo {\n  MeshObjectCount 2\n  DeformerCount 2\n}\n";
const std::string kThreePoints = "  Vertexs {\n    0 0,0,0 0 -1\n    0 1,0,0 0 -1\n    0 1,1,0 0 -1\n  }\n";

// Builds a fresh list on each call.
std::vector<TCase> Cases() {
    return {
        {"negative object ID: a new object", kTable + "Object {\n  ID -3\n" + kThreePoints + "}\n", nullptr,
         [](TObject3DList& s) {
             ASSERT_EQ(s.ObjectCount(), 1);
             EXPECT_EQ(s.Object(0)->Vertices().Count(), 3);
         }},
        {"object ID registered as a bone",
         kTable + "Deformer {\n  ID 0\n}\nObject {\n  ID 0\n}\n",
         "does not name a polygon object",
         {}},
        {"bone weight naming an object",
         kTable + "Object {\n  ID 0\n" + kThreePoints + "  AttachedDeformers {\n    1  0,1.0\n  }\n}\n",
         "does not name a bone",
         {}},
        {"driven object naming a bone",
         kTable + "Deformer {\n  ID 0\n  AttachedMesh 1 0\n}\n",
         "does not name a polygon object",
         {}},
        {"object defined twice", kTable + "Object {\n  ID 1\n}\nObject {\n  ID 1\n}\n", "defined twice", {}},
        {"bone nested in itself",
         kTable + "Deformer {\n  ID 1\n  Deformer {\n    ID 1\n  }\n}\n",
         "defined twice",
         {}},
        {"mirror naming an object",
         kTable + "Object {\n  ID 0\n}\nDeformer {\n  ID 1\n  MirrorID 0 1\n}\n",
         "does not name a part or bone",
         {}},
        {"corners out of range or repeated keep their numbers",
         "Object {\n" + kThreePoints +
             "  Polygons {\n    0 0,1,9 0 0 -1\n    0 0,0,1 0 0 -1\n    0 -5,1,2 0 0 -1\n    0 0,1\n"
             "    0 0,1,2 0 1 -1\n  }\n}\n",
         nullptr,
         [](TObject3DList& s) {
             TPolygnList& p = s.Object(0)->Polygons();
             ASSERT_EQ(p.Count(), 5);
             // The first four polygons have a corner out of range, a repeated corner, a negative
             // corner or only two corners. Each is kept at its position with nothing but the
             // transient flag.
             for (int i = 0; i < 4; ++i)
                 EXPECT_EQ(p[i].Flags.Value(), TElementFlags::Bit(efTransient).Value()) << i;
             EXPECT_EQ(p[4].CornerCount, 3);
             EXPECT_TRUE(p[4].Flags.Has(efSelected));
         }},
        {"five corners",
         "Object {\n" + kThreePoints + "  Polygons {\n    0 0,1,2,0,1\n  }\n}\n",
         "more than four corners",
         {}},
        {"picture size that overflows",
         "Bitmap {\n  0 2147483647 2147483647 \"x\"\n  bin $4\nabcd}\n",
         "needs 18446744056529682436 bytes",
         {}},
        {"picture size beyond 31 bits",
         "Bitmap {\n  0 4294967297 1 \"x\"\n  bin $4\nabcd}\n",
         "is not valid",
         {}},
        {"picture disagreeing with its data",
         "Bitmap {\n  0 2 2 \"x\"\n  bin $8\nabcdefgh}\n",
         "needs 16 bytes",
         {}},
        {"picture of size 0", "Bitmap {\n  0 0 5 \"x\"\n  bin $0\n}\n", "is not valid", {}},
        {"picture without a size line", "Bitmap {\n  bin $4\nabcd}\n", "needs 260100 bytes", {}},
        {"picture size that is not a number",
         "Bitmap {\n  0 2e3 1 \"x\"\n  bin $4\nabcd}\n",
         "picture width",
         {}},
        {"more bone weight lines than points",
         "Object {\n" + kThreePoints + "  AttachedDeformers {\n" + Repeat("    0 \n", 4) + "  }\n}\n",
         "more bone weight lines than points",
         {}},
        {"colour values out of range are clamped",
         "Materials {\n  Material {\n    name \"M\"\n    Material {\n      name Diffuse\n      col3 300 -5 "
         "1e9\n"
         "    }\n    Material {\n      name DiffuseMap\n      map 5\n    }\n  }\n}\n",
         nullptr,
         [](TObject3DList& s) {
             ASSERT_EQ(s.MaterialCount(), 1);
             const TMaterial* d = s.Material(0)->FindChild(int(mkDiffuse));
             // The three channels 300, -5 and 1e9 are clamped into 0..255, giving 255, 0 and 255.
             EXPECT_EQ(d->value.f[0], 255.0f);
             EXPECT_EQ(d->value.f[1], 0.0f);
             EXPECT_EQ(d->value.f[2], 255.0f);
             // The packed colour is built from the clamped channels: 255 for both outer bytes and
             // 0 in the middle, which is 0xFF00FF.
             EXPECT_EQ(s.Material(0)->colour, 0xFF00FF);
             // "map 5" names a picture the file never defines, so the map is left null.
             EXPECT_EQ(s.Material(0)->FindChild(int(mkDiffuseMap))->value.picture, nullptr);
         }},
        {"coordinates that are not numbers keep the previous value",
         "Object {\n  Vertexs {\n    0 4,5,6\n    0 nan,inf,0x10\n    0 1e39,-infinity,+2\n  }\n}\n", nullptr,
         [](TObject3DList& s) {
             TDynamicVecPoint& v = s.Object(0)->Vertices();
             ASSERT_EQ(v.Count(), 3);
             // On the second line nan and inf keep x = 4 and y = 5, and "0x10" reads as 0.
             EXPECT_EQ(v[1].Position, (TVec3{4, 5, 0}));
             EXPECT_EQ(v[2].Position, (TVec3{4, 5, 2}));
         }},
        {"flags that are not a number",
         "Object {\n  Vertexs {\n    0 1,2,3 nan -1\n  }\n}\n",
         "flag set",
         {}},
        {"weight that is infinite",
         "Object {\n  Vertexs {\n    0 1,2,3 0 -1 inf\n  }\n}\n",
         "spline weight",
         {}},
        {"weight beyond float range",
         "Object {\n  Vertexs {\n    0 1,2,3 0 -1 1e39\n  }\n}\n",
         "spline weight",
         {}},
        {"partner in hexadecimal", "Object {\n  Vertexs {\n    0 1,2,3 0 0x1\n  }\n}\n", "partner", {}},
        {"partner beyond 32 bits",
         "Object {\n  Vertexs {\n    0 1,2,3 0 4294967296\n  }\n}\n",
         "partner",
         {}},
        {"sub-mesh number that is not an integer",
         "Object {\n  Structure {\n    Mesh \"a\" 1.5 1 0 0\n  }\n}\n",
         "sub-mesh number",
         {}},
        {"map kind out of range",
         "Object {\n  Structure {\n    Map \"m\" 1 1 0 9 0 0\n  }\n}\n",
         "map kind",
         {}},
        {"tree state out of range", "Object {\n  Structure {\n    Stat 1 0 256\n  }\n}\n", "tree state", {}},
        {"blocks nested too deep", "Object {\n" + Repeat("Structure {\n", 300), "nested deeper", {}},
        {"partners that do not pair up are dropped",
         std::string(
             "Object {\n  Vertexs {\n    0 1,2,3 0 7\n    0 1,2,3 0 -2\n    0 1,2,3 0 -9\n    0 1,2,3 0 4\n"
             "    0 1,2,3 0 3\n    0 1,2,3 0 3\n  }\n") +
             "  Polygons {\n    0 0,1,9 0 0 1\n    0 0,1,2 0 0 0\n  }\n}\n",
         nullptr,
         [](TObject3DList& s) {
             TDynamicVecPoint& v = s.Object(0)->Vertices();
             EXPECT_EQ(v[0].Partner, -1); // beyond the list
             EXPECT_EQ(v[1].Partner, -2); // on the mirror plane
             EXPECT_EQ(v[2].Partner, -1);
             EXPECT_EQ(v[3].Partner, 4); // a pair
             EXPECT_EQ(v[4].Partner, 3);
             EXPECT_EQ(v[5].Partner, -1);                       // one-sided
             EXPECT_EQ(s.Object(0)->Polygons()[1].Partner, -1); // names a placeholder
         }},
        {"an edge that cannot be added keeps its number",
         "Object {\n" + kThreePoints +
             "  Edges {\n    0 0,9 0 -1 0\n    0 0,1 0 2 0\n    0 1,2 0 1 0\n    0 x 0 -1 1\n  }\n}\n",
         nullptr,
         [](TObject3DList& s) {
             TDynamicEdge& e = s.Object(0)->Edges();
             ASSERT_EQ(e.Count(), 4);
             EXPECT_TRUE(e[0].Flags.Has(efTransient));
             EXPECT_EQ(e[1].Partner, 2);
             EXPECT_EQ(e[2].Partner, 1);
             EXPECT_TRUE(e[3].Flags.Has(efTransient));
         }},
        {"counts and lists far beyond the file",
         "PrepareInfo {\n  MeshObjectCount 2147483647\n  PartsObjectCount 2147483647\n  DeformerCount "
         "99999999999\n}\nDeformer {\n  ID 5\n  AttachedMesh 2000000000 1, 2 ,x\n}\n"
         "Object {\n  ID 1\n}\nObject {\n  ID 2\n}\n",
         nullptr,
         [](TObject3DList& s) {
             // The huge counts in PrepareInfo reserve nothing. Only the bone, objects 1 and 2, and
             // the object made for "x" exist.
             ASSERT_EQ(s.ElementCount(), 4);
             auto* bone = dynamic_cast<TDelegateElement*>(s.Element(0));
             ASSERT_NE(bone, nullptr);
             ASSERT_EQ(bone->DrivenObjects.size(), 3u);
             EXPECT_EQ(bone->DrivenObjects[0], s.Element(1));
             EXPECT_EQ(bone->DrivenObjects[1], s.Element(2));
             EXPECT_EQ(bone->DrivenObjects[2]->ID, 0); // "x" counts as 0: an object made by reference
         }},
        {"more references than the rest of the file can define",
         "PrepareInfo {\n  MeshObjectCount 1000\n}\nDeformer {\n  ID 0\n  AttachedMesh 200 " + IdList(200) +
             "\n}\n",
         "more elements are referenced than the file can hold",
         {}},
        {"referenced bones never defined still belong to the scene",
         "PrepareInfo {\n  MeshObjectCount 3\n}\nObject {\n  ID 0\n" + kThreePoints +
             "  AttachedDeformers {\n    1  1,0.5\n    2  1,0.25 2,0.75\n    1  7,1\n  }\n}\n",
         nullptr,
         [](TObject3DList& s) {
             // Bones 1 and 2 are made by reference, giving three elements in all. ID 7 lies beyond
             // MeshObjectCount 3.
             ASSERT_EQ(s.ElementCount(), 3);
             TDynamicVecPoint& v = s.Object(0)->Vertices();
             EXPECT_EQ(v[0].DeformerCount, 1);
             // A weight of 0.5 scales to 127.5 on the 0..255 range and is stored as 128.
             EXPECT_EQ(v.Skin(0).DeformerWeights[0], 128);
             EXPECT_EQ(v[1].DeformerCount, 2);
             EXPECT_EQ(v.Skin(1).Deformers[1], s.Element(2));
             EXPECT_EQ(v[2].DeformerCount, 0); // ID 7 lies outside the table
             // Only the two bones the object actually uses are attached to it.
             EXPECT_EQ(s.Object(0)->AttachedDeformers.size(), 2u);
         }},
        {"preview size beyond the file",
         std::string("BM\xff\xff\xff\x00", 6) + "Header {\n}\n",
         "preview picture",
         {}},
        {"preview cut short", "BM\x10", "preview picture", {}},
        // Nothing of the format is not an empty document.
        {"an empty file", "", "not a Lumarind document", {}},
        {"another format", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "not a Lumarind document", {}},
        {"only unknown blocks", "Scene {\n  Mesh {\n  }\n}\n", "not a Lumarind document", {}},
        {"no header is still a document", "Materials {\n}\n", nullptr, {}},
        // A file that ends inside a block (read or skipped) or a payload has lost its end.
        {"cut inside an object", "Object {\n" + kThreePoints, "ends inside the \"Object\" block opened at line 1", {}},
        {"cut inside a skipped block", "Materials {\n}\nFuture {\n  Inner {\n  }\n", "ends inside the \"Future\" block opened at line 3", {}},
        {"cut inside a payload", "Bitmap {\n  0 2 2 \"x\"\n  bin $10\nabcd", "cut short", {}},
    };
}

TEST(LmxCorrupt, HandMadeCases) {
    TTempDir dir;
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // The same file name is reused for every case. It is what the error message is checked to
        // contain.
        const TOutcome o = LoadChecked(dir.Write("case.lmx", CrLf(c.text)), c.check);
        if (c.error) {
            EXPECT_FALSE(o.ok);
            // The expected text only has to appear somewhere in the message.
            EXPECT_NE(o.error.find(c.error), std::string::npos) << o.error;
            // Errors name the file (and the line where it is known).
            EXPECT_NE(o.error.find("case.lmx"), std::string::npos) << o.error;
        } else {
            EXPECT_TRUE(o.ok) << o.error;
        }
    }
}

// An error names the line it was found on.
TEST(LmxCorrupt, ErrorsNameTheLine) {
    TTempDir dir;
    const std::string path =
        dir.Write("line.lmx", CrLf("Object {\n  Vertexs {\n    0 1,2,3 0 -1\n    0 1,2,3 zz\n"));
    try {
        // The temporary scene lives until the end of the statement, which covers the whole load.
        lmxtest::Load(path, *std::make_unique<TObject3DList>());
        // Reaching this line means the load returned without throwing.
        FAIL() << "no error";
    } catch (const EBlockFileError& e) {
        // The line number is counted from 1, and CR LF counts as a single line end.
        EXPECT_EQ(e.Line(), 4);
        EXPECT_NE(std::string(e.what()).find("line 4"), std::string::npos) << e.what();
    }
}

} // namespace
