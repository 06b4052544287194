/*
 * Fills a document's "Document" settings record with its keys and start values, reads the grid
 * values back with fallbacks, and manages the document's scene. The scene is held by a raw pointer
 * that the document owns. Whenever the scene is deleted or given away, the undo history is cleared
 * first.
 */
#include "document/documentstore.h"

#include <string>

#include "geometry/errors.h"

namespace {
// Appends the decimal number to the name, so Key("Vx.", 2) gives "Vx.2" and Key("ViewAngle", 0)
// gives "ViewAngle0".
std::string Key(const char* name, int n) { return std::string(name) + std::to_string(n); }
} // namespace

void DefineDocumentStore(TSavableData& store, double gridWidth, int largeGrid, bool gridSnap) {
    store.Define("GridWidth", TVariant(gridWidth));
    store.Define("LargeGrid", TVariant(int64_t(largeGrid)));
    store.Define("GridSnap", TVariant(gridSnap));
    store.Define("Rev", TVariant(int64_t(2)));
    store.Define("DrawLockedVertex", TVariant(false));
    // Views 0 to 3 each get a camera (rotations, roll, centre, angle of 30, ortho flag 0) and a
    // light direction that starts as (0, 0, 1).
    for (int n = 0; n < 4; ++n) {
        for (const char* k : {"Vx.", "Hy.", "Rz.", "Roll.", "ViewCenter.x.", "ViewCenter.y.", "ViewCenter.z."})
            store.Define(Key(k, n), TVariant(0.0));
        store.Define(Key("ViewAngle", n), TVariant(30.0));
        store.Define(Key("Ortho", n), TVariant(int64_t(0)));
        store.Define(Key("Light.x.", n), TVariant(0.0));
        store.Define(Key("Light.y.", n), TVariant(0.0));
        store.Define(Key("Light.z.", n), TVariant(1.0));
    }
    for (int n = 0; n < 7; ++n) {
        // Created as the integer 0; written as a boolean once a window has copied its state in.
        store.Define(Key("ViewStock.", n), TVariant(int64_t(0)));
        for (const char* k : {"ViewStockVx.", "ViewStockHy.", "ViewStockRz.", "ViewStockRoll.", "ViewStockCenter.x.",
                              "ViewStockCenter.y.", "ViewStockCenter.z."})
            store.Define(Key(k, n), TVariant(0.0));
        store.Define(Key("ViewStockAngle", n), TVariant(30.0));
        store.Define(Key("ViewStockOrtho", n), TVariant(int64_t(0)));
    }
}

double DocumentGridWidth(const TSavableData& store) {
    double v = 1.0;
    try {
        // A missing key, or one that cannot be read as a number (EDataError), keeps the default of
        // 1.0. The test below then turns a stored 0, -2.5 or NaN into 1.0 as well.
        v = store.GetFloat("GridWidth");
    } catch (const EDataError&) {
    }
    return v > 0 ? v : 1.0;
}

int DocumentLargeGrid(const TSavableData& store) {
    int64_t v = 1;
    try {
        v = store.GetInt("LargeGrid");
    } catch (const EDataError&) {
    }
    // Only 1 to 1000000 pass, so a stored 0 or 5000000 reads as 1, and the narrowing to int cannot
    // overflow.
    return v > 0 && v <= 1000000 ? int(v) : 1;
}

// The record gets the default arguments: grid width 1.0, large grid 5, snap off.
TDocumentState::TDocumentState() : scene_(new TObject3DList()) { DefineDocumentStore(Settings); }

// Undo records refer to the scene's elements, so the history goes before the scene does.
TDocumentState::~TDocumentState() {
    History.Clear();
    delete scene_;
}

void TDocumentState::AdoptScene(TObject3DList* scene) {
    // A null scene is ignored. Passing the current scene is also ignored, which keeps it from
    // being deleted while it is being adopted.
    if (!scene || scene == scene_) return;
    History.Clear();
    delete scene_;
    scene_ = scene;
}

TObject3DList* TDocumentState::ReleaseScene() {
    History.Clear();
    TObject3DList* s = scene_;
    // A fresh empty scene keeps Scene() valid for the document. The caller now owns the returned
    // scene and must free it.
    scene_ = new TObject3DList();
    return s;
}
