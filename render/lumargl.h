#pragma once
// The OpenGL renderer. TLumarGLbase keeps the renderer's state, its lists of models and viewports
// and the camera mathematics; TLumarGL turns them into OpenGL calls on a context that an
// IGLContextProvider hands it (the program's GL widget, or an EGL context without a window).
//
// For every viewport DrawScene sets the scissor box, the projection and the camera, clears to the
// viewport's background, calls the viewport's before-draw hook, draws every model in the viewport's
// draw modes and calls the after-draw hook. Hooks draw overlays with the primitive operations
// (colour, pen style, point and line size, MoveTo/LineTo, PlotPoint) under the same camera.
//
// Axes: models are Z-up, the renderer is Y-up; a model point (x, y, z) is drawn at (x, z, -y).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/matrix.h"
#include "geometry/vec3.h"
#include "render/glbinding.h"
#include "render/glcontext.h"
#include "render/texture.h"

class TCustomLGLModel;
class TMemoryBMP;
class T3DModel;
class TModelDrawer;

// Draw modes; a set of them is kept in 16 bits, bit n for mode n.
enum TLGLDrawMode : uint8_t {
    ldmFlat,         // filled faces, lit, flat shading
    ldmSmooth,       // filled faces, lit, smooth shading
    ldmWire,         // wireframe, fading into the background with depth
    ldmHidden,       // faces filled unlit in the dimmed background colour, then the wire
    ldmSimple,       // not read by the renderer
    ldmNoPatchWire,  // no wire of spline patches
    ldmNoPatch,      // spline patches drawn as their cage polygons
    ldmNoMirror,     // mirror copies left out
    ldmActiveWire,   // wire of the active parts only (added by the renderer in filled modes)
    ldmTexture,      // textured faces
    ldmUV,           // the UV layout instead of the 3D faces
    ldmMirrorView,   // state colouring with the built-in materials
};

class TLGLDrawModeSet {
public:
    constexpr TLGLDrawModeSet() = default;
    constexpr TLGLDrawModeSet(std::initializer_list<TLGLDrawMode> modes) {
        for (TLGLDrawMode m : modes) bits_ = uint16_t(bits_ | (1u << m));
    }
    static constexpr TLGLDrawModeSet FromBits(uint16_t bits) {
        TLGLDrawModeSet s;
        s.bits_ = bits;
        return s;
    }
    constexpr uint16_t Bits() const { return bits_; }
    constexpr bool Has(TLGLDrawMode m) const { return (bits_ >> m) & 1u; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr TLGLDrawModeSet operator+(TLGLDrawMode m) const { return FromBits(uint16_t(bits_ | (1u << m))); }
    constexpr TLGLDrawModeSet operator-(TLGLDrawMode m) const { return FromBits(uint16_t(bits_ & ~(1u << m))); }
    constexpr TLGLDrawModeSet& operator+=(TLGLDrawMode m) { return *this = *this + m; }
    constexpr TLGLDrawModeSet& operator-=(TLGLDrawMode m) { return *this = *this - m; }
    constexpr bool operator==(const TLGLDrawModeSet&) const = default;

private:
    uint16_t bits_ = 0;
};

enum TLGLDisplayFace : uint8_t {
    ldfDouble,        // both faces drawn, no culling
    ldfAntiClockWise, // front faces culled
    ldfClockWise,     // back faces culled
};

// The light of a renderer.
class TLGLLight {
public:
    virtual ~TLGLLight() = default;
    virtual void SetEnabled(bool on) = 0;
};

// One directional light along +z of the eye (a headlight), optionally with a weak second one.
class TLGLLightOpenGL : public TLGLLight {
public:
    std::array<float, 4> Ambient{0.2f, 0.2f, 0.2f, 1.0f};
    std::array<float, 4> Diffuse{1, 1, 1, 1};
    std::array<float, 4> Position{0, 0, 1, 0};
    std::array<float, 4> Specular{1, 1, 1, 1};
    std::array<float, 4> SpotDirection{0, 0, -1, 1};
    bool TwoLights = false;
    void SetEnabled(bool on) override;
};

// How a document view asks to be drawn: its preview style (0 wireframe, 1 wireframe over hidden
// faces, 2 faces and edges, 3 faces only) and switches, turned into draw modes.
struct TPreviewStyle {
    int Style = 2;
    bool Smooth = false;     // styles 2 and 3 shade smoothly
    bool Texture = false;    // styles 2 and 3 show pictures
    bool Highlight = false;  // styles 1 to 3 colour faces by their state
    bool UVSpace = false;    // the view shows texture coordinates
    bool Orthographic = false;
    bool HideSurfaceInOrthographic = false; // orthographic views show the cage, not the surface
    bool HideMirrorInOrthographic = false;  // orthographic views leave mirror copies out
};
TLGLDrawModeSet PreviewDrawModes(const TPreviewStyle& preview);

// Placement of one model: the position is translated first, then the matrix (scale, then the
// rotations about x, z and y) applies.
class TLGLModelAttr {
public:
    TLGLModelAttr();
    void SetPosition(const TVec3& p) { position_ = p; }
    void SetScale(const TVec3& s);
    void SetRotation(const TVec3& degrees);
    const TVec3& Position() const { return position_; }
    const TVec3& Scale() const { return scale_; }
    const TVec3& Rotation() const { return rotation_; }
    const T3DMatrix& Matrix() const { return matrix_; }
    // The model is not outlined in the filled modes.
    bool NoOutline = false;
    // The model is editable; when off its wire is drawn in the non-editable colour.
    bool Editable = true;

private:
    void Rebuild();
    TVec3 position_, scale_{1, 1, 1}, rotation_;
    T3DMatrix matrix_{true, 0};
};

class TLumarGLbase;

// A hook around the models of a viewport: called with the renderer and the data word.
using TLGLDrawHook = void (*)(TLumarGLbase& renderer, void* data);

// A rectangle in target pixels, top row 0, right and bottom exclusive.
struct TLGLRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const TLGLRect&) const = default;
};

