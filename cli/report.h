#pragma once
// What the command-line tool reports about a document: counts per object and for the scene, as
// text for people or as one JSON object for scripts.

#include <string>
#include <vector>

#include "geometry/objectlist.h"

struct TObjectReport {
    std::string name;
    int vertices = 0, edges = 0, uvEdges = 0, polygons = 0, uvPoints = 0, submeshes = 0;
    std::vector<std::string> materials; // names of the materials its live polygons use
};

struct TSceneReport {
    std::vector<TObjectReport> objects;
    std::vector<std::string> materials;
    int bones = 0, parts = 0, pictures = 0;
    int vertices = 0, edges = 0, polygons = 0, uvPoints = 0;
};

// Counts leave out records that are deleted, transient or excluded.
TSceneReport ReportScene(TObject3DList& scene);
std::string ReportText(const TSceneReport& report);
// {"objects": [{"name", "vertices", "edges", "polygons", "uv_points", "submeshes", "materials"}, ...],
//  "materials": [...], "bones": n, "parts": n, ...}; the keys shown keep their names and meaning.
std::string ReportJson(const TSceneReport& report);
std::string JsonString(std::string_view text);
