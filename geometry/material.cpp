/*
 * Builds and maintains material trees: a root made by NewRoot or FromTemplate owns components
 * through unique_ptr children, each with a kind, a value type and a value. Editing a component
 * does not update the root; Recompute resets the root's derived colour, render data, pictures and
 * shader references and lets each direct child add its part through ApplyTo. Pictures are released
 * when a map leaf is destroyed or replaced through Copy. Serial numbers come from one process-wide
 * counter and go to roots and Clone results, not to CloneTree copies.
 */
#include "geometry/material.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "geometry/errors.h"
#include "geometry/picture.h"

namespace {

// Indexed by kind. MaterialKindByName refuses an empty name, so the two empty entries are never
// found by name.
constexpr std::string_view kKindNames[kMaterialKindCount] = {
    "Root",
    "Diffuse",
    "DiffuseMap",
    "Specular",
    "SpecularMap",
    "Shininess",
    "ShininessMap",
    "Ambient",
    "AmbientMap",
    "Glow",
    "GlowMap",
    "Alpha",
    "AlphaMap",
    "Bump",
    "BumpMap",
    "Displace",
    "DisplaceMap",
    "Refrection",
    "RefrectionMap",
    "Refraction",
    "RefractionMap",
    "Transparency",
    "TransparencyMap",
    "",
    "",
};

constexpr std::string_view kValueTypeNames[kMaterialValueTypeCount] = {
    "void", "val1", "val255", "vec4", "col3", "pat", "mat", "map", "alias", "shader", "file", "povray",
};

// The value type a component gets when a template names no type or an unknown one, indexed by
// kind.
constexpr TMaterialValueType kUsualValueTypes[kMaterialKindCount] = {
    mvVoid, mvCol3, mvMap,  mvVal1, mvMap,  mvVal1, mvMap,  mvVal1, mvMap,  mvCol3, mvMap,  mvCol3, mvMap,
    mvVal1, mvMap,  mvVal1, mvMap,  mvVal1, mvMap,  mvVal1, mvMap,  mvVal1, mvMap,  mvVal1, mvMap,
};

// Atomic, so roots made on different threads still get distinct serials; the first serial handed
// out is 1.
std::atomic<int32_t> g_lastSerial{0};

// Only ASCII letters fold, so any other bytes must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Returns an empty view when every character is stripped.
std::string_view Strip(std::string_view s, std::string_view chars) {
    size_t b = s.find_first_not_of(chars);
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(chars);
    return s.substr(b, e - b + 1);
}

// A colour channel from a value on 0..255, rounded to the nearest step.
int32_t ColourByte(float v) {
    // std::lround rounds halves away from zero, so 127.5 gives 128.
    if (!(v > 0)) return 0; // also NaN
    if (v >= 255) return 255;
    return int32_t(std::lround(v));
}

// Example: 0.5 gives 127.5, rounded to 128, repeated into all three bytes as 0x808080; values of 1
// and above clamp to 0xFFFFFF.
int32_t Grey(float v) {
    int32_t b = ColourByte(v * 255.0f);
    return b | b << 8 | b << 16;
}

} // namespace

// Out-of-range kinds give an empty view, as do the kinds whose name entry is empty.
std::string_view MaterialKindName(int kind) {
    return kind >= 0 && kind < kMaterialKindCount ? kKindNames[kind] : std::string_view();
}

int MaterialKindByName(std::string_view name) {
    if (name.empty()) return -1;
    for (int k = 0; k < kMaterialKindCount; ++k)
        if (EqualsIgnoringCase(kKindNames[k], name)) return k;
    return -1;
}

std::string_view MaterialValueTypeName(int valueType) {
    return valueType >= 0 && valueType < kMaterialValueTypeCount ? kValueTypeNames[valueType]
                                                                 : std::string_view();
}

// Returns -1 for an unknown name; FromTemplate then falls back to the kind's usual type.
int MaterialValueTypeByName(std::string_view name) {
    for (int t = 0; t < kMaterialValueTypeCount; ++t)
        if (EqualsIgnoringCase(kValueTypeNames[t], name)) return t;
    return -1;
}

TMaterialValueType MaterialUsualValueType(int kind) {
    return kind >= 0 && kind < kMaterialKindCount ? kUsualValueTypes[kind] : mvVoid;
}

TMaterial::TMaterial(TMaterialKind kind, TMaterialValueType valueType, std::string name)
    : name(std::move(name)), kind(kind), valueType(valueType) {}