// One drawn pane of a renderer.
class TLGLViewPort {
public:
    explicit TLGLViewPort(TLumarGLbase& renderer);

    // Where the pane lies in the target, before the insets; it is drawn only while visible.
    void SetPane(const TLGLRect& pane) { pane_ = pane; }
    const TLGLRect& Pane() const { return pane_; }
    bool Visible = true;
    bool Enabled = true;
    void SetInsets(const TLGLRect& insets) { insets_ = insets; }
    const TLGLRect& Insets() const { return insets_; }
    // The rectangle of the last DrawScene (pane less insets, clamped to the target).
    const TLGLRect& Rectangle() const { return rect_; }

    // Camera: target in display axes, scale divisor of the orthographic pixel scale, angles in
    // degrees and distance. Marks the camera set: a viewport is drawn only from then on.
    void SetCameraPlacement(const TVec3& target, double scaleDivisor, const TVec3& angles, double distance);
    // A camera rotation given as a matrix (rows: the screen's right, up and toward-the-eye
    // directions in display axes) in place of the one the angles give; a document view hands its
    // own projection's frame this way so that the picture and the view's tools agree exactly.
    void SetCameraRotation(const T3DMatrix& rotation) { rotation_ = rotation, hasRotation_ = true; }
    void ClearCameraRotation() { hasRotation_ = false; }
    // A near clip below 0.1 becomes 0.1.
    void SetClipRange(double farClip, double nearClip);
    void SetFieldOfView(double degrees) { fov_ = degrees; }
    void SetDrawModes(TLGLDrawModeSet modes) { modes_ = modes; }
    void SetDrawCallbacks(TLGLDrawHook after, void* afterData, TLGLDrawHook before, void* beforeData);
    // 0x00BBGGRR.
    void SetBackground(int32_t colour) { background_ = colour; }
    void SetOrthographic(bool on) { orthographic_ = on; }
    void SetScaleNumerator(int n) { scaleNumerator_ = n; }
    int32_t DrawArgument = 0;

    bool DrawScene();

