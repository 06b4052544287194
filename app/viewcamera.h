#pragma once
// Places a renderer viewport so that it draws exactly what a document view's projection shows:
// the same pixel for every model point, in the pane the view occupies.

#include "editing/surface.h"
#include "render/lumargl.h"

// The scene's extent (centre and radius in model axes) decides the depth range: everything
// within it lies between the near and far clip planes.
struct TSceneExtent {
    TVec3 centre;
    float radius = 1;
};

// Sets the viewport's pane, camera frame, scale, field of view and clip range from the view.
void ApplySurfaceCamera(const TSurface& view, const TSceneExtent& extent, TLGLViewPort& viewport);
