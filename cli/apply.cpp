/*
 * Turns the arguments of the apply command into a TApplyRequest and runs that request on meshes of
 * a scene under the undo history. ParseApply collects three positional arguments and checks each
 * operation-bound option against the operation already given; RunApply resolves the object names
 * and then takes one of two paths. Topology verbs get one undo record per mesh, and every live
 * record is selected, with its old selection saved into that record, while the operation runs;
 * spline switching and freezing record whole objects instead. FirstDifference reports the first
 * line where two texts differ.
 */
#include "cli/apply.h"

#include <charconv>
#include <cmath>

#include "editing/history/historyrecords.h"
#include "geometry/meshobj.h"
#include "modeling/freeze.h"
#include "modeling/generative.h"
#include "modeling/splinecommands.h"
#include "modeling/topology.h"

namespace {
// The whole text must be a base-10 integer from low to high; "12x" fails because parsing stops at
// x, and on failure out is left unchanged.
bool ParseInt(const std::string& text, int low, int high, int& out) {
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high) return false;
    out = v;
    return true;
}

// Selects every live record of the mesh, remembering what was selected so it can be put back.
class TSelectAll {
public:
    // Selection bits are stored for every record, skipped ones included, so that saved[i] always
    // lines up with record i; only live records are selected.
    explicit TSelectAll(TMeshObj& m) : m_(m) {
        Take(m.Vertices(), verts_);
        Take(m.UVVertices(), uvs_);
        Take(m.Edges(), edges_);
        Take(m.Polygons(), polys_);
    }
    // The selection comes back when the object is destroyed, so its lifetime decides when the
    // restore happens.
    ~TSelectAll() {
        Give(m_.Vertices(), verts_);
        Give(m_.UVVertices(), uvs_);
        Give(m_.Edges(), edges_);
        Give(m_.Polygons(), polys_);
    }

private:
    template <class L>
    static void Take(L& list, std::vector<TElementFlags>& saved) {
        saved.resize(size_t(list.Count()));
        for (int i = 0; i < list.Count(); ++i) {
            // Only the efSelectionSet bits are kept; the record's other flags are not touched.
            saved[size_t(i)] = list[i].Flags & efSelectionSet;
            if (!IsSkipped(list[i].Flags)) list[i].Flags.Set(efSelected);
        }
    }
    template <class L>
    static void Give(L& list, const std::vector<TElementFlags>& saved) {
        // The loop stops at the shorter of the list and the saved bits, so records added after
        // Take keep whatever flags the operation gave them.
        for (int i = 0; i < list.Count() && size_t(i) < saved.size(); ++i) {
            // Clearing before including drops selection bits the operation set, instead of merging
            // them with the old ones.
            list[i].Flags.Exclude(efSelectionSet);
            list[i].Flags.Include(saved[size_t(i)]);
        }
    }
    TMeshObj& m_;
    std::vector<TElementFlags> verts_, uvs_, edges_, polys_;
};

