#pragma once
// View mappings: model points to integer screen positions with a depth, and back.
//
// TProjection is the mapping of one view. It handles the orthographic view types itself and hands
// the perspective view types to its camera, TVector. Projected coordinates are cached in the point
// records (their integer view coordinates) and marked with bit efProjected, so that a redraw
// projects each point once; bit efBehindCamera marks a point whose view coordinates are not valid
// because it lies at or behind the perspective eye.
//
// Every conversion to an integer goes through RoundNearestEven. A value that is not finite or does
// not fit an int (a point at infinity, a huge scale, a point just in front of the eye) takes the
// failure path instead: the view coordinates become (0, 0, 0), bit efBehindCamera and bit
// efProjected are cleared, and the result carries psFailed.

#include <cmath>
#include <cstdint>

#include "geometry/matrix.h"
#include "geometry/vec3.h"

class TDynamicVecPoint;
class TProperty;

// Rounds to the nearest integer, halfway cases to the even neighbour (0.5 -> 0, 1.5 -> 2,
// -2.5 -> -2), independent of the floating-point rounding mode. Returns false, leaving *out
// untouched, when v is not finite or the rounded value does not fit an int.
inline bool RoundNearestEven(double v, int* out) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return false; // NaN, infinities, far out of range
    double r = std::round(v);                                   // halfway cases away from zero
    if (std::fabs(v - std::trunc(v)) == 0.5) r = 2.0 * std::round(v * 0.5);
    if (r < -2147483648.0 || r > 2147483647.0) return false;
    *out = static_cast<int>(r);
    return true;
}

// A pixel position in a view (the view's screen centre, a mouse position).
struct TScreenPoint {
    int x = 0, y = 0;
    constexpr bool operator==(const TScreenPoint&) const = default;
};

// An integer rectangle: pixels for ProjectBox, model units for VisibleRectangle.
struct TViewRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    constexpr bool operator==(const TViewRect&) const = default;
};

enum TProjectStatus : uint8_t {
    psOk,           // the coordinates are valid
    psBehindCamera, // the point is at or behind the perspective eye; (-1, -1) is returned
    psFailed,       // a value was not finite or did not fit an int; (0, 0) is returned
};

// Result of TProjection::Project. The depth is the orthographic depth coordinate (sign times the
// model coordinate along the view axis, not rounded) or the perspective integer depth.
struct TProjectedPoint {
    int x = 0, y = 0;
    double depth = 0;
    TProjectStatus status = psOk;
};

// The plane new points are placed in: unit normal and offset with Dot(Normal, p) + D = 0, the point
// it was built through, and two in-plane unit directions. AxisU (from the first to the second
// point) is the plane's reference direction; AxisV = Cross(Normal, AxisU) completes the frame.
struct TViewPlane {
    TVec3 Normal{0, 0, 1};
    float D = 0;
    TVec3 Origin;
    TVec3 AxisU{1, 0, 0};
    TVec3 AxisV{0, 1, 0};

    // The plane through p, q and r. The normal is (q - p) x (r - p) divided by its length, a squared
    // length below 0.001 counting as 0.001 (so nearly collinear points give a short normal and
    // collinear points a zero one, never NaN).
    static TViewPlane Through(const TVec3& p, const TVec3& q, const TVec3& r);
    // Moves the plane, keeping its orientation, so that it passes through the point.
    void MoveThrough(const TVec3& point);
    // The foot of the perpendicular from the point onto the plane.
    TVec3 ClosestPoint(const TVec3& point) const;
};

// The perspective camera. It looks at its target from the eye distance; with the angles (0, 0, 0)
// the eye is on the +y side of the target, model +z is up on the screen and model -x to the right.
class TVector {
public:
    // Field of view 30 degrees, zoom 1, no viewport (pixel width and height 0), placed at the
    // angles (0, 0, 0) and distance 200 looking at the origin, depth range reset.
    TVector();

    // The field of view in degrees; values below 0.1 (and NaN) become 0.1, an infinite value is
    // ignored. Keeps the framing at the target: the eye distance moves so that the target plane
    // shows the same model width whatever the angle.
    void SetFieldOfView(float degrees);
    // The distance at which the view frames its target; ignored unless d > 0 and finite.
    void SetDistance(float d);
    // Magnification on top of the distance; ignored unless z > 0 and finite.
    void SetZoom(float z);
    void SetPixelWidth(int w);
    void SetPixelHeight(int h);
    // Stores the angles, target and distance; the rotation becomes SetRotation(a, b, c) of an
    // order-1 matrix, then SetDistance(distance).
    void Place(float a, float b, float c, float distance, const TVec3& target);

