/*
 * Implements the records the history manager applies. Each record copies the state of elements
 * before an operation changes them, and Apply exchanges that copy with the live state, so one call
 * undoes and the next redoes. THistoryUnit saves vertices and UV vertices, THistoryModifyGeometry
 * adds edges and polygons, THistoryElementModify records creation, deletion, reparenting and state
 * changes of scene elements, with a delegate variant for pose data, and THistoryModifyMaterial
 * does the same for materials. Saving marks live records with efHistory so each slot is saved once
 * until the manager clears the marks.
 */
#include "editing/history/historyrecords.h"

#include <cstdio>
#include <utility>

#include "editing/history/historymanager.h"
#include "geometry/material.h"
#include "geometry/objectlist.h"
#include "platform/log.h"
#include "platform/messagebox.h"

// ---------------------------------------------------------------------------------------------
// THistoryBase

TToolBase::~TToolBase() {
    // A tool destroyed before its record detaches itself, but only if the record still points back
    // to it.
    if (Observed && Observed->Observer() == this) Observed->DetachObserver();
}

THistoryBase::THistoryBase(TToolBase* observer) : observer_(observer) {
    // Links both ways: the tool finds its record through Observed and the record notifies the tool
    // through observer_.
    if (observer_) observer_->Observed = this;
}

THistoryBase::~THistoryBase() {
    // Notifies the observer, then unlinks it only if it still points at this record, so a tool
    // that moved to another record keeps that link.
    ReleaseObserver();
    if (observer_ && observer_->Observed == this) observer_->Observed = nullptr;
}

void THistoryBase::Apply(bool forward) {
    // applied_ keeps the last direction, so a record dropped later knows whether the elements it
    // created belong to the document.
    applied_ = forward;
    // Each Apply swaps the captured tool state with the live one, so undo brings back the tool as
    // it was before and redo as it was after.
    if (toolStateCaptured_ && manager_) manager_->Host().SwapToolState(toolState_);
}

void THistoryBase::CaptureToolState() {
    // Needs the manager, which Push sets; a capture before Push leaves toolStateCaptured_ false.
    if (manager_) toolStateCaptured_ = manager_->Host().CaptureToolState(toolState_);
}

void THistoryBase::RebuildTarget() {
    // Works on the list owner SetTarget stored for a mesh target: patches are rebuilt first when
    // it has splines, then the host is told the mesh changed.
    if (!meshRoot_) return;
    TMeshObj* root = meshRoot_;
    if (root->HaveSpline)
        if (IMeshServices* services = GetMeshServices()) services->RebuildPatches(*root);
    if (manager_) manager_->Host().MeshChanged(*root);
}

void THistoryBase::SetTarget(TElement* element) {
    if (!element) return;
    auto* managed = dynamic_cast<THistorySupportElement*>(element);
    // Only elements flagged ManagedByHistory may become targets.
    if (!managed || !managed->ManagedByHistory) {
        LogMessage("Isn't managed element by HistoryManager.");
        return;
    }
    // A record has one target: a second SetTarget with the same element is ignored; with another
    // it shows an error and keeps the first.
    if (targetSet_) {
        if (target_ != element) ShowMessageBox("Multilevel call Set original!", mtError, mbOK);
        return;
    }
    target_ = element;
    mesh_ = dynamic_cast<TMeshObj*>(element);
    // meshRoot_ is null for a non-mesh target, which turns RebuildTarget into a no-op.
    meshRoot_ = mesh_ ? mesh_->ListOwner() : nullptr;
    targetSet_ = true;
}

void THistoryBase::ReleaseObserver() {
    if (observer_) observer_->Notify(2);
}

// ---------------------------------------------------------------------------------------------
// THistoryUnit

THistoryUnit::~THistoryUnit() {
    // This runs after the geometry destructor, so points are released after edges and polygons.
    ReleaseCreatedPoints();
}

