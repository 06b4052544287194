// Tests of the attribute store (TSavableData) and of material trees (TMaterial).
#include <array>
#include <cctype>
#include <clocale>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/errors.h"
#include "geometry/material.h"
#include "geometry/picture.h"
#include "geometry/savabledata.h"

namespace {

// ---------------------------------------------------------------------------------------------
// TSavableData

std::string UndefinedMessage(const std::string& key) {
    // Expected EDataError text for an undefined key, with the key embedded exactly as given.
    return "未定義の変数" + key + "にアクセスしました!";
}

// Runs f and returns the EDataError text it raised ("" when it raised nothing).
template <class F> std::string DataErrorOf(F f) {
    // Only EDataError is caught; any other exception propagates and fails the test.
    try {
        f();
    } catch (const EDataError& e) {
        return e.what();
    }
    // An empty result therefore means f completed without an EDataError.
    return "";
}

TEST(SavableData, DefineSetGetKeepsTypeAndOrder) {
    TSavableData d("Attr");
    // Each Define fixes the entry's type from the TVariant alternative, as the Get checks below
    // show: bool, int64_t, double and text.
    d.Define("Visible", true);
    d.Define("Count", 42);
    d.Define("Width", 0.5);
    d.Define("Title", "abc");
    EXPECT_EQ(d.Name(), "Attr");

    EXPECT_EQ(d.Get("Visible"), TVariant(true));
    EXPECT_EQ(d.Get("Count"), TVariant(int64_t(42)));
    EXPECT_EQ(d.Get("Width"), TVariant(0.5));
    EXPECT_EQ(d.Get("Title"), TVariant(std::string("abc")));

    d.Set("Visible", false);
    // -9000000000 does not fit in 32 bits, so this checks that integer entries keep 64-bit values.
    d.Set("Count", int64_t(-9000000000));
    d.Set("Width", 60); // an integer given to a float entry still reads back as a float
    // A value containing "=" and a space is stored verbatim; Lines does not escape it.
    d.Set("Title", std::string("a=b c"));
    EXPECT_EQ(d.Get("Visible"), TVariant(false));
    EXPECT_EQ(d.Get("Count"), TVariant(int64_t(-9000000000)));
    // 60 was stored as the text "60" and is parsed back in the entry's float type, giving 60.0.
    EXPECT_EQ(d.Get("Width"), TVariant(60.0));
    EXPECT_EQ(d.Get("Title"), TVariant(std::string("a=b c")));

    // Booleans are written as True/False, and the float 60 has no decimal point under the %.15g
    // rule.
    EXPECT_EQ(d.Lines(),
              (std::vector<std::string>{"Visible=False", "Count=-9000000000", "Width=60", "Title=a=b c"}));
    ASSERT_EQ(d.Count(), 4);
    EXPECT_EQ(d.Key(2), "Width");
    EXPECT_EQ(d.Value(2), "60");

    // Defining again replaces in place.
    d.Define("Count", 7);
    // Redefining Count keeps its index 1 and the entry count of 4.
    EXPECT_EQ(d.Count(), 4);
    EXPECT_EQ(d.IndexOf("Count"), 1);
    EXPECT_EQ(d.GetInt("Count"), 7);
}

TEST(SavableData, FloatsAreWrittenWithFifteenSignificantDigits) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {60, "60"},
        {1e-20, "1e-20"},
        {1.0 / 3.0, "0.333333333333333"},
        {-2.5, "-2.5"},
        {0.00001, "1e-05"},
        {1e15, "1e+15"},
        {123456789012345.0, "123456789012345"},
        {123456789012345678.0, "1.23456789012346e+17"},
        {double(0.1f), "0.100000001490116"},
    };
    // The cases cover the switch to exponent form below 1e-4 and from 1e15 on, rounding to 15
    // digits for 1.0 / 3.0 and 123456789012345678, and a widened float.
    for (const auto& c : cases) {
        // FormatFloat15 and the text stored by Define must agree for every case.
        EXPECT_EQ(FormatFloat15(c.value), c.text);
        TSavableData d;
        d.Define("v", c.value);
        EXPECT_EQ(d.GetText("v"), c.text);
        // What is written reads back as the nearest double of the written digits.
        EXPECT_NEAR(d.GetFloat("v"), c.value, std::fabs(c.value) * 1e-14) << c.text;
    }
}