TMaterial::~TMaterial() {
    // Release before the children go: a map node with children is not a leaf.
    if (IsMapLeaf() && value.picture) {
        TMemoryBMP* picture = value.picture;
        value.picture = nullptr; // the release handler may look for remaining users
        picture->Release();
    }
    // Take the children out one by one so that the tree stays consistent while they release.
    while (!children_.empty()) {
        // Children go from last to first; each is freed when child leaves scope at the end of its
        // iteration, after it is out of the list and has no parent.
        std::unique_ptr<TMaterial> child = std::move(children_.back());
        children_.pop_back();
        child->parent_ = nullptr;
    }
}

// Roots start with kind root and value type void; FromTemplate changes the type afterwards.
std::unique_ptr<TMaterial> TMaterial::NewRoot(std::string name) {
    std::unique_ptr<TMaterial> root(new TMaterial(mkRoot, mvVoid, std::move(name)));
    root->serial = ++g_lastSerial;
    return root;
}

// Entries are separated by commas and take the form kind or kind=type, with spaces, tabs, line
// ends and double quotes stripped. Example: "Diffuse, Bump=val1, Foo" gives a col3 Diffuse child,
// a val1 Bump child and a custom child named Foo with the custom kind's usual type. Duplicates are
// allowed because reuse is false.
std::unique_ptr<TMaterial> TMaterial::FromTemplate(std::string_view text) {
    std::unique_ptr<TMaterial> root = NewRoot(std::string(kNewMaterialName));
    root->valueType = mvCol3;
    // SetInitialValue runs after the type change, so the root starts as white {255, 255, 255, 0}.
    root->SetInitialValue();
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string_view entry = Strip(text.substr(0, comma), " \t\r\n\"");
        // After the last entry the rest is empty and the loop ends; empty entries, such as the one
        // between two adjacent commas, are skipped.
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (entry.empty()) continue;

        size_t eq = entry.find('=');
        std::string_view kindName = Strip(entry.substr(0, eq), " \t\r\n\"");
        std::string_view typeName =
            eq == std::string_view::npos ? std::string_view() : Strip(entry.substr(eq + 1), " \t\r\n\"");
        int kind = MaterialKindByName(kindName);
        bool custom = kind < 0;
        if (custom) kind = mkCustom;
        int type = MaterialValueTypeByName(typeName);
        if (type < 0) type = MaterialUsualValueType(kind);
        TMaterial* child = root->AddChild(kind, type, false);
        if (custom) child->name = std::string(kindName);
    }
    // Children were added without any update, so the root's derived values are built once here.
    root->Recompute();
    return root;
}

TMaterial* TMaterial::Root() {
    TMaterial* m = this;
    while (m->parent_) m = m->parent_;
    return m;
}

const TMaterial* TMaterial::Root() const {
    const TMaterial* m = this;
    while (m->parent_) m = m->parent_;
    return m;
}

int TMaterial::IndexOfChild(const TMaterial* child) const {
    for (size_t i = 0; i < children_.size(); ++i)
        if (children_[i].get() == child) return int(i);
    return -1;
}

TMaterial* TMaterial::FindChild(int kind) const {
    for (const auto& c : children_)
        if (c->kind == kind) return c.get();
    return nullptr;
}

TMaterial* TMaterial::FindChild(std::string_view name) const {
    for (const auto& c : children_)
        if (EqualsIgnoringCase(c->name, name)) return c.get();
    return nullptr;
}

// Every value field is reset before the type chooses defaults: vec4 gets 1 in its fourth
// component, col3 gets white except for ambient and glow, which stay black. Refraction then gets 1
// in its first component and transparency black, whatever the value type.
void TMaterial::SetInitialValue() {
    value.f = {0, 0, 0, 0};
    value.i = 0;
    value.picture = nullptr;
    value.shader = {0, 0};
    if (valueType == mvVec4) {
        value.f = {0, 0, 0, 1};
    } else if (valueType == mvCol3 && kind != mkAmbient && kind != mkGlow) {
        value.f = {255, 255, 255, 0};
    }
    if (kind == mkRefraction) value.f[0] = 1.0f;
    if (kind == mkTransparency) value.f[0] = value.f[1] = value.f[2] = 0;
}