void THistoryUnit::ReleaseCreatedPoints() {
    ReleasePoints(vertices_, false);
    ReleasePoints(uvVertices_, true);
}

// A record dropped in the undone state still holds the records it created: their live slots hold
// the transient placeholders they had before creation, which are deleted so the slots are free.
// Dropped in the applied state, the records it created are the document's and stay.
void THistoryUnit::ReleasePoints(std::vector<TSavedVertex>& copies, bool uv) {
    if (!mesh_) return;
    TDynamicVecPoint& list = mesh_->PointList(uv);
    for (const TSavedVertex& c : copies) {
        // Slots past the end of the list are skipped without a message.
        if (!list.InRange(c.Index)) continue;
        TVertex& live = list[c.Index];
        live.Flags.Clear(efHistory);
        // Example: a vertex created in slot 12 and then undone leaves slot 12 holding a transient
        // placeholder that is not deleted, so it is deleted now.
        if (!applied_ && live.Flags.Has(efTransient) && !live.Flags.Has(efDeleted)) list.Delete(c.Index);
    }
    copies.clear();
}

int THistoryUnit::SavePoint(std::vector<TSavedVertex>& copies, bool uv, int index, TElementFlags extraFlags) {
    // Returns the copy's index in the record, or -1 when there is no mesh, the index is out of
    // range or the slot is already marked.
    if (!mesh_ || index < 0) return -1;
    TDynamicVecPoint& list = mesh_->PointList(uv);
    if (!list.InRange(index)) return -1;
    TVertex& live = list[index];
    // The mark makes the first save win: until marks are cleared, saving vertex 7 again returns
    // -1, so the record keeps the state from before the operation.
    if (live.Flags.Has(efHistory)) return -1;
    live.Flags.Set(efHistory);
    TSavedVertex copy{index, live, {}};
    // The skin entry is copied with the vertex, so undo brings back rest data too.
    if (const TVertexSkin* skin = list.FindSkin(index)) copy.Skin = *skin;
    // The copy drops efInherit and takes the caller's extra flags; both reach the live record when
    // Apply swaps the copy in.
    copy.Record.Flags.Clear(efInherit);
    copy.Record.Flags.Include(extraFlags);
    copies.push_back(copy);
    NotifySaved();
    return int(copies.size()) - 1;
}

int THistoryUnit::SaveVertexCopy(int index, bool uv, TElementFlags extraFlags) {
    return SavePoint(uv ? uvVertices_ : vertices_, uv, index, extraFlags);
}

void THistoryUnit::SwapPoint(TSavedVertex& copy, bool uv) {
    TDynamicVecPoint& list = mesh_->PointList(uv);
    if (!list.InRange(copy.Index)) return;
    std::swap(copy.Record, list[copy.Index]);
    // The skin entry is part of the value; storage is only made when one side has data.
    static const TVertexSkin kNoSkin;
    const TVertexSkin* liveSkin = list.FindSkin(copy.Index);
    // Example: when neither side has skin data, no skin entry is created for a vertex that never
    // had one.
    if ((liveSkin && !(*liveSkin == kNoSkin)) || !(copy.Skin == kNoSkin))
        std::swap(copy.Skin, list.Skin(copy.Index));
    list.RecordReplaced(copy.Index);
}

void THistoryUnit::SwapVertex(int i) {
    if (mesh_ && i >= 0 && i < int(vertices_.size())) SwapPoint(vertices_[i], false);
}

void THistoryUnit::SwapUVVertex(int i) {
    if (mesh_ && i >= 0 && i < int(uvVertices_.size())) SwapPoint(uvVertices_[i], true);
}