// The same for an operation that changes records: every record is saved into the operation's undo
// record before it is selected, and the selection is put back inside the same record, so that Undo
// gives back the document exactly. Records made by the operation end up unselected; a slot that
// was deleted and reused gets the selection its old record had.
class TRecordedSelectAll {
public:
    // Each live record is saved into the history before its selection changes, so the record holds
    // its state from before the operation.
    TRecordedSelectAll(TMeshObj& m, IHistorySaver& h) : m_(m), h_(h) {
        Take(m.Vertices(), verts_, [&](int i) { h_.SaveVertex(i, false, {}); });
        Take(m.UVVertices(), uvs_, [&](int i) { h_.SaveVertex(i, true, {}); });
        Take(m.Edges(), edges_, [&](int i) { h_.SaveEdge(i, {}); });
        Take(m.Polygons(), polys_, [&](int i) { h_.SavePolygon(i, {}); });
    }
    // Must run after the operation and before the undo record is finished, so that the saves it
    // makes land in that record.
    void Restore() {
        Give(m_.Vertices(), verts_, [&](int i) { h_.SaveVertex(i, false, {}); });
        Give(m_.UVVertices(), uvs_, [&](int i) { h_.SaveVertex(i, true, {}); });
        Give(m_.Edges(), edges_, [&](int i) { h_.SaveEdge(i, {}); });
        Give(m_.Polygons(), polys_, [&](int i) { h_.SavePolygon(i, {}); });
    }

private:
    template <class L, class S>
    static void Take(L& list, std::vector<TElementFlags>& saved, S save) {
        saved.resize(size_t(list.Count()));
        for (int i = 0; i < list.Count(); ++i) {
            saved[size_t(i)] = list[i].Flags & efSelectionSet;
            // Skipped records are neither saved nor selected, but their bits still fill saved[i]
            // to keep the indices aligned.
            if (IsSkipped(list[i].Flags)) continue;
            save(i);
            list[i].Flags.Set(efSelected);
        }
    }
    template <class L, class S>
    static void Give(L& list, const std::vector<TElementFlags>& saved, S save) {
        for (int i = 0; i < list.Count(); ++i) {
            if (IsSkipped(list[i].Flags)) continue;
            // A record past the end of saved was made by the operation and wants no selection
            // bits; a reused slot at a lower index gets saved[i].
            const TElementFlags want = size_t(i) < saved.size() ? saved[size_t(i)] : TElementFlags();
            // Records whose selection bits already match are not saved again, which keeps the
            // record smaller.
            if ((list[i].Flags & efSelectionSet) == want) continue;
            save(i);
            list[i].Flags.Exclude(efSelectionSet);
            list[i].Flags.Include(want);
        }
    }
    TMeshObj& m_;
    IHistorySaver& h_;
    std::vector<TElementFlags> verts_, uvs_, edges_, polys_;
};

// The topology verbs: their undo captions and what they run on one mesh.
struct TTopologyVerb {
    const char* name;
    bool geometryRecord; // a plain geometry record rather than a polygon-making one
};
// The table is searched in order by name; "delete" is the only entry with a plain geometry record.
constexpr TTopologyVerb kTopologyVerbs[] = {
    {"weld", false},    {"subdivide", false},      {"triangulate", false}, {"reverse", false},
    {"fill-holes", false}, {"flip-diagonals", false}, {"relax", false},   {"delete", true},
    {"extrude", false},    {"bevel", false},          {"lathe", false},   {"array", false},
};

// Returns nullptr for the spline operations and for any unknown name.
const TTopologyVerb* FindTopologyVerb(const std::string& name) {
    for (const TTopologyVerb& v : kTopologyVerbs)
        if (name == v.name) return &v;
    return nullptr;
}

// The fill-holes caption depends on selectedOnly; any name not listed, "delete" among them, gets
// kUndoDeleteNormal.
const char* CaptionOf(const TApplyRequest& r) {
    const std::string& op = r.operation;
    if (op == "weld") return kUndoWeld;
    if (op == "subdivide") return kUndoSubdivide;
    if (op == "triangulate") return kUndoTriangulate;
    if (op == "reverse") return kUndoReverse;
    if (op == "fill-holes") return r.selectedOnly ? kUndoFillSelected : kUndoFillAll;
    if (op == "flip-diagonals") return kUndoFlipDiagonals;
    if (op == "relax") return kUndoRelax;
    if (op == "extrude") return kUndoPushByDialog;
    if (op == "bevel") return kUndoBevelEdge;
    if (op == "lathe") return kUndoLathe;
    if (op == "array") return kUndoArrayDup;
    return kUndoDeleteNormal;
}