// Throws EMethodError for an out-of-range kind or value type. With reuse, an existing child of the
// kind is returned unchanged even when its value type differs. The root is not recomputed here.
TMaterial* TMaterial::AddChild(int kind, int valueType, bool reuse) {
    if (kind < 0 || kind >= kMaterialKindCount) throw EMethodError("Material kind out of range");
    if (valueType < 0 || valueType >= kMaterialValueTypeCount)
        throw EMethodError("Material value type out of range");
    if (reuse)
        if (TMaterial* existing = FindChild(kind)) return existing;
    std::unique_ptr<TMaterial> child(new TMaterial(TMaterialKind(kind), TMaterialValueType(valueType),
                                                   std::string(MaterialKindName(kind))));
    child->SetInitialValue();
    return InsertChild(std::move(child));
}

// Takes ownership; a negative or too large position appends. The returned pointer stays owned by
// this node.
TMaterial* TMaterial::InsertChild(std::unique_ptr<TMaterial> child, int position) {
    child->parent_ = this;
    size_t at = position < 0 ? children_.size() : std::min(size_t(position), children_.size());
    children_.insert(children_.begin() + std::ptrdiff_t(at), std::move(child));
    return children_[at].get();
}

// Returns null and changes nothing when the pointer is not a direct child.
std::unique_ptr<TMaterial> TMaterial::DetachChild(TMaterial* child) {
    int i = IndexOfChild(child);
    if (i < 0) return nullptr;
    std::unique_ptr<TMaterial> taken = std::move(children_[size_t(i)]);
    children_.erase(children_.begin() + i);
    taken->parent_ = nullptr;
    return taken;
}

void TMaterial::RemoveChild(TMaterial* child) {
    DetachChild(child); // freed here, once it is out of the tree
}

// Copies every field except the children, the parent link and the serial; no picture is released
// here.
void TMaterial::CopyFields(const TMaterial& src) {
    name = src.name;
    kind = src.kind;
    valueType = src.valueType;
    colour = src.colour;
    diffusePicture = src.diffusePicture;
    bumpPicture = src.bumpPicture;
    attributes = src.attributes;
    renderData = src.renderData;
    shaderRefs = src.shaderRefs;
    text = src.text;
    value = src.value;
    changed = src.changed;
}

// Deep copy of the subtree that gives no new serial; Clone stamps one on the copy's root.
std::unique_ptr<TMaterial> TMaterial::CloneTree() const {
    std::unique_ptr<TMaterial> copy(new TMaterial(kind, valueType, name));
    copy->CopyFields(*this);
    copy->children_.reserve(children_.size());
    for (const auto& c : children_) copy->InsertChild(c->CloneTree());
    return copy;
}

std::unique_ptr<TMaterial> TMaterial::Clone() const {
    std::unique_ptr<TMaterial> copy = CloneTree();
    copy->serial = ++g_lastSerial;
    return copy;
}

void TMaterial::Copy(const TMaterial& src) {
    if (&src == this) return;
    // Copy everything before freeing anything: src may be one of the children being replaced.
    std::vector<std::unique_ptr<TMaterial>> newChildren;
    newChildren.reserve(src.children_.size());
    for (const auto& c : src.children_) newChildren.push_back(c->CloneTree());
    // The old picture is noted before CopyFields overwrites the value and released only at the
    // end, when this node no longer uses it as a map leaf; copying a material holding the same
    // picture keeps it.
    TMemoryBMP* oldPicture = IsMapLeaf() ? value.picture : nullptr;
    CopyFields(src);

    // Old children are freed last to first, after the new list is in place and each has lost its
    // parent link.
    std::vector<std::unique_ptr<TMaterial>> oldChildren = std::move(children_);
    children_ = std::move(newChildren);
    for (auto& c : children_) c->parent_ = this;
    while (!oldChildren.empty()) {
        std::unique_ptr<TMaterial> child = std::move(oldChildren.back());
        oldChildren.pop_back();
        child->parent_ = nullptr;
    }
    if (oldPicture && !(IsMapLeaf() && value.picture == oldPicture)) oldPicture->Release();
}

