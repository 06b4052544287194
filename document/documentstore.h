#pragma once
// The "Document" settings record every document carries (grid, front-face rule, the four views'
// cameras and lights, seven stored cameras) and the headless document state that saving and
// loading work on. A document window extends the state with its views and undo history.

#include <string>

#include "editing/history/historymanager.h"
#include "geometry/objectlist.h"
#include "geometry/savabledata.h"

// Defines every key of the record with its start value, in the order files list them.
void DefineDocumentStore(TSavableData& store, double gridWidth = 1.0, int largeGrid = 5, bool gridSnap = false);

// Grid values as the program uses them: values of 0 or below read as 1.
double DocumentGridWidth(const TSavableData& store);
int DocumentLargeGrid(const TSavableData& store);

// One open document without a window: its scene, settings record, file name and save state.
// Saving and loading go through this; the window's document manager derives from it.
class TDocumentState {
public:
    TDocumentState();
    virtual ~TDocumentState();
    TDocumentState(const TDocumentState&) = delete;
    TDocumentState& operator=(const TDocumentState&) = delete;

    TObject3DList& Scene() { return *scene_; }
    // Replaces the scene (a document adopting a scene already loaded as a part source); the
    // document takes ownership.
    void AdoptScene(TObject3DList* scene);
    // Gives up the scene without freeing it.
    TObject3DList* ReleaseScene();

    TSavableData Settings{"Document"};
    std::string FileName;     // empty: untitled
    int UntitledNumber = 0;   // distinguishes the backups of untitled documents
    bool Loading = false;

    // The document's undo history; it also keeps the save state.
    THistoryManager History;

    // Modified: the current step differs from the one current at the last save. Clearing it
    // makes the current step the saved one.
    bool Modified() const { return History.Modified(); }
    void SetModified(bool on) {
        if (on) History.SetModified(true);
        else History.MarkSaved();
    }
    bool Saved() const { return History.Saved(); }
    void SetSaved(bool on) { History.SetSaved(on); }
    bool AutoSaveDue() const { return History.AutoSaveDue(); }
    void SetAutoSaveDue(bool on) { History.SetAutoSaveDue(on); }

    // Views copy their state into the settings record before a save and back after a load; a
    // document without views has nothing to copy.
    virtual void StoreViewState() {}
    virtual void LoadViewState() {}

private:
    TObject3DList* scene_;
};
