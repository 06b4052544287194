// The writer: a document built in code is written and compared line by line with the text the
// format defines for it, and the writer's smaller promises are checked one by one.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/lmx.h"
#include "document/tests/lmx_testscene.h"
#include "document/tests/tempfiles.h"

namespace {

using lmxtest::ReadFile;
using lmxtest::TTestScene;

// Line ends are written here as "\n" and turned into CR LF before comparing.
const char* const kGolden = R"(Header {
  CreatedBy Lumarind v0.1.0 build 1
  Format 3
}
PrepareInfo {
  MeshObjectCount 1
  PartsObjectCount 1
  DeformerCount 2
}
 Document {
   GridWidth 0.5
   LargeGrid 5
   GridSnap True
 }
  RootAttr {
"author=tester"
  }
Bitmap {
  0 2 1 "skin.bmp"
  bin $8
BGRAbgra}
Materials {
  Material {
    name "Skin"
    Material {
      name Diffuse
      col3 200 100 50
    }
    Material {
      name DiffuseMap
      map 0
    }
    Material {
      name Specular
      val1 0.25
    }
    Material {
      name Shininess
      val1 0
    }
    Material {
      name Gloss
      vec4 0.5 1.25 -2 9.99999974737875e-06
    }
    Material {
      name Rim
      val255 77
    }
    ExtAttr {
      "shader=plain"
    }
  }
}
Object {
  ID 0
  BoneDeformed 1
   Structure {
     Name "Body"
     Stat 1 0 0
     Structure {
       Name "Limbs"
       Stat 1 0 0
       Mesh "Arm" 2 1 0 0
     }
   }
  MapsEx {
  }
  Vertexs {
    0 0.000000,0.000000,0.000000 65536 -1 1.0000
    0 1.000000,0.000000,0.000000 0 2 0.3333
    0 1.000000,1.000000,0.000000 2147483648 1 0.3333
    0 0.000000,1.000000,0.500000 1 -1 0.3333
    2 2.000000,0.500000,-1.250000 0 -1 0.3333
  }
  MaxDeformer 4
  AttachedDeformers {
    0 
    1  1,1.000000
    0 
    0 
    2  1,0.501961 2,0.498039
  }
  UVs {
    0 0,0,0 0 -1
    0 0,1,0 0 -1
    0 0,0,0.100000001490116 0 -1
    0 0,1,0.100000001490116 0 -1
  }
  Edges {
    0 0,1 65536 -1 0
    0 0,1 0 -1 1
    0 1,2 1099511627776 -1 0
    0 1,3 0 -1 1
    0 2,3 0 -1 0
    0 2,3 0 -1 1
    0 0,3 0 -1 0
    0 0,2 0 -1 1
    2 1,4 0 -1 0
    2 2,4 0 -1 0
  }
  Polygons {
    0 0,1,2,3 3302600 1 -1 0,1,3,2 0
    2 1,4,2 12250770 9223372036854775808 -1 -1,-1,-1 -1
  }
  ExtAttr {
"smooth=45"
  }
     Attr {
       HaveSpline False
       SplineType 0
       HaveMirror True
       AllMirror False
     }
}
Deformer {
  ID 1
  Type Bone
  Deformed 0
  Pos 0.500000 0.250000 0.333333
  Rot 0.000000 90.000000 -45.500000 0
  Scale 2.000000 1.000000 1.000000
  Pivot 0.000000 0.000000 0.000000
  ActivePos 1.000000 2.000000 3.000000
  ActiveRot 10.000000 20.000000 30.000000 0
  ActiveScale 1.000000 1.000000 1.000000
  ActivePivot 0.000000 0.000000 0.000000
  AttachedMesh 1 0
  Name "Spine"
  Stat 1 0 0
  Deformer {
    ID 2
    Type Bone
    Deformed 0
    Pos 0.000000 0.000000 2.000000
    Rot 0.000000 0.000000 0.000000 0
    Scale 1.000000 1.000000 1.000000
    Pivot 0.000000 0.000000 0.000000
    AttachedMesh 0 
    Name "Tip"
    Stat 1 0 3
    MirrorID 1 1
  }
}
Part {
  ID 3
  FileName "parts/prop.lmx"
  Pos -1.000000 0.000000 0.000000
  Rot 0.000000 0.000000 0.000000 0
  Scale 1.000000 1.000000 1.000000
  Pivot 0.000000 0.000000 0.000000
  Name "Prop"
  Stat 0 0 0
}
)";

