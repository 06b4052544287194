#pragma once
// TObject3DList: the scene of one document. It owns the document's elements (polygon objects,
// bones and parts), its materials and its pictures, and keeps the derived lists that commands and
// drawing use. The scene itself is an element: it has a name, attribute lines and a store.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geometry/element.h"
#include "geometry/material.h"
#include "geometry/picture.h"

class TMeshObj;
class TObject3DList;
class TSurfaceManager; // a document (its window and views), built by the editing layer

// What the scene asks of the renderer and the program window. Until those install themselves
// every call does nothing, so scenes work headless.
class ISceneHooks {
public:
    virtual ~ISceneHooks() = default;
    virtual void UploadTextures(TObject3DList&, void* /*glContext*/) {}
    virtual void CompileShaders(TObject3DList&, void* /*renderer*/) {}
    virtual void Draw(TObject3DList&, void* /*renderer*/, void* /*view*/, unsigned /*switches*/) {}
    // The picture is no longer used: drop its GL textures in the owner's view panel.
    virtual void ReleasePictureTextures(TSurfaceManager* /*owner*/, TMemoryBMP*) {}
    virtual void RedrawDocument(TSurfaceManager*) {}
    // The scene is being freed (the part-source table forgets it).
    virtual void SceneFreed(TObject3DList&) {}
};
ISceneHooks& SceneHooks();
ISceneHooks* SetSceneHooks(ISceneHooks* hooks);

class TObject3DList : public TElement {
public:
    TObject3DList();
    ~TObject3DList() override;

    // Frees every element, material and picture. The scene keeps its name, attributes, file name
    // and documents, so whoever refers to the scene itself still finds it (read again, say).
    void Clear();

    // Elements. The scene owns every element of the all-elements list.
    void AddElement(TElement* element);
    // Removes the element from every list (selection lists included) without freeing it; returns
    // its former position in the all-elements list, -1 when it was not there.
    int RemoveElement(TElement* element);
    // Inserts at max(position, 0) (appending past the end) and rebuilds the objects and others lists.
    void InsertElement(int position, TElement* element);
    // A new polygon object that is its own root, named and added.
    TMeshObj* NewObject(std::string_view name);
    int IndexOf(const TElement* element) const;

    int ElementCount() const { return int(elements_.size()); }
    int ObjectCount() const { return int(objects_.size()); }
    int OtherCount() const { return int(others_.size()); }
    int SelectedObjectCount() const { return int(selectedObjects_.size()); }
    int SelectedElementCount() const { return int(selectedElements_.size()); }
    // Item access: an index outside the list gives none.
    TElement* Element(int i) const { return At(elements_, i); }
    TMeshObj* Object(int i) const { return At(objects_, i); }
    TElement* Other(int i) const { return At(others_, i); }
    TMeshObj* SelectedObject(int i) const { return At(selectedObjects_, i); }
    TElement* SelectedElement(int i) const { return At(selectedElements_, i); }
    const std::vector<TElement*>& Elements() const { return elements_; }
    const std::vector<TMeshObj*>& Objects() const { return objects_; }

    // Selected objects: shown top-level polygon objects that hold a selection (their selected or
    // active mark); selected elements: those objects and the selected bones and parts.
    void RebuildSelection();

    // Materials. The scene owns the material roots in its list; a polygon's material number is a
    // position here.
    TMaterial* NewMaterial(std::string_view templateText = kDefaultMaterialTemplate);
    // With search, the first material of that colour; otherwise (or when there is none) a new
    // default material whose diffuse colour is the value's low, middle and high bytes.
    TMaterial* MaterialByColour(int32_t colour, bool search);
    TMaterial* MaterialBySerial(int32_t serial) const;
    void AddMaterial(TMaterial* material);       // takes ownership
    int InsertMaterial(int position, TMaterial* material);
    // Takes the material out of the list without freeing it (the caller owns it); -1 when absent.
    int RemoveMaterial(TMaterial* material);
    void FreeMaterials();
    int MaterialCount() const { return int(materials_.size()); }
    TMaterial* Material(int i) const { return At(materials_, i); }
    int IndexOfMaterial(const TMaterial* material) const;

    // Pictures. Their release notification comes back to this scene.
    TMemoryBMP* NewPicture();
    // Clears every material node that uses the picture, recomputes those materials and takes the
    // picture out of the list; the caller owns it afterwards.
    TMemoryBMP* RemovePicture(TMemoryBMP* picture);
    int PictureCount() const { return int(pictures_.size()); }
    TMemoryBMP* Picture(int i) const { return At(pictures_, i); }
    int IndexOfPicture(const TMemoryBMP* picture) const;
    // Whether some material of the scene refers to the picture.
    bool PictureInUse(const TMemoryBMP* picture) const;

    // Documents.
    std::string FileName;
    TSurfaceManager* Owner() const { return owner_; }
    void SetOwner(TSurfaceManager* document);
    void AddUser(TSurfaceManager* document);
    void ReleaseUser(TSurfaceManager* document);
    int UserCount(TSurfaceManager* document) const;
    int UserDocumentCount() const { return int(users_.size()); }
    const std::vector<TSurfaceManager*>& ViewPanels() const { return viewPanels_; }
    void RedrawUsers();

    // Drawing support (done by the renderer through the scene hooks).
    void UploadTextures(void* glContext);
    void CompileShaders(void* renderer);
    void Draw(void* renderer, void* view, unsigned switches);

private:
    template <class T>
    static T* At(const std::vector<T*>& v, int i) {
        return i >= 0 && i < int(v.size()) ? v[i] : nullptr;
    }
    void RebuildKindLists();
    void PictureReleased(TMemoryBMP* picture);

    std::vector<TElement*> elements_;
    std::vector<TMeshObj*> objects_;
    std::vector<TElement*> others_;
    std::vector<TMeshObj*> selectedObjects_;
    std::vector<TElement*> selectedElements_;
    std::vector<TMaterial*> materials_;
    std::vector<TMemoryBMP*> pictures_;
    TSurfaceManager* owner_ = nullptr;
    std::vector<std::pair<TSurfaceManager*, int>> users_;
    std::vector<TSurfaceManager*> viewPanels_;
};
