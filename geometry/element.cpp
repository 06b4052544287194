/*
 * Keeps scene elements in a tree whose root holds an element table: each new element starts as its
 * own root at position 0, and AddChild, Detach and the destructor move an element and its
 * descendants between tables through Reroot, which clears the old slot and enters each one into
 * the new root's table. Slots of departed elements become null rather than closing up, so
 * positions held elsewhere stay valid. Hidden, locked and deleted states each keep an own byte
 * plus a flag bit that RefreshInherited recomputes down the tree, while selection and activity
 * share one bit that only looks upward.
 */
#include "geometry/element.h"

#include <algorithm>

#include "geometry/material.h"

// The table holds this element at position 0, matching the defaults of root_ and tablePosition_,
// so a fresh element is a root of one.
TElement::TElement() { table_.push_back(this); }

TElement::~TElement() {
    // Owned children are freed first, each clearing its own table slot, so the loop below only
    // meets children this element does not own.
    if (ownsChildren_) DeleteChildren();
    // Give up the place in the root's table (positions of the others stay as they are).
    if (root_ != this && tablePosition_ >= 0 && tablePosition_ < int(root_->table_.size()) &&
        root_->table_[tablePosition_] == this)
        root_->table_[tablePosition_] = nullptr;
    // Without this the parent's children list would keep a pointer to a destroyed element.
    if (parent_) parent_->RemoveChild(this);
    // Children that outlive this element (those it does not own) become roots of their own.
    std::vector<TElement*> kids;
    kids.swap(children_);
    for (TElement* c : kids)
        if (c && c->parent_ == this) {
            c->parent_ = nullptr;
            // Reroot(c) gives the child a fresh table with itself at 0 and enters its descendants
            // there.
            c->Reroot(c);
        }
}

void TElement::DeleteChildren() {
    // The list is emptied and each child's parent link cut before any child is deleted, so the
    // child's destructor does not call RemoveChild on this element.
    std::vector<TElement*> kids;
    kids.swap(children_);
    for (TElement* c : kids) {
        c->parent_ = nullptr; // already out of our list
        delete c;
    }
}

// Only direct children are searched; the result is -1 when the element is not one of them.
int TElement::RemoveChild(TElement* child) {
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) return -1;
    int pos = int(it - children_.begin());
    children_.erase(it);
    return pos;
}

// Selection and activity share efElementState: the bit follows the last of SetSelected and
// SetActive, then is forced on when any ancestor has it; descendants are not updated.
void TElement::SetSelected(bool on) {
    selected_ = on;
    Flags.Assign(efElementState, on);
    for (TElement* a = parent_; a; a = a->parent_)
        if (a->Flags.Has(efElementState)) Flags.Set(efElementState);
}

void TElement::SetActive(bool on) {
    active_ = on;
    Flags.Assign(efElementState, on);
    for (TElement* a = parent_; a; a = a->parent_)
        if (a->Flags.Has(efElementState)) Flags.Set(efElementState);
}

// Only the parent link changes; the parent's children list and the element table are left as they
// are.
void TElement::SetParent(TElement* parent) {
    parent_ = parent;
    RefreshInherited();
}

bool TElement::IsEditable() const { return !Flags.Has(efDeleted) && !IsLocked(); }

// Example: a hidden parent sets efHidden on every non-deleted descendant, and showing it again
// clears the bit only where the descendant's own visible_ byte is set. Deleted children are
// skipped and keep their bits from before.
void TElement::RefreshInherited() {
    const TElementFlags* p = parent_ ? &parent_->Flags : nullptr;
    Flags.Assign(efHidden, !visible_ || (p && p->Has(efHidden)));
    Flags.Assign(efLocked, locked_ || (p && p->Has(efLocked)));
    Flags.Assign(efDeleted, deleted_ || (p && p->Has(efDeleted)));
    for (TElement* c : children_)
        if (c && !c->deleted_) c->RefreshInherited();
}

// Each child recomputes from its own byte, so hiding and showing a parent restores exactly the
// children that were visible before.
void TElement::SetVisible(bool on) {
    visible_ = on;
    RefreshInherited();
}

void TElement::SetLocked(bool on) {
    locked_ = on;
    RefreshInherited();
}

void TElement::SetDeleted(bool on) {
    deleted_ = on;
    Flags.Assign(efDeleted, on);
    for (TElement* a = parent_; a; a = a->parent_)
        if (a->Flags.Has(efDeleted)) Flags.Set(efDeleted);
    // SetVisible(!on) hides the element and reruns RefreshInherited, which passes efDeleted on to
    // non-deleted descendants; undeleting therefore makes the element visible again whatever its
    // visibility was before.
    SetVisible(!on);
}

// Each non-deleted descendant ends up with this element's resulting bit, so marking sets it across
// the subtree and unmarking clears it there unless an ancestor above still has it.
void TElement::SetInheritMark(bool on) {
    Flags.Assign(efInherit, on || (parent_ && parent_->Flags.Has(efInherit)));
    for (TElement* c : children_)
        if (c && !c->deleted_) c->SetInheritMark(Flags.Has(efInherit));
}

