// The ".lmx" reader: one procedure per kind of block, each reading tokenized lines until the "}"
// that closes its block (or the end of the input) and calling the procedure of every nested block
// it understands. Blocks it does not expect are skipped whole.
//
// Everything taken from the file is checked before it is used: numbers are converted without the
// locale and without accepting "nan", "inf" or hexadecimal forms, counts and sizes never decide
// an allocation beyond what the file's bytes can back, indices are range-checked, IDs must name
// an element of the right kind, and nesting is capped by the block depth of THierarchyFile.
// Malformed input ends the load with EBlockFileError naming the file and the line; what was read
// before stays in the scene.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "document/lmx.h"
#include "document/lmxformat.h"
#include "document/paths.h"
#include "geometry/delegate.h"
#include "geometry/errors.h"
#include "geometry/material.h"
#include "geometry/matrix.h"
#include "geometry/meshobj.h"
#include "geometry/picture.h"
#include "platform/progress.h"

namespace {

using lmx::ParseDouble;
using lmx::ParseFlags;
using lmx::ParseFloat;
using lmx::ParseInt;
using lmx::ParseInt32;
using lmx::ReadFloatPrefix;
using lmx::ReadIntPrefix;

// Element table positions are stored in 16-bit fields of the records.
constexpr int kMaxTableEntries = 32767;

// Splits at commas into at most `max` parts and returns how many parts the text has (which may
// be more than were stored). An empty text has none.
int SplitComma(std::string_view s, std::string_view* out, int max) {
    if (s.empty()) return 0;
    int n = 0;
    for (;;) {
        const std::size_t comma = s.find(',');
        if (n < max) out[n] = s.substr(0, comma);
        ++n;
        if (comma == std::string_view::npos) return n;
        s.remove_prefix(comma + 1);
    }
}

// A value that the attribute stores understand whatever their type: a boolean word or a decimal
// number.
bool IsPlainValue(std::string_view s) {
    s = TrimText(s);
    double d;
    return EqualsIgnoringCase(s, "True") || EqualsIgnoringCase(s, "False") || ParseDouble(s, d);
}

// The angles (x, y, z) of the element's own composition RotateZ(z) * RotateY(y) * RotateX(x) for
// three angles given in one of the rotation orders; 0 takes them as they are.
TVec3 AnglesInOwnOrder(std::int64_t order, const TVec3& a) {
    if (order == 0) return a;
    T3DMatrix m;
    switch (order) {
    case 1:
        m.RotateY(a.y), m.RotateZ(a.z), m.RotateX(a.x);
        break;
    case 2:
        m.RotateZ(a.z), m.RotateX(a.x), m.RotateY(a.y);
        break;
    case 3:
        m.RotateX(a.x), m.RotateZ(a.z), m.RotateY(a.y);
        break;
    case 4:
        m.RotateY(a.y), m.RotateX(a.x), m.RotateZ(a.z);
        break;
    case 5:
        m.RotateX(a.x), m.RotateY(a.y), m.RotateZ(a.z);
        break;
    default: // unknown orders give no rotation
        break;
    }
    return m.ExtractAngles(0);
}

// A map setting read from a "MapsEx" line, waiting for its "map" (or "bin") line.
struct TMapSetting {
    std::int64_t number = -1;
    TVec3 corner{lmx::kDefaultMapCorner, lmx::kDefaultMapCorner, lmx::kDefaultMapCorner};
    TVec3 size{lmx::kDefaultMapSize, lmx::kDefaultMapSize, lmx::kDefaultMapSize};
    std::int64_t width = 0, height = 0;
    float range[2] = {lmx::kDefaultMapRange, lmx::kDefaultMapRange};
};

// What the reader keeps while one "Object" block is read.
struct TObjectState {
    TMeshObj* mesh = nullptr;
    bool structureSeen = false;
    bool allMirror = true;    // cleared by every record without a mirror partner
    bool edgeFailed = false;  // an edge could not be added: the edge links are rebuilt
    TVec3 lastPoint{0, 0, 0}; // coordinates missing from a point line keep the previous line's
    TVec3 lastUV{0, 0, 0};
    int deformerLines = 0;
    // Largest UV partner index read; one beyond the list is cleared at the end.
    std::int64_t maxUVPartner = -1;
    std::unordered_set<TDeformElement*> attached;
    // Written sub-mesh numbers and the table positions their elements got.
    std::unordered_map<std::int64_t, int> elements;
    std::int64_t cachedNumber = INT64_MIN;
    int cachedPosition = 0;

    int Element(std::int64_t number) {
        if (number == cachedNumber) return cachedPosition;
        auto it = elements.find(number);
        cachedNumber = number;
        cachedPosition = it == elements.end() ? 0 : it->second;
        return cachedPosition;
    }
    void Map(std::int64_t number, int position) {
        elements[number] = position;
        cachedNumber = INT64_MIN;
    }
};

class TLoader {
public:
    TLoader(TLMXobject& file, ILMXLoadContext* context, TObject3DList& scene, int mode)
        : file_(file), context_(context), scene_(scene), mode_(mode),
          settings_(context ? context->DocumentSettings() : nullptr), pictureBase_(scene.PictureCount()),
          materialBase_(scene.MaterialCount()) {
        if (context) {
            const auto [w, h] = context->DefaultMapSize();
            defaultMapWidth_ = w;
            defaultMapHeight_ = h;
        }
    }

    void Run() {
        try {
            Status("restrLMXreadNow");
            TopLevel();
            // Without one block of the format's own the file is something else (an empty file,
            // another format named ".lmx", noise): reading it as an empty scene would hide that.
            if (documentBlocks_ == 0)
                throw EBlockFileError(file_.Path() + ": not a Lumarind document", file_.Path());
        } catch (const EBlockFileError&) {
            AdoptPending();
            throw;
        } catch (const EMethodError& e) {
            AdoptPending();
            file_.Fail(e.what());
        } catch (const EDataError& e) {
            AdoptPending();
            file_.Fail(e.what());
        } catch (const std::bad_alloc&) {
            AdoptPending();
            file_.Fail("out of memory");
        } catch (const std::length_error&) {
            AdoptPending();
            file_.Fail("out of memory");
        } catch (...) {
            AdoptPending();
            throw;
        }
        AdoptPending();
        // A file cut between two top-level blocks is well formed; what gives it away is that
        // fewer elements were read than the file announced.
        if (prepareTotal_ >= 0 && mode_ != lmxSettingsOnly && elementBlocks_ < prepareTotal_ && context_)
            context_->Doubt("the file holds " + std::to_string(elementBlocks_) +
                            " Object, Deformer and Part blocks where PrepareInfo announces " +
                            std::to_string(prepareTotal_) + ": it may be cut short");
        ResolveMirrors();
        if (IMeshServices* services = GetMeshServices())
            for (TMeshObj* mesh : deformed_) services->Redeform(*mesh);
    }

private:
    // ---------------------------------------------------------------------------------------------
    // Lines and numbers

    bool Next() { return file_.ReadTokens(line_); }
    bool IsEnd() const { return line_.key == "}"; }
    bool OpensBlock() const { return line_.count >= 2 && line_.value == "{"; }
    // The line after its key, trimmed.
    std::string_view Rest() const {
        std::string_view s = line_.line;
        s.remove_prefix(std::min(s.size(), line_.key.size()));
        return TrimText(s);
    }
    std::string Text(std::string_view s) const { return file_.Text(s); }
    void Status(std::string_view key) {
        if (context_) context_->Status(key);
    }
    [[noreturn]] void Fail(const std::string& what) const { file_.Fail(what); }
    [[noreturn]] void Bad(std::string_view token, const char* what) const {
        Fail("\"" + std::string(token.substr(0, 40)) + "\" is not a valid " + what);
    }

