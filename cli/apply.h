#pragma once
// The "apply" verb: a modeling operation run on the objects of a document with everything selected.

#include <string>
#include <vector>

#include "geometry/objectlist.h"

struct TApplyRequest {
    std::string in, out, operation;
    std::vector<std::string> objects; // names given with --object; empty: every object
    int splineType = 0;               // spline-on --type
    int segments = 4;                 // freeze-splines --segments
};

// False with a message for an unknown operation, a bad or misplaced option, or missing files.
bool ParseApply(const std::vector<std::string>& args, TApplyRequest& request, std::string& problem);
// Runs the operation; false with a message when a named object does not exist.
bool RunApply(TObject3DList& scene, const TApplyRequest& request, std::string& problem);