// Runs the verb on the current selection; relax makes r.times passes, and an unlisted name does
// nothing.
void RunTopology(TMeshObj& m, IHistorySaver* h, const TApplyRequest& r) {
    const std::string& op = r.operation;
    if (op == "weld") WeldVertices(m, h, r.distance);
    else if (op == "subdivide") SubdividePolygons(m, h);
    else if (op == "triangulate") TriangulateQuads(m, h);
    else if (op == "reverse") ReverseWinding(m, h);
    else if (op == "fill-holes") FillHoles(m, h, r.selectedOnly);
    else if (op == "flip-diagonals") FlipDiagonals(m, h);
    else if (op == "relax")
        for (int k = 0; k < r.times; ++k) Relax(m, false, false, h);
    else if (op == "delete") DeleteSelected(m, h, false);
    else if (op == "extrude") {
        TExtrudeOptions o;
        o.Mode = r.extrudeMode;
        o.Distance = r.extrudeDistance;
        ExtrudeRegion(m, h, o);
    } else if (op == "bevel") {
        // VertexDirections runs first and gets no history saver, so nothing it changes goes into
        // the undo record.
        VertexDirections(m, 0);
        SeparateEdges(m, h, true, r.bevelWidth);
    } else if (op == "lathe") {
        TLatheOptions o;
        o.Divisions = r.divisions;
        o.ConnectAxis = r.connectAxis;
        LatheSelection(m, h, o);
    } else if (op == "array") {
        TArrayOptions o;
        o.Count = r.count;
        o.Spacing = TVec3{r.offset[0], r.offset[1], r.offset[2]};
        ArrayDuplicate(m, h, o);
    }
}

// Rejects trailing text and any non-finite value, such as "inf" or "nan", which from_chars would
// otherwise accept.
bool ParseFloat(const std::string& text, float& out) {
    float v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Three numbers separated by commas.
bool ParseVector(const std::string& text, float (&out)[3]) {
    // The first two pieces must end in a comma and the third must not: "1,2,3" gives {1,2,3},
    // while "1,2" and "1,2,3,4" fail; out changes only when all three parse.
    size_t start = 0;
    float v[3];
    for (int k = 0; k < 3; ++k) {
        const size_t comma = text.find(',', start);
        if ((k < 2) != (comma != std::string::npos)) return false;
        if (!ParseFloat(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), v[k]))
            return false;
        start = comma + 1;
    }
    for (int k = 0; k < 3; ++k) out[k] = v[k];
    return true;
}
} // namespace