    std::int64_t Int(std::string_view token, const char* what) const {
        std::int64_t v;
        if (!ParseInt(token, v)) Bad(token, what);
        return v;
    }
    std::int32_t Int32(std::string_view token, const char* what) const {
        std::int32_t v;
        if (!ParseInt32(token, v)) Bad(token, what);
        return v;
    }
    // An integer that must lie in [lo, hi].
    std::int64_t IntIn(std::string_view token, std::int64_t lo, std::int64_t hi, const char* what) const {
        const std::int64_t v = Int(token, what);
        if (v < lo || v > hi) Bad(token, what);
        return v;
    }
    float Float(std::string_view token, const char* what) const {
        float v;
        if (!ParseFloat(token, v)) Bad(token, what);
        return v;
    }
    TElementFlags Flags(std::string_view token) const {
        std::uint64_t v;
        if (!ParseFlags(token, v)) Bad(token, "flag set");
        TElementFlags f(v);
        f.Exclude(loadMask_);
        return f;
    }
    // A lenient integer: the default when the token is not a number.
    static std::int64_t IntOr(std::string_view token, std::int64_t fallback) {
        std::int64_t v;
        return ParseInt(token, v) ? v : fallback;
    }

    // Reads the lines of an attribute-line block ("ExtAttr", "RootAttr"): each line unquoted.
    void AttributeLines(std::vector<std::string>* lines) {
        TBlockLevel level(file_);
        while (Next()) {
            if (IsEnd()) return;
            if (OpensBlock()) {
                file_.SkipBlock();
                continue;
            }
            if (lines) lines->push_back(Text(Unquote(line_.line)));
        }
    }

    // Replaces the values of keys the store has. A value is taken when the entry's type reads it
    // (typed) or, for the document's settings, when it is at least a plain boolean or number;
    // anything else keeps the value the store had.
    void StoreBlock(TSavableData& store, bool typed) {
        TBlockLevel level(file_);
        while (Next()) {
            if (IsEnd()) return;
            if (OpensBlock()) {
                file_.SkipBlock();
                continue;
            }
            if (!store.Has(line_.key)) continue;
            const std::string key(line_.key);
            const std::string value = Text(Rest());
            const std::string old = store.GetText(key);
            store.SetRaw(key, value);
            bool readable = true;
            try {
                store.Get(key);
            } catch (const EDataError&) {
                readable = false;
            }
            if (!readable && (typed || !IsPlainValue(value))) store.SetRaw(key, old);
        }
    }

    // ---------------------------------------------------------------------------------------------
    // Top level

    void TopLevel() {
        while (Next()) {
            if (!OpensBlock()) continue; // stray keys and closing lines
            const std::string_view key = line_.key;
            const bool sceneBlocks = mode_ != lmxSettingsOnly;
            const bool settingBlocks = settings_ && mode_ != lmxImport;
            if (IsDocumentBlock(key)) ++documentBlocks_;
            if (key == "Header") {
                Header();
            } else if (key == "PrepareInfo" && sceneBlocks) {
                PrepareInfo();
            } else if (key == "Document" && settingBlocks) {
                StoreBlock(*settings_, false);
            } else if (key == "RootAttr" && settingBlocks) {
                AttributeLines(&scene_.AttributeLines);
            } else if (key == "Bitmap" && sceneBlocks) {
                Bitmap();
            } else if (key == "Materials" && sceneBlocks) {
                Materials();
            } else if (key == "Object" && sceneBlocks) {
                Object();
            } else if ((key == "Deformer" || key == "Part") && sceneBlocks) {
                Delegate(nullptr, key == "Deformer");
            } else {
                file_.SkipBlock();
            }
        }
    }

    static bool IsDocumentBlock(std::string_view key) {
        return key == "Header" || key == "PrepareInfo" || key == "Document" || key == "RootAttr" ||
               key == "Bitmap" || key == "Materials" || key == "Object" || key == "Deformer" || key == "Part";
    }

    void Header() {
        TBlockLevel level(file_);
        std::int64_t format = 1; // a header without the line is an old file
        while (Next()) {
            if (IsEnd()) break;
            if (OpensBlock()) {
                file_.SkipBlock();
                continue;
            }
            if (line_.key == "Format") format = IntOr(line_.value, 1);
        }
        loadMask_ = efUnloadedSet | (format <= 2 ? efRuntimeSetOldFormat : efRuntimeSet);
    }

    void PrepareInfo() {
        TBlockLevel level(file_);
        std::int64_t total = 0;
        while (Next()) {
            if (IsEnd()) break;
            if (OpensBlock()) {
                file_.SkipBlock();
                continue;
            }
            if (line_.key == "MeshObjectCount" || line_.key == "PartsObjectCount" ||
                line_.key == "DeformerCount")
                total += std::clamp<std::int64_t>(IntOr(line_.value, 0), 0, INT32_MAX);
        }
        // The table is a map: its size only bounds the IDs, it decides no allocation.
        idTableSize_ = std::min<std::int64_t>(total, INT32_MAX);
        prepareTotal_ = idTableSize_;
        ids_.clear();
    }

    // ---------------------------------------------------------------------------------------------
    // Pictures

    // A new picture of the scene from a payload of exactly width x height x 4 bytes.
    TMemoryBMP* NewPicture(std::int64_t width, std::int64_t height, const std::string& name) {
        const std::vector<std::uint8_t>& payload = file_.Payload();
        if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
            Fail("picture size " + std::to_string(width) + " x " + std::to_string(height) + " is not valid");
        // Both sides fit 31 bits, so the product cannot overflow 64 bits.
        const std::uint64_t need = std::uint64_t(width) * std::uint64_t(height) * 4;
        if (need != payload.size())
            Fail("a picture of " + std::to_string(width) + " x " + std::to_string(height) + " needs " +
                 std::to_string(need) + " bytes; its data has " + std::to_string(payload.size()));
        TMemoryBMP* p = scene_.NewPicture();
        p->Resize(int(width), int(height));
        std::memcpy(p->pixels.data(), payload.data(), payload.size());
        p->fileName = name;
        return p;
    }

    void Bitmap() {
        TBlockLevel level(file_);
        std::int64_t width = lmx::kDefaultBitmapSide, height = lmx::kDefaultBitmapSide;
        std::string name;
        while (Next()) {
            if (IsEnd()) return;
            if (line_.HasPayload()) {
                if (line_.key == "bin") NewPicture(width, height, name);
                continue;
            }
            if (OpensBlock()) {
                file_.SkipBlock();
                continue;
            }
            // "number width height name"
            if (line_.count >= 2) width = Int(line_[1], "picture width");
            if (line_.count >= 3) height = Int(line_[2], "picture height");
            name = line_.count >= 4 ? Text(Unquote(line_[3])) : std::string();
        }
    }

    // ---------------------------------------------------------------------------------------------
    // Materials

    void Materials() {
        TBlockLevel level(file_);
        while (Next()) {
            if (IsEnd()) return;
            if (!OpensBlock()) continue;
            if (line_.key == "Material")
                MaterialRoot();
            else
                file_.SkipBlock();
        }
    }

    // A block inside a material node: a child node, the node's attribute lines, or anything else
    // (skipped; so is every block before the node's "name" line has made the node).
    void MaterialBlock(TMaterial* node) {
        if (node && line_.key == "Material") {
            MaterialNode(*node);
            node->Recompute();
        } else if (node && line_.key == "ExtAttr") {
            AttributeLines(&node->attributes);
        } else {
            file_.SkipBlock();
        }
    }

