/*
 * Implements the scene. The all-elements vector owns the elements, and the objects, others and
 * selection vectors are derived from it. Materials and pictures are owned pointer vectors, and
 * documents are tracked with per-document use counts. Drawing and window work goes through one
 * global hook object, which is a do-nothing default until another is installed. Pictures made by
 * NewPicture report their release back here, and their textures are dropped only once no material
 * refers to them.
 */
#include "geometry/objectlist.h"

#include <algorithm>

#include "geometry/meshobj.h"

namespace {
// The default hooks, so g_hooks is never null and every SceneHooks() call has a target.
ISceneHooks g_noHooks;
ISceneHooks* g_hooks = &g_noHooks;
} // namespace

ISceneHooks& SceneHooks() { return *g_hooks; }

ISceneHooks* SetSceneHooks(ISceneHooks* hooks) {
    ISceneHooks* previous = g_hooks;
    g_hooks = hooks ? hooks : &g_noHooks;
    // Returns null when the default was in place, so passing the result back to SetSceneHooks
    // restores the earlier state; passing null reinstalls the default.
    return previous == &g_noHooks ? nullptr : previous;
}

TObject3DList::TObject3DList() { Attributes.SetName("RootAttr"); }

TObject3DList::~TObject3DList() {
    // Hooks are told before Clear, while the scene's contents still exist.
    SceneHooks().SceneFreed(*this);
    Clear();
}

void TObject3DList::Clear() {
    std::vector<TElement*> all;
    // Swapping the lists out first means the scene's lists are already empty while each element is
    // deleted.
    all.swap(elements_);
    objects_.clear();
    others_.clear();
    selectedObjects_.clear();
    selectedElements_.clear();
    for (TElement* e : all) delete e;
    FreeMaterials();
    for (TMemoryBMP* p : pictures_) {
        // The release callback is detached before the delete, because materials are already freed
        // and PictureReleased reads them.
        p->onRelease = nullptr;
        delete p;
    }
    pictures_.clear();
}

// ---------------------------------------------------------------------------------------------
// Elements

void TObject3DList::AddElement(TElement* element) {
    if (!element) return;
    elements_.push_back(element);
    // Sub-meshes are TMeshObj too, so they land in objects_; both derived lists keep the
    // all-elements order.
    if (auto* mesh = dynamic_cast<TMeshObj*>(element)) objects_.push_back(mesh);
    else others_.push_back(element);
}

int TObject3DList::RemoveElement(TElement* element) {
    auto drop = [element](auto& list) {
        auto it = std::find(list.begin(), list.end(), element);
        if (it != list.end()) list.erase(it);
    };
    // Only the first occurrence is erased from each list, the all-elements list included.
    int pos = IndexOf(element);
    if (pos >= 0) elements_.erase(elements_.begin() + pos);
    drop(objects_);
    drop(others_);
    drop(selectedObjects_);
    drop(selectedElements_);
    return pos;
}

void TObject3DList::InsertElement(int position, TElement* element) {
    if (!element) return;
    // Example: position -3 becomes 0, and 10 on a four-element list becomes 4 (append). A full
    // rebuild keeps objects_ and others_ in all-elements order; the selection lists are left as
    // they were.
    position = std::clamp(position, 0, int(elements_.size()));
    elements_.insert(elements_.begin() + position, element);
    RebuildKindLists();
}

void TObject3DList::RebuildKindLists() {
    objects_.clear();
    others_.clear();
    for (TElement* e : elements_) {
        if (auto* mesh = dynamic_cast<TMeshObj*>(e)) objects_.push_back(mesh);
        else others_.push_back(e);
    }
}

TMeshObj* TObject3DList::NewObject(std::string_view name) {
    auto* mesh = new TMeshObj();
    mesh->Name = std::string(name);
    AddElement(mesh);
    return mesh;
}

int TObject3DList::IndexOf(const TElement* element) const {
    auto it = std::find(elements_.begin(), elements_.end(), element);
    return it == elements_.end() ? -1 : int(it - elements_.begin());
}