void THistoryUnit::Apply(bool forward) {
    THistoryBase::Apply(forward);
    if (!mesh_) return;
    // A slot can be saved twice in one record: an operation deletes a record and reuses the slot
    // for a new one, whose transient placeholder is saved too. Exchanging undo in reverse order of
    // saving and redo in saving order gives back the right record in both directions.
    if (forward) {
        for (int i = 0; i < int(vertices_.size()); ++i) SwapVertex(i);
        for (int i = 0; i < int(uvVertices_.size()); ++i) SwapUVVertex(i);
    } else {
        for (int i = int(vertices_.size()) - 1; i >= 0; --i) SwapVertex(i);
        for (int i = int(uvVertices_.size()) - 1; i >= 0; --i) SwapUVVertex(i);
    }
    // Points changed, so the mesh's point index is invalidated; skipped when the record saved no
    // points.
    if (!vertices_.empty() || !uvVertices_.empty()) mesh_->InvalidatePointIndex();
}

void THistoryUnit::RestoreVertex(int i, bool uv) {
    std::vector<TSavedVertex>& copies = uv ? uvVertices_ : vertices_;
    if (!mesh_ || i < 0 || i >= int(copies.size())) return;
    const TSavedVertex& c = copies[i];
    TDynamicVecPoint& list = mesh_->PointList(uv);
    if (!list.InRange(c.Index)) return;
    TVertex& live = list[c.Index];
    // Only position, weight and rest position go back, and the copy is not swapped: the record
    // keeps its saved state and can restore again, as on each move of a drag.
    live.Position = c.Record.Position;
    live.Weight = c.Record.Weight;
    // The mark stays set, so the restored point is not saved a second time.
    live.Flags.Set(efHistory);
    const TVertexSkin* skin = list.FindSkin(c.Index);
    // A skin entry is created only when one exists or the saved rest position is not the zero
    // vector.
    if (skin || !(c.Skin.RestPosition == TVec3{})) list.Skin(c.Index).RestPosition = c.Skin.RestPosition;
}

void THistoryUnit::RevertToSaved() {
    if (!mesh_) return;
    // Reverse order, as in undo, so a slot saved twice ends with its first saved state.
    for (int i = int(vertices_.size()) - 1; i >= 0; --i) RestoreVertex(i, false);
    for (int i = int(uvVertices_.size()) - 1; i >= 0; --i) RestoreVertex(i, true);
    if (!vertices_.empty() || !uvVertices_.empty()) mesh_->InvalidatePointIndex();
}

bool THistoryUnit::HasContent() const {
    // hasContent_ lets records that save no points still count as content.
    return hasContent_ || !vertices_.empty() || !uvVertices_.empty();
}

void THistoryUnit::Describe(std::vector<std::string>& lines) const {
    char buf[160];
    auto describe = [&](const char* head, const std::vector<TSavedVertex>& copies) {
        lines.push_back(head);
        for (const TSavedVertex& c : copies) {
            std::snprintf(buf, sizeof buf, "%d : (%g, %g, %g)", c.Index, double(c.Record.Position.x),
                          double(c.Record.Position.y), double(c.Record.Position.z));
            lines.push_back(buf);
        }
    };
    describe("<Point>", vertices_);
    describe("<UV Point>", uvVertices_);
}

size_t THistoryUnit::MemoryBytes() const {
    // Counts reserved capacity, not size, so the figure follows what the vectors have allocated.
    return THistoryBase::MemoryBytes() +
           (vertices_.capacity() + uvVertices_.capacity()) * sizeof(TSavedVertex);
}

void THistoryUnit::ClearHistoryMarks() {
    if (!mesh_) return;
    for (bool uv : {false, true}) {
        TDynamicVecPoint& list = mesh_->PointList(uv);
        for (const TSavedVertex& c : uv ? uvVertices_ : vertices_)
            if (list.InRange(c.Index)) list[c.Index].Flags.Clear(efHistory);
    }
}

// ---------------------------------------------------------------------------------------------
// THistoryModifyGeometry