// Puts a carriage return before each line feed, so "a\nb" becomes "a\r\nb". A text that already
// holds "\r\n" would get "\r\r\n", but kGolden has bare "\n" only.
std::string WithCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Splits on '\n' alone, so every line of a CR LF text keeps its trailing '\r'. Both sides of a
// comparison carry it alike. A final '\n' adds no empty last line because the loop stops when
// start reaches the size, an empty text gives no lines, and "\n\n" gives one empty line between
// them.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(LmxWriter, WritesTheDocumentLineByLine) {
    TTempDir dir;
    // The folder is passed so that the part source lies at folder + "/parts/prop.lmx", inside the
    // document's folder. That is why the golden text expects the relative FileName
    // "parts/prop.lmx".
    TTestScene t(dir.Path().string());
    // These three values are what the golden Document block shows as GridWidth 0.5, LargeGrid 5
    // and GridSnap True.
    TSavableData settings("Document");
    settings.Define("GridWidth", TVariant(0.5));
    settings.Define("LargeGrid", TVariant(int64_t(5)));
    settings.Define("GridSnap", TVariant(true));
    const std::string path = dir.File("golden.lmx");
    WriteLMXDocument(path, t.scene, &settings);

    const std::string written = ReadFile(path);
    const std::string expected = WithCrLf(kGolden);
    const std::vector<std::string> got = Lines(written), want = Lines(expected);
    // Stops at the shorter list so neither vector is read past its end. ASSERT_EQ ends the test at
    // the first differing line and reports it counted from 1.
    for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i)
        ASSERT_EQ(got[i], want[i]) << "line " << i + 1;
    // Catches extra or missing lines, which the loop above cannot see.
    EXPECT_EQ(got.size(), want.size());
    // Catches what Lines hides: "x\r\n" and "x" split alike, so only the whole-text check proves
    // the file ends with a line end.
    EXPECT_EQ(written, expected);
    // Numbers given while writing.
    EXPECT_EQ(t.picture->number, 0);
    // The writer numbers the mesh 0, Spine 1, Tip 2 and the part 3, matching the IDs in the golden
    // text.
    EXPECT_EQ(t.skin->number, 0);
    EXPECT_EQ(t.spine->ID, 1);
    EXPECT_EQ(t.prop->ID, 3);
}
// A preview picture starts the file as a 128 x 128, 24-bit Windows bitmap; the reader skips it by
// its size field and reads the same document as without it.
TEST(LmxWriter, PreviewBitmapStartsTheFileAndIsSkippedOnReading) {
    TTempDir dir;
    TTestScene t(dir.Path().string());
    // The preview is 5 x 3 while the file holds 128 x 128. The checks below only sample pixels and
    // expect the preview's single colour there.
    TMemoryBMP preview(5, 3);
    // Steps one 4-byte pixel at a time in blue, green, red order; the fourth byte is left as
    // Resize made it.
    for (std::size_t i = 0; i < preview.pixels.size(); i += 4) {
        preview.pixels[i] = 10;     // blue
        preview.pixels[i + 1] = 20; // green
        preview.pixels[i + 2] = 30; // red
    }
    TLMXSaveOptions options;
    options.preview = &preview;
    const std::string with = dir.File("with.lmx"), without = dir.File("without.lmx");
    WriteLMXDocument(with, t.scene, nullptr, options);
    WriteLMXDocument(without, t.scene, nullptr);

    const std::string a = ReadFile(with), b = ReadFile(without);
    // 14 bytes of file header plus 40 bytes of info header plus 16384 pixels at 3 bytes each,
    // giving 49206 bytes.
    constexpr std::size_t kBitmapBytes = 14 + 40 + 128 * 128 * 3;
    // The file with a preview is exactly the bitmap followed by the file without one.
    ASSERT_EQ(a.size(), kBitmapBytes + b.size());
    EXPECT_EQ(a.substr(0, 2), "BM");
    // Reads four bytes at the given offset as a little-endian unsigned number, the byte order of
    // the bitmap headers.
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(a[at])) | std::uint32_t(std::uint8_t(a[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(a[at + 2])) << 16 | std::uint32_t(std::uint8_t(a[at + 3])) << 24;
    };
    // Offset 2 holds the total bitmap size and offset 10 the start of the pixel data, 54 here.
    EXPECT_EQ(u32(2), kBitmapBytes);
    EXPECT_EQ(u32(10), 54u);
    // Offsets 18 and 22 hold width and height, and offset 28 the bits per pixel.
    EXPECT_EQ(u32(18), 128u);
    EXPECT_EQ(u32(22), 128u);
    EXPECT_EQ(std::uint8_t(a[28]), 24);
    // Samples the first pixel, one in row 64 at column 17, and the last. Each must carry blue 10,
    // green 20 and red 30, three bytes per pixel from offset 54.
    for (std::size_t px : {std::size_t(0), std::size_t(128 * 64 + 17), std::size_t(128 * 128 - 1)}) {
        EXPECT_EQ(std::uint8_t(a[54 + px * 3]), 10);
        EXPECT_EQ(std::uint8_t(a[54 + px * 3 + 1]), 20);
        EXPECT_EQ(std::uint8_t(a[54 + px * 3 + 2]), 30);
    }
    // After the bitmap the bytes equal the plain file, so the preview changes nothing in the
    // document text.
    EXPECT_EQ(a.substr(kBitmapBytes), b);

    TObject3DList withScene;
    TSavableData settings("Document");
    lmxtest::TTestContext context(&settings);
    // Reading must skip the bitmap by its size field. Rewriting what was read, without preview or
    // settings, must give the same bytes as the file written directly.
    lmxtest::Load(with, withScene, &context);
    const std::string again = dir.File("again.lmx");
    WriteLMXDocument(again, withScene, nullptr);
    EXPECT_EQ(ReadFile(again), b);
}