void TObject3DList::RebuildSelection() {
    selectedObjects_.clear();
    selectedElements_.clear();
    for (TElement* e : elements_) {
        if (!e->IsShown()) continue;
        if (auto* mesh = dynamic_cast<TMeshObj*>(e)) {
            // A top-level mesh goes into both selection lists, in all-elements order.
            if (!mesh->Parent() && mesh->Flags.Has(efElementState)) {
                selectedObjects_.push_back(mesh);
                selectedElements_.push_back(mesh);
            }
        } else if ((e->Kind == ekPart || e->Kind == ekBone) && e->Selected()) {
            selectedElements_.push_back(e);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Materials

TMaterial* TObject3DList::NewMaterial(std::string_view templateText) {
    // The scene takes the material from the unique_ptr and owns it from here on.
    TMaterial* m = TMaterial::FromTemplate(templateText).release();
    materials_.push_back(m);
    return m;
}

TMaterial* TObject3DList::MaterialByColour(int32_t colour, bool search) {
    if (search)
        for (TMaterial* m : materials_)
            if (m->colour == colour) return m;
    TMaterial* m = NewMaterial();
    // Example: 0x00336699 gives r 153, g 102, b 51; the high byte is ignored, and the channels
    // stay in 0..255.
    const float r = float(colour & 0xFF), g = float((colour >> 8) & 0xFF), b = float((colour >> 16) & 0xFF);
    // The diffuse child is set only when the template has one; the root value is set either way.
    if (TMaterial* diffuse = m->FindChild(int(mkDiffuse))) {
        diffuse->value.f[0] = r;
        diffuse->value.f[1] = g;
        diffuse->value.f[2] = b;
    }
    m->value.f[0] = r;
    m->value.f[1] = g;
    m->value.f[2] = b;
    m->Recompute();
    // The colour is stored so a later search can match this material.
    m->colour = colour;
    return m;
}

TMaterial* TObject3DList::MaterialBySerial(int32_t serial) const {
    for (TMaterial* m : materials_)
        if (m->serial == serial) return m;
    return nullptr;
}

void TObject3DList::AddMaterial(TMaterial* material) {
    if (material) materials_.push_back(material);
}

int TObject3DList::InsertMaterial(int position, TMaterial* material) {
    if (!material) return -1;
    position = std::clamp(position, 0, int(materials_.size()));
    materials_.insert(materials_.begin() + position, material);
    // The returned position is the clamped one actually used.
    return position;
}

int TObject3DList::RemoveMaterial(TMaterial* material) {
    int pos = IndexOfMaterial(material);
    if (pos >= 0) materials_.erase(materials_.begin() + pos);
    return pos;
}

void TObject3DList::FreeMaterials() {
    std::vector<TMaterial*> all;
    all.swap(materials_);
    for (TMaterial* m : all) delete m;
}

int TObject3DList::IndexOfMaterial(const TMaterial* material) const {
    auto it = std::find(materials_.begin(), materials_.end(), material);
    return it == materials_.end() ? -1 : int(it - materials_.begin());
}

// ---------------------------------------------------------------------------------------------
// Pictures

TMemoryBMP* TObject3DList::NewPicture() {
    auto* p = new TMemoryBMP();
    p->onRelease = [this](TMemoryBMP* released) { PictureReleased(released); };
    pictures_.push_back(p);
    return p;
}

bool TObject3DList::PictureInUse(const TMemoryBMP* picture) const {
    for (TMaterial* m : materials_)
        if (m->FindPictureUser(picture)) return true;
    return false;
}

TMemoryBMP* TObject3DList::RemovePicture(TMemoryBMP* picture) {
    for (TMaterial* m : materials_) {
        bool changed = false;
        // Repeats until FindPictureUser reports no node, clearing all three picture slots of each
        // node it finds.
        while (TMaterial* node = m->FindPictureUser(picture)) {
            if (node->value.picture == picture) node->value.picture = nullptr;
            if (node->diffusePicture == picture) node->diffusePicture = nullptr;
            if (node->bumpPicture == picture) node->bumpPicture = nullptr;
            changed = true;
        }
        // Each changed material is recomputed once, after all its nodes are cleared.
        if (changed) m->Recompute();
    }
    auto it = std::find(pictures_.begin(), pictures_.end(), picture);
    // Material references are already cleared even when the picture was not in this scene's list.
    if (it == pictures_.end()) return nullptr;
    pictures_.erase(it);
    return picture;
}

void TObject3DList::PictureReleased(TMemoryBMP* picture) {
    // While some material still uses the picture, the release is ignored. Otherwise its textures
    // are dropped and it is marked excluded, though it stays in pictures_.
    if (PictureInUse(picture)) return;
    SceneHooks().ReleasePictureTextures(owner_, picture);
    picture->excluded = true;
}

int TObject3DList::IndexOfPicture(const TMemoryBMP* picture) const {
    auto it = std::find(pictures_.begin(), pictures_.end(), picture);
    return it == pictures_.end() ? -1 : int(it - pictures_.begin());
}

// ---------------------------------------------------------------------------------------------
// Documents

void TObject3DList::SetOwner(TSurfaceManager* document) {
    // Changing owner drops the old owner from the view panels. Setting the same owner again
    // neither removes it nor adds it twice.
    if (owner_ && owner_ != document) {
        auto it = std::find(viewPanels_.begin(), viewPanels_.end(), owner_);
        if (it != viewPanels_.end()) viewPanels_.erase(it);
    }
    owner_ = document;
    if (document && std::find(viewPanels_.begin(), viewPanels_.end(), document) == viewPanels_.end())
        viewPanels_.push_back(document);
}

void TObject3DList::AddUser(TSurfaceManager* document) {
    for (auto& [doc, count] : users_)
        if (doc == document) {
            // Each document has one entry with a use count.
            ++count;
            return;
        }
    users_.emplace_back(document, 1);
}

void TObject3DList::ReleaseUser(TSurfaceManager* document) {
    for (auto it = users_.begin(); it != users_.end(); ++it)
        if (it->first == document) {
            // The entry goes when its count reaches zero; an unknown document is ignored.
            if (--it->second <= 0) users_.erase(it);
            return;
        }
}

int TObject3DList::UserCount(TSurfaceManager* document) const {
    for (const auto& [doc, count] : users_)
        if (doc == document) return count;
    return 0;
}

void TObject3DList::RedrawUsers() {
    // Each user document is redrawn once, whatever its count.
    for (const auto& [doc, count] : users_) SceneHooks().RedrawDocument(doc);
}

// These three calls only forward to the installed hooks, so they do nothing headless.
void TObject3DList::UploadTextures(void* glContext) { SceneHooks().UploadTextures(*this, glContext); }
void TObject3DList::CompileShaders(void* renderer) { SceneHooks().CompileShaders(*this, renderer); }
void TObject3DList::Draw(void* renderer, void* view, unsigned switches) {
    SceneHooks().Draw(*this, renderer, view, switches);
}