TEST(SavableData, UnknownKeyRaisesDataError) {
    TSavableData d("Document");
    d.Define("GridWidth", 1.0);
    const std::string expected = UndefinedMessage("Gridwidth"); // keys match exactly
    EXPECT_EQ(DataErrorOf([&] { d.Get("Gridwidth"); }), expected);
    EXPECT_EQ(DataErrorOf([&] { d.GetFloat("Gridwidth"); }), expected);
    EXPECT_EQ(DataErrorOf([&] { d.GetText("Gridwidth"); }), expected);
    // Set and SetRaw fail with the same message as the reads and create no entry.
    EXPECT_EQ(DataErrorOf([&] { d.Set("Gridwidth", 2.0); }), expected);
    EXPECT_EQ(DataErrorOf([&] { d.SetRaw("Gridwidth", "2"); }), expected);
    EXPECT_EQ(d.Count(), 1); // a failed replace creates nothing
    EXPECT_EQ(std::string(d.Lines()[0]), "GridWidth=1");
}

TEST(SavableData, TypedReadsParseOrRejectText) {
    TSavableData d;
    // An empty text entry serves as a slot; SetRaw stores any text whatever the entry's type.
    d.Define("k", "");
    const struct {
        const char* text;
        int boolean; // 1 true, 0 false, -1 rejected
    } bools[] = {{"True", 1}, {"true", 1},   {"TRUE", 1}, {"1", 1},  {"False", 0}, {"false", 0},
                 {"0", 0},    {" True ", 1}, {"yes", -1}, {"2", -1}, {"", -1},     {"Truex", -1}};
    // Booleans accept True/False in any case and 1/0 with blanks trimmed; other text, including
    // empty text and a trailing character, throws.
    for (const auto& c : bools) {
        d.SetRaw("k", c.text);
        if (c.boolean < 0)
            EXPECT_THROW(d.GetBool("k"), EDataError) << c.text;
        else
            EXPECT_EQ(d.GetBool("k"), c.boolean == 1) << c.text;
    }

    const struct {
        const char* text;
        bool isInt;
        int64_t i;
        bool isFloat;
        double f;
    } numbers[] = {
        {"12", true, 12, true, 12},   {"-7", true, -7, true, -7},
        {"2.5", false, 0, true, 2.5}, {"1e-20", false, 0, true, 1e-20},
        {"0,5", false, 0, false, 0},  {"12x", false, 0, false, 0},
        {"", false, 0, false, 0},     {"99999999999999999999", false, 0, true, 1e20},
        {"True", false, 0, false, 0},
    };
    // A 20-digit integer overflows int64_t, so GetInt rejects it while GetFloat reads it as 1e20;
    // a decimal comma is rejected by both.
    for (const auto& c : numbers) {
        d.SetRaw("k", c.text);
        if (c.isInt)
            EXPECT_EQ(d.GetInt("k"), c.i) << c.text;
        else
            EXPECT_THROW(d.GetInt("k"), EDataError) << c.text;
        if (c.isFloat)
            EXPECT_DOUBLE_EQ(d.GetFloat("k"), c.f) << c.text;
        else
            EXPECT_THROW(d.GetFloat("k"), EDataError) << c.text;
    }

    // Get answers in the defined type, so bad text for a typed entry is an error too.
    d.Define("n", 3);
    // SetRaw skips type checks, so the mismatch shows only when Get parses the text for the
    // integer type.
    d.SetRaw("n", "three");
    std::string message = DataErrorOf([&] { d.Get("n"); });
    // The message must contain both the bad text and the quoted key.
    EXPECT_NE(message.find("three"), std::string::npos) << message;
    EXPECT_NE(message.find("\"n\""), std::string::npos) << message;
}

TEST(SavableData, AssignReplacesEntriesAndKeepsKnownTypes) {
    TSavableData d;
    d.Define("Smooth", 30.0);
    d.Define("Mirror", false);
    // Entries are filled in list order: the later Mirror=False replaces Mirror=True in place,
    // Extra splits at its first "=", and Bare gets an empty value.
    d.Assign({"Mirror=True", "Extra=a=b", "Smooth=45.5", "Bare", "Mirror=False"});
    EXPECT_EQ(d.Lines(), (std::vector<std::string>{"Mirror=False", "Extra=a=b", "Smooth=45.5", "Bare="}));
    // Smooth and Mirror keep the double and bool types defined before Assign; Extra is new and
    // answers as text.
    EXPECT_EQ(d.Get("Smooth"), TVariant(45.5));
    EXPECT_EQ(d.Get("Mirror"), TVariant(false));
    EXPECT_EQ(d.Get("Extra"), TVariant(std::string("a=b")));
    // An empty list leaves no entries, definitions included.
    d.Assign({});
    EXPECT_EQ(d.Count(), 0);
    EXPECT_FALSE(d.Has("Smooth"));
}

