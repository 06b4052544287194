#pragma once
// The spline commands: switching a mesh between polygons and the two kinds of patch surface,
// spline weights of vertices and creases on edges. Each works on one mesh or on a list of meshes
// (the selected ones of a document); the record-changing ones save every vertex or edge into the
// given undo record before they change it (none: nothing is saved), and then bring the surface up
// to date when the mesh is a patch mesh.

#include <cstdint>
#include <span>

#include "geometry/historysaver.h"
#include "geometry/meshobj.h"

// Spline weights: 1/3 for a new vertex (the default bicubic B-spline look), 1 for a sharp vertex;
// the commands keep them in 0.01 .. 1.
inline constexpr float kDefaultSplineWeight = 0.33333334f;
inline constexpr float kMinSplineWeight = 0.01f;
inline constexpr float kMaxSplineWeight = 1.0f;
inline constexpr float kSplineWeightStep = 1.0f / 20.0f;

// The toggles: "SplineMesh1" (splineType 0, approximating) and "SplineMesh2" (splineType 1,
// interpolating). A polygon mesh becomes a patch mesh of that type; a patch mesh of the other type
// changes type and is rebuilt; a patch mesh of the same type becomes a polygon mesh again. The
// cage records are not changed (only their links to the derived patch data, which every undo
// rebuilds), so there is nothing to save into an undo record; the caller records the switches.
void ToggleSpline(TMeshObj& mesh, uint8_t splineType);
void ToggleSpline(std::span<TMeshObj* const> meshes, uint8_t splineType);

// For every vertex outside the skip set that carries a flag of the mask: a non-zero value becomes
// the weight; otherwise the weight moves by step and is held in 0.01 .. 1. A weight of 1 or more
// sets efSharp on the vertex, anything less clears it, and a live mirror partner gets the same
// weight and mark. Each changed vertex is saved into the history record first (when given).
// The surface is not updated here; the callers do that.
void SetSplineWeight(TMeshObj& mesh, IHistorySaver* history, float value, float step, uint32_t lowMask,
                     uint32_t highMask);

// "Weight up" / "Weight down": step +1/20 (direction > 0) or -1/20 on the selected vertices.
void StepSplineWeight(TMeshObj& mesh, IHistorySaver* history, int direction);
void StepSplineWeight(std::span<TMeshObj* const> meshes, IHistorySaver* history, int direction);

// "Sharpen vertex(Maximize weight)": weight 1 on the selected vertices.
void SharpenVertices(TMeshObj& mesh, IHistorySaver* history);
void SharpenVertices(std::span<TMeshObj* const> meshes, IHistorySaver* history);

// "Smooth vertex(Reset weight)": weight 1/3 on the selected vertices.
void SmoothVertices(TMeshObj& mesh, IHistorySaver* history);
void SmoothVertices(std::span<TMeshObj* const> meshes, IHistorySaver* history);

// "Sharpen edge" / "Smooth edge": sets or clears efSharp on every cage edge that carries
// efSelected, and on its mirror partner edge.
void SetEdgesSharp(TMeshObj& mesh, IHistorySaver* history, bool sharp);
void SetEdgesSharp(std::span<TMeshObj* const> meshes, IHistorySaver* history, bool sharp);