// A part's source inside the document's folder is written relative to it; one elsewhere keeps
// its stored path.
TEST(LmxWriter, PartSourcePathIsRelativeOnlyInsideTheFolder) {
    TTempDir dir;
    TTestScene t(dir.Path().string());
    const std::string path = dir.File("doc.lmx");
    WriteLMXDocument(path, t.scene, nullptr);
    // The expected line carries two spaces of indent and the CR LF the writer ends lines with.
    EXPECT_NE(ReadFile(path).find("  FileName \"parts/prop.lmx\"\r\n"), std::string::npos);

    // An absolute path outside the document's folder is written unchanged. The same file is
    // overwritten.
    t.partSource.FileName = "/elsewhere/prop.lmx";
    WriteLMXDocument(path, t.scene, nullptr);
    EXPECT_NE(ReadFile(path).find("  FileName \"/elsewhere/prop.lmx\"\r\n"), std::string::npos);
}

// What the format cannot hold is written so that the file stays readable: line ends in names
// and attribute lines become spaces, quotes inside names apostrophes, and coordinates that are
// not numbers 0.
TEST(LmxWriter, TextAndValuesThatWouldBreakTheFileAreTamed) {
    TTempDir dir;
    TObject3DList scene;
    // The quotes become apostrophes, and "\r" and "\n" each become one space, hence the two spaces
    // in "say 'hi'  there".
    TMeshObj* mesh = scene.NewObject("say \"hi\"\r\nthere");
    mesh->AttributeLines = {"a\nb"};
    // Both NaN and infinity are expected as 0.000000, while the finite z of 1 is written as it is.
    mesh->AddVertex(
        TVec3{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1});
    const std::string path = dir.File("tamed.lmx");
    WriteLMXDocument(path, scene, nullptr);
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find("     Name \"say 'hi'  there\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("\"a b\"\r\n"), std::string::npos);
    // The fields after the coordinates match an untouched point in the golden text: flags 0, no
    // partner (-1) and weight 0.3333.
    EXPECT_NE(text.find("    0 0.000000,0.000000,1.000000 0 -1 0.3333\r\n"), std::string::npos);

    TObject3DList back;
    // Loads with no context and the default mode. The tamed name must survive the round trip
    // unchanged.
    lmxtest::Load(path, back);
    ASSERT_EQ(back.ObjectCount(), 1);
    EXPECT_EQ(back.Object(0)->Name, "say 'hi'  there");
    EXPECT_EQ(back.Object(0)->Vertices().Count(), 1);
}