// Sets LC_ALL for the lifetime of the object and restores the previous locale afterwards.
class LocaleGuard {
public:
    explicit LocaleGuard(const char* name) {
        // The name is copied into saved_ before the next setlocale call, which may overwrite the
        // buffer that setlocale returned.
        const char* old = std::setlocale(LC_ALL, nullptr);
        saved_ = old ? old : "C";
        // active_ is false when the system lacks the named locale; the previous locale then stays
        // in force.
        active_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    // Runs on every exit, including a skipped or failed test.
    ~LocaleGuard() { std::setlocale(LC_ALL, saved_.c_str()); }
    bool Active() const { return active_; }

private:
    std::string saved_;
    bool active_ = false;
};

TEST(SavableData, TextIsTheSameUnderADecimalCommaLocale) {
    LocaleGuard guard("de_DE.UTF-8");
    if (!guard.Active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    // Confirms the locale really uses a decimal comma, otherwise the checks below would prove
    // nothing.
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");

    TSavableData d;
    d.Define("w", 0.1);
    d.Define("h", 1.0 / 3.0);
    d.Define("big", 1234567.25);
    // "." is kept despite the locale; 1234567.25 has nine significant digits, so it is written in
    // full.
    EXPECT_EQ(d.Lines(), (std::vector<std::string>{"w=0.1", "h=0.333333333333333", "big=1234567.25"}));
    d.SetRaw("w", "2.75");
    EXPECT_EQ(d.GetFloat("w"), 2.75);
    d.SetRaw("w", "2,75");
    // Comma text is still rejected under the comma locale, because parsing accepts only ".".
    EXPECT_THROW(d.GetFloat("w"), EDataError);
}

// ---------------------------------------------------------------------------------------------
// TMaterial

TEST(Material, DefaultMaterialHasFourComponents) {
    // Without arguments FromTemplate builds a root with Diffuse, DiffuseMap, Specular and
    // Shininess components, in that order.
    auto m = TMaterial::FromTemplate();
    EXPECT_EQ(m->name, "NewMaterial");
    EXPECT_EQ(m->kind, mkRoot);
    EXPECT_EQ(m->valueType, mvCol3);
    EXPECT_EQ(m->Parent(), nullptr);
    // self points back at the material itself.
    EXPECT_EQ(m->self, m.get());
    ASSERT_EQ(m->ChildCount(), 4);

    const TMaterial* diffuse = m->Child(0);
    EXPECT_EQ(diffuse->kind, mkDiffuse);
    EXPECT_EQ(diffuse->name, "Diffuse");
    EXPECT_EQ(diffuse->valueType, mvCol3);
    // Diffuse starts white, 255 in each of the first three cells and 0 in the fourth.
    EXPECT_EQ(diffuse->value.f, (std::array<float, 4>{255, 255, 255, 0}));
    EXPECT_EQ(diffuse->Parent(), m.get());

    const TMaterial* map = m->Child(1);
    EXPECT_EQ(map->kind, mkDiffuseMap);
    EXPECT_EQ(map->name, "DiffuseMap");
    EXPECT_EQ(map->valueType, mvMap);
    EXPECT_EQ(map->value.picture, nullptr);

    for (int i : {2, 3}) {
        const TMaterial* c = m->Child(i);
        EXPECT_EQ(c->kind, i == 2 ? mkSpecular : mkShininess);
        EXPECT_EQ(c->name, i == 2 ? "Specular" : "Shininess");
        EXPECT_EQ(c->valueType, mvVal1);
        EXPECT_EQ(c->value.f[0], 0.0f);
    }

    // Derived values are ready for drawing, and each material has its own serial.
    EXPECT_EQ(m->colour, 0xFFFFFF);
    EXPECT_TRUE(m->changed);
    auto other = TMaterial::FromTemplate();
    EXPECT_NE(m->serial, 0);
    EXPECT_NE(m->serial, other->serial);
}

TEST(Material, TemplateEntriesAreTrimmedAndLookedUpIgnoringCase) {
    // Entries are split at commas and trimmed of blanks and quotes; the empty entry is skipped,
    // "name=TYPE" sets the value type, and an unknown type name leaves the kind's usual type.
    auto m = TMaterial::FromTemplate(" \"glow=VEC4\" ,, \"Bump\", \"Shader=shader\", alpha=nonsense ");
    ASSERT_EQ(m->ChildCount(), 4);
    EXPECT_EQ(m->Child(0)->kind, mkGlow);
    EXPECT_EQ(m->Child(0)->valueType, mvVec4);
    // A VEC4 glow starts with 1 in its fourth cell.
    EXPECT_EQ(m->Child(0)->value.f, (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(m->Child(1)->kind, mkBump);
    EXPECT_EQ(m->Child(1)->valueType, mvVal1); // the kind's usual type
    EXPECT_EQ(m->Child(2)->kind, mkCustom);    // unknown kind names are custom components
    EXPECT_EQ(m->Child(2)->name, "Shader");
    EXPECT_EQ(m->Child(2)->valueType, mvShader);
    EXPECT_EQ(m->Child(3)->kind, mkAlpha);
    EXPECT_EQ(m->Child(3)->valueType, mvCol3);
}

TEST(Material, NameTables) {
    // Each of the 23 kinds round-trips through its name, also when the name is upper-cased.
    for (int k = 0; k < 23; ++k) {
        std::string name(MaterialKindName(k));
        EXPECT_EQ(MaterialKindByName(name), k) << name;
        for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(MaterialKindByName(name), k) << name;
    }
    // Kinds 17 and 19 have different names, so each maps back to its own kind.
    EXPECT_EQ(MaterialKindName(17), "Refrection");
    EXPECT_EQ(MaterialKindName(19), "Refraction");
    EXPECT_EQ(MaterialKindName(22), "TransparencyMap");
    // Out-of-range kinds answer an empty name, and an empty or unknown name answers -1.
    EXPECT_EQ(MaterialKindName(23), "");
    EXPECT_EQ(MaterialKindName(25), "");
    EXPECT_EQ(MaterialKindByName(""), -1);
    EXPECT_EQ(MaterialKindByName("Shader"), -1);

    for (int t = 0; t < kMaterialValueTypeCount; ++t)
        EXPECT_EQ(MaterialValueTypeByName(MaterialValueTypeName(t)), t);
    EXPECT_EQ(MaterialValueTypeName(11), "povray");
    EXPECT_EQ(MaterialValueTypeByName("COL3"), mvCol3);
    // Type names also match ignoring case, but col4 is no type name.
    EXPECT_EQ(MaterialValueTypeByName("col4"), -1);

    const std::map<int, TMaterialValueType> usual = {
        {mkRoot, mvVoid},     {mkDiffuse, mvCol3}, {mkDiffuseMap, mvMap},
        {mkSpecular, mvVal1}, {mkAmbient, mvVal1}, {mkGlow, mvCol3},
        {mkAlpha, mvCol3},    {mkBump, mvVal1},    {mkTransparency, mvVal1},
        {mkCustom, mvVal1},   {mkCustom2, mvMap},  {-1, mvVoid},
        {25, mvVoid}};
    // The out-of-range kinds -1 and 25 have mvVoid as their usual type.
    for (auto [kind, type] : usual) EXPECT_EQ(MaterialUsualValueType(kind), type) << kind;
}

TEST(Material, RecomputeFromDiffuse) {
    auto m = TMaterial::FromTemplate();
    TMaterial* diffuse = m->FindChild(mkDiffuse);
    diffuse->value.f = {10, 20, 30, 0};
    diffuse->Recompute(); // from a component: recomputes its root
    // colour packs red into the low byte: 10 | 20 << 8 | 30 << 16 = 0x1E140A.
    EXPECT_EQ(m->colour, 10 | 20 << 8 | 30 << 16);
    EXPECT_EQ(diffuse->colour, m->colour);
    // renderData keeps the raw channel values from rdColour on, fourth cell included.
    EXPECT_EQ(m->renderData[rdColour + 0], 10);
    EXPECT_EQ(m->renderData[rdColour + 1], 20);
    EXPECT_EQ(m->renderData[rdColour + 2], 30);
    EXPECT_EQ(m->renderData[rdColour + 3], 0);

    // Channels above 255 are capped in the colour, fractions round.
    diffuse->value.f = {300, 99.6f, -4, 0};
    m->Recompute();
    // 300 is capped to 255, 99.6 rounds to 100 and -4 gives 0 for blue, so colour is 0x64FF.
    EXPECT_EQ(m->colour, 255 | 100 << 8);

    // Without a Diffuse component the render colour falls back to white.
    m->RemoveChild(diffuse);
    // changed is cleared first to show that Recompute sets it even when the white fallback
    // applies.
    m->changed = false;
    m->Recompute();
    EXPECT_TRUE(m->changed);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m->renderData[rdColour + i], 255);
}

TEST(Material, RecomputeSpecularShininessAmbientGlow) {
    struct Component {
        TMaterialKind kind;
        TMaterialValueType type;
        std::array<float, 4> values;
        int32_t colour; // expected colour of the component afterwards
    };
    // Expected renderData entries by index, as the cases give them: specular fills 4 to 6,
    // shininess 8, ambient and glow 12 to 15, the colour 0 to 3; a Val1 component's colour is its
    // value times 255 as grey, so 0.2 gives 51 * 0x010101.
    const struct {
        const char* what;
        std::vector<Component> components;
        std::map<int, float> render; // expected render data entries
    } cases[] = {
        {"specular",
         {{mkSpecular, mvVal1, {0.2f}, 51 * 0x010101}},
         {{4, 0.2f}, {5, 0.2f}, {6, 0.2f}, {8, 0}}},
        {"specular capped at 1", {{mkSpecular, mvVal1, {1.5f}, 0xFFFFFF}}, {{4, 1}, {5, 1}, {6, 1}}},
        {"shininess", {{mkShininess, mvVal1, {0.4f}, 102 * 0x010101}}, {{8, 0.4f}, {4, 0}}},
        {"shininess capped at 1", {{mkShininess, mvVal1, {3}, 0xFFFFFF}}, {{8, 1}}},
        {"ambient and glow take the larger value per entry",
         {{mkAmbient, mvVec4, {10, 200, 30, 0.5f}, 0}, {mkGlow, mvVec4, {50, 20, 0, 0.25f}, 0}},
         {{12, 50}, {13, 200}, {14, 30}, {15, 0.5f}}},
        {"glow alone", {{mkGlow, mvCol3, {1, 2, 3}, 0}}, {{12, 1}, {13, 2}, {14, 3}, {15, 0}}},
        {"ambient below zero leaves zero", {{mkAmbient, mvCol3, {-5, 0, 0}, 0}}, {{12, 0}}},
        {"other kinds change nothing",
         {{mkBump, mvVal1, {0.7f}, 0}, {mkAlpha, mvCol3, {1, 2, 3}, 0}},
         {{0, 255}, {1, 255}, {2, 255}, {3, 0}, {4, 0}, {8, 0}, {12, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = TMaterial::NewRoot("m");
        // NewRoot has no children, so components appear in the listed order, matching c.components
        // in the colour check.
        for (const Component& comp : c.components) m->AddChild(comp.kind, comp.type)->value.f = comp.values;
        // Stale derived values must not survive.
        m->renderData.fill(77);
        m->Recompute();
        for (auto [entry, expected] : c.render) EXPECT_EQ(m->renderData[size_t(entry)], expected) << entry;
        for (int i = 0; i < m->ChildCount(); ++i)
            EXPECT_EQ(m->Child(i)->colour, c.components[size_t(i)].colour);
    }
}

TEST(Material, RecomputeTakesPicturesAndShaderReferences) {
    TMemoryBMP diffusePic, bumpPic;
    auto m = TMaterial::FromTemplate();
    m->FindChild(mkDiffuseMap)->value.picture = &diffusePic;
    m->AddChild(mkBumpMap, mvMap)->value.picture = &bumpPic;
    TMaterial* shader = m->AddChild(mkCustom, mvShader);
    shader->value.shader = {11, 22};
    // Recompute caches the DiffuseMap and BumpMap pictures and the two shader references of the
    // mvShader custom component.
    m->Recompute();
    EXPECT_EQ(m->diffusePicture, &diffusePic);
    EXPECT_EQ(m->bumpPicture, &bumpPic);
    EXPECT_EQ(m->shaderRefs, (std::array<intptr_t, 2>{11, 22}));

    // A picture map whose value type is no longer "map" gives no picture; a custom component of
    // another value type gives no shaders.
    m->FindChild(mkDiffuseMap)->valueType = mvVoid;
    shader->valueType = mvFile;
    m->Recompute();
    // Each source counts only while its value type matches; otherwise the cached value becomes
    // null or zero.
    EXPECT_EQ(m->diffusePicture, nullptr);
    EXPECT_EQ(m->bumpPicture, &bumpPic);
    EXPECT_EQ(m->shaderRefs, (std::array<intptr_t, 2>{0, 0}));
    m->FindChild(mkDiffuseMap)->valueType = mvMap; // so that freeing releases as usual
}

TEST(Material, AddChildInitialValuesAndReuse) {
    const struct {
        TMaterialKind kind;
        TMaterialValueType type;
        std::array<float, 4> values;
    } cases[] = {
        {mkDiffuse, mvCol3, {255, 255, 255, 0}},  {mkAmbient, mvCol3, {0, 0, 0, 0}},
        {mkGlow, mvCol3, {0, 0, 0, 0}},           {mkAlpha, mvVec4, {0, 0, 0, 1}},
        {mkSpecular, mvVal1, {0, 0, 0, 0}},       {mkRefraction, mvVal1, {1, 0, 0, 0}},
        {mkRefraction, mvCol3, {1, 255, 255, 0}}, {mkTransparency, mvCol3, {0, 0, 0, 0}},
        {mkTransparency, mvVec4, {0, 0, 0, 1}},
    };
    // Starting values depend on both kind and type; refraction as mvVal1 starts {1, 0, 0, 0} but
    // as mvCol3 {1, 255, 255, 0}.
    for (const auto& c : cases) {
        auto m = TMaterial::NewRoot("m");
        TMaterial* node = m->AddChild(c.kind, c.type);
        EXPECT_EQ(node->value.f, c.values)
            << MaterialKindName(c.kind) << " " << MaterialValueTypeName(c.type);
        EXPECT_EQ(node->name, MaterialKindName(c.kind));
        // A component added by AddChild has serial 0, unlike the template roots checked above.
        EXPECT_EQ(node->serial, 0);
    }

    auto m = TMaterial::FromTemplate();
    TMaterial* specular = m->FindChild(mkSpecular);
    specular->value.f[0] = 0.3f;
    // With the reuse flag true an existing child of the kind is answered unchanged, even when
    // another value type is asked for.
    EXPECT_EQ(m->AddChild(mkSpecular, mvCol3, true), specular);
    EXPECT_EQ(specular->valueType, mvVal1); // reused unchanged
    EXPECT_EQ(specular->value.f[0], 0.3f);
    EXPECT_EQ(m->ChildCount(), 4);
    // With false a second Specular is appended at index 4, and FindChild by kind still answers the
    // first.
    TMaterial* second = m->AddChild(mkSpecular, mvVal1, false);
    EXPECT_NE(second, specular);
    EXPECT_EQ(m->ChildCount(), 5);
    EXPECT_EQ(m->IndexOfChild(second), 4);
    EXPECT_EQ(m->FindChild(mkSpecular), specular); // the first of that kind

    // Kind 25 and value type 12 are outside the tables and raise EMethodError.
    EXPECT_THROW(m->AddChild(25, mvVal1), EMethodError);
    EXPECT_THROW(m->AddChild(mkGlow, 12), EMethodError);
}

TEST(Material, FindChildByNameIgnoresCase) {
    auto m = TMaterial::FromTemplate();
    TMaterial* custom = m->AddChild(mkCustom, mvFile);
    custom->name = "MyFile";
    // Lookup by name ignores case and also finds a custom child by its assigned name; the template
    // has no Glow.
    EXPECT_EQ(m->FindChild("SPECULAR"), m->FindChild(mkSpecular));
    EXPECT_EQ(m->FindChild("diffusemap"), m->Child(1));
    EXPECT_EQ(m->FindChild("myfile"), custom);
    EXPECT_EQ(m->FindChild("Glow"), nullptr);
    EXPECT_EQ(m->FindChild(mkGlow), nullptr);
}

TEST(Material, CopyAndCompare) {
    TMemoryBMP picture, otherPicture;
    auto m = TMaterial::FromTemplate();
    m->name = "Skin";
    m->FindChild(mkDiffuse)->value.f = {10, 20, 30, 0};
    m->FindChild(mkDiffuseMap)->value.picture = &picture;
    TMaterial* file = m->AddChild(mkCustom, mvFile);
    file->name = "File";
    file->text = "a.inc";
    file->AddChild(mkGlow, mvCol3)->value.f = {1, 2, 3, 0}; // a nested component
    m->attributes = {"x=1"};
    // Recompute fills the derived values so that the clone's colour and picture can be checked.
    m->Recompute();

    auto copy = m->Clone();
    // Clone makes a new root with its own serial and self, with no parent, sharing the picture
    // pointer.
    EXPECT_NE(copy->serial, m->serial);
    EXPECT_EQ(copy->Parent(), nullptr);
    EXPECT_EQ(copy->self, copy.get());
    EXPECT_EQ(copy->colour, m->colour);
    EXPECT_EQ(copy->diffusePicture, &picture);
    EXPECT_EQ(copy->attributes, m->attributes);
    ASSERT_EQ(copy->ChildCount(), 5);
    // Nested children are copied too, with parents pointing into the copy.
    EXPECT_EQ(copy->Child(4)->Child(0)->Parent(), copy->Child(4));
    EXPECT_TRUE(m->Compare(*copy));
    EXPECT_TRUE(copy->Compare(*m));

    // Each change of a compared property makes the trees differ.
    const struct {
        const char* what;
        void (*change)(TMaterial&);
    } changes[] = {
        {"root name", [](TMaterial& c) { c.name = "skin"; }},
        {"diffuse value", [](TMaterial& c) { c.FindChild(mkDiffuse)->value.f[2] = 31; }},
        {"specular value", [](TMaterial& c) { c.FindChild(mkSpecular)->value.f[0] = 0.5f; }},
        {"picture", [](TMaterial& c) { c.FindChild(mkDiffuseMap)->value.picture = nullptr; }},
        {"value type", [](TMaterial& c) { c.FindChild(mkSpecular)->valueType = mvVal255; }},
        {"kind", [](TMaterial& c) { c.FindChild(mkShininess)->kind = mkBump; }},
        {"text", [](TMaterial& c) { c.FindChild("File")->text = "b.inc"; }},
        {"nested value", [](TMaterial& c) { c.FindChild("File")->Child(0)->value.f[0] = 9; }},
        {"extra child", [](TMaterial& c) { c.AddChild(mkAlpha, mvCol3); }},
        {"removed child", [](TMaterial& c) { c.RemoveChild(c.FindChild(mkSpecular)); }},
        {"child order", [](TMaterial& c) { c.InsertChild(c.DetachChild(c.FindChild(mkShininess)), 0); }},
    };
    for (const auto& c : changes) {
        auto changed = m->Clone();
        changed->FindChild(mkDiffuseMap)->value.picture = &picture;
        c.change(*changed);
        // Each change alone must break equality in both directions.
        EXPECT_FALSE(m->Compare(*changed)) << c.what;
        EXPECT_FALSE(changed->Compare(*m)) << c.what;
    }

    // Derived values, attribute lines and unused cells are not compared.
    auto same = m->Clone();
    same->colour = 1;
    same->attributes.clear();
    // The fourth cell of a Val1 component is not compared.
    same->FindChild(mkSpecular)->value.f[3] = 5;
    EXPECT_TRUE(m->Compare(*same));

    // Copy into an existing material keeps its identity and replaces its content.
    auto target = TMaterial::NewRoot("target");
    target->AddChild(mkDiffuseMap, mvMap)->value.picture = &otherPicture;
    int32_t serial = target->serial;
    target->number = 3;
    // Copy replaces the content and children but keeps target's serial and number, and the new
    // children are parented to target.
    target->Copy(*m);
    EXPECT_TRUE(target->Compare(*m));
    EXPECT_EQ(target->serial, serial);
    EXPECT_EQ(target->number, 3);
    EXPECT_EQ(target->Child(0)->Parent(), target.get());

    // Copying a node from inside the same tree.
    TMaterial* nested = target->FindChild("File");
    // Copying from its own child works: nested becomes a childless Glow holding the child's
    // values.
    nested->Copy(*nested->Child(0));
    EXPECT_EQ(nested->kind, mkGlow);
    EXPECT_EQ(nested->ChildCount(), 0);
    EXPECT_EQ(nested->value.f, (std::array<float, 4>{1, 2, 3, 0}));
}

TEST(Material, PicturesAreCollectedFoundAndReleased) {
    std::map<const TMemoryBMP*, int> released;
    auto count = [&](TMemoryBMP* p) { ++released[p]; };
    TMemoryBMP a, b, c, d;
    for (TMemoryBMP* p : {&a, &b, &c, &d}) p->onRelease = count;

    auto m = TMaterial::FromTemplate();
    m->FindChild(mkDiffuseMap)->value.picture = &a;
    TMaterial* bump = m->AddChild(mkBumpMap, mvMap);
    bump->value.picture = &b;
    TMaterial* glowMap = m->AddChild(mkGlowMap, mvMap);
    glowMap->value.picture = &a; // the same picture used twice
    TMaterial* group = m->AddChild(mkAlphaMap, mvMap);
    group->value.picture = &c; // has children, so not a leaf: not released
    group->AddChild(mkDisplaceMap, mvMap)->value.picture = &d;
    m->AddChild(mkSpecularMap, mvVal1)->value.picture = &c; // not a map: ignored
    m->Recompute();

    std::vector<TMemoryBMP*> pictures{&d};
    // CollectPictures appends and skips pictures already listed: d stays first, a appears once
    // though used twice, c comes from the non-leaf group, and the Val1 component's c is ignored.
    m->CollectPictures(pictures);
    EXPECT_EQ(pictures, (std::vector<TMemoryBMP*>{&d, &a, &b, &c}));
    // FindPictureUser answers the first map component using the picture, searching nested children
    // too; null finds no user.
    EXPECT_EQ(m->FindPictureUser(&b), bump);
    EXPECT_EQ(m->FindPictureUser(&a), m->FindChild(mkDiffuseMap));
    EXPECT_EQ(m->FindPictureUser(&d), group->Child(0));
    EXPECT_EQ(m->FindPictureUser(nullptr), nullptr);

    // Removing a component releases its picture; detaching delays that until it is freed.
    m->RemoveChild(bump);
    EXPECT_EQ(released[&b], 1);
    std::unique_ptr<TMaterial> held = m->DetachChild(glowMap);
    EXPECT_EQ(released[&a], 0);
    held.reset();
    EXPECT_EQ(released[&a], 1);

    // A released picture that the release handler asks about is no longer in use by the node.
    a.onRelease = [&](TMemoryBMP* p) {
        ++released[p];
        EXPECT_EQ(m->FindPictureUser(p), nullptr);
    };
    // m drops a, so only the copy holds it; freeing the copy releases a once and the copy's nested
    // d once.
    m->FindChild(mkDiffuseMap)->value.picture = nullptr;
    auto copy = m->Clone(); // copies release on their own when freed
    copy->FindChild(mkDiffuseMap)->value.picture = &a;
    copy.reset();
    EXPECT_EQ(released[&a], 2);
    EXPECT_EQ(released[&d], 1); // the copy's nested map leaf

    m->FindChild(mkDiffuseMap)->value.picture = &a;
    a.onRelease = count;
    m.reset();
    // Freeing m releases a from DiffuseMap and d from the nested leaf; c, held by a non-leaf group
    // and a Val1 component, is never released.
    EXPECT_EQ(released[&a], 3);
    EXPECT_EQ(released[&b], 1);
    EXPECT_EQ(released[&c], 0);
    EXPECT_EQ(released[&d], 2);
}

TEST(Material, CopyReleasesWhatItReplaces) {
    std::map<const TMemoryBMP*, int> released;
    TMemoryBMP a, b;
    for (TMemoryBMP* p : {&a, &b}) p->onRelease = [&](TMemoryBMP* q) { ++released[q]; };

    auto target = TMaterial::FromTemplate();
    target->FindChild(mkDiffuseMap)->value.picture = &a;
    auto source = TMaterial::FromTemplate();
    source->FindChild(mkDiffuseMap)->value.picture = &b;
    // Copy releases target's old picture a and takes b without releasing it.
    target->Copy(*source);
    EXPECT_EQ(released[&a], 1);
    EXPECT_EQ(released[&b], 0);

    // A map leaf copied onto itself-with-the-same-picture keeps its reference.
    TMaterial* map = target->FindChild(mkDiffuseMap);
    // Both sides hold the same picture pointer, so nothing is released.
    map->Copy(*source->FindChild(mkDiffuseMap));
    EXPECT_EQ(released[&b], 0);
    source.reset();
    target.reset();
    // b is released once by each of its two owners, source and target.
    EXPECT_EQ(released[&b], 2);
}

TEST(Material, BuiltInNames) {
    // The built-in default material name and polygon colour are fixed values.
    EXPECT_EQ(kDefaultMatName, "_DefaultMat_");
    EXPECT_EQ(kDefaultPolygonColour, 0xBAEE92);
}

} // namespace