namespace {
// Deletes the live record when the record that created it is dropped undone (see ReleasePoints).
template <class List, class Copies>
void ReleaseRecords(List& list, Copies& copies, bool applied, const char* overflowFormat) {
    for (const auto& c : copies) {
        // An index past the list is logged with the given format and skipped.
        if (!list.InRange(c.Index)) {
            char buf[96];
            std::snprintf(buf, sizeof buf, overflowFormat, c.Index);
            LogMessage(buf);
            continue;
        }
        auto& live = list[c.Index];
        live.Flags.Clear(efHistory);
        if (!applied && live.Flags.Has(efTransient) && !live.Flags.Has(efDeleted)) list.Delete(c.Index);
    }
    copies.clear();
}

template <class List, class Copy>
int SaveRecord(List& list, std::vector<Copy>& copies, int index, TElementFlags extraFlags) {
    // Same rules as SavePoint without skin data; the callers send NotifySaved.
    if (index < 0 || !list.InRange(index)) return -1;
    auto& live = list[index];
    if (live.Flags.Has(efHistory)) return -1;
    live.Flags.Set(efHistory);
    Copy copy{index, live};
    copy.Record.Flags.Clear(efInherit);
    copy.Record.Flags.Include(extraFlags);
    copies.push_back(copy);
    return int(copies.size()) - 1;
}
} // namespace

THistoryModifyGeometry::~THistoryModifyGeometry() {
    if (mesh_) {
        ReleaseRecords(mesh_->Polygons(), polygons_, applied_,
                       "[History] OriginalPolygns count overflow! (%d)");
        ReleaseRecords(mesh_->Edges(), edges_, applied_, "[History] OriginalEdge count overflow! (%d)");
    }
    // Edges and polygons go first: the unit's part runs after this destructor.
}

int THistoryModifyGeometry::SaveEdgeCopy(int index, TElementFlags extraFlags) {
    if (!mesh_) return -1;
    int r = SaveRecord(mesh_->Edges(), edges_, index, extraFlags);
    // NotifySaved only when something was saved; a marked or invalid index returns -1 quietly.
    if (r >= 0) NotifySaved();
    return r;
}

int THistoryModifyGeometry::SavePolygonCopy(int index, TElementFlags extraFlags) {
    if (!mesh_) return -1;
    int r = SaveRecord(mesh_->Polygons(), polygons_, index, extraFlags);
    if (r >= 0) NotifySaved();
    return r;
}

void THistoryModifyGeometry::SwapEdge(int i) {
    if (!mesh_ || i < 0 || i >= int(edges_.size())) return;
    TDynamicEdge& list = mesh_->Edges();
    TSavedEdge& c = edges_[i];
    if (!list.InRange(c.Index)) return;
    // A swap, so the next Apply in the other direction brings the first state back.
    std::swap(c.Record, list[c.Index]);
    list.RecordReplaced(c.Index);
}

void THistoryModifyGeometry::SwapPolygon(int i) {
    if (!mesh_ || i < 0 || i >= int(polygons_.size())) return;
    TPolygnList& list = mesh_->Polygons();
    TSavedPolygon& c = polygons_[i];
    if (!list.InRange(c.Index)) return;
    std::swap(c.Record, list[c.Index]);
    list.RecordReplaced(c.Index);
}

void THistoryModifyGeometry::Apply(bool forward) {
    // Points go first in both directions, then edges, then polygons, each list walked in reverse
    // on undo.
    THistoryUnit::Apply(forward);
    if (forward) {
        for (int i = 0; i < int(edges_.size()); ++i) SwapEdge(i);
        for (int i = 0; i < int(polygons_.size()); ++i) SwapPolygon(i);
    } else {
        for (int i = int(edges_.size()) - 1; i >= 0; --i) SwapEdge(i);
        for (int i = int(polygons_.size()) - 1; i >= 0; --i) SwapPolygon(i);
    }
}

bool THistoryModifyGeometry::HasContent() const {
    return THistoryUnit::HasContent() || !edges_.empty() || !polygons_.empty();
}

