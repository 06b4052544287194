// The long edit soak: seeded random sessions that run every topology and generative operation on
// random selections of small fixtures, a patch mesh and the shared corpus models, each operation
// as one undo step the way the commands run it (one block, one record per mesh, marks cleared,
// the operation saving into the record). After every step:
//  - every mesh is sound (and a patch mesh's surface is what a full build gives);
//  - Undo gives back exactly the live records before the step, Redo those after it, and a step
//    that recorded nothing changed nothing;
//  - the document saved, read back and saved again gives the same text.
// Now and then several steps are undone and redone at once, and the session carries on with the
// document read back from its file.
//
// The seeds and the number of steps come from the environment, so that the suite runs a short
// range and a long run is the same binary with larger numbers:
//   LUMARIND_SOAK_SEEDS   "N" (seeds 1..N) or "A-B" (seeds A..B); default 1-6
//   LUMARIND_SOAK_STEPS   steps per seed; default 40
// A failure names the seed and the step and lists the steps that led there.

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "document/documentfiles.h"
#include "document/tests/tempfiles.h"
#include "editing/history/historyrecords.h"
#include "formats/importexport.h"
#include "formats/importoptions.h"
#include "geometry/meshcheck.h"
#include "geometry/meshobj.h"
#include "modeling/generative.h"
#include "modeling/meshedit.h"
#include "modeling/services.h"
#include "modeling/splinecommands.h"
#include "modeling/tests/topotest.h"
#include "modeling/topology.h"
#include "testsupport/fixtures.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------------
// Settings

struct TSoakRange {
    // Both seed bounds are inclusive, so the test loop runs every seed from First through Last,
    // each for Steps steps.
    uint32_t First = 1, Last = 6;
    int Steps = 40;
};

// A malformed variable adds a gtest failure but keeps the default for that setting, so the run
// still goes ahead.
TSoakRange RangeFromEnvironment() {
    TSoakRange r;
    // Accepts only text that is entirely a non-negative integer. "12x" fails because the parse
    // stops before the end, an empty string fails to parse at all, and "-3" parses but is then
    // rejected by the sign test.
    auto number = [](std::string_view text, long long& out) {
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        return ec == std::errc() && end == text.data() + text.size() && out >= 0;
    };
    if (const char* seeds = std::getenv("LUMARIND_SOAK_SEEDS"); seeds && *seeds) {
        const std::string_view text(seeds);
        const size_t dash = text.find('-');
        long long a = 0, b = 0;
        // Worked cases: "5" has no dash, so b is 5 and a is set to 1, giving seeds 1..5. "3-7"
        // gives 3..7. "7-3" fails because a > b. "0" fails because b must be at least 1. "-5"
        // fails because the text before the dash is empty.
        if (dash == std::string_view::npos ? (number(text, b) && (a = 1, b >= 1))
                                           : (number(text.substr(0, dash), a) && number(text.substr(dash + 1), b) && a <= b)) {
            r.First = uint32_t(a), r.Last = uint32_t(b);
        } else {
            ADD_FAILURE() << "LUMARIND_SOAK_SEEDS takes N or A-B, not \"" << text << "\"";
        }
    }
    if (const char* steps = std::getenv("LUMARIND_SOAK_STEPS"); steps && *steps) {
        long long n = 0;
        // Any accepted count above one million is clamped to one million before it is narrowed to
        // int.
        if (number(steps, n) && n >= 1) r.Steps = int(std::min(n, 1000000LL));
        else ADD_FAILURE() << "LUMARIND_SOAK_STEPS takes a whole number of at least 1, not \"" << steps << "\"";
    }
    return r;
}

// Above this many live polygons in the document the session only shrinks it.
constexpr int kPolygonCap = 6000;
// Above this many polygons a mesh is not turned into a patch mesh (every step builds its surface
// twice over to check it).
constexpr int kSplinePolygonCap = 400;

// ---------------------------------------------------------------------------------------------
// Exact record states

// Every live record of the mesh with its slot, every field that belongs to its value written
// exactly (floats as bits): what Undo must give back. Working data, the ring-tail hint and the
// undo marks are left out.
std::vector<std::string> RecordsOf(TMeshObj& m) {
    // Each live record becomes one line prefixed by its kind and slot index. Equal vectors
    // therefore mean the same records in the same slots, not just the same shape.
    std::vector<std::string> out;
    // The float's bit pattern is compared, not its value, so a change from 0 to -0 or a one-ulp
    // drift counts as a difference.
    auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
    // Works on a copy of the flags and drops only the two history marks. Selection, lock and hide
    // bits still take part in the comparison.
    auto flags = [](TElementFlags f) {
        f.Clear(efHistory);
        f.Clear(efHistorySaved);
        return f.Value();
    };
    std::ostringstream o;
    o << std::hex;
    // Pass 0 walks the shape points and pass 1 the UV points, both through PointList.
    for (int uv = 0; uv < 2; ++uv) {
        TDynamicVecPoint& list = m.PointList(uv != 0);
        for (int i = 0; i < list.Count(); ++i) {
            const TVertex& v = list[i];
            // Freed slots are left out, so a slot that is freed and refilled appears only through
            // its new contents.
            if (IsSkipped(v.Flags)) continue;
            // Reuses one stream and clears its text for each record. The hex mode set above stays
            // in force.
            o.str({});
            o << (uv ? "uv " : "v ") << i << ": " << bits(v.Position.x) << ' ' << bits(v.Position.y) << ' '
              << bits(v.Position.z) << " f" << flags(v.Flags) << " p" << v.Partner << " w" << bits(v.Weight) << " e"
              << v.FirstEdge << " s" << v.ElementIndex << " u" << v.Unnamed << " x" << v.Word << " d"
              << int(v.DeformerCount);
            // The rest position is added only for slots that have a skin entry, so adding or
            // removing a skin also shows up as a difference.
            if (const TVertexSkin* skin = list.FindSkin(i))
                o << " r" << bits(skin->RestPosition.x) << ',' << bits(skin->RestPosition.y) << ','
                  << bits(skin->RestPosition.z);
            out.push_back(o.str());
        }
    }
    for (int i = 0; i < m.Edges().Count(); ++i) {
        const TEdge& e = m.Edges()[i];
        if (IsSkipped(e.Flags)) continue;
        o.str({});
        o << "e " << i << ": " << e.Points[0] << '-' << e.Points[1] << " poly " << e.Polygons[0] << ','
          << e.Polygons[1] << " next " << e.NextAround[0] << ',' << e.NextAround[1] << " f" << flags(e.Flags)
          << " uv" << int(e.UVEdge) << " s" << e.ElementIndex << " p" << e.Partner;
        out.push_back(o.str());
    }
    for (int i = 0; i < m.Polygons().Count(); ++i) {
        const TPolygon& p = m.Polygons()[i];
        if (IsSkipped(p.Flags)) continue;
        o.str({});
        o << "p " << i << ":";
        for (int k = 0; k < p.CornerCount; ++k)
            o << ' ' << p.Corners[k].Vertex << '/' << p.Corners[k].UV << '/' << p.Corners[k].Edge << '/'
              << p.Corners[k].UVEdge;
        // The material is compared by pointer identity, not by its contents.
        o << " f" << flags(p.Flags) << " m" << static_cast<const void*>(p.Material) << " s" << p.ElementIndex
          << " d" << int(p.SideDirections) << ',' << int(p.UVSideDirections) << " p" << p.Partner;
        out.push_back(o.str());
    }
    return out;
}