    TLumarGLbase& Renderer() const { return renderer_; }
    bool CameraSet() const { return cameraSet_; }
    const TVec3& Target() const { return target_; }
    const TVec3& Angles() const { return angles_; }
    double Distance() const { return distance_; }
    double FarClip() const { return far_; }
    double NearClip() const { return near_; }
    double FieldOfView() const { return fov_; }
    TLGLDrawModeSet DrawModes() const { return modes_; }
    int32_t Background() const { return background_; }
    bool Orthographic() const { return orthographic_; }
    double PixelScale() const { return scaleDivisor_ != 0 ? scaleNumerator_ / scaleDivisor_ : 0; }

private:
    friend class TLumarGLbase;
    TLumarGLbase& renderer_;
    TLGLRect pane_, insets_, rect_;
    TVec3 target_, angles_;
    T3DMatrix rotation_;
    bool hasRotation_ = false;
    double distance_ = 200, far_ = 10000, near_ = 1, fov_ = 30;
    double scaleDivisor_ = 1;
    int scaleNumerator_ = 1;
    TLGLDrawModeSet modes_{ldmFlat};
    int32_t background_ = 0;
    bool orthographic_ = false;
    bool cameraSet_ = false;
    TLGLDrawHook after_ = nullptr, before_ = nullptr;
    void *afterData_ = nullptr, *beforeData_ = nullptr;
};

// State and camera mathematics; the GL calls are TLumarGL's.
class TLumarGLbase {
public:
    // Degrees to radians with the rounded pi the renderer uses throughout.
    static constexpr double kPi = 3.141592;

    TLumarGLbase();
    virtual ~TLumarGLbase();
    TLumarGLbase(const TLumarGLbase&) = delete;
    TLumarGLbase& operator=(const TLumarGLbase&) = delete;

    // Primitive operations (state only here).
    virtual bool Activate() { active_ = true; return true; }
    virtual void Deactivate() { active_ = false; }
    // 0xTTBBGGRR: transparency in the high byte.
    virtual void SetCurrentColor(int32_t colour) { colour_ = colour; }
    // 0 solid; 1..4 stippled lines.
    virtual void SetCurrentPenStyle(int style) { penStyle_ = uint8_t(style); }
    // Sizes not above 1 become 1.
    virtual void SetCurrentPointSize(float size) { pointSize_ = size > 1.0f ? size : 1.0f; }
    // 0 no stipple; 1..4 stippled polygons.
    virtual void SetCurrentPolygonStyle(int style) { polygonStyle_ = uint8_t(style); }
    virtual void SetCurrentLineSize(float size) { lineSize_ = size; }
    virtual void SetDepthTest(bool on) { depthTest_ = on; }
    virtual void SetCulling(bool on) { culling_ = on; }
    virtual void SetLighting(bool on) { lighting_ = on; }
    // Model axes.
    virtual void MoveTo(float x, float y, float z) { pen_ = TVec3{x, y, z}; }
    virtual void LineTo(float x, float y, float z) { pen_ = TVec3{x, y, z}; }
    virtual void PlotPoint(float, float, float, float size) { SetCurrentPointSize(size); }
    virtual void ClearScreen() {}
    // Text in the built-in bitmap font and the current colour, the baseline of its first line
    // starting at the point (display axes) under the current camera; a line feed starts a new line
    // below. Nothing is drawn when the point falls outside the view.
    virtual void DrawText(const TVec3& /*displayPosition*/, std::string_view /*text*/) {}
    // The marker, a small X centred on the point (display axes), in the current colour.
    virtual void DrawMarker(const TVec3& /*displayPosition*/) {}
    // Projection of the drawing area (x, y from the bottom left of the target).
    virtual void InternalViewPortSetting(int x, int y, bool orthographic, double farClip, double nearClip,
                                         double fovDegrees, int height, int width);
    // Draws every model; false (and the error latch set) when GL reported an error.
    virtual bool RenderModels(int32_t argument) = 0;

