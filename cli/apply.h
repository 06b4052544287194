#pragma once
// The "apply" verb: a modeling operation run on the objects of a document with everything selected.

#include <string>
#include <vector>

#include "editing/history/historymanager.h"
#include "geometry/objectlist.h"

struct TApplyRequest {
    std::string in, out, operation;
    std::vector<std::string> objects; // names given with --object; empty: every object
    int splineType = 0;               // spline-on --type
    int segments = 4;                 // freeze-splines --segments
    float distance = 0.001f;          // weld --distance; negative: --all
    int times = 1;                    // relax --times
    bool selectedOnly = false;        // fill-holes --selected
    float extrudeDistance = 1.0f;     // extrude --distance
    int extrudeMode = 2;              // extrude --mode: 1 detach, 2 extrude, 3 keep-back
    float bevelWidth = 1.0f;          // bevel --width
    int divisions = 12;               // lathe --divisions
    bool connectAxis = false;         // lathe --connect-axis
    int count = 5;                    // array --count
    float offset[3] = {0, 0, 0};      // array --offset
    bool undoCheck = false;           // --undo-check
    bool preview = false;             // --preview: the saved document starts with a preview picture
};

// False with a message for an unknown operation, a bad or misplaced option, or missing files.
bool ParseApply(const std::vector<std::string>& args, TApplyRequest& request, std::string& problem);
// Runs the operation as one undo step of the history; false with a message when a named object
// does not exist.
bool RunApply(TObject3DList& scene, THistoryManager& history, const TApplyRequest& request, std::string& problem);

// The first line at which two document texts differ, as "line N: <a> | <b>"; empty when equal.
std::string FirstDifference(const std::string& a, const std::string& b);