void THistoryModifyGeometry::Describe(std::vector<std::string>& lines) const {
    THistoryUnit::Describe(lines);
    char buf[160];
    lines.push_back("<Edge>");
    for (const TSavedEdge& c : edges_) {
        std::snprintf(buf, sizeof buf, "%d : %d-%d", c.Index, c.Record.Points[0], c.Record.Points[1]);
        lines.push_back(buf);
    }
    lines.push_back("<Polygon>");
    for (const TSavedPolygon& c : polygons_) {
        std::snprintf(buf, sizeof buf, "%d : %d corners", c.Index, int(c.Record.CornerCount));
        lines.push_back(buf);
    }
}

size_t THistoryModifyGeometry::MemoryBytes() const {
    return THistoryUnit::MemoryBytes() + edges_.capacity() * sizeof(TSavedEdge) +
           polygons_.capacity() * sizeof(TSavedPolygon);
}

void THistoryModifyGeometry::ClearHistoryMarks() {
    THistoryUnit::ClearHistoryMarks();
    if (!mesh_) return;
    for (const TSavedEdge& c : edges_)
        if (mesh_->Edges().InRange(c.Index)) mesh_->Edges()[c.Index].Flags.Clear(efHistory);
    for (const TSavedPolygon& c : polygons_)
        if (mesh_->Polygons().InRange(c.Index)) mesh_->Polygons()[c.Index].Flags.Clear(efHistory);
}

// ---------------------------------------------------------------------------------------------
// THistoryElementModify

namespace {
// The bits that the state setters recompute from the element's own bytes and its ancestors.
constexpr TElementFlags kInheritedBits =
    TElementFlags::Bit(efDeleted) | TElementFlags::Bit(efHidden) | TElementFlags::Bit(efLocked);

// Returns -1 for a top-level element or one its parent does not list.
int PositionInParent(TElement* element) {
    TElement* parent = element->Parent();
    if (!parent) return -1;
    const auto& kids = parent->Children();
    for (int i = 0; i < int(kids.size()); ++i)
        if (kids[i] == element) return i;
    return -1;
}
} // namespace

THistoryElementModify::~THistoryElementModify() {
    for (TElemItem& item : items_) FreeOwned(item);
}

// Only what this record deleted is its own: an item that reads "deleted" (recorded as a deletion
// and applied, or recorded as a creation and undone). Elements another record deleted are left
// to that record.
void THistoryElementModify::FreeOwned(TElemItem& item) {
    // StateChangeOnly items created or deleted nothing. Element is nulled before anything else, so
    // a second call finds nothing to free.
    if (!item.Deleted || item.StateChangeOnly || !item.Element) return;
    TElement* e = item.Element;
    item.Element = nullptr;
    // An element that reads alive again belongs to the scene.
    if (!e->Deleted()) return;
    if (!e->Parent()) {
        // A deleted top-level element is out of the scene's list, so only the record can free it.
        scene_.RemoveElement(e);
        delete e;
        return;
    }
    // A deleted sub-mesh stays in its tree; the polygons that belong to it go.
    if (auto* sub = dynamic_cast<TMeshObj*>(e)) {
        TPolygnList& polygons = sub->Polygons();
        // Polygons refer to their sub-mesh by its table position; those not yet deleted are
        // deleted.
        const int element = e->TablePosition();
        for (int i = 0; i < polygons.Count(); ++i)
            if (polygons[i].ElementIndex == element && !polygons[i].Flags.Has(efDeleted)) polygons.Delete(i);
    }
}