// Excluded pictures are not written; the pictures after them are numbered densely and a map node
// that uses an excluded picture writes -1.
TEST(LmxWriter, ExcludedPicturesAreLeftOutAndNumberedAround) {
    TTempDir dir;
    TObject3DList scene;
    TMemoryBMP* gone = scene.NewPicture();
    gone->Resize(1, 1);
    // The excluded picture comes first, so the kept one would be number 1 if numbering were not
    // dense.
    gone->excluded = true;
    TMemoryBMP* kept = scene.NewPicture();
    kept->Resize(1, 2);
    TMaterial* a = scene.NewMaterial();
    a->FindChild(int(mkDiffuseMap))->value.picture = gone;
    TMaterial* b = scene.NewMaterial();
    b->FindChild(int(mkDiffuseMap))->value.picture = kept;
    const std::string path = dir.File("pictures.lmx");
    WriteLMXDocument(path, scene, nullptr);
    const std::string text = ReadFile(path);
    // The writer leaves -1 on the excluded picture and gives the kept one 0.
    EXPECT_EQ(gone->number, -1);
    EXPECT_EQ(kept->number, 0);
    // The kept picture is written as number 0, width 1, height 2, an empty file name, and 8 bytes
    // of data for 2 pixels of 4 bytes each.
    EXPECT_NE(text.find("Bitmap {\r\n  0 1 2 \"\"\r\n  bin $8\r\n"), std::string::npos);
    // No line for the 1 x 1 excluded picture.
    EXPECT_EQ(text.find("  0 1 1 "), std::string::npos);
    // Material a's map refers to the excluded picture, so it is written as -1; material b's map is
    // written as 0.
    EXPECT_NE(text.find("      map -1\r\n"), std::string::npos);
    EXPECT_NE(text.find("      map 0\r\n"), std::string::npos);

    TObject3DList back;
    lmxtest::Load(path, back);
    ASSERT_EQ(back.PictureCount(), 1);
    ASSERT_EQ(back.MaterialCount(), 2);
    // A map of -1 reads back as no picture, and map 0 as the one picture read.
    EXPECT_EQ(back.Material(0)->FindChild(int(mkDiffuseMap))->value.picture, nullptr);
    EXPECT_EQ(back.Material(1)->FindChild(int(mkDiffuseMap))->value.picture, back.Picture(0));
}

// Bones and parts with a parent are written inside their parent's block only.
TEST(LmxWriter, ChildElementsAreWrittenOnlyInsideTheirParent) {
    TTempDir dir;
    TTestScene t(dir.Path().string());
    const std::string path = dir.File("children.lmx");
    {
        // Each saver lives in its own block and is closed before the file is read back.
        TLMXsaver saver(path, t.scene);
        saver.WriteElement(0, *t.tip);
        saver.Close();
    }
    // Tip has Spine as its parent, so writing Tip alone produces no Deformer block at all.
    EXPECT_EQ(ReadFile(path).find("Deformer {"), std::string::npos);
    {
        TLMXsaver saver(path, t.scene);
        saver.WriteElement(0, *t.spine);
        saver.Close();
    }
    const std::string text = ReadFile(path);
    // Writing Spine puts Tip inside Spine's block, indented two more spaces, with the IDs 1 and 2
    // the golden text also shows.
    EXPECT_NE(text.find("\r\nDeformer {\r\n  ID 1\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n  Deformer {\r\n    ID 2\r\n"), std::string::npos);
}

} // namespace