// The records of every object of the scene, by object.
struct TSceneState {
    // One entry per scene object, in scene order. Names and Records are indexed in parallel.
    std::vector<std::string> Names;
    std::vector<std::vector<std::string>> Records;
};

TSceneState StateOf(TObject3DList& scene) {
    TSceneState s;
    for (TMeshObj* m : scene.Objects()) {
        // The spline state is part of the name, so toggling a patch mesh shows as an object
        // difference even before any records are compared.
        s.Names.push_back(m->Name + (m->HaveSpline ? " (spline " + std::to_string(m->SplineType) + ")" : ""));
        // Sub-meshes get an empty record list, which keeps the indexes aligned with Names without
        // comparing their records.
        s.Records.push_back(m->IsSubMesh() ? std::vector<std::string>() : RecordsOf(*m));
    }
    return s;
}

// Empty when equal; otherwise the first few differences.
std::string Difference(const TSceneState& want, const TSceneState& got) {
    std::ostringstream o;
    // When the object lists differ, both name lists are reported and no records are compared.
    if (want.Names != got.Names) {
        o << "objects differ: want";
        for (const auto& n : want.Names) o << " \"" << n << '"';
        o << ", got";
        for (const auto& n : got.Names) o << " \"" << n << '"';
        return o.str();
    }
    // Counts the mismatched positions shown. The walk stops after six, which keeps failure text
    // short for large meshes.
    int shown = 0;
    for (size_t k = 0; k < want.Records.size(); ++k) {
        const auto &a = want.Records[k], &b = got.Records[k];
        if (a == b) continue;
        o << "object \"" << want.Names[k] << "\": " << a.size() << " records wanted, " << b.size() << " found";
        // Lines present on one side only, in order.
        size_t i = 0, j = 0;
        // A lockstep walk, not a minimal diff. Positions where both lines match are skipped;
        // anywhere else the next line from each side is printed, one from each list per mismatch.
        while ((i < a.size() || j < b.size()) && shown < 6) {
            if (i < a.size() && j < b.size() && a[i] == b[j]) {
                ++i, ++j;
                continue;
            }
            if (i < a.size()) o << "\n    want " << a[i++];
            if (j < b.size()) o << "\n    got  " << b[j++];
            ++shown;
        }
        // Only the first object whose records differ is reported.
        return o.str();
    }
    return {};
}

