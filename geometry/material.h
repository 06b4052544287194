#pragma once
// TMaterial: a material as a small tree of typed nodes. The root carries the material's name and
// the values derived for drawing and export (colour, render data, pictures); each child is one
// component (Diffuse, Specular, a picture map, ...) holding a value of some value type.
//
// Roots are made by the factories and owned by whoever holds the std::unique_ptr (the scene's
// material list, an undo record, the material clipboard). A node owns its children; children are
// handed out as plain TMaterial* that stay valid until the child is removed or its root freed.
// Pictures are not owned: a node only points at a TMemoryBMP, and a "map" leaf calls the picture's
// Release() when the node is freed, so the scene can tell when a picture has no users left.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TMemoryBMP;

// Node kinds; the numbers are stored in files.
enum TMaterialKind : uint8_t {
    mkRoot = 0,
    mkDiffuse,
    mkDiffuseMap,
    mkSpecular,
    mkSpecularMap,
    mkShininess,
    mkShininessMap,
    mkAmbient,
    mkAmbientMap,
    mkGlow,
    mkGlowMap,
    mkAlpha,
    mkAlphaMap,
    mkBump,
    mkBumpMap,
    mkDisplace,
    mkDisplaceMap,
    mkRefrection,
    mkRefrectionMap,
    mkRefraction,
    mkRefractionMap,
    mkTransparency,
    mkTransparencyMap,
    mkCustom,  // 23: user components ("Shader", "File", names the kind table does not know)
    mkCustom2, // 24
};
inline constexpr int kMaterialKindCount = 25;

// Value types; the numbers are stored in files.
enum TMaterialValueType : uint8_t {
    mvVoid = 0,
    mvVal1,   // one float
    mvVal255, // one integer
    mvVec4,   // four floats
    mvCol3,   // three floats, 0..255
    mvPat,
    mvMat,
    mvMap, // a picture
    mvAlias,
    mvShader, // two shader program references
    mvFile,   // text
    mvPovray, // text
};
inline constexpr int kMaterialValueTypeCount = 12;

// Kind names ("Root", "Diffuse", ...; the custom kinds have empty names). "" outside 0..24.
std::string_view MaterialKindName(int kind);
// The kind with that name, ignoring case; -1 when no kind has it (the empty name included).
int MaterialKindByName(std::string_view name);
// Value type names ("void", "val1", ...). "" outside 0..11.
std::string_view MaterialValueTypeName(int valueType);
// The value type with that name, ignoring case; -1 when none.
int MaterialValueTypeByName(std::string_view name);
// The value type a component of this kind usually has (Diffuse "col3", maps "map", ...);
// mvVoid outside 0..24.
TMaterialValueType MaterialUsualValueType(int kind);

// The component list of a new material: comma-separated "KindName=valuetypename" entries.
inline constexpr std::string_view kDefaultMaterialTemplate =
    "\"Diffuse=col3\", \"DiffuseMap=map\", \"Specular=val1\", \"Shininess=val1\"";
inline constexpr std::string_view kNewMaterialName = "NewMaterial";

// The renderer's built-in display materials.
inline constexpr std::string_view kDefaultMatName = "_DefaultMat_";
inline constexpr std::string_view kMirrorMatName = "_MirrorMat_";
inline constexpr std::string_view kHalfMirrorMatName = "_HalfMirrorMat_";
inline constexpr std::string_view kActiveMatName = "_ActiveMat_";
inline constexpr std::string_view kSelectMatName = "_SelectMat_";
inline constexpr std::string_view kTempSelectMatName = "_TempSelectMat_";
inline constexpr std::string_view kDynamicMeshMatName = "_DynamicMeshMat_";
// Colour (0x00BBGGRR) of "_DefaultMat_", also written for polygons without a material.
inline constexpr int32_t kDefaultPolygonColour = 12250770;

// Positions in TMaterial::renderData.
inline constexpr int kRenderDataCount = 22;
inline constexpr int rdColour = 0;   // 0..3: red, green, blue on 0..255 and a fourth value
inline constexpr int rdSpecular = 4; // 4..6: three equal values
inline constexpr int rdShininess = 8;
inline constexpr int rdAmbient = 12; // 12..15
inline constexpr int rdShaders = 20; // 20..21: stay 0 here; the references are in shaderRefs

// A node's value; which cells count depends on the value type.
struct TMaterialValue {
    std::array<float, 4> f{};         // val1: f[0]; col3: f[0..2]; vec4: f[0..3]
    int32_t i = 0;                    // val255
    TMemoryBMP* picture = nullptr;    // map
    std::array<intptr_t, 2> shader{}; // shader: two opaque program references
};

