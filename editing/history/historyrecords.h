#pragma once
// Undo records. A record keeps copies of what an operation is about to change (vertices, UV
// vertices, edges and polygons of one mesh; the states of scene elements; the states of materials)
// and Apply exchanges the copies with the live data, so the same call serves Undo and Redo.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "geometry/element.h"
#include "geometry/historysaver.h"
#include "geometry/delegate.h"
#include "geometry/meshobj.h"

class THistoryManager;
class THistoryBase;
class TObject3DList;
class TMaterial;

// Observer of a record (the magnet field of the drag tools). Notify(1): the record saved
// something; Notify(2): the record was released.
class TToolBase {
public:
    // An observer that goes away first detaches itself from its record.
    virtual ~TToolBase();
    virtual void Notify(int kind) { (void)kind; }
    THistoryBase* Observed = nullptr;
};

// The window an element or material record refreshes while it applies (the object window or the
// material window). Updates are bracketed so the window redraws once.
class IHistoryWindow {
public:
    virtual ~IHistoryWindow() = default;
    virtual void BeginUpdate() {}
    virtual void EndUpdate() {}
};

// Root of the record classes.
class THistoryPrimitive {
public:
    virtual ~THistoryPrimitive() = default;
};

class THistoryBase : public THistoryPrimitive, public IHistorySaver {
public:
    explicit THistoryBase(TToolBase* observer = nullptr);
    ~THistoryBase() override;
    THistoryBase(const THistoryBase&) = delete;
    THistoryBase& operator=(const THistoryBase&) = delete;

    // Exchanges the stored state with the live state (forward: Redo, otherwise Undo).
    virtual void Apply(bool forward);
    // Puts the saved copies back into the live data without exchanging them (drags restore the
    // start positions on every mouse move).
    virtual void RevertToSaved() {}
    // Rebuilds what derives from the target's records (the spline surface of a patch mesh).
    virtual void RebuildTarget();
    // Binds the record to the element it changes. The element must be managed by the history.
    virtual void SetTarget(TElement* element);
    virtual void ReleaseObserver();
    virtual void SetOwnerWindow(IHistoryWindow* window) { (void)window; }
    virtual void RecordElement(TElement* element, int kind) { (void)element, (void)kind; }
    virtual void EndOfBlock() {}
    virtual bool HasContent() const { return hasContent_; }
    // Detail lines for the debug history window.
    virtual void Describe(std::vector<std::string>& lines) const { (void)lines; }
    virtual const char* ClassName() const { return "THistoryBase"; }
    // Bytes held by the record's copies.
    virtual size_t MemoryBytes() const {
        return sizeof(*this) + description_.capacity() + toolState_.capacity();
    }
    // Clears the history marks that this record's saving put on live records.
    virtual void ClearHistoryMarks() {}

    // Element and material records keep no vertex copies; the geometry records override these.
    void SaveVertex(int, bool, TElementFlags) override {}
    void SaveEdge(int, TElementFlags) override {}
    void SavePolygon(int, TElementFlags) override {}
    bool SavesVertices() const override { return false; }

    // Copies the active tool state into the record, so that Undo and Redo restore it too.
    void CaptureToolState();

    void SetHasContent(bool on) { hasContent_ = on; }
    const std::string& Description() const { return description_; }
    int Depth() const { return depth_; }
    TElement* Target() const { return target_; }
    TMeshObj* TargetMesh() const { return mesh_; }
    THistoryManager* Manager() const { return manager_; }
    TToolBase* Observer() const { return observer_; }
    void DetachObserver() { observer_ = nullptr; }
    // The mesh that owns the target's lists (the target itself unless it is a sub-mesh).
    TMeshObj* TargetListOwner() const { return meshRoot_; }
    // True while the record's change is in effect (after Push and Redo; false after Undo).
    bool IsApplied() const { return applied_; }

protected:
    void NotifySaved() {
        if (observer_) observer_->Notify(1);
    }

    TElement* target_ = nullptr;
    TMeshObj* mesh_ = nullptr; // the target when it is a mesh
    TMeshObj* meshRoot_ = nullptr;
    bool targetSet_ = false;
    bool hasContent_ = false;
    bool applied_ = true;

private:
    friend class THistoryManager;
    std::string description_;
    THistoryManager* manager_ = nullptr;
    TToolBase* observer_ = nullptr;
    int depth_ = 0;
    std::vector<uint8_t> toolState_;
    bool toolStateCaptured_ = false;
};