void THistoryElementModify::RecordElement(TElement* element, int kind) {
    if (!element) return;
    auto* managed = dynamic_cast<THistorySupportElement*>(element);
    // Creation makes an element managed; every other kind needs one that is already managed.
    if (kind == hrCreated) {
        if (managed) managed->ManagedByHistory = true;
    } else if (!managed || !managed->ManagedByHistory) {
        LogMessage("Isn't managed element by HistoryManager.");
        return;
    }
    // Without window_ nothing is recorded and hasContent_ stays false.
    if (!window_) {
        LogMessage("Yet recorded ObjectWindowForm's instance!");
        return;
    }
    hasContent_ = true;
    // The first managed element recorded becomes the record's target.
    if (!targetSet_ && managed && managed->ManagedByHistory) SetTarget(element);

    // The item captures the state before the change, so the first Apply swaps it in as the undo.
    TElemItem item;
    item.Element = element;
    item.Name = element->Name;
    item.Selected = element->Selected();
    item.Active = element->Active();
    item.Visible = element->Visible();
    item.Locked = element->LockedSelf();
    item.Flags = element->Flags;
    item.Parent = element->Parent();
    // Nested elements store their index under the parent, top-level ones their index in the scene
    // list.
    item.ParentPosition = item.Parent ? PositionInParent(element) : scene_.IndexOf(element);
    if (auto* mesh = dynamic_cast<TMeshObj*>(element)) {
        item.IsMesh = true;
        item.HaveSpline = mesh->HaveSpline;
        item.SplineType = mesh->SplineType;
        item.HaveMirror = mesh->HaveMirror;
        item.AllMirror = mesh->AllMirror;
    }
    item.Created = kind == hrCreated;
    item.Deleted = kind == hrDeleted;
    // Reparenting counts as a state change: the element is neither created nor deleted.
    item.StateChangeOnly = kind == hrStateChange || kind == hrReparent;
    item.Reparented = kind == hrReparent;
    // A deletion takes effect here, at record time; Apply only reverses and repeats it.
    if (kind == hrDeleted) {
        element->SetDeleted(true);
        element->SetSelected(false);
        // A deleted top-level element leaves the scene list; the record keeps it and its place.
        if (!element->Parent()) item.ScenePosition = scene_.RemoveElement(element);
    }
    items_.push_back(std::move(item));
}

void THistoryElementModify::ExchangeState(TElemItem& item) {
    TElement* e = item.Element;
    // Live values are read first so they can be stored in the item once the item's values are set.
    const bool selected = e->Selected(), active = e->Active(), visible = e->Visible(),
               locked = e->LockedSelf();
    const TElementFlags flags = e->Flags;
    std::swap(item.Name, e->Name);
    e->SetVisible(item.Visible);
    e->SetLocked(item.Locked);
    e->SetActive(item.Active);
    e->SetSelected(item.Selected);
    // The inherited bits stay as the setters left them; every other bit comes from the item.
    e->Flags = (e->Flags & kInheritedBits) | (item.Flags & ~kInheritedBits);
    item.Selected = selected, item.Active = active, item.Visible = visible, item.Locked = locked;
    item.Flags = flags;
    if (item.IsMesh) {
        auto* mesh = static_cast<TMeshObj*>(e);
        // A mesh whose spline switches on or off, or changes type while on, is queued for
        // RebuildTarget.
        if (item.HaveSpline != mesh->HaveSpline || (mesh->HaveSpline && item.SplineType != mesh->SplineType))
            switched_.push_back(mesh);
        std::swap(item.HaveSpline, mesh->HaveSpline);
        std::swap(item.SplineType, mesh->SplineType);
        std::swap(item.HaveMirror, mesh->HaveMirror);
        std::swap(item.AllMirror, mesh->AllMirror);
    }
}

void THistoryElementModify::ExchangeParent(TElemItem& item) {
    TElement* e = item.Element;
    TElement* oldParent = e->Parent();
    // The current place is read before the move so the item can hold it for the next exchange.
    const int oldPosition = oldParent ? PositionInParent(e) : scene_.IndexOf(e);
    // To a parent: leave the scene list if top-level, then attach at the recorded position. To top
    // level: detach, then insert at the recorded scene index unless already listed.
    if (item.Parent) {
        if (!oldParent) scene_.RemoveElement(e);
        item.Parent->Detach(e, item.ParentPosition);
    } else {
        if (oldParent) e->Detach(nullptr, -1);
        if (scene_.IndexOf(e) < 0) scene_.InsertElement(item.ParentPosition, e);
    }
    item.Parent = oldParent;
    item.ParentPosition = oldPosition;
}