class TMaterial {
public:
    // A new root node (kind Root, value type void) with the next serial number.
    static std::unique_ptr<TMaterial> NewRoot(std::string name = std::string(kNewMaterialName));
    // A material named "NewMaterial" (value type col3) with one child per template entry, derived
    // values computed. Entries are separated by commas; blanks and double quotes around an entry
    // are ignored. An entry without "=" or with an unknown value type name gets the kind's usual
    // value type; an unknown kind name makes a custom component (kind 23) of that name.
    static std::unique_ptr<TMaterial> FromTemplate(std::string_view text = kDefaultMaterialTemplate);

    // Frees the subtree; every "map" leaf with a picture calls the picture's Release().
    ~TMaterial();
    TMaterial(const TMaterial&) = delete;
    TMaterial& operator=(const TMaterial&) = delete;

    int32_t number = -1;    // position in the scene's material list, set before saving
    std::string name;       // the material's name (root) or the kind name (components)
    int32_t serial = 0;     // unique per root, from a program-wide counter; 0 for components
    TMaterial* self = this; // the node's own handle
    TMaterialKind kind = mkRoot;
    TMaterialValueType valueType = mvVoid;
    int32_t colour = 0;                               // 0x00BBGGRR, derived
    TMemoryBMP* diffusePicture = nullptr;             // derived, root only
    TMemoryBMP* bumpPicture = nullptr;                // derived, root only
    std::vector<std::string> attributes;              // free "key=value" lines
    std::array<float, kRenderDataCount> renderData{}; // derived, root only
    std::array<intptr_t, 2> shaderRefs{};             // derived, root only: vertex and fragment program
    std::string text;                                 // value of "file" and "povray"
    TMaterialValue value;
    bool changed = false; // set whenever the derived values were recomputed

    TMaterial* Parent() const { return parent_; }
    TMaterial* Root();
    const TMaterial* Root() const;
    int ChildCount() const { return int(children_.size()); }
    TMaterial* Child(int i) const { return children_.at(size_t(i)).get(); }
    // Position among this node's children, -1 when it is not one.
    int IndexOfChild(const TMaterial* child) const;

    // The first direct child of that kind, or null.
    TMaterial* FindChild(int kind) const;
    // The first direct child with that name, ignoring case, or null.
    TMaterial* FindChild(std::string_view name) const;

    // With reuse, an existing child of that kind is returned unchanged. Otherwise a new child named
    // after its kind is appended with the initial value of its value type: vec4 (0, 0, 0, 1);
    // col3 (255, 255, 255), but (0, 0, 0) for Ambient and Glow; otherwise zeros; then Refraction
    // starts at 1 and Transparency at (0, 0, 0). Derived values are not recomputed.
    // Throws EMethodError for a kind or value type out of range.
    TMaterial* AddChild(int kind, int valueType, bool reuse = false);
    // Inserts a detached node as a child at the position (appended when negative or past the end).
    TMaterial* InsertChild(std::unique_ptr<TMaterial> child, int position = -1);
    // Takes a child out of the tree and hands it over; null when it is not a child of this node.
    std::unique_ptr<TMaterial> DetachChild(TMaterial* child);
    // Takes a child out of the tree and frees it (its map leaves release their pictures).
    void RemoveChild(TMaterial* child);

    // Makes this node a deep copy of another node (which may lie inside this tree): name, kind,
    // value type, value, text, attribute lines, derived values and all children. The node keeps its
    // place, number and serial. Children that are replaced are freed as by RemoveChild.
    void Copy(const TMaterial& src);
    // A deep copy as a new root with its own serial.
    std::unique_ptr<TMaterial> Clone() const;
    // True when both trees are equal in kind, value type, name, the value cells that the value type
    // uses and, in order, their children. Derived values and attribute lines are not compared.
    bool Compare(const TMaterial& other) const;

    // Appends the pictures of every "map" node of the tree that are not in the list yet.
    void CollectPictures(std::vector<TMemoryBMP*>& pictures) const;
    // The first node of the tree (this node first, then depth first) whose "map" value is that
    // picture, or null.
    TMaterial* FindPictureUser(const TMemoryBMP* picture);

    // Recomputes the root's derived values from its direct children (from any node: its root).
    void Recompute();

private:
    TMaterial(TMaterialKind kind, TMaterialValueType valueType, std::string name);
    bool IsMapLeaf() const { return valueType == mvMap && children_.empty(); }
    void SetInitialValue();
    void CopyFields(const TMaterial& src);
    std::unique_ptr<TMaterial> CloneTree() const;
    void ApplyTo(TMaterial& root);

    TMaterial* parent_ = nullptr;
    std::vector<std::unique_ptr<TMaterial>> children_;
};