// An option tied to an operation is checked against positional[2] at the moment it is read, so it
// must come after the three positionals: "in out lathe --divisions 12" passes, but "--divisions 12
// in out lathe" fails.
bool ParseApply(const std::vector<std::string>& args, TApplyRequest& r, std::string& problem) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument and moves i past it; at the end of the list it sets problem and
        // returns nullptr.
        auto value = [&](const char* option) -> const std::string* {
            if (i + 1 >= args.size()) {
                problem = std::string(option) + " needs a value";
                return nullptr;
            }
            return &args[++i];
        };
        if (a == "--undo-check") {
            r.undoCheck = true;
        } else if (a == "--preview") {
            r.preview = true;
        } else if (a == "--object") {
            const std::string* v = value("--object");
            if (!v) return false;
            r.objects.push_back(*v);
        } else if (a == "--type") {
            const std::string* v = value("--type");
            if (!v) return false;
            if (*v == "approx") r.splineType = 0;
            else if (*v == "interp") r.splineType = 1;
            else return problem = "--type takes approx or interp", false;
            if (positional.size() < 3 || positional[2] != "spline-on")
                return problem = "--type belongs to spline-on", false;
        } else if (a == "--segments") {
            const std::string* v = value("--segments");
            if (!v) return false;
            // The range is checked before the operation, so a bad value is reported even when the
            // option is misplaced.
            if (!ParseInt(*v, 1, 1000, r.segments)) return problem = "--segments takes a whole number from 1 to 1000", false;
            if (positional.size() < 3 || positional[2] != "freeze-splines")
                return problem = "--segments belongs to freeze-splines", false;
        } else if (a == "--distance" && positional.size() >= 3 && positional[2] == "extrude") {
            const std::string* v = value("--distance");
            if (!v) return false;
            if (!ParseFloat(*v, r.extrudeDistance)) return problem = "--distance takes a number", false;
        } else if (a == "--mode") {
            const std::string* v = value("--mode");
            if (!v) return false;
            if (*v == "detach") r.extrudeMode = 1;
            else if (*v == "extrude") r.extrudeMode = 2;
            else if (*v == "keep-back") r.extrudeMode = 3;
            else return problem = "--mode takes extrude, detach or keep-back", false;
            if (positional.size() < 3 || positional[2] != "extrude") return problem = "--mode belongs to extrude", false;
        } else if (a == "--width") {
            const std::string* v = value("--width");
            if (!v) return false;
            if (!ParseFloat(*v, r.bevelWidth) || r.bevelWidth < 0)
                return problem = "--width takes a number of at least 0", false;
            if (positional.size() < 3 || positional[2] != "bevel") return problem = "--width belongs to bevel", false;
        } else if (a == "--divisions") {
            const std::string* v = value("--divisions");
            if (!v) return false;
            if (!ParseInt(*v, 3, 10000, r.divisions))
                return problem = "--divisions takes a whole number from 3 to 10000", false;
            if (positional.size() < 3 || positional[2] != "lathe") return problem = "--divisions belongs to lathe", false;
        } else if (a == "--connect-axis") {
            if (positional.size() < 3 || positional[2] != "lathe") return problem = "--connect-axis belongs to lathe", false;
            r.connectAxis = true;
        } else if (a == "--count") {
            const std::string* v = value("--count");
            if (!v) return false;
            if (!ParseInt(*v, 0, 10000, r.count)) return problem = "--count takes a whole number from 0 to 10000", false;
            if (positional.size() < 3 || positional[2] != "array") return problem = "--count belongs to array", false;
        } else if (a == "--offset") {
            const std::string* v = value("--offset");
            if (!v) return false;
            if (!ParseVector(*v, r.offset)) return problem = "--offset takes three numbers X,Y,Z", false;
            if (positional.size() < 3 || positional[2] != "array") return problem = "--offset belongs to array", false;
        } else if (a == "--distance" || a == "--all") {
            if (positional.size() < 3 || positional[2] != "weld") return problem = a == "--all" ? "--all belongs to weld" : "--distance belongs to weld or extrude", false;
            if (a == "--all") {
                r.distance = -1.0f;
                continue;
            }
            const std::string* v = value("--distance");
            if (!v) return false;
            if (!ParseFloat(*v, r.distance) || r.distance < 0)
                return problem = "--distance takes a number of at least 0", false;
        } else if (a == "--times") {
            const std::string* v = value("--times");
            if (!v) return false;
            if (!ParseInt(*v, 1, 1000, r.times)) return problem = "--times takes a whole number from 1 to 1000", false;
            if (positional.size() < 3 || positional[2] != "relax") return problem = "--times belongs to relax", false;
        } else if (a == "--selected") {
            if (positional.size() < 3 || positional[2] != "fill-holes")
                return problem = "--selected belongs to fill-holes", false;
            r.selectedOnly = true;
        } else if (!a.empty() && a[0] == '-') {
            return problem = "unknown option for apply: " + a, false;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 3) return problem = "apply takes an input, an output and an operation", false;
    r.in = positional[0];
    r.out = positional[1];
    r.operation = positional[2];
    // The spline operations are not in the topology table, so they are named here.
    if (r.operation != "spline-on" && r.operation != "spline-off" && r.operation != "freeze-splines" &&
        !FindTopologyVerb(r.operation))
        return problem = "unknown operation: " + r.operation, false;
    return true;
}

namespace {
// Element records want a window to refresh; without one there is nothing to refresh.
class TNoWindow : public IHistoryWindow {};
// One instance that lives for the whole program, so the window pointer held by the records stays
// valid.
TNoWindow g_noWindow;
} // namespace