    void MaterialRoot() {
        TBlockLevel level(file_);
        TMaterial* root = nullptr;
        while (Next()) {
            if (IsEnd()) break;
            if (OpensBlock()) {
                MaterialBlock(root);
                continue;
            }
            if (line_.key == "name") {
                if (!root) root = scene_.NewMaterial();
                root->name = Text(Unquote(Rest()));
            } else if (root) {
                MaterialValue(*root);
            }
        }
        if (root) root->Recompute();
    }

    void MaterialNode(TMaterial& parent) {
        TBlockLevel level(file_);
        TMaterial* node = nullptr;
        while (Next()) {
            if (IsEnd()) return;
            if (OpensBlock()) {
                MaterialBlock(node);
                continue;
            }
            if (line_.key == "name") {
                if (node) continue;
                const std::string name = Text(Rest());
                int kind = MaterialKindByName(name);
                if (kind < 0) {
                    // Custom components are told apart by their names.
                    kind = mkCustom;
                    for (int i = 0; i < parent.ChildCount() && !node; ++i)
                        if (parent.Child(i)->kind == mkCustom &&
                            EqualsIgnoringCase(parent.Child(i)->name, name))
                            node = parent.Child(i);
                } else {
                    node = parent.FindChild(kind);
                }
                if (!node) node = parent.AddChild(kind, mvVoid, false);
                node->name = name;
            } else if (node) {
                MaterialValue(*node);
            }
        }
    }

    // A value-type line: sets the node's value type and reads as much of the value as is there.
    void MaterialValue(TMaterial& node) {
        const int type = MaterialValueTypeByName(line_.key);
        if (type < 0) return;
        node.valueType = TMaterialValueType(type);
        TMaterialValue& v = node.value;
        float f;
        std::int64_t n;
        switch (type) {
        case mvVal1:
            if (ReadFloatPrefix(line_[1], f)) v.f[0] = f;
            break;
        case mvVal255:
            if (ReadIntPrefix(line_[1], n))
                v.i = std::int32_t(std::clamp<std::int64_t>(n, INT32_MIN, INT32_MAX));
            break;
        case mvVec4:
            for (int k = 0; k < 4; ++k)
                if (ReadFloatPrefix(line_[k + 1], f)) v.f[std::size_t(k)] = f;
            break;
        case mvCol3:
            for (int k = 0; k < 3; ++k)
                if (ReadFloatPrefix(line_[k + 1], f)) v.f[std::size_t(k)] = std::clamp(f, 0.0f, 255.0f);
            break;
        case mvMap:
            v.picture = nullptr;
            if (ReadIntPrefix(line_[1], n) && n >= 0 && n < scene_.PictureCount() - pictureBase_)
                v.picture = scene_.Picture(int(pictureBase_ + n));
            break;
        case mvFile:
        case mvPovray:
            node.text = Text(Unquote(Rest()));
            break;
        default: // the other types have no value
            break;
        }
    }

    // ---------------------------------------------------------------------------------------------
    // Element IDs

    bool InTable(std::int64_t id) const { return id >= 0 && id < idTableSize_; }
    TElement* Registered(std::int64_t id) const {
        auto it = ids_.find(std::int32_t(id));
        return it == ids_.end() ? nullptr : it->second;
    }
    [[noreturn]] void WrongKind(std::int64_t id, const char* expected) const {
        Fail("ID " + std::to_string(id) + " does not name a " + expected);
    }
    // An element created by a reference before its block: owned here until its block (or the end
    // of the load) puts it into the scene. Each one must still be defined by a block of the file's
    // remaining bytes, which bounds how many there can be.
    void AddPending(TElement* e) {
        if (pending_.size() >= std::size_t((file_.FileSize() - file_.ConsumedBytes()) / 8 + 16)) {
            delete e;
            Fail("more elements are referenced than the file can hold");
        }
        pending_.insert(e);
        pendingOrder_.push_back(e);
    }
    // Puts an element into the scene when its block begins.
    void Define(TElement* e, std::int64_t id) {
        if (!defined_.insert(e).second) Fail("ID " + std::to_string(id) + " is defined twice");
        pending_.erase(e);
        scene_.AddElement(e);
    }
    void AdoptPending() {
        for (TElement* e : pendingOrder_)
            if (pending_.erase(e)) scene_.AddElement(e);
        pendingOrder_.clear();
    }

    // The object an "AttachedMesh" ID names; a new one when nothing is registered under it.
    TMeshObj* ObjectById(std::int64_t id) {
        if (!InTable(id)) return nullptr;
        if (TElement* e = Registered(id)) {
            auto* mesh = dynamic_cast<TMeshObj*>(e);
            if (!mesh || mesh->Parent()) WrongKind(id, "polygon object");
            return mesh;
        }
        auto* mesh = new TMeshObj();
        AddPending(mesh);
        mesh->ID = std::int32_t(id);
        ids_[std::int32_t(id)] = mesh;
        return mesh;
    }
    // The bone a bone weight or a "Deformer" block names; a new one when nothing is registered.
    TDeformElement* BoneById(std::int64_t id) {
        if (!InTable(id)) return nullptr;
        if (TElement* e = Registered(id)) {
            auto* bone = dynamic_cast<TDeformElement*>(e);
            if (!bone) WrongKind(id, "bone");
            return bone;
        }
        auto* bone = new TDeformElement();
        AddPending(bone);
        bone->ID = std::int32_t(id);
        ids_[std::int32_t(id)] = bone;
        return bone;
    }

    void ResolveMirrors() {
        for (const auto& [element, id] : mirrors_) {
            TElement* target = InTable(id) ? Registered(id) : nullptr;
            if (!target) continue;
            auto* mirror = dynamic_cast<TDelegateElement*>(target);
            if (!mirror) Fail("mirror ID " + std::to_string(id) + " does not name a part or bone");
            element->MirrorElement = mirror;
        }
    }

    // ---------------------------------------------------------------------------------------------
    // Objects

    void Object() {
        TBlockLevel level(file_);
        ++elementBlocks_;
        if (!Next()) return;
        TMeshObj* mesh = nullptr;
        const bool idLine = line_.key == "ID";
        const std::int64_t id = idLine ? IntOr(line_.value, 0) : -1;
        if (idLine && InTable(id)) {
            mesh = ObjectById(id);
        } else {
            mesh = new TMeshObj();
            AddPending(mesh);
        }
        Define(mesh, id);
        mesh->SetMergePoints(false);
        mesh->ShareEdges = false;
        TObjectState st;
        st.mesh = mesh;
        st.Map(0, 0);
        try {
            if (idLine || ObjectLine(st))
                while (Next() && ObjectLine(st)) {
                }
        } catch (...) {
            // What was read stays in the scene, so it must be sound too.
            MendPartners(st);
            throw;
        }
        FinishObject(st);
    }

