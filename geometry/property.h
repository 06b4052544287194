#pragma once
// TProperty: bounding data of an element: a validity switch, the minimum and maximum corners
// (positions and integer view coordinates) and the length of the diagonal.

#include "geometry/vec3.h"

class T3DMatrix;

class TProperty {
public:
    bool Valid = false;
    TPoint Min, Max;
    float Diagonal = 0;

    void Clear();
    // Grows to include the point's position and, unless the point is marked behind the camera
    // (its view coordinates are not valid), its view coordinates. The first point sets both corners.
    void Extend(const TPoint& p);
    void Extend(const TVec3& pos); // position only
    // Extends by the eight corners of another box, transformed by the matrix.
    void ExtendBox(const TProperty& other, const T3DMatrix& transform);
    // Middle of the position box and of the view-coordinate box.
    TPoint Centre() const;
    // Corner 0..7: 0 (max,max,max) 1 (min,max,max) 2 (max,min,max) 3 (max,max,min)
    // 4 (min,min,min) 5 (max,min,min) 6 (min,max,min) 7 (min,min,max).
    TVec3 Corner(int i) const;
    // Invalid, or valid with both corners equal in every coordinate.
    bool IsEmpty() const;

private:
    void UpdateDiagonal();
    bool viewValid_ = false;
};