void THistoryElementModify::Apply(bool forward) {
    THistoryBase::Apply(forward);
    switched_.clear();
    if (window_) window_->BeginUpdate();
    const int n = int(items_.size());
    for (int k = 0; k < n; ++k) {
        // Undo walks items newest first, so later changes are taken back first.
        TElemItem& item = items_[forward ? k : n - 1 - k];
        if (!item.Element) continue;
        TElement* e = item.Element;
        ExchangeState(item);
        if (item.Reparented) ExchangeParent(item);
        if (item.StateChangeOnly) continue;
        // Created and Deleted flip on each Apply, so the item always says what the next Apply
        // does: an undone deletion reinserts and flips to Created, and redo then deletes again.
        if (item.Created) {
            e->SetDeleted(true);
            e->SetSelected(false);
            if (!e->Parent()) item.ScenePosition = scene_.RemoveElement(e);
            item.Created = false, item.Deleted = true;
        } else if (item.Deleted) {
            e->SetDeleted(false);
            // Reinsertion uses the position taken at removal.
            if (!e->Parent() && scene_.IndexOf(e) < 0) scene_.InsertElement(item.ScenePosition, e);
            item.Created = true, item.Deleted = false;
        }
    }
    if (Manager()) Manager()->RequestObjectWindowRefresh();
    if (window_) window_->EndUpdate();
}

void THistoryElementModify::RebuildTarget() {
    THistoryBase::RebuildTarget();
    for (TMeshObj* mesh : switched_) {
        // The target's list owner was already rebuilt by the base call.
        if (mesh == TargetListOwner()) continue; // done above
        if (mesh->HaveSpline)
            if (IMeshServices* services = GetMeshServices()) services->RebuildPatches(*mesh);
        if (Manager()) Manager()->Host().MeshChanged(*mesh);
    }
    // Cleared so a later RebuildTarget without an Apply rebuilds only the target.
    switched_.clear();
}

void THistoryElementModify::Describe(std::vector<std::string>& lines) const {
    lines.push_back("<element>");
    char buf[160];
    for (const TElemItem& i : items_) {
        std::snprintf(buf, sizeof buf, "%d created %d sel %d vis %d lock %d statechange %d", i.ParentPosition,
                      int(i.Created), int(i.Selected), int(i.Visible), int(i.Locked), int(i.StateChangeOnly));
        lines.push_back(buf);
    }
}

// ---------------------------------------------------------------------------------------------
// THistoryDelegateElementModify

THistoryDelegateElementModify::TDelegateItem THistoryDelegateElementModify::Capture(TDelegateElement& e) {
    TDelegateItem d;
    d.Element = &e;
    d.Current = e.Current;
    d.Rest = e.Rest;
    d.StoredPose = e.StoredPose;
    d.ParentOffset = e.ParentOffset;
    d.RestParentOffset = e.RestParentOffset;
    d.PoseStored = e.PoseStored;
    d.Deforming = e.Deforming;
    d.MirrorFlag = e.MirrorFlag;
    d.MirrorElement = e.MirrorElement;
    d.DrivenObjects = e.DrivenObjects;
    return d;
}

void THistoryDelegateElementModify::Exchange(TDelegateItem& d) {
    TDelegateElement& e = *d.Element;
    // Swapped, not copied, so each Apply alternates between the data before and after.
    std::swap(d.Current, e.Current);
    std::swap(d.Rest, e.Rest);
    std::swap(d.StoredPose, e.StoredPose);
    std::swap(d.ParentOffset, e.ParentOffset);
    std::swap(d.RestParentOffset, e.RestParentOffset);
    std::swap(d.PoseStored, e.PoseStored);
    std::swap(d.Deforming, e.Deforming);
    std::swap(d.MirrorFlag, e.MirrorFlag);
    std::swap(d.MirrorElement, e.MirrorElement);
    std::swap(d.DrivenObjects, e.DrivenObjects);
}