// Walking the own bytes finds an invisible ancestor even where this element's efHidden bit was not
// refreshed, as with deleted descendants that RefreshInherited skips.
bool TElement::IsShown() const {
    for (const TElement* e = this; e; e = e->parent_)
        if (!e->visible_) return false;
    return !Flags.Has(efHidden);
}

bool TElement::IsLocked() const {
    for (const TElement* e = this; e; e = e->parent_)
        if (e->locked_) return true;
    return Flags.Has(efLocked);
}

// The position is looked up in the root's table, so -1 tests the root itself and null slots are
// never pickable.
bool TElement::IsPickable(int tablePosition, bool ignoreSelection) const {
    const TElement* e = TableEntry(tablePosition);
    if (!e || e->Flags.Has(efDeleted)) return false;
    if (ignoreSelection) return true;
    return (e->selected_ || e->active_) && !e->Flags.Has(efHidden);
}

// An element already in the table keeps its position, so entering it twice never duplicates it.
int TElement::EnterTable(TElement* element) {
    std::vector<TElement*>& t = root_->table_;
    auto it = std::find(t.begin(), t.end(), element);
    if (it != t.end()) return int(it - t.begin());
    t.push_back(element);
    return int(t.size()) - 1;
}

// Example: a detached A with child B has table [A, B]; adding A under root R with table [R] clears
// A's table, enters A at 1 and then B at 2 of R's table, and B's old slot needs no clearing
// because A's table is already empty.
void TElement::Reroot(TElement* root) {
    // Leave the table of the root this element belonged to.
    if (root_ != this && root_ != root && tablePosition_ >= 0 && tablePosition_ < int(root_->table_.size()) &&
        root_->table_[tablePosition_] == this)
        root_->table_[tablePosition_] = nullptr;
    if (root == this) {
        // An element that is already its own root keeps its table and the positions in it.
        if (root_ != this) {
            // A new root of its own: a fresh table with itself at 0.
            table_.clear();
            table_.push_back(this);
        }
        root_ = this;
        tablePosition_ = 0;
    } else {
        // Members of another tree share that tree's table.
        table_.clear();
        root_ = root;
        tablePosition_ = EnterTable(this);
    }
    for (TElement* c : children_)
        if (c) c->Reroot(root);
}

TElement* TElement::AddChild(std::string_view name, int position, TElement* element, int* tablePosition) {
    if (!element) return nullptr;
    // With -2 the element still gets its parent link and table entry, so it is reachable by table
    // position but not through Children().
    if (position != -2) {
        if (position < 0 || position >= ChildCount()) children_.push_back(element);
        else children_.insert(children_.begin() + position, element);
    }
    if (!name.empty() && name.front() == '"') name.remove_prefix(1);
    if (!name.empty() && name.back() == '"') name.remove_suffix(1);
    element->Name = std::string(name);
    element->parent_ = this;
    // The element joins the table of this element's root, since only a root's table is used.
    element->Reroot(root_);
    element->RefreshInherited();
    if (tablePosition) *tablePosition = element->tablePosition_;
    return element;
}

int TElement::Detach(TElement* child, int position) {
    if (!child) {
        int former = -1;
        if (parent_) former = parent_->RemoveChild(this);
        if (root_ != this && tablePosition_ < int(root_->table_.size()) && root_->table_[tablePosition_] == this)
            root_->table_[tablePosition_] = nullptr;
        parent_ = nullptr;
        Reroot(this);
        RefreshInherited();
        return former;
    }
    int former = -1;
    // When the child is already under this element it is removed first, so the position counts the
    // list without it. The name is copied because AddChild assigns its view into child->Name, and
    // it is stripped of one more pair of surrounding quotes.
    if (child->parent_) former = child->parent_->RemoveChild(child);
    std::string name = child->Name;
    AddChild(name, position, child);
    return former;
}

// Roots stay at 0. Example: with 3 entries, moving to 5 grows the table to 6 with nulls at 3 and
// 4; an element already at the target slot is overwritten in the table.
void TElement::MoveToTablePosition(int position) {
    if (root_ == this || position < 0) return;
    std::vector<TElement*>& t = root_->table_;
    if (tablePosition_ >= 0 && tablePosition_ < int(t.size()) && t[tablePosition_] == this) t[tablePosition_] = nullptr;
    if (int(t.size()) <= position) t.resize(position + 1, nullptr);
    t[position] = this;
    tablePosition_ = position;
}

TElement* TElement::TableEntry(int position) const {
    if (position == -1) return root_;
    const std::vector<TElement*>& t = root_->table_;
    if (position < 0 || position >= int(t.size())) return nullptr;
    // The cache is only a shortcut: a hit is checked against the current slot, so the result
    // equals the table entry either way.
    if (position == cachePosition_ && cacheElement_ == t[position]) return cacheElement_;
    cachePosition_ = position;
    cacheElement_ = t[position];
    return cacheElement_;
}

// Owns decides whether the holder frees the material; otherwise the material outlives the holder.
TMaterialElement::~TMaterialElement() {
    if (Owns) delete Material;
}

TTempElement::~TTempElement() {
    if (Owns) delete Held;
}
