/*
 * Runs the selection and topology commands over every shown, undeleted mesh of a document and
 * counts what is selected. ShownMeshes decides which meshes take part, and skipped elements are
 * ignored throughout. Each changing command opens a THistoryBlockScope so that the records it
 * pushes for the meshes form a single undo step. Each mesh gets its own record, targeted at that
 * mesh, before any of its elements change.
 */
#include "app/doccommands.h"

#include <memory>
#include <vector>

#include "editing/history/historyrecords.h"
#include "editing/surfacemanager.h"
#include "geometry/meshobj.h"
#include "geometry/objectlist.h"
#include "modeling/topology.h"

namespace {

// Deleted meshes and meshes that are not shown are left out, so no command or count ever sees
// them.
std::vector<TMeshObj*> ShownMeshes(TSurfaceManager& doc) {
    std::vector<TMeshObj*> out;
    for (TMeshObj* m : doc.Scene().Objects())
        if (!m->Deleted() && m->IsShown()) out.push_back(m);
    return out;
}

// Works for any element list with Count(), operator[] and a Flags member. It returns at the first
// selected element that is not skipped.
template <class L>
bool AnySelected(const L& list) {
    for (int i = 0; i < list.Count(); ++i)
        if (!IsSkipped(list[i].Flags) && list[i].Flags.Has(efSelected)) return true;
    return false;
}

// Used to pass over meshes where a topology command would have nothing to work on.
bool HasSelection(TMeshObj& m) {
    return AnySelected(m.Vertices()) || AnySelected(m.Edges()) || AnySelected(m.Polygons());
}

} // namespace

bool SelectEverything(TSurfaceManager& doc, bool select) {
    THistoryManager& history = doc.History;
    bool changed = false;
    THistoryBlockScope block(history);
    for (TMeshObj* m : ShownMeshes(doc)) {
        THistoryModifyGeometry* record = nullptr;
        // The record is pushed only when the first element of this mesh actually needs to change.
        // A mesh that is already entirely in the wanted state therefore adds nothing to the
        // history.
        auto mark = [&](auto& list, auto save) {
            for (int i = 0; i < list.Count(); ++i) {
                if (IsSkipped(list[i].Flags) || list[i].Flags.Has(efSelected) == select) continue;
                if (!record) {
                    record = history.Push(std::make_unique<THistoryModifyGeometry>(), select ? "Select all" : "Un Select");
                    record->SetTarget(m);
                    history.ClearHistoryMarks(*m);
                }
                // The element is saved into the record before its flag is changed, so whatever the
                // record keeps comes from the element as it was.
                save(*record, i);
                select ? list[i].Flags.Set(efSelected) : list[i].Flags.Clear(efSelected);
                changed = true;
            }
        };
        mark(m->Vertices(), [](THistoryModifyGeometry& r, int i) { r.SaveVertex(i, false, {}); });
        mark(m->Edges(), [](THistoryModifyGeometry& r, int i) { r.SaveEdge(i, {}); });
        mark(m->Polygons(), [](THistoryModifyGeometry& r, int i) { r.SavePolygon(i, {}); });
    }
    return changed;
}

// Returns true when at least one shown mesh had a selection, even if the command itself then
// changed nothing.
bool RunTopologyCommand(TSurfaceManager& doc, TTopologyCommand command, float weldDistance) {
    THistoryManager& history = doc.History;
    bool any = false;
    THistoryBlockScope block(history);
    for (TMeshObj* m : ShownMeshes(doc)) {
        if (!HasSelection(*m)) continue;
        any = true;
        const char* caption = command == tcSubdivide     ? kUndoSubdivide
                              : command == tcTriangulate ? kUndoTriangulate
                              : command == tcReverse     ? kUndoReverse
                              : command == tcWeld        ? kUndoWeld
                                                         : "Delete";
        // Every mesh with a selection gets a record. Delete uses a plain geometry record; the
        // other commands use THistoryCreatePoly.
        THistoryModifyGeometry* record =
            command == tcDelete ? history.Push(std::make_unique<THistoryModifyGeometry>(), caption)
                                : history.Push(std::make_unique<THistoryCreatePoly>(), caption);
        record->SetTarget(m);
        history.ClearHistoryMarks(*m);
        switch (command) {
        case tcSubdivide: SubdividePolygons(*m, record); break;
        case tcTriangulate: TriangulateQuads(*m, record); break;
        case tcReverse: ReverseWinding(*m, record); break;
        case tcWeld: WeldVertices(*m, record, weldDistance); break;
        case tcDelete: DeleteSelected(*m, record, false); break;
        }
    }
    return any;
}

// Adds the counts of all shown meshes. Each bool adds 0 or 1: for example, three selected vertices
// plus one selected but skipped vertex count as 3.
TSelectionCounts CountSelection(TSurfaceManager& doc) {
    TSelectionCounts c;
    for (TMeshObj* m : ShownMeshes(doc)) {
        auto count = [](const auto& list) {
            int n = 0;
            for (int i = 0; i < list.Count(); ++i) n += !IsSkipped(list[i].Flags) && list[i].Flags.Has(efSelected);
            return n;
        };
        c.vertices += count(m->Vertices());
        c.edges += count(m->Edges());
        c.polygons += count(m->Polygons());
    }
    return c;
}
