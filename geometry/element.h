#pragma once
// TElement: the base of everything a document's scene holds. It gives an element a name, a file
// identity, a place in a tree, visibility, lock and selection states that children inherit, its
// bounds, free attribute lines, a named attribute store and a pool of temporary flag bits.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/flags.h"
#include "geometry/property.h"
#include "geometry/savabledata.h"
#include "geometry/tagmanager.h"

class T3DModel;
class TMaterial;

// Element kinds as the files store them.
enum TElementKind : uint8_t {
    ekMesh = 0,
    ekMapFirst = 1, // 1..6: UV projection map kinds
    ekMapLast = 6,
    ekPart = 8,
    ekBone = 9,
};

class TElement {
public:
    TElement();
    virtual ~TElement();
    TElement(const TElement&) = delete;
    TElement& operator=(const TElement&) = delete;

    std::string Name;
    int32_t ID = 0;
    uint8_t Kind = ekMesh;
    uint8_t TreeMark = 0; // the object window's mark of the element's node
    TElementFlags Flags;
    TTagManager Tags;
    TProperty Bounds[4];
    std::vector<std::string> AttributeLines; // "key=value" lines edited by the user
    TSavableData Attributes{"Attr"};
    T3DModel* DisplayModel = nullptr; // drawing data, owned by the renderer side

    // Tree.
    TElement* Parent() const { return parent_; }
    TElement* Root() const { return root_; }
    const std::vector<TElement*>& Children() const { return children_; }
    int ChildCount() const { return int(children_.size()); }
    TElement* Child(int i) const { return i >= 0 && i < ChildCount() ? children_[i] : nullptr; }
    int TablePosition() const { return tablePosition_; }
    // The root's element table, shared by every member of the tree.
    const std::vector<TElement*>& ElementTable() const { return root_->table_; }

    // Own states.
    bool Visible() const { return visible_; }
    bool LockedSelf() const { return locked_; }
    bool Deleted() const { return deleted_; }
    bool Selected() const { return selected_; }
    bool Active() const { return active_; }

    // Virtual operations.
    virtual void SetSelected(bool on);
    virtual void SetParent(TElement* parent);
    virtual bool IsEditable() const;
    // Adds the element as a child at the position (-2: not into the children list, negative:
    // append, otherwise at min(position, count)), names it (one leading and one trailing double
    // quote stripped), enters it into the root's element table and returns it. The table position
    // is stored in *tablePosition when given.
    virtual TElement* AddChild(std::string_view name, int position, TElement* element, int* tablePosition = nullptr);
    virtual void StoreAttributes() {}
    virtual void LoadAttributes() {}
    virtual void AttributesChanged() {}

    // Inherited states: each state keeps its own byte and a flag bit that also reflects the ancestors.
    void SetVisible(bool on);
    void SetLocked(bool on);
    void SetDeleted(bool on);
    void SetActive(bool on);
    void SetInheritMark(bool on); // bit 2 with descendants

    bool IsShown() const;  // visible and not hidden through an ancestor
    bool IsLocked() const; // own or inherited lock
    // True for a selected or active, not hidden table entry (or any entry when ignoreSelection),
    // and in both cases not deleted.
    bool IsPickable(int tablePosition, bool ignoreSelection) const;

    // Moves the child under this element at the position and returns the child's former position
    // in its old parent (-1 when it had none). With no child, detaches this element from its
    // parent and makes it its own root.
    int Detach(TElement* child, int position);
    // The root's table entry at the position; -1 means the root. Null when out of range.
    TElement* TableEntry(int position) const;
    // Rebuilds this element's children below the target (a sub-mesh for every polygon sub-mesh,
    // a map for every map), carrying visibility and table positions over.
    void CopyTree(TElement* target) const;

protected:
    // Removes the child from the children list without freeing it; returns its former position.
    int RemoveChild(TElement* child);
    // Recomputes the inherited bits (hidden, locked, deleted) of this element and its descendants
    // from the own bytes and the parent's bits.
    void RefreshInherited();
    // Frees the children (used by element kinds that own their children).
    void DeleteChildren();
    // Makes the element (and its descendants) members of the given root's table.
    void Reroot(TElement* root);
    int EnterTable(TElement* element);
    // Puts this element at the given position of its root's table (growing it when needed).
    void MoveToTablePosition(int position);

    // Whether this element frees its children when destroyed.
    bool ownsChildren_ = false;

private:
    TElement* parent_ = nullptr;
    TElement* root_ = this;
    std::vector<TElement*> children_;
    std::vector<TElement*> table_; // meaningful on a root
    int tablePosition_ = 0;
    bool visible_ = true, locked_ = false, deleted_ = false, selected_ = false, active_ = false;
    mutable int cachePosition_ = -1;
    mutable TElement* cacheElement_ = nullptr;
};

// Elements whose life the undo history manages.
class THistorySupportElement : public TElement {
public:
    bool ManagedByHistory = false;
};

// Keeps a material alive for undo; frees it with the holder when it owns it.
class TMaterialElement : public THistorySupportElement {
public:
    TMaterialElement(TMaterial* material, bool owns) : Material(material), Owns(owns) {}
    ~TMaterialElement() override;
    TMaterial* Material;
    bool Owns;
};

// Keeps another element alive for undo; frees it with the holder when it owns it.
class TTempElement : public THistorySupportElement {
public:
    TTempElement(TElement* element, bool owns) : Held(element), Owns(owns) {}
    ~TTempElement() override;
    TElement* Held;
    bool Owns;
};