    // Stores the viewport values and sets the projection for the whole target.
    void ViewPortSetting(int width, int height, double farClip, double nearClip, double fovDegrees);
    // Camera angles (degrees) and distance; the view rotation is SetRotation(a, -b, c).
    void SetCamera(double a, double b, double c, double distance);
    void SetCameraTarget(const TVec3& target) { target_ = target; }
    void SetPixelScale(double scale) { pixelScale_ = scale; }
    // The size of the whole target.
    void SetClientSize(int width, int height) { clientWidth_ = width, clientHeight_ = height; }

    void SetDrawModes(TLGLDrawModeSet modes) { modes_ = modes; }
    TLGLDrawModeSet DrawModes() const { return modes_; }
    void SetDisplayFace(TLGLDisplayFace face) { displayFace_ = face; }
    TLGLDisplayFace DisplayFace() const { return displayFace_; }
    void SetBackground(int32_t colour);
    void SetDrawCallbacks(TLGLDrawHook after, void* afterData, TLGLDrawHook before, void* beforeData);

    // Models are not owned (FreeModels deletes them); placement may be null.
    virtual void AddModel(TCustomLGLModel* model, TLGLModelAttr* placement = nullptr);
    int ModelCount() const { return int(models_.size()); }
    TCustomLGLModel* GetModel(int i) const { return models_[size_t(i)]; }
    TLGLModelAttr* GetPlacement(int i) const { return placements_[size_t(i)]; }
    virtual void ClearModels();
    void FreeModels();

    TLGLViewPort& AddViewPort();
    void ClearViewPorts() { viewports_.clear(); }
    int ViewPortCount() const { return int(viewports_.size()); }
    TLGLViewPort& GetViewPort(int i) const { return *viewports_[size_t(i)]; }
    // Draws every viewport in order; false when one of them failed.
    bool Redraw();
    // Draws one viewport (see TLGLViewPort::DrawScene).
    virtual bool DrawScene(TLGLViewPort& viewport);

    // Where a point in display axes lands in the target under the current camera and projection:
    // x and y in target pixels (top row 0), z the distance in front of the eye.
    TVec3 ProjectDisplayPoint(const TVec3& p) const;

    bool ErrorLatch() const { return errorLatch_; }
    bool Initialized() const { return initialized_; }
    const std::string& LastError() const { return lastError_; }
    bool OverwriteSelectedEdges = false;

    int32_t CurrentColor() const { return colour_; }
    int PenStyle() const { return penStyle_; }
    float PointSize() const { return pointSize_; }
    int PolygonStyle() const { return polygonStyle_; }
    float LineSize() const { return lineSize_; }
    const std::array<float, 4>& BackgroundColour() const { return background_; }
    const std::array<float, 4>& DimmedBackgroundColour() const { return dimmedBackground_; }
    double PixelsPerUnit() const { return pixelsPerUnit_; }
    double PixelScale() const { return pixelScale_; }
    double Distance() const { return distance_; }
    double FarClip() const { return far_; }
    double NearClip() const { return near_; }
    double FieldOfView() const { return fovDegrees_; }
    const T3DMatrix& ViewRotation() const { return viewRotation_; }
    const TVec3& CameraTarget() const { return target_; }
    TLGLLightOpenGL& Light() { return light_; }
    // The largest texture side pictures are scaled to (512 to begin with, lowered to what the
    // implementation allows); the owner may set it.
    int TextureSizeLimit() const { return textureSizeLimit_; }
    virtual void SetTextureSizeLimit(int limit) { textureSizeLimit_ = limit; }

protected:
    bool initialized_ = false;
    bool active_ = false;
    bool cameraValid_ = false;
    bool errorLatch_ = false;
    bool depthTest_ = true, culling_ = false, lighting_ = true;
    std::string lastError_;
    double pixelsPerUnit_ = 0, distance_ = 200;
    double angles_[2] = {0, 0};
    double fovRadians_ = 30 * kPi / 180, fovDegrees_ = 30;
    double far_ = 10000, near_ = 1;
    TLGLDrawModeSet modes_{ldmFlat};
    std::vector<TCustomLGLModel*> models_;
    std::vector<TLGLModelAttr*> placements_;
    std::vector<std::unique_ptr<TLGLViewPort>> viewports_;
    int width_ = 0, height_ = 0, clientWidth_ = 0, clientHeight_ = 0;
    T3DMatrix viewRotation_{true, 1};
    TVec3 target_;
    TLGLDisplayFace displayFace_ = ldfDouble;
    int32_t colour_ = 0xFFFFFF;
    uint8_t penStyle_ = 0;
    TVec3 pen_;
    std::array<float, 4> background_{0, 0, 0, 1}, dimmedBackground_{0, 0, 0, 1};
    double pixelScale_ = 1;
    float pointSize_ = 1;
    uint8_t polygonStyle_ = 0;
    float lineSize_ = 1;
    int textureSizeLimit_ = kDefaultTextureSizeLimit;
    TLGLLightOpenGL light_;
    TLGLDrawHook after_ = nullptr, before_ = nullptr;
    void *afterData_ = nullptr, *beforeData_ = nullptr;
    // The projection last set.
    struct {
        int x = 0, y = 0, width = 0, height = 0;
        bool orthographic = false;
    } view_;
};