    // One line of an "Object" block; false at its end.
    bool ObjectLine(TObjectState& st) {
        if (IsEnd()) return false;
        TMeshObj& mesh = *st.mesh;
        if (!OpensBlock()) {
            if (line_.key == "BoneDeformed") mesh.BoneDeformed = IntOr(line_.value, 0) == 1;
            return true; // "ID" after the first line, "MaxDeformer" and unknown keys
        }
        const std::string_view key = line_.key;
        if (key == "Structure") {
            if (!st.structureSeen) {
                st.structureSeen = true;
                Structure(st, mesh);
            } else {
                Structure(st, *NewChild(st, mesh, "Grp", false));
            }
        } else if (key == "MapsEx" || key == "Maps") {
            Status("restrMap");
            Maps(st);
        } else if (key == "Vertexs") {
            Status("restrVertex");
            Points(st);
        } else if (key == "AttachedDeformers") {
            Deformers(st);
        } else if (key == "UVs") {
            UVPoints(st);
        } else if (key == "Edges") {
            Status("restrEdge");
            Edges(st);
        } else if (key == "Polygons") {
            Status("restrPolygon");
            Polygons(st);
        } else if (key == "ExtAttr") {
            AttributeLines(&mesh.AttributeLines);
        } else if (key == mesh.Attributes.Name()) {
            Status("restrFinish");
            if (st.allMirror) mesh.Attributes.Set("AllMirror", TVariant(true));
            StoreBlock(mesh.Attributes, true);
            try {
                mesh.LoadAttributes();
            } catch (const EDataError&) {
                // A value the switches cannot take leaves them as they were.
            }
        } else {
            file_.SkipBlock();
        }
        return true;
    }

    // Mirror partners pair records both ways; a damaged file may name records it does not have,
    // placeholders, or a partner that names another record. Such links are dropped (-2, a point
    // on the mirror plane, stays).
    void MendPartners(TObjectState& st) {
        TMeshObj& mesh = *st.mesh;
        auto mend = [&](auto& list, const char* what) {
            const int n = list.Count();
            for (int i = 0; i < n; ++i) {
                auto& r = list[i];
                if (r.Partner == -1 || r.Partner == -2 || IsSkipped(r.Flags)) continue;
                if (r.Partner < 0 || r.Partner >= n || IsSkipped(list[r.Partner].Flags) ||
                    list[r.Partner].Partner != i) {
                    if (context_)
                        context_->Repaired("object \"" + mesh.Name + "\": " + what + " " + std::to_string(i) +
                                           " names mirror partner " + std::to_string(r.Partner) +
                                           ", which does not name it back; the link was dropped");
                    r.Partner = -1;
                }
            }
        };
        mend(mesh.Vertices(), "vertex");
        mend(mesh.Edges(), "edge");
        mend(mesh.Polygons(), "polygon");
        // UV points may link an image to its source one way; only links outside the list go.
        TDynamicVecPoint& uvs = mesh.UVVertices();
        if (st.maxUVPartner >= uvs.Count())
            for (int i = 0; i < uvs.Count(); ++i)
                if (uvs[i].Partner >= uvs.Count()) uvs[i].Partner = -1;
        for (int i = 0; i < uvs.Count(); ++i)
            if (uvs[i].Partner < -2) uvs[i].Partner = -1;
    }

    void FinishObject(TObjectState& st) {
        TMeshObj& mesh = *st.mesh;
        MendPartners(st);
        if (st.edgeFailed)
            if (IMeshServices* services = GetMeshServices()) services->RebuildEdgeLinks(mesh);
        if (mesh.BoneDeformed) {
            // The positions read are the rest positions the bones deform from.
            TDynamicVecPoint& points = mesh.Vertices();
            for (int i = 0; i < points.Count(); ++i) points.Skin(i).RestPosition = points[i].Position;
            deformed_.push_back(&mesh);
        }
        for (const std::string& line : mesh.AttributeLines)
            if (line.rfind("smooth=", 0) == 0) {
                mesh.AttributesChanged();
                break;
            }
    }

    // A sub-mesh, or a map, below the element; folders are sub-meshes with children.
    TMeshObj* NewChild(TObjectState& st, TMeshObj& parent, std::string_view name, bool map) {
        if (st.mesh->ElementTable().size() >= std::size_t(kMaxTableEntries))
            Fail("an object cannot hold more than " + std::to_string(kMaxTableEntries) + " sub-meshes");
        if (!map) return parent.AddSubMesh(Text(Unquote(name)));
        auto* m = new TMapObj(st.mesh->ListOwner());
        parent.AddChild(Text(Unquote(name)), -1, m);
        return m;
    }

    void Structure(TObjectState& st, TMeshObj& element) {
        TBlockLevel level(file_);
        while (Next()) {
            if (IsEnd()) return;
            if (OpensBlock()) {
                if (line_.key == "Structure")
                    Structure(st, *NewChild(st, element, "Grp", false));
                else
                    file_.SkipBlock();
                continue;
            }
            const std::string_view key = line_.key;
            if (key == "Name") {
                element.Name = Text(Unquote(Rest()));
            } else if (key == "Stat") {
                if (line_.count > 1) element.SetVisible(Int(line_[1], "visibility") != 0);
                if (line_.count > 2) element.SetLocked(Int(line_[2], "lock state") != 0);
                if (line_.count > 3) element.TreeMark = std::uint8_t(IntIn(line_[3], 0, 255, "tree state"));
            } else if (key == "Mesh" || key == "Map") {
                const bool map = key == "Map";
                TMeshObj* child = NewChild(st, element, line_.count > 1 ? line_[1] : std::string_view(), map);
                if (line_.count > 2) st.Map(Int(line_[2], "sub-mesh number"), child->TablePosition());
                if (line_.count > 3) child->SetVisible(Int(line_[3], "visibility") != 0);
                if (line_.count > 4) child->SetLocked(Int(line_[4], "lock state") != 0);
                int foldToken = 5;
                if (map) {
                    auto* m = static_cast<TMapObj*>(child);
                    if (line_.count > 5)
                        m->Kind = std::uint8_t(IntIn(line_[5], ekMapFirst, ekMapLast, "map kind"));
                    else
                        m->Kind = ekMapFirst;
                    if (line_.count > 6) m->MapByte = std::uint8_t(IntIn(line_[6], 0, 255, "map byte"));
                    foldToken = 7;
                }
                if (line_.count > foldToken)
                    child->TreeMark = std::uint8_t(IntIn(line_[foldToken], 0, 255, "tree state"));
            }
        }
    }

    // Applies a map setting to the map element its number names, with the picture when given.
    void ApplyMap(TObjectState& st, const TMapSetting& s, TMemoryBMP* picture) {
        auto it = st.elements.find(s.number);
        if (it == st.elements.end()) return;
        auto* map = dynamic_cast<TMapObj*>(st.mesh->TableEntry(it->second));
        if (!map) return;
        map->Bounds[1].Clear();
        map->Bounds[1].Extend(s.corner);
        map->Bounds[1].Extend(TVec3{s.corner.x + s.size.x, s.corner.y + s.size.y, s.corner.z + s.size.z});
        if (picture) {
            map->Picture = picture;
            picture->SetRange(picture->uMin, picture->vMin, picture->uMin + s.range[0],
                              picture->vMin + s.range[1]);
        }
    }

    void Maps(TObjectState& st) {
        TBlockLevel level(file_);
        TMapSetting pending;
        pending.width = defaultMapWidth_;
        pending.height = defaultMapHeight_;
        while (Next()) {
            if (IsEnd()) return;
            if (line_.HasPayload()) {
                if (line_.key == "bin") ApplyMap(st, pending, NewPicture(pending.width, pending.height, {}));
                continue;
            }
            if (OpensBlock()) {
                file_.SkipBlock();
                continue;
            }
            if (line_.key == "map") {
                std::int64_t n;
                TMemoryBMP* picture = nullptr;
                if (ReadIntPrefix(line_[1], n) && n >= 0 && n < scene_.PictureCount() - pictureBase_)
                    picture = scene_.Picture(int(pictureBase_ + n));
                ApplyMap(st, pending, picture);
                continue;
            }
            // "number corner size width,height range": as much as is there, defaults for the rest.
            pending = TMapSetting();
            pending.width = defaultMapWidth_;
            pending.height = defaultMapHeight_;
            std::int64_t n;
            if (ReadIntPrefix(line_[0], n)) pending.number = n;
            std::string_view parts[3];
            float f;
            for (int k = 0, c = SplitComma(line_[1], parts, 3); k < std::min(c, 3); ++k)
                if (ReadFloatPrefix(parts[k], f)) pending.corner[k] = f;
            for (int k = 0, c = SplitComma(line_[2], parts, 3); k < std::min(c, 3); ++k)
                if (ReadFloatPrefix(parts[k], f)) pending.size[k] = f;
            const int c3 = SplitComma(line_[3], parts, 2);
            if (c3 > 0 && ReadIntPrefix(parts[0], n)) pending.width = n;
            if (c3 > 1 && ReadIntPrefix(parts[1], n)) pending.height = n;
            for (int k = 0, c = SplitComma(line_[4], parts, 2); k < std::min(c, 2); ++k)
                if (ReadFloatPrefix(parts[k], f)) pending.range[k] = f;
        }
    }