void THistoryDelegateElementModify::RecordElement(TElement* element, int kind) {
    auto* delegate = dynamic_cast<TDelegateElement*>(element);
    if (!delegate) {
        LogMessage("Isn't delegate element.");
        return;
    }
    // The base may refuse; a delegate item is added only when an element item was, keeping both
    // lists in step.
    const size_t before = Items().size();
    THistoryElementModify::RecordElement(element, kind);
    if (Items().size() == before) return; // refused (unmanaged element, no window)
    delegates_.push_back(Capture(*delegate));
}

void THistoryDelegateElementModify::Apply(bool forward) {
    // Pose data is exchanged before the element state, in reverse order on undo.
    const int n = int(delegates_.size());
    for (int k = 0; k < n; ++k) Exchange(delegates_[forward ? k : n - 1 - k]);
    THistoryElementModify::Apply(forward);
}

void THistoryDelegateElementModify::RevertToSaved() {
    // Copies, not swaps: the record keeps its saved values, and the mirror fields and driven
    // objects are left as they are.
    for (TDelegateItem& d : delegates_) {
        TDelegateElement& e = *d.Element;
        e.Current = d.Current;
        e.ParentOffset = d.ParentOffset;
        e.Rest = d.Rest;
        e.RestParentOffset = d.RestParentOffset;
        e.StoredPose = d.StoredPose;
        e.PoseStored = d.PoseStored;
        e.Deforming = d.Deforming;
    }
}

// ---------------------------------------------------------------------------------------------
// THistoryModifyMaterial

THistoryModifyMaterial::~THistoryModifyMaterial() {
    // A material that reads "deleted" is out of the scene's list and belongs to this record.
    for (TMaterialItem& item : items_)
        if (item.Deleted && !item.StateChangeOnly && item.Material &&
            scene_.IndexOfMaterial(item.Material) < 0)
            delete item.Material;
}

void THistoryModifyMaterial::RecordMaterial(TMaterial* material, int kind) {
    if (!material) return;
    // Without window_ nothing is recorded and hasContent_ stays false.
    if (!window_) {
        LogMessage("Yet recorded ObjectWindowForm's instance!");
        return;
    }
    hasContent_ = true;
    TMaterialItem item;
    item.Material = material;
    item.Name = material->name;
    item.Created = kind == hrCreated;
    item.Deleted = kind == hrDeleted;
    item.StateChangeOnly = kind == hrStateChange;
    // A deletion removes the material from the scene list now, keeping its index for reinsertion.
    if (kind == hrDeleted) item.Position = scene_.RemoveMaterial(material);
    items_.push_back(std::move(item));
}

void THistoryModifyMaterial::Apply(bool forward) {
    THistoryBase::Apply(forward);
    if (window_) window_->BeginUpdate();
    // Items are walked in recorded order in both directions; names swap on each Apply.
    for (TMaterialItem& item : items_) {
        if (!item.Material) continue;
        std::swap(item.Name, item.Material->name);
        if (item.StateChangeOnly) continue;
        // Created and Deleted flip on each Apply, as for elements, so a recorded creation is
        // removed on undo and reinserted on redo.
        if (item.Created) {
            item.Position = scene_.RemoveMaterial(item.Material);
            item.Created = false, item.Deleted = true;
        } else if (item.Deleted) {
            // Reinserted only when the material is not already listed.
            if (scene_.IndexOfMaterial(item.Material) < 0)
                scene_.InsertMaterial(item.Position, item.Material);
            item.Created = true, item.Deleted = false;
        }
    }
    // Asks the manager to refresh the material window once this Undo or Redo finishes.
    if (Manager()) Manager()->RequestMaterialWindowRefresh();
    if (window_) window_->EndUpdate();
}
