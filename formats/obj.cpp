#include "formats/obj.h"

bool ImportOBJ(const std::string&, TObject3DList&, TImportOption&, TObjImportResult&, std::string& error) {
    error = "not built yet";
    return false;
}

bool ExportOBJ(const std::string&, TObject3DList&, std::span<TMeshObj* const>, TImportOption&, std::string& error) {
    error = "not built yet";
    return false;
}