    // ---------------------------------------------------------------------------------------------
    // Record blocks
    //
    // These blocks hold millions of lines, so each line is first read in the form the writer
    // gives it: numbers in fixed places, converted with from_chars as they are met. A line that
    // differs in any way (a missing field, a sign, a comment, a block, a payload, the end of the
    // block) is split into tokens and read by the general rules, which also give the errors.

    // The next raw line of a record block; false at the end of the input.
    bool NextRaw() {
        for (;;) {
            const std::string_view raw = file_.ReadLine();
            if (raw.empty()) {
                if (file_.EndOfInput()) return false;
                continue;
            }
            if ((++recordLines_ & 0xFFF) == 0) Progress().SetPosition(file_.ConsumedBytes());
            raw_ = raw;
            return true;
        }
    }

    enum class TLine { kRecord, kEnd, kSkip };

    // Splits the raw line into line_ as ReadTokens would, and deals with what is not a record:
    // the closing line, a nested block (skipped whole) and a payload line (its payload skipped).
    TLine Tokenize() {
        const std::string_view raw = TrimText(raw_);
        const std::size_t n =
            SplitTokens(raw, std::span<std::string_view>(line_.tokens), ' ', false, file_.Encoding());
        line_.count = int(n);
        line_.key = n > 0 ? line_.tokens[0] : std::string_view();
        line_.value = n > 1 ? line_.tokens[1] : n == 1 ? kNilToken : std::string_view();
        line_.line = raw;
        if (n == 0) return TLine::kSkip;
        if (IsEnd()) return TLine::kEnd;
        if (line_.HasPayload()) {
            std::uint64_t count = 0;
            for (char c : line_.value.substr(1)) {
                const int d = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
                if (d < 0) {
                    count = 0;
                    break;
                }
                count = count > (~std::uint64_t(0) >> 4) ? ~std::uint64_t(0) : count << 4 | std::uint64_t(d);
            }
            const long long left = std::max(0LL, file_.FileSize() - file_.ConsumedBytes());
            file_.Skip(count > std::uint64_t(left) ? left + 1 : static_cast<long long>(count));
            return TLine::kSkip;
        }
        if (OpensBlock()) {
            file_.SkipBlock();
            return TLine::kSkip;
        }
        return TLine::kRecord;
    }

    // A cursor over a raw line for the fast reading.
    class TCursor {
    public:
        explicit TCursor(std::string_view s) : p_(s.data()), e_(s.data() + s.size()) {}
        // Skips blanks; true when a field follows.
        bool Field() {
            while (p_ < e_ && *p_ == ' ') ++p_;
            return p_ < e_;
        }
        // True at the end of the line (trailing blanks allowed).
        bool AtEnd() { return !Field(); }
        // A number ending at the separator, a blank or the end of the line. Only plain decimal
        // forms ("-" and digits first) are taken here.
        template <class T> bool Number(T& v, char separator = ' ') {
            if (p_ >= e_ || !(IsDigit(*p_) || (*p_ == '-' && p_ + 1 < e_ && IsDigit(p_[1])))) return false;
            const char* end;
            if constexpr (std::is_floating_point_v<T>) {
                const std::from_chars_result r = std::from_chars(p_, e_, v, std::chars_format::general);
                if (r.ec != std::errc()) return false;
                end = r.ptr;
            } else {
                end = Integer(v);
                if (!end) return false;
            }
            if (end != e_ && *end != ' ' && *end != separator) return false;
            p_ = end;
            return true;
        }
        // The separator itself.
        bool Take(char c) {
            if (p_ < e_ && *p_ == c) {
                ++p_;
                return true;
            }
            return false;
        }
        bool AtBlank() const { return p_ == e_ || *p_ == ' '; }

    private:
        static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
        // An integer at the cursor: up to 18 digits are summed directly (they cannot overflow 64
        // bits), longer ones go through from_chars. The end of the number, or null when it does
        // not fit the type.
        template <class T> const char* Integer(T& v) const {
            const char* s = p_;
            const bool negative = *s == '-';
            if (negative) {
                if constexpr (std::is_unsigned_v<T>) return nullptr;
                ++s;
            }
            const char* digits = s;
            std::uint64_t acc = 0;
            while (s < e_ && IsDigit(*s) && s - digits < 18) acc = acc * 10 + std::uint64_t(*s++ - '0');
            if (s < e_ && IsDigit(*s)) {
                const std::from_chars_result r = std::from_chars(p_, e_, v);
                return r.ec == std::errc() ? r.ptr : nullptr;
            }
            if constexpr (std::is_unsigned_v<T>) {
                if (acc > std::uint64_t(std::numeric_limits<T>::max())) return nullptr;
                v = T(acc);
            } else {
                const std::uint64_t limit = std::uint64_t(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
                if (acc > limit) return nullptr;
                v = negative ? T(-std::int64_t(acc)) : T(acc);
            }
            return s;
        }
        const char* p_;
        const char* e_;
    };

    // A point or UV point line: "sub x,y,z flags partner [weight]".
    struct TPointLine {
        std::int64_t sub = 0;
        TVec3 pos{0, 0, 0};
        int fields = 0; // 3: flags, 4: partner, 5: weight
        std::uint64_t flags = 0;
        std::int32_t partner = -1;
        float weight = 0;
    };

    bool FastPoint(TPointLine& r, int maxFields) {
        TCursor c(raw_);
        if (!c.Field() || !c.Number(r.sub)) return false;
        if (!c.Field() || !c.Number(r.pos.x, ',') || !c.Take(',') || !c.Number(r.pos.y, ',') ||
            !c.Take(',') || !c.Number(r.pos.z) || !c.AtBlank())
            return false;
        r.fields = 2;
        if (c.AtEnd()) return true;
        if (!c.Number(r.flags)) return false;
        r.fields = 3;
        if (c.AtEnd()) return true;
        if (!c.Number(r.partner)) return false;
        r.fields = 4;
        if (c.AtEnd()) return true;
        if (maxFields < 5 || !c.Number(r.weight)) return false;
        r.fields = 5;
        return c.AtEnd();
    }

    void GeneralPoint(TPointLine& r, TVec3& last, bool uv) {
        r.sub = Int(line_[0], "sub-mesh number");
        ReadCoordinates(line_[1], last);
        r.pos = last;
        r.fields = std::min(line_.count, uv ? 4 : 5);
        if (r.fields > 2) {
            if (!ParseFlags(line_[2], r.flags)) Bad(line_[2], "flag set");
        }
        if (r.fields > 3) r.partner = Int32(line_[3], "partner");
        if (r.fields > 4) r.weight = Float(line_[4], "spline weight");
    }

