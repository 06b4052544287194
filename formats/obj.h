#pragma once
// Wavefront OBJ: reading ".obj" files (with the ".mtl" they name) into polygon objects, and
// writing the cages of objects as ".obj" (with an optional ".mtl").

#include <span>
#include <string>
#include <vector>

class TImportOption;
class TMaterial;
class TMeshObj;
class TObject3DList;

struct TObjImportResult {
    std::vector<TMeshObj*> Objects;      // made and added to the scene, in file order
    std::vector<TMaterial*> Materials;   // made and added to the scene's material list
    std::vector<std::string> Warnings;   // each names the file (and the line where there is one)
};

// Reads the file into new objects of the scene (one per "o" section; one sub-mesh per group),
// mapped by the options (axes, scale, reversed faces). False with a message naming the file and
// the line when the file cannot be read or holds a number that is not one; what was complete
// before the fault stays in the scene and in the result.
bool ImportOBJ(const std::string& path, TObject3DList& scene, TImportOption& options, TObjImportResult& result,
               std::string& error);

// Writes the objects' cages (a spline object as its control cage) with the options' mapping and
// switches ("_cbx_ExportNV", "_cbx_ExportMtl", "_cbx_ExportTri", "_cbx_ExportKeepImg"). The file
// is written safely (a temporary file renamed over the target). False with a message on failure.
bool ExportOBJ(const std::string& path, TObject3DList& scene, std::span<TMeshObj* const> objects,
               TImportOption& options, std::string& error);
