/*
 * Gathers counts from a loaded scene into a TSceneReport and formats that report either as
 * readable lines or as one JSON object. ReportScene is the only function here that reads the
 * scene; ReportText and ReportJson only format its result, so both outputs show the same numbers.
 * Per-object counts leave out records whose flags IsSkipped reports. Scene vertex, edge, polygon
 * and UV point totals are sums of those per-object counts, while bones, parts, pictures and the
 * material list come straight from the scene. JsonString escapes and re-encodes each name so the
 * JSON text stays UTF-8 whatever bytes the document held.
 */
#include "cli/report.h"

#include <algorithm>
#include <cstdio>

#include "document/tokenizer.h"
#include "geometry/meshobj.h"

namespace {
// Counts the elements in the subtree rooted at e, e included, that cast to TMeshObj but not to
// TMapObj and are not deleted. For the test cube with one added sub-mesh this yields 2: the object
// itself plus its child.
int CountSubmeshes(const TElement& e) {
    int n = 0;
    // The root's own test never stops the walk below it: its children are visited even when the
    // root itself is not counted.
    if (dynamic_cast<const TMeshObj*>(&e) && !dynamic_cast<const TMapObj*>(&e) && !e.Deleted()) ++n;
    for (TElement* c : e.Children())
        if (c && !c->Deleted()) n += CountSubmeshes(*c);
    return n;
}
} // namespace

TSceneReport ReportScene(TObject3DList& scene) {
    TSceneReport r;
    // Every scene material is listed in scene order, including those no polygon uses, which is why
    // the test cube's scene list also holds "Unused".
    for (int i = 0; i < scene.MaterialCount(); ++i) r.materials.push_back(scene.Material(i)->name);
    r.pictures = scene.PictureCount();
    for (TElement* e : scene.Elements()) {
        // Elements of any other kind are ignored here.
        if (e->Kind == ekBone) ++r.bones;
        else if (e->Kind == ekPart) ++r.parts;
    }
    for (TMeshObj* m : scene.Objects()) {
        TObjectReport o;
        o.name = m->Name;
        // The negated bool adds 0 or 1, so only live vertices are counted.
        for (int i = 0; i < m->Vertices().Count(); ++i) o.vertices += !IsSkipped(m->Vertices()[i].Flags);
        for (int i = 0; i < m->UVVertices().Count(); ++i) o.uvPoints += !IsSkipped(m->UVVertices()[i].Flags);
        for (int i = 0; i < m->Edges().Count(); ++i) {
            const TEdge& e = m->Edges()[i];
            if (IsSkipped(e.Flags)) continue;
            (e.UVEdge ? o.uvEdges : o.edges)++;
        }
        std::vector<const TMaterial*> used;
        for (int i = 0; i < m->Polygons().Count(); ++i) {
            const TPolygon& p = m->Polygons()[i];
            if (IsSkipped(p.Flags)) continue;
            ++o.polygons;
            // Collects each distinct non-null material once; polygons without a material are still
            // counted but add no name.
            if (p.Material && std::find(used.begin(), used.end(), p.Material) == used.end()) used.push_back(p.Material);
        }
        // In the scene's material order, so the list is stable.
        for (int i = 0; i < scene.MaterialCount(); ++i)
            if (std::find(used.begin(), used.end(), scene.Material(i)) != used.end())
                o.materials.push_back(scene.Material(i)->name);
        // Recurses from the object itself, so an object with no sub-mesh children reports 1.
        o.submeshes = CountSubmeshes(*m);
        r.vertices += o.vertices;
        r.edges += o.edges;
        r.polygons += o.polygons;
        r.uvPoints += o.uvPoints;
        r.objects.push_back(std::move(o));
    }
    return r;
}

std::string JsonString(std::string_view raw) {
    // JSON text is UTF-8: a malformed sequence (a name from an older document) becomes U+FFFD
    // instead of making the whole output unreadable.
    const std::string text = ToUtf8(raw, TTextEncoding::teUtf8);
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

namespace {
std::string JsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    // A separator goes before every item but the first; an empty vector gives "[]".
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + JsonString(items[i]);
    return out + "]";
}
} // namespace

// The key order is fixed and "uv_edges" comes after "materials", so output up to an object's
// materials keeps the order given in the header.
std::string ReportJson(const TSceneReport& r) {
    std::string out = "{\"objects\": [";
    for (size_t i = 0; i < r.objects.size(); ++i) {
        const TObjectReport& o = r.objects[i];
        out += i ? ", " : "";
        out += "{\"name\": " + JsonString(o.name) + ", \"vertices\": " + std::to_string(o.vertices) +
               ", \"edges\": " + std::to_string(o.edges) + ", \"polygons\": " + std::to_string(o.polygons) +
               ", \"uv_points\": " + std::to_string(o.uvPoints) + ", \"submeshes\": " + std::to_string(o.submeshes) +
               ", \"materials\": " + JsonList(o.materials) + ", \"uv_edges\": " + std::to_string(o.uvEdges) + "}";
    }
    out += "], \"materials\": " + JsonList(r.materials) + ", \"bones\": " + std::to_string(r.bones) +
           ", \"parts\": " + std::to_string(r.parts) + ", \"pictures\": " + std::to_string(r.pictures) +
           ", \"totals\": {\"vertices\": " + std::to_string(r.vertices) + ", \"edges\": " + std::to_string(r.edges) +
           ", \"polygons\": " + std::to_string(r.polygons) + ", \"uv_points\": " + std::to_string(r.uvPoints) + "}}";
    // The trailing newline ends the single line printed for scripts.
    return out + "\n";
}

// Names are written between quotes without escaping, unlike the JSON form.
std::string ReportText(const TSceneReport& r) {
    std::string out;
    for (const TObjectReport& o : r.objects) {
        out += "object \"" + o.name + "\": " + std::to_string(o.vertices) + " vertices, " + std::to_string(o.edges) +
               " edges, " + std::to_string(o.polygons) + " polygons, " + std::to_string(o.uvPoints) + " UV points, " +
               std::to_string(o.submeshes) + (o.submeshes == 1 ? " sub-mesh" : " sub-meshes");
        // The ", materials:" part appears only for objects whose live polygons use at least one
        // material.
        if (!o.materials.empty()) {
            out += ", materials:";
            for (const auto& m : o.materials) out += " \"" + m + "\"";
        }
        out += "\n";
    }
    out += "scene: " + std::to_string(r.objects.size()) + " objects, " + std::to_string(r.vertices) + " vertices, " +
           std::to_string(r.edges) + " edges, " + std::to_string(r.polygons) + " polygons, " +
           std::to_string(r.uvPoints) + " UV points, " + std::to_string(r.materials.size()) + " materials, " +
           std::to_string(r.pictures) + " pictures, " + std::to_string(r.bones) + " bones, " +
           std::to_string(r.parts) + " parts\n";
    return out;
}