// Saved copies of vertices and UV vertices. A vertex's value is its record and its skin entry.
class THistoryUnit : public THistoryBase {
public:
    struct TSavedVertex {
        int Index; // the live vertex the copy belongs to
        TVertex Record;
        TVertexSkin Skin;
    };

    using THistoryBase::THistoryBase;
    ~THistoryUnit() override;

    void Apply(bool forward) override;
    void RevertToSaved() override;
    bool HasContent() const override;
    void Describe(std::vector<std::string>& lines) const override;
    const char* ClassName() const override { return "THistoryUnit"; }
    size_t MemoryBytes() const override;
    void ClearHistoryMarks() override;

    void SaveVertex(int index, bool uv, TElementFlags extraFlags) override {
        SaveVertexCopy(index, uv, extraFlags);
    }
    bool SavesVertices() const override { return true; }
    // Saves the live vertex once per record (until the history marks are cleared); answers the
    // copy's position in the record, or -1 when nothing was saved.
    int SaveVertexCopy(int index, bool uv, TElementFlags extraFlags);
    // Copies the position data of saved copy i (position, rest position, spline weight) back into
    // its live vertex and marks the live vertex as saved.
    void RestoreVertex(int i, bool uv = false);
    void SwapVertex(int i);
    void SwapUVVertex(int i);

    const std::vector<TSavedVertex>& SavedVertices() const { return vertices_; }
    const std::vector<TSavedVertex>& SavedUVVertices() const { return uvVertices_; }

protected:
    // Deletes live records this record created when the record is dropped in the undone state.
    void ReleaseCreatedPoints();

private:
    int SavePoint(std::vector<TSavedVertex>& copies, bool uv, int index, TElementFlags extraFlags);
    void SwapPoint(TSavedVertex& copy, bool uv);
    void ReleasePoints(std::vector<TSavedVertex>& copies, bool uv);
    std::vector<TSavedVertex> vertices_, uvVertices_;
};

// Adds saved copies of edges and polygons.
class THistoryModifyGeometry : public THistoryUnit {
public:
    struct TSavedEdge {
        int Index;
        TEdge Record;
    };
    struct TSavedPolygon {
        int Index;
        TPolygon Record;
    };

    using THistoryUnit::THistoryUnit;
    ~THistoryModifyGeometry() override;

    void Apply(bool forward) override;
    bool HasContent() const override;
    void Describe(std::vector<std::string>& lines) const override;
    const char* ClassName() const override { return "THistoryModifyGeometry"; }
    size_t MemoryBytes() const override;
    void ClearHistoryMarks() override;

    void SaveEdge(int index, TElementFlags extraFlags) override { SaveEdgeCopy(index, extraFlags); }
    void SavePolygon(int index, TElementFlags extraFlags) override { SavePolygonCopy(index, extraFlags); }
    // As SaveVertexCopy: the copy's position, -1 when nothing was saved.
    int SaveEdgeCopy(int index, TElementFlags extraFlags);
    int SavePolygonCopy(int index, TElementFlags extraFlags);
    void FreePolygonCopies() { polygons_.clear(); }
    void SwapEdge(int i);
    void SwapPolygon(int i);

    const std::vector<TSavedEdge>& SavedEdges() const { return edges_; }
    const std::vector<TSavedPolygon>& SavedPolygons() const { return polygons_; }

private:
    std::vector<TSavedEdge> edges_;
    std::vector<TSavedPolygon> polygons_;
};

// Polygon-making operations and magnet drags.
class THistoryCreatePoly : public THistoryModifyGeometry {
public:
    using THistoryModifyGeometry::THistoryModifyGeometry;
    const char* ClassName() const override { return "THistoryCreatePoly"; }
};

// Kinds of RecordElement and RecordMaterial.
enum THistoryRecordKind : int {
    hrCreated = 0,
    hrDeleted = 1,
    hrStateChange = 2,
    hrReparent = 3, // state change with a new parent (elements only)
};

// Creation, deletion, state changes and re-parenting of scene elements.
class THistoryElementModify : public THistoryBase {
public:
    struct TElemItem {
        std::string Name;
        int ScenePosition = -1; // position in the scene list while the element is out of it
        TElement* Element = nullptr;
        bool Created = false, Deleted = false, StateChangeOnly = false, Reparented = false;
        bool Selected = false, Active = false, Visible = true, Locked = false;
        TElementFlags Flags;
        TElement* Parent = nullptr;
        int ParentPosition = -1; // in the parent's children, or in the scene list when top-level
        bool IsMesh = false;
        bool HaveSpline = false, HaveMirror = false, AllMirror = false;
        uint8_t SplineType = 0;
    };

