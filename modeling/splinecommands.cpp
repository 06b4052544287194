/*
 * Carries out the spline toggles, the vertex-weight commands and the edge-crease commands. The
 * weight commands share ApplySplineWeight, which changes each matching vertex and its mirror
 * partner and gathers their indices. RefreshSurface then passes those indices to UpdatePatchesAt,
 * but only on a patch mesh. The edge command gathers edges in the same way. The list overloads
 * skip null entries.
 */
#include "modeling/splinecommands.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "modeling/patches.h"

namespace {

// Either selection flag in the low word selects a vertex.
constexpr uint32_t kSelection = (1u << efSelected) | (1u << efSelected2);

void SaveVertex(IHistorySaver* history, int v) {
    if (history && history->SavesVertices()) history->SaveVertex(v, false, {});
}

// Brings the surface up to date over the records a command changed.
void RefreshSurface(TMeshObj& mesh, std::span<const int> vertices, std::span<const int> edges) {
    if (!mesh.HaveSpline) return;
    TPatchChanges changes;
    changes.Vertices = vertices;
    changes.Edges = edges;
    UpdatePatchesAt(mesh, changes);
}

template <class F> void ForEachMesh(std::span<TMeshObj* const> meshes, F&& f) {
    for (TMeshObj* m : meshes)
        if (m) f(*m);
}

} // namespace

void ToggleSpline(TMeshObj& mesh, uint8_t splineType) {
    if (mesh.IsSubMesh()) return; // a part shares its object's surface
    // Any non-zero type counts as 1, so a mesh of type 1 toggled with type 2 goes back to
    // polygons.
    splineType = splineType ? 1 : 0;
    if (mesh.HaveSpline && mesh.SplineType == splineType) {
        mesh.HaveSpline = false;
    } else {
        mesh.HaveSpline = true;
        mesh.SplineType = splineType;
    }
    if (mesh.HaveSpline)
        BuildPatches(mesh);
    else
        ClearPatches(mesh);
}

void ToggleSpline(std::span<TMeshObj* const> meshes, uint8_t splineType) {
    ForEachMesh(meshes, [&](TMeshObj& m) { ToggleSpline(m, splineType); });
}

namespace {

void ApplySplineWeight(TMeshObj& mesh, IHistorySaver* history, float value, float step, uint32_t lowMask,
                       uint32_t highMask, std::vector<int>* changed) {
    TDynamicVecPoint& verts = mesh.Vertices();
    const int count = verts.Count();
    for (int i = 0; i < count; ++i) {
        const TVertex& v = verts[i];
        // A vertex matches when its low or high flag word shares a bit with the mask for that
        // word.
        if (IsSkipped(v.Flags) || !((v.Flags.lo & lowMask) || (v.Flags.hi & highMask))) continue;
        SaveVertex(history, i);
        if (changed) changed->push_back(i);
        TVertex& w = verts[i];
        // A non-zero value is set as it is, without limits; a value of 0 means step mode.
        if (value != 0) {
            w.Weight = value;
        } else {
            // A weight that is not a number starts again from the default.
            const float start = std::isnan(w.Weight) ? kDefaultSplineWeight : w.Weight;
            // For example, 0.33333334 plus 0.05 gives 0.38333334, and 0.98 plus 0.05 is held at 1,
            // which marks the vertex sharp.
            w.Weight = std::clamp(start + step, kMinSplineWeight, kMaxSplineWeight);
        }
        const bool sharp = w.Weight >= 1.0f;
        w.Flags.Assign(efSharp, sharp);
        // The partner takes the weight that was just written, so both halves of a mirror stay
        // equal.
        const int partner = w.Partner;
        if (partner != i && verts.InRange(partner) && !IsSkipped(verts[partner].Flags)) {
            SaveVertex(history, partner);
            if (changed) changed->push_back(partner);
            TVertex& p = verts[partner];
            p.Weight = verts[i].Weight;
            p.Flags.Assign(efSharp, sharp);
        }
    }
}

void WeightCommand(TMeshObj& mesh, IHistorySaver* history, float value, float step) {
    std::vector<int> changed;
    ApplySplineWeight(mesh, history, value, step, kSelection, 0, &changed);
    RefreshSurface(mesh, changed, {});
}

} // namespace

void SetSplineWeight(TMeshObj& mesh, IHistorySaver* history, float value, float step, uint32_t lowMask,
                     uint32_t highMask) {
    // No changed list is gathered and the surface is not updated, so callers must update it.
    ApplySplineWeight(mesh, history, value, step, lowMask, highMask, nullptr);
}

void StepSplineWeight(TMeshObj& mesh, IHistorySaver* history, int direction) {
    // A direction of 0 or below steps down.
    WeightCommand(mesh, history, 0.0f, direction > 0 ? kSplineWeightStep : -kSplineWeightStep);
}

void StepSplineWeight(std::span<TMeshObj* const> meshes, IHistorySaver* history, int direction) {
    ForEachMesh(meshes, [&](TMeshObj& m) { StepSplineWeight(m, history, direction); });
}

void SharpenVertices(TMeshObj& mesh, IHistorySaver* history) {
    // A weight of 1 sets efSharp, while the default 1/3 used by SmoothVertices clears it.
    WeightCommand(mesh, history, kMaxSplineWeight, 0.0f);
}

void SharpenVertices(std::span<TMeshObj* const> meshes, IHistorySaver* history) {
    ForEachMesh(meshes, [&](TMeshObj& m) { SharpenVertices(m, history); });
}

void SmoothVertices(TMeshObj& mesh, IHistorySaver* history) {
    WeightCommand(mesh, history, kDefaultSplineWeight, 0.0f);
}

void SmoothVertices(std::span<TMeshObj* const> meshes, IHistorySaver* history) {
    ForEachMesh(meshes, [&](TMeshObj& m) { SmoothVertices(m, history); });
}

void SetEdgesSharp(TMeshObj& mesh, IHistorySaver* history, bool sharp) {
    TDynamicEdge& edges = mesh.Edges();
    std::vector<int> changed;
    auto mark = [&](int e) {
        // Edges are saved whenever a history record is given, with no SavesVertices-style check.
        if (history) history->SaveEdge(e, {});
        edges[e].Flags.Assign(efSharp, sharp);
        changed.push_back(e);
    };
    for (int i = 0; i < edges.Count(); ++i) {
        const TEdge& e = edges[i];
        // Only efSelected counts here; efSelected2 does not select an edge.
        if (IsSkipped(e.Flags) || e.UVEdge || !e.Flags.Has(efSelected)) continue;
        mark(i);
        const int partner = e.Partner;
        if (partner != i && edges.InRange(partner) && !IsSkipped(edges[partner].Flags)) mark(partner);
    }
    RefreshSurface(mesh, {}, changed);
}

void SetEdgesSharp(std::span<TMeshObj* const> meshes, IHistorySaver* history, bool sharp) {
    ForEachMesh(meshes, [&](TMeshObj& m) { SetEdgesSharp(m, history, sharp); });
}