    // The next line of a point block read into r; false at the block's end.
    bool NextPoint(TPointLine& r, TVec3& last, bool uv) {
        while (NextRaw()) {
            r = TPointLine();
            if (FastPoint(r, uv ? 4 : 5)) {
                last = r.pos;
                return true;
            }
            switch (Tokenize()) {
            case TLine::kEnd:
                return false;
            case TLine::kSkip:
                continue;
            case TLine::kRecord:
                r = TPointLine();
                GeneralPoint(r, last, uv);
                return true;
            }
        }
        return false;
    }

    // The coordinates of a comma list; missing or unreadable ones keep their previous value.
    static void ReadCoordinates(std::string_view list, TVec3& v) {
        std::string_view parts[3];
        const int c = std::min(SplitComma(list, parts, 3), 3);
        float f;
        for (int k = 0; k < c; ++k)
            if (ReadFloatPrefix(parts[k], f)) v[k] = f;
    }

    static void NotePartner(TObjectState& st, std::int64_t partner) {
        if (partner == -1) st.allMirror = false;
    }

    void Points(TObjectState& st) {
        TBlockLevel level(file_);
        TMeshObj& mesh = *st.mesh;
        TDynamicVecPoint& points = mesh.Vertices();
        TVertex tmpl = ZeroRecord<TVertex>();
        TPointLine r;
        while (NextPoint(r, st.lastPoint, false)) {
            tmpl.Position = r.pos;
            const int i = mesh.AddVertex(tmpl, nullptr, st.Element(r.sub));
            TVertex& v = points[i];
            if (r.fields > 2) {
                v.Flags = TElementFlags(r.flags);
                v.Flags.Exclude(loadMask_);
            }
            if (r.fields > 3) v.Partner = r.partner;
            if (r.fields > 4)
                v.Weight = r.weight;
            else if (v.Flags.Has(efSharp))
                v.Weight = 1.0f;
            NotePartner(st, v.Partner);
        }
    }

    void UVPoints(TObjectState& st) {
        TBlockLevel level(file_);
        TMeshObj& mesh = *st.mesh;
        TDynamicVecPoint& uvs = mesh.UVVertices();
        TVertex tmpl = ZeroRecord<TVertex>();
        TPointLine r;
        while (NextPoint(r, st.lastUV, true)) {
            tmpl.Position = r.pos;
            const int i = mesh.AddUVVertex(tmpl, nullptr, st.Element(r.sub));
            TVertex& v = uvs[i];
            if (r.fields > 2) {
                v.Flags.Include(TElementFlags(r.flags));
                v.Flags.Exclude(loadMask_);
            }
            if (r.fields > 3) v.Partner = r.partner;
            st.maxUVPartner = std::max<std::int64_t>(st.maxUVPartner, v.Partner);
            NotePartner(st, v.Partner);
        }
    }

    // A bone weight line: "count  id,weight id,weight ...".
    struct TDeformerLine {
        int count = 0;
        int pairs = 0;
        std::int64_t ids[lmx::kMaxDeformers];
        float weights[lmx::kMaxDeformers];
    };

    bool FastDeformers(TDeformerLine& r) {
        TCursor c(raw_);
        std::int64_t count;
        if (!c.Field() || !c.Number(count) || count < 0 || count > lmx::kMaxDeformers) return false;
        r.count = int(count);
        while (c.Field()) {
            if (r.pairs == r.count) return false; // more pairs than the count: the general rules
            if (!c.Number(r.ids[r.pairs], ',') || !c.Take(',') || !c.Number(r.weights[r.pairs])) return false;
            ++r.pairs;
        }
        return true;
    }

    void GeneralDeformers(TDeformerLine& r) {
        r.count = int(std::clamp<std::int64_t>(IntOr(line_[0], 0), 0, lmx::kMaxDeformers));
        for (int t = 1; t < line_.count && r.pairs < r.count; ++t) {
            std::string_view pair[2];
            const int c = SplitComma(line_[t], pair, 2);
            std::int64_t id;
            if (!ParseInt(pair[0], id)) continue;
            float w = 0;
            if (c > 1 && !ReadFloatPrefix(pair[1], w)) w = 0;
            r.ids[r.pairs] = id;
            r.weights[r.pairs++] = w;
        }
    }

    void Deformers(TObjectState& st) {
        TBlockLevel level(file_);
        TMeshObj& mesh = *st.mesh;
        TDynamicVecPoint& points = mesh.Vertices();
        while (NextRaw()) {
            TDeformerLine r;
            if (!FastDeformers(r)) {
                const TLine kind = Tokenize();
                if (kind == TLine::kEnd) return;
                if (kind == TLine::kSkip) continue;
                r = TDeformerLine();
                GeneralDeformers(r);
            }
            const int k = st.deformerLines++;
            if (k >= points.Count()) Fail("there are more bone weight lines than points");
            TDeformElement* bones[lmx::kMaxDeformers];
            std::uint8_t weights[lmx::kMaxDeformers];
            int n = 0;
            for (int j = 0; j < r.pairs; ++j) {
                TDeformElement* bone = BoneById(r.ids[j]);
                if (!bone) continue;
                bones[n] = bone;
                weights[n++] =
                    std::uint8_t(std::lround(std::clamp(double(r.weights[j]) * 255.0, 0.0, 255.0)));
                if (st.attached.insert(bone).second) mesh.AttachedDeformers.push_back(bone);
            }
            points[k].DeformerCount = std::uint8_t(n);
            if (n == 0) continue;
            TVertexSkin& skin = points.Skin(k);
            for (int j = 0; j < lmx::kMaxDeformers; ++j) {
                skin.Deformers[j] = j < n ? bones[j] : nullptr;
                skin.DeformerWeights[j] = j < n ? weights[j] : 0;
            }
        }
    }

    // An edge line: "sub a,b flags partner uv".
    struct TEdgeLine {
        std::int64_t sub = 0;
        std::int64_t a = -1, b = -1;
        int fields = 0;
        std::uint64_t flags = 0;
        std::int32_t partner = -1;
        bool uv = false;
    };

    bool FastEdge(TEdgeLine& r) {
        TCursor c(raw_);
        if (!c.Field() || !c.Number(r.sub)) return false;
        if (!c.Field() || !c.Number(r.a, ',') || !c.Take(',') || !c.Number(r.b) || !c.AtBlank()) return false;
        r.fields = 2;
        if (c.AtEnd()) return true;
        if (!c.Number(r.flags)) return false;
        r.fields = 3;
        if (c.AtEnd()) return true;
        if (!c.Number(r.partner)) return false;
        r.fields = 4;
        if (c.AtEnd()) return true;
        std::int64_t uv;
        if (!c.Number(uv)) return false;
        r.fields = 5;
        r.uv = uv == 1;
        return c.AtEnd();
    }

    void GeneralEdge(TEdgeLine& r) {
        r.sub = Int(line_[0], "sub-mesh number");
        std::string_view ends[2];
        const int c = SplitComma(line_[1], ends, 2);
        if (c > 0 && !ReadIntPrefix(ends[0], r.a)) r.a = -1;
        if (c > 1 && !ReadIntPrefix(ends[1], r.b)) r.b = -1;
        r.fields = std::min(line_.count, 5);
        if (r.fields > 2 && !ParseFlags(line_[2], r.flags)) Bad(line_[2], "flag set");
        if (r.fields > 3) r.partner = Int32(line_[3], "partner");
        if (r.fields > 4) r.uv = Int(line_[4], "UV edge mark") == 1;
    }