    explicit THistoryElementModify(TObject3DList& scene, TToolBase* observer = nullptr)
        : THistoryBase(observer), scene_(scene) {}
    ~THistoryElementModify() override;

    void Apply(bool forward) override;
    // The target as every record does it, and every other object whose spline switches the last
    // Apply exchanged: its surface is built again (or its display told that it has none).
    void RebuildTarget() override;
    void SetOwnerWindow(IHistoryWindow* window) override { window_ = window; }
    void RecordElement(TElement* element, int kind) override;
    bool HasContent() const override { return hasContent_ || !items_.empty(); }
    void Describe(std::vector<std::string>& lines) const override;
    const char* ClassName() const override { return "THistoryElementModify"; }
    size_t MemoryBytes() const override {
        return THistoryBase::MemoryBytes() + items_.capacity() * sizeof(TElemItem);
    }

    const std::vector<TElemItem>& Items() const { return items_; }

private:
    void ExchangeState(TElemItem& item);
    void ExchangeParent(TElemItem& item);
    // Frees what the record owns: elements that are deleted because of this record.
    void FreeOwned(TElemItem& item);

    TObject3DList& scene_;
    IHistoryWindow* window_ = nullptr;
    std::vector<TElemItem> items_;
    std::vector<TMeshObj*> switched_; // objects whose spline switches the last Apply changed
};

// Element records of parts and bones: besides the element state they keep the placement (current,
// parent offset, rest, stored pose), the pose switches, the mirror link and the driven objects,
// and exchange them too. After an exchange the history asks its host to re-evaluate the
// deformers, which recomputes their matrices from the exchanged placement.
class THistoryDelegateElementModify : public THistoryElementModify {
public:
    struct TDelegateItem {
        TDelegateElement* Element = nullptr;
        TPlacement Current, Rest, StoredPose;
        TParentOffset ParentOffset, RestParentOffset;
        bool PoseStored = false, Deforming = false, MirrorFlag = false;
        TDelegateElement* MirrorElement = nullptr;
        std::vector<TMeshObj*> DrivenObjects;
    };

    using THistoryElementModify::THistoryElementModify;

    void Apply(bool forward) override;
    // Puts the saved placements back without exchanging them (drags restore before each move).
    void RevertToSaved() override;
    void RecordElement(TElement* element, int kind) override;
    const char* ClassName() const override { return "THistoryDelegateElementModify"; }
    size_t MemoryBytes() const override {
        size_t n = THistoryElementModify::MemoryBytes() + delegates_.capacity() * sizeof(TDelegateItem);
        for (const auto& d : delegates_) n += d.DrivenObjects.capacity() * sizeof(TMeshObj*);
        return n;
    }
    const std::vector<TDelegateItem>& DelegateItems() const { return delegates_; }

private:
    static TDelegateItem Capture(TDelegateElement& e);
    static void Exchange(TDelegateItem& item);
    std::vector<TDelegateItem> delegates_;
};

// Creation, deletion and renaming of materials.
class THistoryModifyMaterial : public THistoryBase {
public:
    struct TMaterialItem {
        std::string Name;
        int Position = -1; // in the scene's material list while the material is out of it
        TMaterial* Material = nullptr;
        bool Created = false, Deleted = false, StateChangeOnly = false;
    };

    explicit THistoryModifyMaterial(TObject3DList& scene, TToolBase* observer = nullptr)
        : THistoryBase(observer), scene_(scene) {}
    ~THistoryModifyMaterial() override;

    void Apply(bool forward) override;
    void SetOwnerWindow(IHistoryWindow* window) override { window_ = window; }
    // Kinds: hrCreated (the material is in the list already), hrDeleted (taken out of the list at
    // once and kept by the record), hrStateChange.
    virtual void RecordMaterial(TMaterial* material, int kind);
    bool HasContent() const override { return hasContent_ || !items_.empty(); }
    const char* ClassName() const override { return "THistoryModifyMaterial"; }
    size_t MemoryBytes() const override {
        return THistoryBase::MemoryBytes() + items_.capacity() * sizeof(TMaterialItem);
    }

    const std::vector<TMaterialItem>& Items() const { return items_; }

private:
    TObject3DList& scene_;
    IHistoryWindow* window_ = nullptr;
    std::vector<TMaterialItem> items_;
};