    // Projects the point into its own record: view coordinates, bits efProjected and
    // efBehindCamera, and (when not null) the distance in front of the eye. A point at or behind
    // the eye gets bit efBehindCamera and the view coordinates (centre x, centre y, 0). A point in
    // front gets its pixel position, the depth round(min(r, 32767) * 65536) and bit efProjected,
    // and widens the depth range. See the file comment for the failure path; the distance is
    // written whenever it is finite (0 otherwise).
    TProjectStatus ProjectPoint(TPoint& point, TScreenPoint centre, float* perspectiveDistance = nullptr);
    // The same for vertex i of a mesh list: reads its Position and Flags, writes Work(i).View,
    // Work(i).PerspectiveDistance and the flag bits of the vertex. Throws EMethodError for an index
    // outside the list.
    TProjectStatus ProjectVertex(TDynamicVecPoint& list, int i, TScreenPoint centre);

    // The model point seen at the pixel at the given distance in front of the eye (the perspective
    // distance that ProjectPoint reports). A distance of 0, a camera without a viewport, or offsets
    // that overflow give the point on the line of sight at that distance.
    TVec3 Unproject(TScreenPoint pixel, float perspectiveDistance, TScreenPoint centre) const;
    // Unit vector from the eye through the pixel.
    TVec3 ViewDirection(TScreenPoint pixel, TScreenPoint centre) const;
    // The eye point in model space.
    TVec3 EyePosition() const;

    // Forgets the depths met so far: nearest 0, farthest -1 (the range is empty while farthest < 0).
    void ResetDepthRange();
    // Smallest and largest perspective distance of the points projected in front of the eye since
    // the last reset.
    float NearestDepth() const { return nearest_; }
    float FarthestDepth() const { return farthest_; }

    float Zoom() const { return zoom_; }
    float FieldOfView() const { return fov_; }
    float FieldOfViewRadians() const { return fovRadians_; }
    // tan(fov / 2) / tan(15 degrees).
    float AngleRatio() const { return angleRatio_; }
    const TVec3& Target() const { return target_; }
    const TVec3& Angles() const { return angles_; }
    float ViewDistance() const { return viewDistance_; }
    // View distance / angle ratio.
    float EyeDistance() const { return eyeDistance_; }
    // Pixels per model unit at the target: pixel width / (2 tan(fov / 2) eye distance) * zoom.
    float FocalScale() const { return focalScale_; }
    int PixelWidth() const { return pixelWidth_; }
    int PixelHeight() const { return pixelHeight_; }
    const T3DMatrix& Rotation() const { return rotation_; }

private:
    TProjectStatus ProjectPosition(const TVec3& pos, TViewCoord& view, TElementFlags& flags, float& distance,
                                   TScreenPoint centre);
    void UpdateDerived();

    float zoom_ = 1;
    float fov_ = 30;
    float fovRadians_ = 0;
    float angleRatio_ = 1;
    TVec3 target_;
    TVec3 angles_;
    float viewDistance_ = 200;
    float eyeDistance_ = 200;
    float focalScale_ = 0;
    int pixelWidth_ = 0;
    int pixelHeight_ = 0;
    float nearest_ = 0;
    float farthest_ = -1;
    T3DMatrix rotation_{false, 1};
};

// The mapping of one view. View types: 0 and 7 perspective; 1 to 6 and 8 to 13 orthographic, with
// d = point - Centre and (a, b, c) by type:
//   1, 8: (dx, dy, z)   2, 9: (dy, dz, x)   3, 10: (dx, dz, y)
//   4, 11: (dy, dx, z)  5, 12: (dz, dy, x)  6, 13: (dz, dx, y)
// screen x = round(scale * a) * sign x + screen centre x, screen y likewise with b and sign y,
// depth = sign depth * c.
class TProjection {
public:
    // The model point at the middle of the view.
    TPoint Centre;
    // Perspective placement (degrees, model units); the camera takes them in PlaceCamera.
    float HorizontalAngle = 0, VerticalAngle = 0, Roll = 0, Distance = 200;
    // The view's pixel centre, used by the overloads without a centre argument.
    TScreenPoint ScreenCentre;
    // When set, perspective projection ignores the cached view coordinates of bit efProjected.
    bool Force = false;
    // The perspective camera.
    TVector Camera;

    // View type 0, signs (1, 1, 1), handedness 1, pixel width 0, model width 1, scale 0; the camera
    // placed from the angles (0, 0, 0) at distance 200.
    TProjection();
    virtual ~TProjection() = default;