    void Edges(TObjectState& st) {
        TBlockLevel level(file_);
        TMeshObj& mesh = *st.mesh;
        TDynamicEdge& edges = mesh.Edges();
        while (NextRaw()) {
            TEdgeLine r;
            if (!FastEdge(r)) {
                const TLine kind = Tokenize();
                if (kind == TLine::kEnd) return;
                if (kind == TLine::kSkip) continue;
                r = TEdgeLine();
                GeneralEdge(r);
            }
            const int element = st.Element(r.sub);
            const TDynamicVecPoint& points = mesh.PointList(r.uv);
            int i = -1;
            if (r.a >= 0 && r.a < points.Count() && r.b >= 0 && r.b < points.Count())
                i = mesh.AddEdge(int(r.a), int(r.b), false, element, nullptr, r.uv);
            if (i < 0) {
                // The line keeps its number with a record that every pass skips.
                TEdge placeholder = ZeroRecord<TEdge>();
                placeholder.Flags = TElementFlags::Bit(efTransient);
                placeholder.Points[0] = placeholder.Points[1] = -1;
                placeholder.Polygons[0] = placeholder.Polygons[1] = -1;
                placeholder.NextAround[0] = placeholder.NextAround[1] = -1;
                placeholder.Partner = placeholder.BezierEdge = -1;
                edges.Add(placeholder);
                st.edgeFailed = true;
                continue;
            }
            TEdge& e = edges[i];
            if (r.fields > 2) {
                e.Flags = TElementFlags(r.flags);
                e.Flags.Exclude(loadMask_);
            }
            if (r.fields > 3) e.Partner = r.partner;
            NotePartner(st, e.Partner);
        }
    }

    // The material of a polygon line that names none but has a colour (older files): the first
    // material of that colour, or a new one.
    TMaterial* MaterialByColour(std::int32_t colour) {
        if (!colourMaterial_ || colour != lastColour_) {
            colourMaterial_ = scene_.MaterialByColour(colour, true);
            lastColour_ = colour;
        }
        return colourMaterial_;
    }

    // A polygon line: "sub c,c,c[,c] colour flags partner u,u,u[,u] material".
    struct TPolygonLine {
        std::int64_t sub = 0;
        int n = 0; // corners
        int corners[4] = {-1, -1, -1, -1};
        int fields = 0; // 3: colour, 4: flags, 5: partner, 6: UVs, 7: material
        std::int32_t colour = kDefaultPolygonColour;
        std::uint64_t flags = 0;
        std::int32_t partner = -1;
        int uvCount = 0;
        int uvs[4] = {-1, -1, -1, -1};
        bool materialGiven = false; // a material number was read
        std::int64_t material = -1;
    };

    // A comma list of up to four indices; negative ones stand for none.
    static bool FastIndices(TCursor& c, int* out, int& n) {
        n = 0;
        for (;;) {
            std::int64_t v;
            if (n == 4 || !c.Number(v, ',') || v < -1 || v > INT32_MAX) return false;
            out[n++] = int(v);
            if (!c.Take(',')) return c.AtBlank();
        }
    }

    bool FastPolygon(TPolygonLine& r) {
        TCursor c(raw_);
        if (!c.Field() || !c.Number(r.sub)) return false;
        if (!c.Field() || !FastIndices(c, r.corners, r.n)) return false;
        for (int k = 0; k < r.n; ++k)
            if (r.corners[k] < 0) return false;
        r.fields = 2;
        if (c.AtEnd()) return true;
        if (!c.Number(r.colour)) return false;
        r.fields = 3;
        if (c.AtEnd()) return true;
        if (!c.Number(r.flags)) return false;
        r.fields = 4;
        if (c.AtEnd()) return true;
        if (!c.Number(r.partner)) return false;
        r.fields = 5;
        if (c.AtEnd()) return true;
        if (!FastIndices(c, r.uvs, r.uvCount)) return false;
        r.uvCount = std::min(r.uvCount, r.n);
        r.fields = 6;
        if (c.AtEnd()) return true;
        if (!c.Number(r.material)) return false;
        r.materialGiven = true;
        r.fields = 7;
        return c.AtEnd();
    }

    void GeneralPolygon(TPolygonLine& r) {
        r.sub = Int(line_[0], "sub-mesh number");
        std::string_view parts[4];
        r.n = SplitComma(line_[1], parts, 4);
        if (r.n > 4) Fail("a polygon has more than four corners");
        for (int k = 0; k < r.n; ++k) {
            std::int64_t v;
            r.corners[k] = ReadIntPrefix(parts[k], v) && v >= 0 && v <= INT32_MAX ? int(v) : -1;
        }
        r.fields = std::min(line_.count, 7);
        if (r.fields > 2) r.colour = Int32(line_[2], "colour");
        if (r.fields > 3 && !ParseFlags(line_[3], r.flags)) Bad(line_[3], "flag set");
        if (r.fields > 4) r.partner = Int32(line_[4], "partner");
        if (r.fields > 5) {
            std::string_view uvParts[4];
            r.uvCount = std::min(std::min(SplitComma(line_[5], uvParts, 4), 4), r.n);
            for (int k = 0; k < r.uvCount; ++k) {
                std::int64_t v;
                r.uvs[k] = ReadIntPrefix(uvParts[k], v) && v >= 0 && v <= INT32_MAX ? int(v) : -1;
            }
        }
        if (r.fields > 6) r.materialGiven = ReadIntPrefix(line_[6], r.material);
    }

    void Polygons(TObjectState& st) {
        TBlockLevel level(file_);
        TMeshObj& mesh = *st.mesh;
        TPolygnList& polygons = mesh.Polygons();
        while (NextRaw()) {
            TPolygonLine r;
            if (!FastPolygon(r)) {
                const TLine kind = Tokenize();
                if (kind == TLine::kEnd) return;
                if (kind == TLine::kSkip) continue;
                r = TPolygonLine();
                GeneralPolygon(r);
            }
            // Corners on one UV point are kept: each UV side of the polygon gets its own edge.
            int i;
            if (r.n < 3) {
                i = mesh.AddPlaceholderPolygon(); // keeps the line's number
            } else {
                i = mesh.AddPolygon(nullptr, std::span<const int>(r.corners, std::size_t(r.n)), true, false,
                                    st.Element(r.sub), nullptr,
                                    std::span<const int>(r.uvs, std::size_t(r.uvCount)));
                if (i < 0) i = mesh.AddPlaceholderPolygon();
            }
            TPolygon& p = polygons[i];
            if (p.Flags.Has(efTransient)) continue; // a placeholder
            if (r.fields > 3) {
                p.Flags = TElementFlags(r.flags);
                p.Flags.Exclude(loadMask_);
            }
            p.Partner = r.partner;
            if (r.fields > 6) {
                if (r.materialGiven && r.material >= 0 && r.material < scene_.MaterialCount() - materialBase_)
                    p.Material = scene_.Material(int(materialBase_ + r.material));
            } else if (r.fields > 2) {
                p.Material = MaterialByColour(r.colour);
            }
            NotePartner(st, p.Partner);
        }
    }

    // ---------------------------------------------------------------------------------------------
    // Bones and parts

    struct TPose {
        bool pos = false;
        TPlacement placement{TVec3{0, 0, 0}, TVec3{0, 0, 0}, TVec3{0, 0, 0}, TVec3{0, 0, 0}};
    };

    // Three numbers of a placement line (a fourth, the rotation order, when asked for).
    bool Triple(TVec3& v, std::int64_t* order = nullptr) {
        if (line_.count < 4) return false;
        for (int k = 0; k < 3; ++k) v[k] = Float(line_[k + 1], "placement value");
        if (order && line_.count > 4) *order = Int(line_[4], "rotation order");
        return true;
    }

