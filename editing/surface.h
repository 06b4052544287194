#pragma once
// TSurface: one view of a document. A TProjection with the pane it is drawn in, its kind, its zoom
// and the mouse state the window needs. Pixel positions given to a view are relative to the
// top-left corner of its pane's drawing area.

#include <cstdint>
#include <optional>
#include <string>

#include "geometry/projection.h"
#include "geometry/vec3.h"

// The pane a view was made for; also its orthographic view type (1 XY, 2 YZ, 3 XZ).
enum TSurfaceKind : uint8_t {
    skPerspective = 0,
    skXY = 1,
    skYZ = 2,
    skXZ = 3,
};

// Model space or texture-coordinate space.
enum TSurfaceSpace : uint8_t {
    ssXYZ = 0,
    ssUV = 1,
};

// A pixel rectangle of the document window's client area; right and bottom exclusive.
struct TPaneRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right > left ? right - left : 0; }
    int Height() const { return bottom > top ? bottom - top : 0; }
    bool Empty() const { return Width() == 0 || Height() == 0; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const TPaneRect&) const = default;
};

// Everything that places a view's camera: what camera history, stored cameras and the document
// record keep.
struct TSurfaceCamera {
    float horizontal = 0, vertical = 0, roll = 0;
    float distance = 200; // perspective: distance from the centre
    float zoom = 40;      // orthographic: model width across the view
    float viewAngle = 30; // perspective: field of view in degrees
    TVec3 centre;
    bool orthographic = false; // the view projects orthographically
    bool operator==(const TSurfaceCamera&) const = default;
};

// Mouse state of a view, kept for the read-out and the tools.
struct TSurfaceMouse {
    bool inside = false;
    TScreenPoint position;
    bool leftHeld = false;
    // The work-plane point under the cursor when the left button went down.
    std::optional<TVec3> pressPoint;
};

class TSurface : public TProjection {
public:
    // Start values: XYZ views zoom 10 (perspective) and 40 (orthographic), UV views 1.1;
    // perspective views horizontal angle 45 and vertical angle 20.
    TSurface(TSurfaceKind kind, TSurfaceSpace space);

    TSurfaceKind Kind() const { return kind_; }
    TSurfaceSpace Space() const { return space_; }
    // "Perspective", "XY", "YZ", "XZ", with "UV " in front for the texture-space views and
    // " (Persp.)" after an orthographic kind switched to perspective.
    std::string Caption() const;

    // Switches an orthographic kind between its own projection and perspective; the perspective
    // kind always stays perspective.
    void SetPerspective(bool on);
    // Looks at the view's plane from the other side (mirrors screen x and depth).
    bool Flipped() const { return Handedness() < 0; }
    void SetFlipped(bool on) { SetHandedness(on ? -1 : 1); }
    // A perspective view drawn with an orthographic projection (the view presets with "Ortho").
    bool OrthoProjection = false;
    // Whether the view projects orthographically (an orthographic kind or OrthoProjection).
    bool Orthographic() const { return !IsPerspective() || OrthoProjection; }

    // Model width the view shows across its drawing area: for an orthographic view its zoom, for
    // a perspective view the width at the centre, 2 tan 15 degrees times the distance (the camera
    // keeps that framing whatever its field of view). Setting it moves the perspective camera;
    // values that are not positive and finite are ignored, distances stay at least 0.001.
    float Zoom() const;
    void SetZoom(float zoom);
    // Field of view of a perspective view in degrees, never below 0.1.
    float ViewAngle() const { return viewAngle_; }
    void SetViewAngle(float degrees);

    // The drawing area in client pixels (the pane less its label strip); Update follows.
    void SetPane(const TPaneRect& pane);
    const TPaneRect& Pane() const { return pane_; }
    bool Visible = false;

    // Applies the placement to the projection: pixel size and screen centre from the pane, the
    // orthographic scale from the zoom, the perspective camera from the angles, distance, field
    // of view and centre. Every change of the public placement fields is followed by Update.
    void Update();

    TSurfaceCamera CameraState() const;
    void SetCameraState(const TSurfaceCamera& camera);

    // Light direction kept with the view ("Light.x." ... of the document record).
    TVec3 Light{0, 0, 1};

    TSurfaceMouse Mouse;

    // The point of the plane seen at the pixel: along the orthographic view axis, or on the ray
    // from the perspective eye. Nothing when the ray misses the plane (parallel, or behind the eye).
    std::optional<TVec3> PointOnPlane(TScreenPoint pixel, const TViewPlane& plane) const;
    // The view's own direction of sight at its centre (unit vector into the screen).
    TVec3 SightDirection() const;

private:
    TSurfaceKind kind_;
    TSurfaceSpace space_;
    float orthoZoom_;
    float viewAngle_ = 30;
    TPaneRect pane_;
};

// 2 tan 15 degrees: the model width a perspective view shows at its centre per unit of distance.
constexpr double kPerspectiveWidthPerDistance = 0.53589838486224541;
