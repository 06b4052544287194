#pragma once
// Parts and bones: scene elements that carry a placement instead of geometry of their own. A part
// (kind 8) shows another document's scene at its placement; a bone (kind 9) deforms the polygon
// objects bound to it. This file holds their data; placing, posing and deforming are done by the
// modeling layer.

#include <array>
#include <vector>

#include "geometry/element.h"
#include "geometry/matrix.h"

class TMeshObj;
class TObject3DList;

// Position, rotation angles (degrees about x, y, z), scale and pivot.
struct TPlacement {
    TVec3 Pos{0, 0, 0};
    TVec3 Rot{0, 0, 0};
    TVec3 Scale{1, 1, 1};
    TVec3 Pivot{0, 0, 0};
    bool operator==(const TPlacement&) const = default;
};

// Placement relative to a parent part or bone, kept in the parent's rotated frame.
struct TParentOffset {
    TVec3 Pos{0, 0, 0};
    TVec3 Rot{0, 0, 0};
    TVec3 Scale{1, 1, 1};
    bool operator==(const TParentOffset&) const = default;
};

class TDelegateElement : public THistorySupportElement {
public:
    explicit TDelegateElement(uint8_t kind = ekPart);

    TPlacement Current;
    TParentOffset ParentOffset;
    T3DMatrix World;        // rotation and scale, no translation
    T3DMatrix Rotation;     // World without the scale
    T3DMatrix Relative;     // World times the inverse of World at rest
    T3DMatrix RestInverse;  // inverse of World's 3x3 part at rest
    TVec3 CentreOffset{0, 0, 0}; // Pos - World * Pivot

    TPlacement Rest;
    TParentOffset RestParentOffset;
    TPlacement StoredPose; // Pos/Rot/Scale hold the offsets for an element with a parent
    bool PoseStored = false;
    bool Deforming = false;
    TVec3 Displacement{0, 0, 0};

    TObject3DList* ReferencedScene = nullptr; // parts: the other document's scene
    std::vector<TMeshObj*> DrivenObjects;     // bones: objects whose vertices it may drive
    TDelegateElement* MirrorElement = nullptr;
    bool MirrorFlag = false;

    // Bone segment along the element's x axis.
    TVec3 SegmentStart{0, 0, 0}, SegmentEnd{0, 0, 0}, SegmentDirection{1, 0, 0};
    float SegmentLength = 0;
    // Influence ellipsoid.
    TVec3 InfluenceCentre{0, 0, 0};
    std::array<TVec3, 3> InfluenceAxes{};
    float InfluenceValue = 0;

    // Display helpers: the box's corners, edge midpoints and face centres, and three rings of 16
    // points about the local axes.
    std::array<TVec3, 8> BoxCorners{};
    std::array<TVec3, 12> BoxEdgePoints{};
    std::array<TVec3, 6> BoxFaceCentres{};
    std::array<std::array<TVec3, 16>, 3> RotationRings{};

    // The box faces as corner quadruples.
    static constexpr int kBoxFaces[6][4] = {{0, 1, 7, 2}, {3, 5, 4, 6}, {0, 3, 6, 1},
                                            {0, 2, 5, 3}, {7, 4, 5, 2}, {1, 6, 4, 7}};
};

class TDeformElement : public TDelegateElement {
public:
    TDeformElement();
};
