#pragma once
// What a mesh operation needs from an undo record: save a record before it is created or changed,
// so that undo can put it back. The undo history implements it; operations given none save nothing.

#include "geometry/flags.h"

class IHistorySaver {
public:
    virtual ~IHistorySaver() = default;
    // Each saves the live record at the index (once per record until the history marks are
    // cleared) and puts the extra flags into the saved copy.
    virtual void SaveVertex(int index, bool uv, TElementFlags extraFlags) = 0;
    virtual void SaveEdge(int index, TElementFlags extraFlags) = 0;
    virtual void SavePolygon(int index, TElementFlags extraFlags) = 0;
    // False for records that keep no vertex copies (element or material records).
    virtual bool SavesVertices() const { return true; }
};