    void Delegate(TDelegateElement* parent, bool bone) {
        TBlockLevel level(file_);
        ++elementBlocks_;
        TDelegateElement* e = nullptr;
        std::int64_t id = -1;
        bool ended = false;
        bool haveLine = Next();
        if (bone) {
            // The line after "Deformer {" is read at once: an "ID" there names the bone, which
            // bone weights may have created already; any other plain line is dropped.
            if (haveLine && line_.key == "ID" && idTableSize_ > 0) {
                id = IntOr(line_.value, 0);
                e = BoneById(id);
            }
            if (haveLine) {
                if (IsEnd())
                    ended = true;
                else if (OpensBlock())
                    file_.SkipBlock();
            }
            haveLine = false;
        }
        if (!e) {
            e = bone ? static_cast<TDelegateElement*>(new TDeformElement()) : new TDelegateElement(ekPart);
            AddPending(e);
        }
        Define(e, id);
        if (id >= 0) e->ID = std::int32_t(id);
        if (parent) parent->AddChild(e->Name, -1, e);

        TPose pose;
        while (!ended && (haveLine || Next())) {
            haveLine = false;
            if (IsEnd()) break;
            if (OpensBlock()) {
                const std::string_view key = line_.key;
                if (key == "Deformer" || key == "Part")
                    Delegate(e, key == "Deformer");
                else if (key == "ExtAttr")
                    AttributeLines(&e->AttributeLines);
                else
                    file_.SkipBlock();
                continue;
            }
            DelegateLine(*e, bone, pose);
        }
        if (bone && pose.pos) {
            e->StoredPose = pose.placement;
            e->PoseStored = true;
        }
    }

    void DelegateLine(TDelegateElement& e, bool bone, TPose& pose) {
        const std::string_view key = line_.key;
        TVec3 v;
        std::int64_t order = 5; // lines of older files have no order
        if (key == "ID") {
            // Parts are registered too, so that mirror links between them survive.
            const std::int64_t id = IntOr(line_.value, -1);
            if (!bone && InTable(id) && !Registered(id)) {
                ids_[std::int32_t(id)] = &e;
                e.ID = std::int32_t(id);
            }
        } else if (key == "Name") {
            e.Name = Text(Unquote(Rest()));
        } else if (key == "Stat") {
            if (line_.count > 1) e.SetVisible(Int(line_[1], "visibility") != 0);
            if (line_.count > 3) e.TreeMark = std::uint8_t(IntIn(line_[3], 0, 255, "tree state"));
        } else if (key == "FileName" && !bone) {
            const std::string stored = Text(Unquote(Rest()));
            if (stored.empty() || !context_) return;
            // Paths with a drive and absolute paths are used as they are; others are relative to
            // the file being read.
            const bool asIs = stored.find(':') != std::string::npos || IsAbsoluteStoredPath(stored);
            e.ReferencedScene =
                context_->LoadPartSource(asIs ? stored : JoinStoredPath(file_.Path(), stored));
        } else if (key == "Pos" && Triple(v)) {
            e.Rest.Pos = e.Current.Pos = v;
        } else if (key == "Rot" && Triple(v, &order)) {
            e.Rest.Rot = e.Current.Rot = AnglesInOwnOrder(order, v);
        } else if (key == "Scale" && Triple(v)) {
            e.Rest.Scale = e.Current.Scale = v;
        } else if (key == "Pivot" && Triple(v)) {
            e.Rest.Pivot = e.Current.Pivot = v;
        } else if (key == "ActivePos" && Triple(v)) {
            pose.placement.Pos = v;
            pose.pos = true;
        } else if (key == "ActiveRot") {
            order = 0;
            if (Triple(v, &order)) pose.placement.Rot = AnglesInOwnOrder(order, v);
        } else if (key == "ActiveScale" && Triple(v)) {
            pose.placement.Scale = v;
        } else if (key == "ActivePivot" && Triple(v)) {
            pose.placement.Pivot = v;
        } else if (key == "MirrorID") {
            const std::int64_t id = IntOr(line_[1], -1);
            e.MirrorFlag = IntOr(line_[2], 0) != 0;
            if (id >= 0) mirrors_.emplace_back(&e, id);
        } else if (key == "AttachedMesh" && bone && idTableSize_ > 0) {
            AttachedMesh(e);
        }
    }

    // "AttachedMesh n id,id,...": n IDs from the rest of the line, split at commas and spaces.
    void AttachedMesh(TDelegateElement& e) {
        const std::int64_t n = std::max<std::int64_t>(IntOr(line_.value, 0), 0);
        std::string_view rest = TrimText(Rest().substr(std::min(Rest().size(), line_.value.size())));
        std::unordered_set<TMeshObj*> seen(e.DrivenObjects.begin(), e.DrivenObjects.end());
        std::int64_t read = 0;
        while (read < n && !rest.empty()) {
            const std::size_t end = rest.find_first_of(", ");
            const std::string_view token = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (token.empty()) continue;
            ++read;
            if (TMeshObj* mesh = ObjectById(IntOr(token, 0)); mesh && seen.insert(mesh).second)
                e.DrivenObjects.push_back(mesh);
        }
    }

    TLMXobject& file_;
    ILMXLoadContext* context_;
    TObject3DList& scene_;
    const int mode_;
    TSavableData* settings_;
    const int pictureBase_, materialBase_;
    int defaultMapWidth_ = 256, defaultMapHeight_ = 256;

    TTokenLine line_;
    std::string_view raw_; // the raw line of a record block being read
    unsigned recordLines_ = 0;
    // Until a "Header" says otherwise, flags are masked as for the current format.
    TElementFlags loadMask_ = efUnloadedSet | efRuntimeSet;
    std::int64_t idTableSize_ = 0;
    int documentBlocks_ = 0;          // top-level blocks of the format's own kinds
    std::int64_t prepareTotal_ = -1;  // elements PrepareInfo announced; -1 without one
    std::int64_t elementBlocks_ = 0;  // Object, Deformer and Part blocks read
    std::unordered_map<std::int32_t, TElement*> ids_;
    std::unordered_set<TElement*> defined_;
    std::unordered_set<TElement*> pending_;
    std::vector<TElement*> pendingOrder_;
    std::vector<std::pair<TDelegateElement*, std::int64_t>> mirrors_;
    std::vector<TMeshObj*> deformed_;
    TMaterial* colourMaterial_ = nullptr;
    std::int32_t lastColour_ = 0;
};

} // namespace

TLMXobject::TLMXobject() : THierarchyFile("Lumarind") {
    // A document that ends inside a block or a payload has lost its end: an error, not a
    // shorter document.
    SetStrictEnd(true);
}

void TLMXobject::Open(const std::string& path) {
    THierarchyFile::Open(path);
    // A preview picture (a Windows bitmap file) may come first: it is skipped by its size field.
    std::uint8_t head[6];
    if (ReadBytes(head, 2) == 2 && head[0] == 'B' && head[1] == 'M') {
        if (ReadBytes(head + 2, 4) != 4) Fail("the preview picture is cut short");
        const std::uint32_t size = std::uint32_t(head[2]) | std::uint32_t(head[3]) << 8 |
                                   std::uint32_t(head[4]) << 16 | std::uint32_t(head[5]) << 24;
        if (size < 6 || size > FileSize()) Fail("the preview picture's size does not fit the file");
        Skip(size - 6);
    } else {
        Seek(0);
    }
}

void TLMXobject::Load(ILMXLoadContext* context, TObject3DList& scene, int mode) {
    if (!IsOpen()) throw EBlockFileError("no file is open for reading", Path());
    TLoader(*this, context, scene, mode).Run();
}