// Opened in binary mode, so line endings are compared byte for byte.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "line N: <a> | <b>" for the first line at which the texts differ.
std::string FirstLineDifference(const std::string& a, const std::string& b) {
    // Splits both texts on '\n' and walks line by line. The empty result is returned only when
    // both texts end at the same line with equal contents.
    size_t pa = 0, pb = 0;
    for (int line = 1;; ++line) {
        const size_t ea = a.find('\n', pa), eb = b.find('\n', pb);
        const std::string la = a.substr(pa, ea == std::string::npos ? std::string::npos : ea - pa);
        const std::string lb = b.substr(pb, eb == std::string::npos ? std::string::npos : eb - pb);
        if (la != lb || (ea == std::string::npos) != (eb == std::string::npos))
            return "line " + std::to_string(line) + ": " + la + " | " + lb;
        if (ea == std::string::npos) return {};
        pa = ea + 1, pb = eb + 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Starting documents

const char* const kCorpusModels[] = {"spider.obj", "catmark_torus_creases0.obj", "texture-filename-with-whitespace.obj"};

// Empty when the build defines no corpus folder, which removes the three corpus choices from
// StartDocument.
fs::path CorpusFolder() {
#ifdef LUMARIND_CORPUS_DIR
    return fs::path(LUMARIND_CORPUS_DIR) / "obj";
#else
    return {};
#endif
}

// The scene receives the released raw pointer, and the mesh is marked ManagedByHistory before it
// is added.
void AddToScene(TDocumentState& doc, std::unique_ptr<TMeshObj> mesh, const char* name) {
    mesh->Name = name;
    mesh->ManagedByHistory = true;
    doc.Scene().AddElement(mesh.release());
}

// The session's first document, chosen by the seed: a fixture or two, a patch mesh, or a corpus
// model (when the corpus is there). Answers its description.
std::string StartDocument(TDocumentState& doc, uint32_t seed) {
    // Must equal the number of fixture cases 0..8, because the default case indexes the corpus
    // list with pick minus this count.
    const int kFixtures = 9;
    const fs::path corpus = CorpusFolder();
    const bool haveCorpus = !corpus.empty() && fs::exists(corpus / kCorpusModels[0]);
    const int choices = kFixtures + (haveCorpus ? 3 : 0);
    // Example: seed 14 with the corpus present has 12 choices, so pick 2 gives the grid. Without
    // the corpus there are 9 choices, so pick 5 gives the patch mesh.
    const int pick = int(seed % uint32_t(choices));
    switch (pick) {
    case 0: AddToScene(doc, MakeCube(), "cube"); return "cube";
    case 1: AddToScene(doc, MakeTetrahedron(), "tetrahedron"); return "tetrahedron";
    case 2: AddToScene(doc, MakePlaneGrid(4, 3, 1.0f, true), "grid"); return "grid with UVs";
    case 3: AddToScene(doc, MakeFoldedTriangles(60), "folded"); return "folded triangles";
    case 4: AddToScene(doc, MakeRandomMesh(seed), "random"); return "random mesh";
    case 5: {
        auto m = MakeMixedGrid(4, 3, {{2, 1}});
        BuildPatches(*m);
        AddToScene(doc, std::move(m), "patches");
        return "patch mesh";
    }
    case 6: {
        auto m = MakeCube();
        // The spline type is set before BuildPatches, so the patches are built with type 1 from
        // the start.
        m->SplineType = 1;
        BuildPatches(*m);
        AddToScene(doc, std::move(m), "patch cube");
        return "interpolating patch cube";
    }
    case 7:
        AddToScene(doc, MakeCube(), "cube");
        AddToScene(doc, MakePlaneGrid(3, 3, 0.5f, true), "grid");
        return "cube and grid";
    case 8: {
        AddToScene(doc, MakeRandomMesh(seed + 1000, 4, 4), "random");
        auto m = MakeMixedGrid(3, 3);
        BuildPatches(*m);
        AddToScene(doc, std::move(m), "patches");
        return "random mesh and patch mesh";
    }
    default: {
        const std::string path = (corpus / kCorpusModels[pick - kFixtures]).string();
        TImportOptionManager options;
        std::string error;
        // A failed import does not fail the session. It only appears in the trail's start line,
        // and the session carries on with whatever the document holds.
        if (!ImportFile(doc, path, options, &error)) return "corpus model that failed to import: " + error;
        // Clearing the history keeps the import from being an undoable step, so the first snapshot
        // is the state that no Undo may go behind.
        doc.History.Clear();
        return kCorpusModels[pick - kFixtures];
    }
    }
}

// ---------------------------------------------------------------------------------------------
// The session

class TSoakSession {
public:
    // The generator is seeded with the seed alone, so a given seed and step count always replays
    // the same session.
    TSoakSession(uint32_t seed, const TTempDir& dir) : seed_(seed), rng_(seed), dir_(dir) {
        doc_ = std::make_unique<TDocumentState>();
    }

    // Runs the steps; false with the failure (seed, step and the steps before) when one failed.
    bool Run(int steps, std::string& failure) {
        // The start document is picked by the seed directly, before any random number is drawn.
        const std::string start = StartDocument(*doc_, seed_);
        Trail("start with " + start);
        // The first snapshot is the state before any recorded step. Recorded uses it as the
        // "before" of step 1.
        snapshots_.assign(1, StateOf(doc_->Scene()));
        // step_ is a member so that Trail and the failure text can name the current step. After a
        // break it still holds the step that failed.
        for (step_ = 1; step_ <= steps; ++step_) {
            OneStep();
            if (failure_.empty()) SaveAndReload();
            // The several-step undo runs only after the save check passed, about one step in
            // eight.
            if (failure_.empty() && Chance(8)) UndoAndRedoSeveral();
            if (!failure_.empty()) break;
            // Counts only the steps that completed without failure.
            ++steps_;
        }
        if (failure_.empty()) return true;
        std::ostringstream o;
        o << "seed " << seed_ << ", step " << step_ << ": " << failure_ << "\n  steps so far (newest last):";
        for (const std::string& t : trail_) o << "\n    " << t;
        // The hint reuses step_ as the step count, so the repeat run stops at the failing step.
        o << "\n  repeat with LUMARIND_SOAK_SEEDS=" << seed_ << '-' << seed_ << " LUMARIND_SOAK_STEPS=" << step_;
        failure = o.str();
        return false;
    }
    int StepsRun() const { return steps_; }

private:
    // --- random numbers
    int Int(int n) { return n <= 1 ? 0 : int(rng_() % uint32_t(n)); }
    bool Chance(int oneIn) { return Int(oneIn) == 0; }
    // Draws from a grid of 100000 evenly spaced values in [lo, hi); hi itself is never returned.
    float Real(float lo, float hi) { return lo + (hi - lo) * float(rng_() % 100000) / 100000.0f; }
    // A live record picked at random (one that `want` takes), -1 when there is none.
    template <class List, class Want>
    int PickLive(const List& list, Want want) {
        if (list.Count() == 0) return -1;
        for (int tries = 0; tries < 32; ++tries) {
            const int i = Int(list.Count());
            if (!IsSkipped(list[i].Flags) && want(list[i])) return i;
        }
        const int from = Int(list.Count());
        for (int k = 0; k < list.Count(); ++k) {
            const int i = (from + k) % list.Count();
            if (!IsSkipped(list[i].Flags) && want(list[i])) return i;
        }
        return -1;
    }
    template <class List>
    int PickLive(const List& list) {
        return PickLive(list, [](const auto&) { return true; });
    }
    // Keeps the shape edges and leaves out UV edges.
    static bool ShapeEdge(const TEdge& e) { return !e.UVEdge; }

    // Only the newest twelve entries are kept, and those are what the failure text lists.
    void Trail(std::string what) {
        trail_.push_back("step " + std::to_string(step_) + ": " + std::move(what));
        if (trail_.size() > 12) trail_.pop_front();
    }
    // Only the first failure is kept. Later checks in the same step cannot overwrite it.
    void Fail(const std::string& what) {
        if (failure_.empty()) failure_ = what;
    }

    // Sub-meshes and deleted objects are left out here, while StateOf still records every scene
    // object.
    std::vector<TMeshObj*> Meshes() {
        std::vector<TMeshObj*> out;
        for (TMeshObj* m : doc_->Scene().Objects())
            if (!m->IsSubMesh() && !m->Deleted()) out.push_back(m);
        return out;
    }
    int LivePolygons() {
        int n = 0;
        for (TMeshObj* m : Meshes()) n += CountLive(*m).Polygons;
        return n;
    }

    // Every mesh sound, every patch mesh's surface as a full build makes it.
    bool Sound(TObject3DList& scene, const std::string& when) {
        for (TMeshObj* m : scene.Objects()) {
            if (m->IsSubMesh()) continue;
            const std::vector<std::string> lines = CheckMeshInvariants(*m, 6);
            if (!lines.empty()) {
                std::string text = "object \"" + m->Name + "\" is not sound " + when + ":";
                for (const auto& l : lines) text += "\n    " + l;
                Fail(text);
                return false;
            }
            if (m->HaveSpline) {
                const ::testing::AssertionResult surface = MatchesFullBuild(*m);
                if (!surface) {
                    Fail("object \"" + m->Name + "\": the surface " + when + " is not a full build's: " +
                         surface.message());
                    return false;
                }
            }
        }
        return true;
    }

    // Returns 0 when there is no current block. Recorded compares this value before and after the
    // body to tell whether the body added an undo block.
    uint64_t CurrentSerial() const {
        const THistoryManager& h = doc_->History;
        return h.CurrentBlock() >= 0 ? h.Block(h.CurrentBlock()).Serial : 0;
    }

    // Runs the body as one step and proves Undo and Redo of it.
    void Recorded(const std::string& what, const std::function<void()>& body) {
        THistoryManager& h = doc_->History;
        // The "before" state is the last snapshot, not a fresh scan. This relies on that snapshot
        // matching the live document, which is why SaveAndReload resets the snapshots whenever it
        // swaps the document.
        const TSceneState before = snapshots_.back();
        const uint64_t serial = CurrentSerial();
        Trail(what);
        try {
            // An exception from the operation becomes the step's failure instead of ending the
            // test.
            body();
        } catch (const std::exception& e) {
            Fail(what + " raised: " + e.what());
            return;
        }
        // Every body opens its block through THistoryBlockScope, so an open block or leftover
        // nesting here means the scope did not close.
        if (h.BlockOpen() || h.NestingDepth() != 0) return Fail("the step left its undo block open");
        if (!Sound(doc_->Scene(), "after the step")) return;
        const TSceneState after = StateOf(doc_->Scene());
        // An unchanged serial means no block was added, so the scene must match the "before" state
        // record for record.
        if (CurrentSerial() == serial) {
            // Nothing recorded: nothing may have changed.
            const std::string d = Difference(before, after);
            if (!d.empty()) Fail("the step changed the document without an undo step: " + d);
            return;
        }
        // A freshly recorded block must sit at the end of the history.
        if (h.CanRedo()) return Fail("a new step left something to redo");
        // Undo and Redo are each checked for soundness first and then for exact records, so a
        // broken mesh is reported as such rather than as a record difference.
        h.Undo();
        if (!Sound(doc_->Scene(), "after Undo")) return;
        if (std::string d = Difference(before, StateOf(doc_->Scene())); !d.empty())
            return Fail("Undo does not give back the records before the step: " + d);
        h.Redo();
        if (!Sound(doc_->Scene(), "after Redo")) return;
        if (std::string d = Difference(after, StateOf(doc_->Scene())); !d.empty())
            return Fail("Redo does not give back the records after the step: " + d);
        // The snapshot is added only after both Undo and Redo matched, so the snapshots stay in
        // step with the history's blocks.
        snapshots_.push_back(after);
        // Only the steps the history still holds can be undone.
        while (int(snapshots_.size()) > h.CurrentBlock() + 2) snapshots_.pop_front();
    }

    // One operation over every mesh, with the record kind and caption the commands use.
    using TMeshOp = std::function<void(TMeshObj&, IHistorySaver*, std::string&)>;
    // Every mesh gets its own record inside one shared block. geometryRecord chooses between
    // THistoryModifyGeometry and THistoryCreatePoly, and op saves its changes into that record
    // through the IHistorySaver pointer.
    void Operation(const std::string& name, const char* caption, bool geometryRecord, const TMeshOp& op) {
        std::string detail;
        Recorded(name, [&] {
            THistoryManager& h = doc_->History;
            THistoryBlockScope block(h);
            for (TMeshObj* m : Meshes()) {
                THistoryModifyGeometry* record =
                    geometryRecord ? h.Push(std::make_unique<THistoryModifyGeometry>(), caption)
                                   : h.Push(std::make_unique<THistoryCreatePoly>(), caption);
                record->SetTarget(m);
                // Marks are cleared for each mesh before the op runs, so the op saves each record
                // into this block's record afresh.
                h.ClearHistoryMarks(*m);
                op(*m, record, detail);
            }
        });
        // Per-mesh details collected by op are appended to the trail line that Recorded wrote for
        // this step.
        if (!detail.empty()) trail_.back() += detail;
    }

    // --- selections

    template <class List, class Save>
    void Mark(List& list, int i, int bit, bool on, Save save) {
        // Does nothing for a negative index, a freed record or a bit already in the wanted state,
        // so no save is made for a record that does not change.
        if (i < 0 || IsSkipped(list[i].Flags) || list[i].Flags.Has(bit) == on) return;
        // The save comes before the bit changes, so the record holds the old flags that Undo must
        // restore.
        save(i);
        list[i].Flags.Assign(bit, on);
    }

    // Marks one polygon with its sides, corners and UV corners.
    void MarkPolygon(TMeshObj& m, IHistorySaver& h, int p, int bit) {
        // Takes a copy of the polygon; its corners are then walked from the copy.
        const TPolygon poly = m.Polygons()[p];
        Mark(m.Polygons(), p, bit, true, [&](int i) { h.SavePolygon(i, {}); });
        for (int k = 0; k < poly.CornerCount; ++k) {
            const TCorner& c = poly.Corners[k];
            Mark(m.Vertices(), c.Vertex, bit, true, [&](int i) { h.SaveVertex(i, false, {}); });
            // A UV or edge index below 0 means the corner has none, and Mark is not called for it.
            if (c.UV >= 0) Mark(m.UVVertices(), c.UV, bit, true, [&](int i) { h.SaveVertex(i, true, {}); });
            if (c.Edge >= 0) Mark(m.Edges(), c.Edge, bit, true, [&](int i) { h.SaveEdge(i, {}); });
        }
    }

    // Polygons joined over shared edges, grown from a random polygon.
    std::vector<int> Region(TMeshObj& m, int size) {
        std::vector<int> out;
        const int start = PickLive(m.Polygons());
        if (start < 0) return out;
        out.push_back(start);
        for (size_t k = 0; k < out.size() && int(out.size()) < size; ++k) {
            const TPolygon& p = m.Polygons()[out[k]];
            for (int c = 0; c < p.CornerCount && int(out.size()) < size; ++c) {
                const int e = p.Corners[c].Edge;
                if (e < 0) continue;
                // Each edge lists two polygon slots, and a negative slot means that side has no
                // polygon.
                for (int other : m.Edges()[e].Polygons)
                    if (other >= 0 && !IsSkipped(m.Polygons()[other].Flags) &&
                        std::find(out.begin(), out.end(), other) == out.end())
                        out.push_back(other);
            }
        }
        return out;
    }

    // A walk along shape edges from a random vertex that does not come back to a point it passed
    // (unless closing, where it may end at its start).
    std::vector<int> EdgePath(TMeshObj& m, int length, std::vector<int>& points) {
        std::vector<int> edges;
        points.clear();
        int v = PickLive(m.Vertices());
        if (v < 0) return edges;
        points.push_back(v);
        std::vector<int> ring;
        for (int k = 0; k < length; ++k) {
            ring.clear();
            try {
                // A RingEdges failure ends the walk early instead of failing the step.
                RingEdges(m, v, false, ring);
            } catch (const std::exception&) {
                break;
            }
            std::vector<int> next;
            for (int e : ring) {
                const TEdge& edge = m.Edges()[e];
                if (IsSkipped(edge.Flags) || edge.UVEdge) continue;
                const int w = edge.Other(v);
                // Only edges leading to vertices not yet in points are candidates, which keeps the
                // walk from revisiting a point.
                if (std::find(points.begin(), points.end(), w) == points.end()) next.push_back(e);
            }
            if (next.empty()) break;
            const int e = next[size_t(Int(int(next.size())))];
            edges.push_back(e);
            v = m.Edges()[e].Other(v);
            points.push_back(v);
        }
        return edges;
    }

    // The description grows as SelectIn appends what it did in each mesh, and afterwards it
    // replaces the bare "select" line in the trail.
    void RandomSelection() {
        std::string what = "select";
        Recorded("select", [&] {
            THistoryManager& h = doc_->History;
            THistoryBlockScope block(h);
            for (TMeshObj* m : Meshes()) {
                auto* record = h.Push(std::make_unique<THistoryModifyGeometry>(), "Select");
                record->SetTarget(m);
                h.ClearHistoryMarks(*m);
                SelectIn(*m, *record, what);
            }
        });
        // Recorded always adds its trail line first, so back() is this step's entry.
        trail_.back() = "step " + std::to_string(step_) + ": " + what;
    }

    void SelectIn(TMeshObj& m, IHistorySaver& h, std::string& what) {
        auto saveV = [&](int i) { h.SaveVertex(i, false, {}); };
        auto saveU = [&](int i) { h.SaveVertex(i, true, {}); };
        auto saveE = [&](int i) { h.SaveEdge(i, {}); };
        auto saveP = [&](int i) { h.SavePolygon(i, {}); };
        // choose is called once per slot, in the order vertices, UVs, edges, polygons. With the
        // random choice this draws one number per slot, and the draws shift with mesh size.
        auto each = [&](int bit, auto choose) {
            for (int i = 0; i < m.Vertices().Count(); ++i) Mark(m.Vertices(), i, bit, choose(), saveV);
            for (int i = 0; i < m.UVVertices().Count(); ++i) Mark(m.UVVertices(), i, bit, choose(), saveU);
            for (int i = 0; i < m.Edges().Count(); ++i) Mark(m.Edges(), i, bit, choose(), saveE);
            for (int i = 0; i < m.Polygons().Count(); ++i) Mark(m.Polygons(), i, bit, choose(), saveP);
        };
        // Usually a fresh selection; sometimes added to the one there is.
        if (!Chance(4)) each(efSelected, [] { return false; });
        if (Chance(3)) each(efSelected2, [] { return false; });
        std::vector<int> points;
        // Seven outcomes, with cases 2 and 3 both growing a region, so a region is picked two
        // times in seven and the default "nothing" once.
        switch (Int(7)) {
        case 0:
            what += " all";
            each(efSelected, [] { return true; });
            break;
        case 1: {
            // The percentage lies in 5..64.
            const int percent = 5 + Int(60);
            what += " " + std::to_string(percent) + "% at random";
            each(efSelected, [&] { return Int(100) < percent; });
            break;
        }
        case 2:
        case 3: {
            const int size = 1 + Int(12);
            what += " a region of " + std::to_string(size) + " polygons";
            for (int p : Region(m, size)) MarkPolygon(m, h, p, efSelected);
            break;
        }
        case 4: {
            const int length = 1 + Int(8);
            what += " a line of up to " + std::to_string(length) + " edges";
            for (int e : EdgePath(m, length, points)) Mark(m.Edges(), e, efSelected, true, saveE);
            for (int v : points) Mark(m.Vertices(), v, efSelected, true, saveV);
            break;
        }
        case 5: {
            const int n = 1 + Int(4);
            what += " " + std::to_string(n) + " vertices";
            // PickLive may return -1 or repeat a vertex; Mark ignores both.
            for (int k = 0; k < n; ++k) Mark(m.Vertices(), PickLive(m.Vertices()), efSelected, true, saveV);
            break;
        }
        default:
            what += " nothing";
            break;
        }
        // A second-mark line (the temporary line of the array along a path).
        if (Chance(4)) {
            what += ", a second-mark line";
            for (int e : EdgePath(m, 2 + Int(5), points)) Mark(m.Edges(), e, efSelected2, true, saveE);
            for (int v : points) Mark(m.Vertices(), v, efSelected2, true, saveV);
        }
        // Now and then a region that is locked or hidden (as a file may hold it), or everything
        // freed again.
        if (Chance(12)) {
            const int bit = Chance(2) ? efLocked : efHidden;
            what += bit == efLocked ? ", a locked region" : ", a hidden region";
            for (int p : Region(m, 1 + Int(4))) MarkPolygon(m, h, p, bit);
        } else if (Chance(6)) {
            what += ", nothing locked or hidden";
            each(efLocked, [] { return false; });
            each(efHidden, [] { return false; });
        }
    }

    // --- the operations

    // A cutting quad through a random point of the mesh's bounds, turned at random, larger than
    // the bounds.
    TKnifeQuad RandomKnife(TMeshObj& m) {
        // Bounds cover only live vertices. With none, lo stays above hi and both are set to the
        // origin.
        TVec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
        for (int i = 0; i < m.Vertices().Count(); ++i) {
            if (IsSkipped(m.Vertices()[i].Flags)) continue;
            const TVec3& p = m.Vertices()[i].Position;
            for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
        }
        if (lo.x > hi.x) lo = hi = TVec3{0, 0, 0};
        TVec3 c;
        float size = 1;
        // The centre lies inside the bounds, and the half-size is at least twice the widest extent
        // and never below 1. For example, bounds spanning x 0..2 give a size of 4, so the quad
        // overreaches the bounds on every side.
        for (int a = 0; a < 3; ++a) c[a] = Real(lo[a], hi[a]), size = std::max(size, 2 * (hi[a] - lo[a]));
        // Two directions spanning the plane: a random one and one across it.
        const float t = Real(0, 6.2831853f), s = Real(-1.2f, 1.2f);
        const TVec3 u{std::cos(t), std::sin(t), 0};
        const TVec3 v{-std::sin(t) * std::sin(s), std::cos(t) * std::sin(s), std::cos(s)};
        TKnifeQuad q;
        // Signs taken in this order walk the four corners around the quad, not across it.
        const float sign[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int k = 0; k < 4; ++k)
            for (int a = 0; a < 3; ++a) q.Corners[k][a] = c[a] + size * (sign[k][0] * u[a] + sign[k][1] * v[a]);
        return q;
    }

    // Gives the shortest text that reads back as the same float, or an empty string if to_chars
    // fails.
    static std::string Num(float f) {
        char buf[32];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
        return std::string(buf, ec == std::errc() ? end : buf);
    }

    void RandomOperation() {
        // A document past the cap only loses polygons.
        const bool shrink = LivePolygons() > kPolygonCap;
        // Kinds 0..23 are operations and 24 falls to the default, the spline toggle. Cases 15/16
        // and 19/20 share bodies, so extrude and edge separation are drawn twice as often.
        const int kinds = 25;
        int kind = Int(kinds);
        if (shrink) kind = Chance(2) ? 0 : 12;
        switch (kind) {
        case 0:
            Operation("delete", kUndoDeleteNormal, true,
                      [&](TMeshObj& m, IHistorySaver* h, std::string&) { DeleteSelected(m, h, false); });
            break;
        case 1:
            Operation("delete uv", kUndoDeleteUV, true,
                      [&](TMeshObj& m, IHistorySaver* h, std::string&) { DeleteSelected(m, h, true); });
            break;
        case 2:
            Operation("merge vertices", kUndoWeld, false, [&](TMeshObj& m, IHistorySaver* h, std::string& d) {
                // Half the time the pair becomes the two ends of a random shape edge. Otherwise
                // two independent picks may land on the same vertex.
                int a = PickLive(m.Vertices()), b = PickLive(m.Vertices());
                if (Chance(2)) {
                    const int e = PickLive(m.Edges(), ShapeEdge);
                    if (e >= 0) a = m.Edges()[e].P1(), b = m.Edges()[e].P2();
                }
                d += " " + std::to_string(a) + " into " + std::to_string(b);
                if (a >= 0 && b >= 0) MergeVertices(m, a, b, h);
            });
            break;
        case 3: {
            // The weld distance is one of four fixed values, including -1.
            const float distances[] = {-1.0f, 0.001f, 0.3f, 1.5f};
            const float dist = distances[Int(4)];
            Operation("weld within " + Num(dist), kUndoWeld, false,
                      [&](TMeshObj& m, IHistorySaver* h, std::string&) { WeldVertices(m, h, dist); });
            break;
        }
        case 4: {
            const float dist = Chance(2) ? 0.001f : 0.3f;
            Operation("weld uv within " + Num(dist), kUndoWeld, false,
                      [&](TMeshObj& m, IHistorySaver* h, std::string&) { WeldUVVertices(m, h, dist); });
            break;
        }
        case 5:
            Operation("flip diagonals", kUndoFlipDiagonals, false,
                      [&](TMeshObj& m, IHistorySaver* h, std::string&) { FlipDiagonals(m, h); });
            break;
        case 6: {
            const bool selected = Chance(2);
            Operation(selected ? "fill selected holes" : "fill all holes", selected ? kUndoFillSelected : kUndoFillAll,
                      false, [&](TMeshObj& m, IHistorySaver* h, std::string&) { FillHoles(m, h, selected); });
            break;
        }
        case 7:
            Operation("subdivide", kUndoSubdivide, false,
                      [&](TMeshObj& m, IHistorySaver* h, std::string&) { SubdividePolygons(m, h); });
            break;
        case 8:
            Operation("knife", kUndoKnife, false, [&](TMeshObj& m, IHistorySaver* h, std::string& d) {
                const TKnifeQuad q = RandomKnife(m);
                TKnifeLimit limit;
                switch (Int(4)) {
                // Int(4) gives 0 one time in four, and then the knife has no limit.
                case 1: limit.Vertex = PickLive(m.Vertices()), d += " limited to a vertex's piece"; break;
                case 2: limit.Edge = PickLive(m.Edges(), ShapeEdge), d += " limited to an edge's piece"; break;
                case 3: limit.Polygon = PickLive(m.Polygons()), d += " limited to a polygon's piece"; break;
                default: break;
                }
                KnifeCut(m, h, q, limit);
            });
            break;
        case 9:
            Operation("add point on edge", kUndoAddPoint, false, [&](TMeshObj& m, IHistorySaver* h, std::string& d) {
                const int e = PickLive(m.Edges());
                const float t = Real(0.05f, 0.95f);
                d += " " + std::to_string(e) + " at " + Num(t);
                if (e >= 0) InsertPointOnEdge(m, h, e, t);
            });
            break;
        case 10:
            Operation("remove point", kUndoRemovePoint, false, [&](TMeshObj& m, IHistorySaver* h, std::string& d) {
                const int v = PickLive(m.Vertices());
                d += " " + std::to_string(v);
                if (v >= 0) RemovePoint(m, h, v);
            });
            break;
        case 11: {
            const bool ring = Chance(2);
            Operation(ring ? "select polygon ring" : "select edge loop",
                      ring ? kUndoSelectPolygonRing : kUndoSelectEdgeLoop, true,
                      [&](TMeshObj& m, IHistorySaver* h, std::string& d) {
                          const int e = PickLive(m.Edges(), ShapeEdge);
                          d += " from edge " + std::to_string(e);
                          if (e < 0) return;
                          if (ring) SelectPolygonRing(m, h, e);
                          else SelectEdgeLoop(m, h, e);
                      });
            break;
        }
        case 12:
            Operation("reverse", kUndoReverse, false,
                      [&](TMeshObj& m, IHistorySaver* h, std::string&) { ReverseWinding(m, h); });
            break;
        case 13:
            Operation("triangulate", kUndoTriangulate, false,
                      [&](TMeshObj& m, IHistorySaver* h, std::string&) { TriangulateQuads(m, h); });
            break;
        case 14: {
            const bool uv = Chance(3), border = Chance(2);
            Operation(std::string("relax") + (uv ? " uv" : "") + (border ? " keeping the border" : ""), kUndoRelax, true,
                      [&](TMeshObj& m, IHistorySaver* h, std::string&) { Relax(m, uv, border, h); });
            break;
        }
        case 15:
        case 16: {
            TExtrudeOptions o;
            // Mode lies in 1..3 and Type in 0..5. One time in four the distance is negative,
            // between -0.5 and -0.1.
            o.Mode = 1 + Int(3);
            o.Type = Int(6);
            o.Distance = Chance(4) ? -Real(0.1f, 0.5f) : Real(0.05f, 1.0f);
            o.Custom = TVec3{Real(-1, 1), Real(-1, 1), Real(-1, 1)};
            o.Side = Chance(4) ? 2 : 0;
            // One time in three the extrusion uses efSelectionSet instead of the default masks.
            if (Chance(3)) o.Masks = efSelectionSet;
            Operation("extrude mode " + std::to_string(o.Mode) + " type " + std::to_string(o.Type) + " distance " +
                          Num(o.Distance) + (o.Side ? " side 2" : "") + (o.Masks == efSelectionSet ? " both marks" : ""),
                      kUndoPushByDialog, false,
                      [&](TMeshObj& m, IHistorySaver* h, std::string&) { ExtrudeRegion(m, h, o); });
            break;
        }
        case 17: {
            const int style = Int(6);
            const float dist = Real(0.05f, 0.8f);
            const TVec3 custom{Real(-1, 1), Real(-1, 1), Real(-1, 1)};
            Operation("extrude dialog style " + std::to_string(style) + " distance " + Num(dist), kUndoPushByDialog, false,
                      [&](TMeshObj& m, IHistorySaver* h, std::string&) { ExtrudeByDialog(m, h, style, dist, custom); });
            break;
        }
        case 18: {
            const float amount = Real(-0.5f, 0.8f);
            const bool directions = Chance(2);
            Operation(std::string("move along directions ") + Num(amount) + (directions ? " (vertex normals)" : ""),
                      kUndoExtrude, true, [&](TMeshObj& m, IHistorySaver* h, std::string&) {
                          // When chosen, VertexDirections(m, 0) is computed on the mesh before the
                          // move.
                          if (directions) VertexDirections(m, 0);
                          MoveAlongDirection(m, h, amount);
                      });
            break;
        }
        case 19:
        case 20: {
            const bool bevel = Chance(2);
            // One time in four the amount is exactly zero.
            const float amount = Chance(4) ? 0.0f : Real(0.02f, 0.4f);
            Operation(bevel ? "bevel edges " + Num(amount) : std::string("separate edges"),
                      bevel ? kUndoBevelEdge : kUndoSeparateEdges, false,
                      [&](TMeshObj& m, IHistorySaver* h, std::string&) {
                          if (bevel) VertexDirections(m, 0);
                          SeparateEdges(m, h, bevel, amount);
                      });
            break;
        }
        case 21: {
            TLatheOptions o;
            // Lathe divisions lie in 3..12.
            o.Divisions = 3 + Int(10);
            o.ConnectAxis = Chance(2);
            Operation("lathe " + std::to_string(o.Divisions) + (o.ConnectAxis ? " to the axis" : ""), kUndoLathe, false,
                      [&](TMeshObj& m, IHistorySaver* h, std::string&) { LatheSelection(m, h, o); });
            break;
        }
        case 22: {
            TLatheOptions o;
            o.Divisions = 3 + Int(8);
            o.ConnectAxis = Chance(2);
            const bool closed = Chance(3);
            Operation("lathe a line " + std::to_string(o.Divisions) + (closed ? " closed" : "") +
                          (o.ConnectAxis ? " to the axis" : ""),
                      kUndoLathe, false, [&](TMeshObj& m, IHistorySaver* h, std::string& d) {
                          std::vector<int> points;
                          // The path asks for 1..5 edges, but a walk with nowhere to go leaves a
                          // single point. The closed flag is passed only when at least three
                          // points were found.
                          EdgePath(m, 1 + Int(5), points);
                          d += " of " + std::to_string(points.size()) + " points";
                          Lathe(m, h, points, closed && points.size() >= 3, o);
                      });
            break;
        }
        case 23: {
            TArrayOptions o;
            // Style lies in 0..2, count in 1..3 and axis in 0..4. The caption comes from
            // ArrayCaption for the chosen style.
            o.Style = Int(3);
            o.Count = 1 + Int(3);
            o.Spacing = TVec3{Real(-2, 2), Real(-2, 2), Real(-2, 2)};
            o.Axis = Int(5);
            o.CustomAxis = TVec3{Real(-1, 1), Real(-1, 1), Real(-1, 1)};
            o.Centre = TVec3{Real(-1, 1), Real(-1, 1), Real(-1, 1)};
            o.Angle = Real(-90, 90);
            o.FollowPath = Chance(2);
            Operation("array style " + std::to_string(o.Style) + " count " + std::to_string(o.Count) + " axis " +
                          std::to_string(o.Axis) + (o.FollowPath ? " following the line" : ""),
                      ArrayCaption(o.Style), false,
                      [&](TMeshObj& m, IHistorySaver* h, std::string&) { ArrayDuplicate(m, h, o); });
            break;
        }
        default:
            ToggleSplines();
            break;
        }
    }

    // Turns a small mesh into a patch mesh, or a patch mesh back (a switch of the element, as the
    // spline command records it).
    void ToggleSplines() {
        // The spline type is 0 or 1.
        const uint8_t type = uint8_t(Int(2));
        Recorded("toggle spline " + std::to_string(type), [&] {
            THistoryManager& h = doc_->History;
            THistoryBlockScope block(h);
            // One element record covers every mesh the toggle touches, recorded with hrStateChange
            // before each switch.
            auto* record = h.Push(std::make_unique<THistoryElementModify>(doc_->Scene()), "Toggle SplineMesh");
            // A single static window is shared by every session and step.
            static IHistoryWindow noWindow;
            record->SetOwnerWindow(&noWindow);
            for (TMeshObj* m : Meshes()) {
                // Only meshes without a spline are limited by the cap. A patch mesh is always
                // switched back, whatever its size.
                if (!m->HaveSpline && CountLive(*m).Polygons > kSplinePolygonCap) continue;
                record->RecordElement(m, hrStateChange);
                ToggleSpline(*m, type);
            }
        });
    }

    void OneStep() {
        // Half the steps change the selection first. The operation runs only if that selection
        // step did not fail.
        if (Chance(2)) RandomSelection();
        if (failure_.empty()) RandomOperation();
    }

    // Saves the document, reads it back and saves that: the two texts must be the same. Now and
    // then the session goes on with the document read back.
    void SaveAndReload() {
        // The same two file names in the temp folder are overwritten at every step.
        const std::string a = dir_.File("soak-a.lmx"), b = dir_.File("soak-b.lmx");
        if (!files_.Save(*doc_, a)) return Fail("the document could not be saved");
        auto back = std::make_unique<TDocumentState>();
        std::string error;
        if (!files_.OpenInto(*back, a, &error)) return Fail("the saved document does not read back: " + error);
        if (!Sound(back->Scene(), "read back from its file")) return;
        if (!files_.Save(*back, b)) return Fail("the document read back could not be saved");
        // The two saved files are compared byte for byte.
        const std::string first = ReadWhole(a), second = ReadWhole(b);
        if (first != second)
            return Fail("saving the document read back does not give the text saved before, " +
                        FirstLineDifference(first, second) + SharedPointPairs());
        // One time in four the session carries on with the read-back document. The snapshots
        // restart from its state, so later undo checks go back no further than this switch.
        if (Chance(4)) {
            Trail("go on with the document read back");
            doc_ = std::move(back);
            snapshots_.assign(1, StateOf(doc_->Scene()));
        }
    }

    // Where two edges of one kind join the same two points (an edge with a third polygon, or UV
    // edges shared by several faces), which a file must give back as they are.
    std::string SharedPointPairs() {
        std::string out;
        for (TMeshObj* m : Meshes()) {
            std::vector<std::tuple<int, int, int>> keys;
            for (int i = 0; i < m->Edges().Count(); ++i) {
                const TEdge& e = m->Edges()[i];
                if (!IsSkipped(e.Flags)) keys.emplace_back(int(e.UVEdge != 0), e.P1(), e.P2());
            }
            std::sort(keys.begin(), keys.end());
            int pairs = 0;
            for (size_t i = 1; i < keys.size(); ++i) pairs += keys[i] == keys[i - 1];
            if (pairs)
                out += "\n  object \"" + m->Name + "\" has " + std::to_string(pairs) +
                       " edges beside another of their kind on the same points";
        }
        return out;
    }

    // Undoes a few steps, checking each state on the way, and redoes them all.
    void UndoAndRedoSeveral() {
        THistoryManager& h = doc_->History;
        // The number of steps both held by the history and covered by snapshots. For example, 5
        // snapshots and a current block of 3 give min(4, 4) = 4, so n lies in 2..4.
        const int held = std::min(int(snapshots_.size()) - 1, h.CurrentBlock() + 1);
        if (held < 2) return;
        const int n = 2 + Int(held - 1);
        Trail("undo " + std::to_string(n) + " steps and redo them");
        const int last = int(snapshots_.size()) - 1;
        for (int k = 1; k <= n; ++k) {
            h.Undo();
            if (!Sound(doc_->Scene(), "after Undo " + std::to_string(k) + " of " + std::to_string(n))) return;
            // After k undos the scene must equal the snapshot k places before the newest.
            if (std::string d = Difference(snapshots_[size_t(last - k)], StateOf(doc_->Scene())); !d.empty())
                return Fail("Undo " + std::to_string(k) + " of " + std::to_string(n) + " does not give back the records: " + d);
        }
        // The redos walk back up through the same snapshots, ending at the newest.
        for (int k = n - 1; k >= 0; --k) {
            h.Redo();
            if (!Sound(doc_->Scene(), "after Redo")) return;
            if (std::string d = Difference(snapshots_[size_t(last - k)], StateOf(doc_->Scene())); !d.empty())
                return Fail("Redo back to " + std::to_string(k) + " steps before the end does not give back the records: " + d);
        }
    }

    uint32_t seed_;
    std::mt19937 rng_;
    // A reference to the test's temp folder, which must outlive the session. The test keeps it
    // alive across every seed.
    const TTempDir& dir_;
    // Saves and opens the files for both the live and the read-back documents.
    TDocumentFiles files_;
    std::unique_ptr<TDocumentState> doc_;
    std::deque<TSceneState> snapshots_; // states after the steps the history holds, oldest first
    // The newest twelve trail lines, oldest first.
    std::deque<std::string> trail_;
    // Empty while the session is sound, then the first failure's text.
    std::string failure_;
    int step_ = 0;
    int steps_ = 0;
};

} // namespace

// Each seed runs its own session with a fresh document. A failed seed is reported and the loop
// goes on to the next.
TEST(EditSoak, RandomSessionsKeepEveryStepUndoableAndEveryFileStable) {
    // Installed before any session, since the operations run through the modeling services.
    InstallModelingServices();
    const TSoakRange range = RangeFromEnvironment();
    // One temp folder serves every seed, and its soak files are overwritten by each session.
    TTempDir dir;
    long long steps = 0;
    int failed = 0;
    for (uint32_t seed = range.First; seed <= range.Last; ++seed) {
        TSoakSession session(seed, dir);
        std::string failure;
        if (!session.Run(range.Steps, failure)) {
            ++failed;
            ADD_FAILURE() << failure;
        }
        steps += session.StepsRun();
        if (seed == range.Last) break; // the last seed may be the largest number there is
    }
    // Prints a summary of the seed range, the completed steps and the failed seeds, whether or not
    // any seed failed.
    std::printf("soak: seeds %u-%u, %lld steps, %d seeds failed\n", range.First, range.Last, steps, failed);
}