class TLumarGL : public TLumarGLbase {
public:
    // Makes the provider's context current, loads the binding and sets the initial GL state;
    // null with the reason when that fails. The provider must outlive the renderer.
    static std::unique_ptr<TLumarGL> Create(IGLContextProvider& provider, std::string* error = nullptr);
    ~TLumarGL() override;

    bool Activate() override;
    void Deactivate() override;
    void SetCurrentColor(int32_t colour) override;
    void SetCurrentPenStyle(int style) override;
    void SetCurrentPointSize(float size) override;
    void SetCurrentPolygonStyle(int style) override;
    void SetCurrentLineSize(float size) override;
    void SetDepthTest(bool on) override;
    void SetCulling(bool on) override;
    void SetLighting(bool on) override;
    void LineTo(float x, float y, float z) override;
    void PlotPoint(float x, float y, float z, float size) override;
    void ClearScreen() override;
    void DrawText(const TVec3& displayPosition, std::string_view text) override;
    void DrawMarker(const TVec3& displayPosition) override;
    void InternalViewPortSetting(int x, int y, bool orthographic, double farClip, double nearClip, double fovDegrees,
                                 int height, int width) override;
    bool RenderModels(int32_t argument) override;
    bool DrawScene(TLGLViewPort& viewport) override;
    void ClearModels() override;

    // Sets the GL colour of the dimmed background (the fill of the hidden-line look).
    void UseDimmedBackground();
    const TGLBinding& Binding() const { return gl_; }
    // Display vertices the last draw of the model sent to its buffer (-1 before its first draw).
    int LastUploadedVertices(const T3DModel& model) const;
    // Triangle corners of the model's spline surface as last drawn (-1 before its first draw).
    int PatchCorners(const T3DModel& model) const;

    void SetTextureSizeLimit(int limit) override;
    // The texture of a picture, converted on first use and again after the picture changed; 0 when
    // it cannot be made (LastError says why). The renderer's context must be current.
    GLuint PictureTexture(const TMemoryBMP& picture);
    // Deletes the texture of a picture that is going away.
    void ForgetPicture(const TMemoryBMP& picture);
    const TTextureCache& Textures() const { return *textures_; }
    // Bound for faces without a picture.
    GLuint WhiteTexture() const { return whiteTexture_; }

private:
    explicit TLumarGL(IGLContextProvider& provider);
    void InitialViewSetting();
    void BindTarget();
    void DrawModels(int32_t argument);
    void DrawModel(TCustomLGLModel& model, TLGLModelAttr* placement, int32_t argument);
    void DrawModelPasses(TCustomLGLModel& model, TLGLModelAttr* placement, TLGLDrawModeSet modes, int32_t argument);

    IGLContextProvider& provider_;
    TGLBinding gl_;
    std::map<const T3DModel*, std::unique_ptr<TModelDrawer>> drawers_;
    std::unique_ptr<TTextureCache> textures_;
    GLuint whiteTexture_ = 0;
};