// Names must match exactly, and one name takes every object that carries it; a name that matches
// none fails before any history is written.
bool RunApply(TObject3DList& scene, THistoryManager& history, const TApplyRequest& r, std::string& problem) {
    std::vector<TMeshObj*> meshes;
    if (r.objects.empty()) {
        meshes = scene.Objects();
    } else {
        for (const std::string& name : r.objects) {
            bool found = false;
            for (TMeshObj* m : scene.Objects())
                if (m->Name == name) {
                    meshes.push_back(m);
                    found = true;
                }
            if (!found) return problem = "no object named \"" + name + "\"", false;
        }
    }
    if (const TTopologyVerb* verb = FindTopologyVerb(r.operation)) {
        // One block covers all meshes, so a single Undo reverts the whole apply.
        THistoryBlockScope block(history);
        for (TMeshObj* m : meshes) {
            // Both record types are used through the THistoryModifyGeometry pointer; the verb's
            // flag chooses which one is made.
            THistoryModifyGeometry* record =
                verb->geometryRecord
                    ? history.Push(std::make_unique<THistoryModifyGeometry>(), CaptionOf(r))
                    : history.Push(std::make_unique<THistoryCreatePoly>(), CaptionOf(r));
            record->SetTarget(m);
            history.ClearHistoryMarks(*m);
            // The order matters: the selection is saved and set, the verb runs on everything, and
            // Restore finishes before the next mesh gets its record.
            TRecordedSelectAll selection(*m, *record);
            RunTopology(*m, record, r);
            selection.Restore();
        }
        return true;
    }

    // Declared before the block, so these are destroyed after it closes; the selection returns
    // outside any undo record.
    std::vector<std::unique_ptr<TSelectAll>> selections;
    for (TMeshObj* m : meshes) selections.push_back(std::make_unique<TSelectAll>(*m));

    THistoryBlockScope block(history);
    if (r.operation == "spline-on" || r.operation == "spline-off") {
        // The switches are element state; the patch data is derived and rebuilt by every undo.
        auto* record = history.Push(std::make_unique<THistoryElementModify>(scene), "Toggle SplineMesh");
        record->SetOwnerWindow(&g_noWindow);
        for (TMeshObj* m : meshes) {
            const bool on = r.operation == "spline-on";
            // Meshes already in the asked-for state are skipped: on with the same type, or already
            // off.
            if (on ? (m->HaveSpline && m->SplineType == r.splineType) : !m->HaveSpline) continue;
            // The element is recorded before ToggleSpline changes it; turning off passes the
            // mesh's current SplineType.
            record->RecordElement(m, hrStateChange);
            ToggleSpline(*m, on ? uint8_t(r.splineType) : m->SplineType);
        }
    } else if (r.operation == "freeze-splines") {
        // The conversion runs before the record is pushed, and only the objects it made are
        // recorded, as created.
        std::vector<TMeshObj*> made = FreezeSplineObjects(scene, meshes, r.segments);
        auto* record = history.Push(std::make_unique<THistoryElementModify>(scene), "Convert SplineMesh to Polygon");
        record->SetOwnerWindow(&g_noWindow);
        for (TMeshObj* m : made) record->RecordElement(m, hrCreated);
    }
    return true;
}

std::string FirstDifference(const std::string& a, const std::string& b) {
    size_t pa = 0, pb = 0;
    for (int line = 1;; ++line) {
        const size_t ea = a.find('\n', pa), eb = b.find('\n', pb);
        std::string_view la = std::string_view(a).substr(pa, ea == std::string::npos ? std::string::npos : ea - pa);
        std::string_view lb = std::string_view(b).substr(pb, eb == std::string::npos ? std::string::npos : eb - pb);
        auto trim = [](std::string_view v) {
            while (!v.empty() && v.back() == '\r') v.remove_suffix(1);
            return v;
        };
        if (la != lb || (ea == std::string::npos) != (eb == std::string::npos))
            return "line " + std::to_string(line) + ": " + std::string(trim(la)) + " | " + std::string(trim(lb));
        // Both texts reached their last line without a mismatch.
        if (ea == std::string::npos) return {};
        pa = ea + 1;
        pb = eb + 1;
    }
}
