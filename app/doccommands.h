#pragma once
// The document commands the window offers that change the scene: selection of everything and of
// nothing, and the topology commands, each as one undo step over every shown, editable mesh.

class TSurfaceManager;

enum TTopologyCommand {
    tcSubdivide,   // actPolySubdivide
    tcTriangulate, // actPolyTriangle
    tcReverse,     // actPolyFlip
    tcWeld,        // actWeld
    tcDelete,      // actDelete
};

// actSelectAll / actUnSelect: one undo step ("Select all" / "Un Select"); false when nothing
// changed (no step is left behind then).
bool SelectEverything(TSurfaceManager& doc, bool select);
// Runs the command on the selection of every shown mesh; false when nothing was selected.
// weldDistance: the weld dialog's distance.
bool RunTopologyCommand(TSurfaceManager& doc, TTopologyCommand command, float weldDistance = 0.001f);
// Counts of selected vertices, edges and polygons over the shown meshes (the status bar's V E P).
struct TSelectionCounts {
    int vertices = 0, edges = 0, polygons = 0;
};
TSelectionCounts CountSelection(TSurfaceManager& doc);