// Only the components the value type uses are compared: col3 ignores the fourth, map compares
// picture pointers, file and povray compare text, and other types compare only kind, type and
// name. Children must match in the same order.
bool TMaterial::Compare(const TMaterial& other) const {
    if (kind != other.kind || valueType != other.valueType || name != other.name) return false;
    const TMaterialValue& a = value;
    const TMaterialValue& b = other.value;
    switch (valueType) {
    case mvVal1:
        if (a.f[0] != b.f[0]) return false;
        break;
    case mvVal255:
        if (a.i != b.i) return false;
        break;
    case mvVec4:
        if (a.f != b.f) return false;
        break;
    case mvCol3:
        if (a.f[0] != b.f[0] || a.f[1] != b.f[1] || a.f[2] != b.f[2]) return false;
        break;
    case mvMap:
        if (a.picture != b.picture) return false;
        break;
    case mvShader:
        if (a.shader != b.shader) return false;
        break;
    case mvFile:
    case mvPovray:
        if (text != other.text) return false;
        break;
    default:
        break;
    }
    if (children_.size() != other.children_.size()) return false;
    for (size_t i = 0; i < children_.size(); ++i)
        if (!children_[i]->Compare(*other.children_[i])) return false;
    return true;
}

// Pre-order walk; each picture is added once even when several nodes use it.
void TMaterial::CollectPictures(std::vector<TMemoryBMP*>& pictures) const {
    if (valueType == mvMap && value.picture &&
        std::find(pictures.begin(), pictures.end(), value.picture) == pictures.end())
        pictures.push_back(value.picture);
    for (const auto& c : children_) c->CollectPictures(pictures);
}

// Returns the first user in pre-order, this node included; null for a null picture.
TMaterial* TMaterial::FindPictureUser(const TMemoryBMP* picture) {
    if (!picture) return nullptr;
    if (valueType == mvMap && value.picture == picture) return this;
    for (const auto& c : children_)
        if (TMaterial* user = c->FindPictureUser(picture)) return user;
    return nullptr;
}

// A child forwards to its root, so calling this on any node rebuilds the whole material. Only the
// root's direct children contribute, in order: a later child overwrites the diffuse, picture,
// specular, shininess and shader results of an earlier one of the same kind, while ambient and
// glow take the per-component maximum.
void TMaterial::Recompute() {
    if (parent_) {
        Root()->Recompute();
        return;
    }
    renderData[rdColour + 0] = renderData[rdColour + 1] = renderData[rdColour + 2] = 255;
    renderData[rdColour + 3] = 0;
    for (int i = 0; i < 3; ++i) renderData[rdSpecular + i] = 0;
    renderData[rdShininess] = 0;
    for (int i = 0; i < 4; ++i) renderData[rdAmbient + i] = 0;
    renderData[rdShaders] = renderData[rdShaders + 1] = 0;
    shaderRefs = {0, 0};
    diffusePicture = nullptr;
    bumpPicture = nullptr;
    for (auto& c : children_) c->ApplyTo(*this);
    changed = true;
}

// One component's contribution to its root's derived values.
void TMaterial::ApplyTo(TMaterial& root) {
    // A component whose type is not map gives a null picture, so a map-kind child of another type
    // clears the root's picture.
    TMemoryBMP* picture = valueType == mvMap ? value.picture : nullptr;
    switch (kind) {
    case mkDiffuse:
        // Red goes to the low byte: {255, 128, 0} gives 0x0080FF. The unclamped four components go
        // into the render data.
        colour = ColourByte(value.f[0]) | ColourByte(value.f[1]) << 8 | ColourByte(value.f[2]) << 16;
        root.colour = colour;
        for (int i = 0; i < 4; ++i) root.renderData[rdColour + i] = value.f[size_t(i)];
        break;
    case mkDiffuseMap:
        root.diffusePicture = picture;
        break;
    case mkSpecular:
        colour = Grey(value.f[0]);
        // Only the upper end is clamped, and the first component fills all three specular
        // channels.
        for (int i = 0; i < 3; ++i) root.renderData[rdSpecular + i] = std::min(value.f[0], 1.0f);
        break;
    case mkShininess:
        colour = Grey(value.f[0]);
        root.renderData[rdShininess] = std::min(value.f[0], 1.0f);
        break;
    case mkAmbient:
    case mkGlow:
        // Taking the maximum lets ambient and glow both raise the same channels, whichever of them
        // comes first.
        for (int i = 0; i < 4; ++i)
            root.renderData[rdAmbient + i] = std::max(root.renderData[rdAmbient + i], value.f[size_t(i)]);
        break;
    case mkBumpMap:
        root.bumpPicture = picture;
        break;
    case mkCustom:
    case mkCustom2:
        // Custom components of other types leave the shader references at their reset value.
        if (valueType == mvShader) root.shaderRefs = value.shader;
        break;
    default:
        break;
    }
}