    // Stores the type and sets the signs and the view plane:
    //   0, 7: signs (1, 1, 1);                  plane z = 0
    //   1, 4, 8, 11: (h, 1, -h);                plane z = 0
    //   2, 9 and 5, 12: (h, -1, -h);            plane x = 0 (normal -x)
    //   3, 10 and 6, 13: (-h, -1, -h);          plane y = 0 (normal -y)
    // with h the handedness. A type above 13 is ignored.
    void SetViewType(uint8_t type);
    uint8_t ViewType() const { return viewType_; }
    bool IsPerspective() const { return viewType_ == 0 || viewType_ == 7; }
    // +1 or -1 (any negative value counts as -1, anything else as +1); the signs of the current
    // view type follow at once, the view plane is left as it is.
    void SetHandedness(int h);
    int Handedness() const { return handedness_; }
    // Multipliers (+1 or -1) of screen x (0), screen y (1) and depth (2).
    int Sign(int axis) const { return signs_[axis]; }

    // scale := w / model width (0 when the model width is 0).
    void SetPixelWidth(int w);
    int PixelWidth() const { return pixelWidth_; }
    // model width := m (1 when m is 0); scale := pixel width / model width.
    void SetModelWidth(float m);
    float ModelWidth() const { return modelWidth_; }
    // Pixels per model unit of the orthographic types.
    float Scale() const { return scale_; }

    const TViewPlane& ViewPlane() const { return viewPlane_; }
    void SetViewPlane(const TViewPlane& plane) { viewPlane_ = plane; }
    void SetViewPlaneThrough(const TVec3& point) { viewPlane_.MoveThrough(point); }

    // Places the camera from Roll, VerticalAngle and -HorizontalAngle at Distance, looking at
    // Centre.
    void PlaceCamera();

    // Projects the point without changing it. Perspective: unless Force is set, a point that
    // carries bit efProjected gives its stored view coordinates (or (-1, -1) with bit
    // efBehindCamera); otherwise a copy is projected by the camera (which widens its depth range)
    // and a point at or behind the eye gives (-1, -1).
    TProjectedPoint Project(const TPoint& point, TScreenPoint centre);
    TProjectedPoint Project(const TPoint& point) { return Project(point, ScreenCentre); }
    // Project, then store the pixel position and the rounded depth in out.view (out may be point).
    // On failure out.view becomes (0, 0, 0). Only out.view is written.
    TProjectStatus ProjectInto(const TPoint& point, TPoint& out, TScreenPoint centre);
    TProjectStatus ProjectInto(const TPoint& point, TPoint& out) {
        return ProjectInto(point, out, ScreenCentre);
    }
    // Projects vertex i of a mesh list into its record (Work(i).View and the flag bits). Perspective:
    // a vertex carrying bit efProjected is left as it is unless Force is set; otherwise the camera's
    // ProjectVertex. Orthographic: the view coordinates as ProjectInto stores them, and bits
    // efProjected and efBehindCamera are cleared (the coordinates are no longer the camera's).
    // Throws EMethodError for an index outside the list.
    TProjectStatus ProjectVertex(TDynamicVecPoint& list, int i, TScreenPoint centre);
    TProjectStatus ProjectVertex(TDynamicVecPoint& list, int i) {
        return ProjectVertex(list, i, ScreenCentre);
    }

    // The pixel rectangle enclosing the projections of the eight corners of the bounds, grown by
    // 4 pixels on every side (limited to the int range). Invalid bounds give {0, 0, 0, 0}. Corners
    // at or behind the eye count at (-1, -1), failed corners at (0, 0).
    TViewRect ProjectBox(const TProperty& bounds, TScreenPoint centre);
    TViewRect ProjectBox(const TProperty& bounds) { return ProjectBox(bounds, ScreenCentre); }

    // The model rectangle an orthographic view of the given pixel height shows: along a (left,
    // right) and b (top, bottom) of the type table, the centre plus and minus half the pixel width
    // and height divided by the scale, ordered so that left <= right and top <= bottom and rounded
    // with RoundNearestEven (values beyond the int range are limited to it). Stored and returned.
    // A scale that is 0 or not finite gives the empty rectangle at the rounded centre; a perspective
    // view gives {0, 0, 0, 0}.
    TViewRect VisibleRectangle(int pixelHeight);
    const TViewRect& LastVisibleRectangle() const { return visibleRect_; }

private:
    TProjectedPoint ProjectOrthographic(const TVec3& pos, TScreenPoint centre) const;
    void ApplySigns();

    uint8_t viewType_ = 0;
    int signs_[3] = {1, 1, 1};
    int handedness_ = 1;
    int pixelWidth_ = 0;
    float modelWidth_ = 1;
    float scale_ = 0;
    TViewPlane viewPlane_;
    TViewRect visibleRect_;
};
