/*
 * Turns a set of models into OpenGL drawing, split into plain settings classes and a GL renderer
 * built on them. Viewports hold per-view camera, clip, mode and hook settings; drawing one goes to
 * the renderer, whose GL override makes the context current and scissors the pane. The base then
 * copies that viewport's settings into its own shared state, sets the projection and renders.
 * Rendering clears, sets a default material and draws each model in a fill pass and a wire pass
 * through a per-model drawer. A failed render latches errorLatch_, and later renders then return
 * false at once.
 */
#include "render/lumargl.h"

#include <algorithm>
#include <cmath>

#include "render/displaymodel.h"
#include "render/glyphs.h"
#include "render/modeldraw.h"

// --- Light ---

void TLGLLightOpenGL::SetEnabled(bool on) {
    // Switching off only disables the lights; switching on sets every light parameter again, so
    // later changes to Ambient, Position or the colours take effect on the next enable.
    if (!on) {
        glDisable(GL_LIGHT0);
        glDisable(GL_LIGHT1);
        glDisable(GL_LIGHTING);
        return;
    }
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, Ambient.data());
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_FALSE);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    // With two lights, light 0 uses this fixed grey instead of Diffuse, and a dim second light is
    // added.
    const float twoLightDiffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    // The light moves with the camera: its position is given in eye coordinates, whatever the
    // model-view matrix holds when the light is switched on.
    glMatrixMode(GL_MODELVIEW);
    // The push and pop keep the caller's model-view matrix; the identity makes GL_POSITION be read
    // in eye coordinates.
    glPushMatrix();
    glLoadIdentity();
    auto light = [&](GLenum which, const float* position, const float* diffuse, const float* specular) {
        glLightfv(which, GL_POSITION, position);
        glLightfv(which, GL_AMBIENT, Ambient.data());
        glLightfv(which, GL_DIFFUSE, diffuse);
        glLightfv(which, GL_SPECULAR, specular);
        glLightfv(which, GL_SPOT_DIRECTION, SpotDirection.data());
        glLightf(which, GL_SPOT_EXPONENT, 0);
        // A cutoff of 180 makes the light shine in every direction, so SpotDirection and the
        // exponent do not shape it.
        glLightf(which, GL_SPOT_CUTOFF, 180);
        glLightf(which, GL_CONSTANT_ATTENUATION, 1);
        glLightf(which, GL_LINEAR_ATTENUATION, 0);
        glLightf(which, GL_QUADRATIC_ATTENUATION, 0);
    };
    light(GL_LIGHT0, Position.data(), TwoLights ? twoLightDiffuse : Diffuse.data(), Specular.data());
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    if (TwoLights) {
        // A w of 0 makes a directional light coming from +z in eye space, that is from the
        // viewer's side.
        const float position[4] = {0, 0, 1, 0};
        const float diffuse[4] = {0.2f, 0.2f, 0.2f, 0};
        const float specular[4] = {0.2f, 0.2f, 0.2f, 0.2f};
        light(GL_LIGHT1, position, diffuse, specular);
        glEnable(GL_LIGHT1);
    } else {
        glDisable(GL_LIGHT1);
    }
    glPopMatrix();
}

// --- Placement ---

TLGLModelAttr::TLGLModelAttr() { Rebuild(); }

// Each setter rebuilds at once, so Matrix() always matches the stored scale and rotation.
void TLGLModelAttr::SetScale(const TVec3& s) {
    scale_ = s;
    Rebuild();
}

void TLGLModelAttr::SetRotation(const TVec3& degrees) {
    rotation_ = degrees;
    Rebuild();
}

// Composed in a fixed order: scale, then rotations about X, Z and Y. Reordering changes the
// orientation the same three angles give.
void TLGLModelAttr::Rebuild() {
    matrix_.SetIdentity();
    matrix_.ScaleBy(scale_.x, scale_.y, scale_.z);
    matrix_.RotateX(rotation_.x);
    matrix_.RotateZ(rotation_.z);
    matrix_.RotateY(rotation_.y);
}

// --- Viewport ---

TLGLViewPort::TLGLViewPort(TLumarGLbase& renderer)
    : renderer_(renderer), far_(renderer.FarClip()), near_(renderer.NearClip()), fov_(renderer.FieldOfView()) {}

// Drawing skips a viewport until this has been called once, because cameraSet_ starts false.
void TLGLViewPort::SetCameraPlacement(const TVec3& target, double scaleDivisor, const TVec3& angles, double distance) {
    target_ = target;
    scaleDivisor_ = scaleDivisor;
    angles_ = angles;
    distance_ = distance;
    cameraSet_ = true;
}

void TLGLViewPort::SetClipRange(double farClip, double nearClip) {
    far_ = farClip;
    // The near plane is kept at 0.1 or more because the perspective projection needs a positive
    // near distance; 0 or a negative value becomes 0.1.
    near_ = nearClip < 0.1 ? 0.1 : nearClip;
}

// The hooks are only stored here; the renderer takes them over for the length of one draw of this
// viewport.
void TLGLViewPort::SetDrawCallbacks(TLGLDrawHook after, void* afterData, TLGLDrawHook before, void* beforeData) {
    after_ = after;
    afterData_ = afterData;
    before_ = before;
    beforeData_ = beforeData;
}

// Goes through the renderer so that its override (context, target, scissor) wraps the base
// drawing.
bool TLGLViewPort::DrawScene() { return renderer_.DrawScene(*this); }

// --- Base ---

TLumarGLbase::TLumarGLbase() = default;
TLumarGLbase::~TLumarGLbase() = default;

// The base keeps only the rectangle and the mode, which ProjectDisplayPoint reads; the clip and
// field-of-view values are there for the GL override.
void TLumarGLbase::InternalViewPortSetting(int x, int y, bool orthographic, double, double, double, int height,
                                           int width) {
    view_.x = x;
    view_.y = y;
    view_.width = width;
    view_.height = height;
    view_.orthographic = orthographic;
}

void TLumarGLbase::ViewPortSetting(int width, int height, double farClip, double nearClip, double fovDegrees) {
    width_ = width;
    height_ = height;
    far_ = farClip;
    near_ = nearClip < 0.1 ? 0.1 : nearClip;
    fovDegrees_ = fovDegrees;
    // For example 45 degrees gives about 0.785 radians.
    fovRadians_ = fovDegrees * kPi / 180;
    // Activated first because the GL override of the next call issues GL commands.
    Activate();
    InternalViewPortSetting(0, 0, false, far_, near_, fovDegrees_, height, width);
}

void TLumarGLbase::SetCamera(double a, double b, double c, double distance) {
    // The second angle goes in negated; only b and c are kept in angles_.
    viewRotation_.SetRotation(float(a), float(-b), float(c));
    cameraValid_ = true;
    distance_ = distance;
    angles_[0] = b;
    angles_[1] = c;
    const double t = std::tan(fovRadians_ / 2);
    // Pixels per world unit at the camera distance; height 600, distance 10 and a 90 degree field
    // (t = 1) give 600 / 20 = 30. It is 0 when the distance or the tangent is not positive, which
    // avoids dividing by zero.
    pixelsPerUnit_ = distance > 0 && t > 0 ? height_ / (2 * distance * t) : 0;
}

void TLumarGLbase::SetBackground(int32_t colour) {
    // Red is in the low byte: 0x0000FF gives red 1. The dimmed colour divides by 400 instead of
    // 255, about 0.64 of the background.
    const float r = float(colour & 0xFF), g = float((colour >> 8) & 0xFF), b = float((colour >> 16) & 0xFF);
    background_ = {r / 255, g / 255, b / 255, 1};
    dimmedBackground_ = {r / 400, g / 400, b / 400, 1};
}

void TLumarGLbase::SetDrawCallbacks(TLGLDrawHook after, void* afterData, TLGLDrawHook before, void* beforeData) {
    after_ = after;
    afterData_ = afterData;
    before_ = before;
    beforeData_ = beforeData;
}

// The model and placement vectors stay parallel, index for index; a null placement draws the model
// untransformed.
void TLumarGLbase::AddModel(TCustomLGLModel* model, TLGLModelAttr* placement) {
    models_.push_back(model);
    placements_.push_back(placement);
    model->SetRenderer(this);
}

void TLumarGLbase::ClearModels() {
    models_.clear();
    placements_.clear();
}

// The list is taken out and the vectors emptied before any model is deleted, so no deleted pointer
// stays listed while the deletes run.
void TLumarGLbase::FreeModels() {
    std::vector<TCustomLGLModel*> models;
    models.swap(models_);
    ClearModels();
    for (TCustomLGLModel* m : models) delete m;
}

// Each viewport lives behind a unique_ptr, so the returned reference stays valid when the vector
// grows.
TLGLViewPort& TLumarGLbase::AddViewPort() {
    viewports_.push_back(std::make_unique<TLGLViewPort>(*this));
    return *viewports_.back();
}

bool TLumarGLbase::Redraw() {
    bool ok = true;
    // DrawScene comes before && so every viewport is drawn even after one fails; the result is
    // false if any failed.
    for (auto& v : viewports_) ok = DrawScene(*v) && ok;
    return ok;
}

bool TLumarGLbase::DrawScene(TLGLViewPort& v) {
    // Hidden, disabled or camera-less viewports count as drawn.
    if (!v.Visible || !v.Enabled || !v.cameraSet_) return true;
    // The pane minus its insets, in top-down window coordinates, clipped to the client area below.
    TLGLRect r{v.pane_.left + v.insets_.left, v.pane_.top + v.insets_.top, v.pane_.right - v.insets_.right,
               v.pane_.bottom - v.insets_.bottom};
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, clientWidth_);
    r.bottom = std::min(r.bottom, clientHeight_);
    v.rect_ = r;
    // A rectangle that is empty after clipping draws nothing and still succeeds.
    if (r.Width() <= 0 || r.Height() <= 0) return true;
    Activate();
    // This viewport's settings overwrite the renderer's shared state; the hooks are cleared after
    // rendering so a later draw cannot call them.
    SetDrawCallbacks(v.after_, v.afterData_, v.before_, v.beforeData_);
    SetBackground(v.background_);
    modes_ = v.modes_;
    target_ = v.target_;
    // Width and height are set before SetCamera because it derives the pixel scale from height_.
    height_ = r.Height();
    width_ = r.Width();
    fovDegrees_ = v.fov_;
    fovRadians_ = v.fov_ * kPi / 180;
    far_ = v.far_;
    near_ = v.near_;
    SetCamera(v.angles_.x, v.angles_.y, v.angles_.z, v.distance_);
    // An explicit rotation replaces the one SetCamera built from the angles, and its inverse is
    // refreshed to match.
    if (v.hasRotation_) {
        std::copy(std::begin(v.rotation_.m), std::end(v.rotation_.m), std::begin(viewRotation_.m));
        viewRotation_.UpdateInverse();
    }
    SetPixelScale(v.PixelScale());
    // GL counts y from the bottom: with a client height of 600 and a bottom edge at 500, the
    // viewport starts at y = 100.
    InternalViewPortSetting(r.left, clientHeight_ - r.bottom, v.orthographic_, v.far_, v.near_, v.fov_, r.Height(),
                            r.Width());
    const bool ok = RenderModels(v.DrawArgument);
    SetDrawCallbacks(nullptr, nullptr, nullptr, nullptr);
    return ok;
}

// Repeats the drawing transform: subtract the target, rotate, move back by the distance, project.
// Answers a window x, a top-down y and the depth in front of the eye.
TVec3 TLumarGLbase::ProjectDisplayPoint(const TVec3& p) const {
    TVec3 e = viewRotation_.Transform(p.x - target_.x, p.y - target_.y, p.z - target_.z);
    e.z -= float(distance_);
    const double w = view_.width, h = view_.height;
    double nx = 0, ny = 0;
    if (view_.orthographic) {
        // Orthographic: pixelScale_ pixels per unit over half the width; e.x = 10, scale 2, width
        // 800 gives nx = 20 / 400 = 0.05.
        nx = e.x * pixelScale_ / (w / 2);
        ny = e.y * pixelScale_ / (h / 2);
    } else {
        // fovDegrees * pi / 360 is half the field in radians; a 90 degree field gives top = 1.
        const double top = std::tan(fovDegrees_ * kPi / 360); // at unit distance
        const double right = top * w / h;
        nx = e.x / (-e.z * right);
        // Only points in front of the eye, where e.z is negative, give a meaningful position.
        ny = e.y / (-e.z * top);
    }
    const double x = view_.x + (nx + 1) / 2 * w;
    const double yGL = view_.y + (ny + 1) / 2 * h;
    // The y is turned back to top-down client coordinates; the depth is positive in front of the
    // eye.
    return TVec3{float(x), float(clientHeight_ - yGL), -e.z};
}

// --- OpenGL ---

std::unique_ptr<TLumarGL> TLumarGL::Create(IGLContextProvider& provider, std::string* error) {
    // Every failure below returns null, and the unique_ptr then deletes the half-made renderer.
    std::unique_ptr<TLumarGL> r(new TLumarGL(provider));
    if (!provider.MakeCurrent()) {
        if (error) *error = "InitGL: the context cannot be made current";
        return nullptr;
    }
    if (!r->gl_.Load(provider, error)) return nullptr;
    // Buffer objects are required, and the error names the version the context reported.
    if (!r->gl_.Caps().bufferObjects) {
        if (error) *error = "InitGL: OpenGL 1.5 buffer objects are needed, the context has " + r->gl_.Version();
        return nullptr;
    }
    r->initialized_ = true;
    r->active_ = true;
    GLint maxTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    // The limit only ever shrinks to the implementation's maximum; a query that answers 0 leaves
    // it unchanged.
    if (maxTexture > 0 && maxTexture < r->textureSizeLimit_) r->textureSizeLimit_ = maxTexture;
    // The cache is made after the limit is final.
    r->textures_ = std::make_unique<TTextureCache>(r->textureSizeLimit_);
    const TGLTargetSize size = provider.TargetSize();
    // The client size is known before the target is bound and the view state is set.
    r->SetClientSize(size.width, size.height);
    r->BindTarget();
    r->InitialViewSetting();
    // Errors raised by the setup calls fail creation here, before the white texture is made.
    if (!CheckGL("InitGL", error)) return nullptr;
    // A zero texture name ends creation with the error MakeWhiteTexture stored.
    r->whiteTexture_ = MakeWhiteTexture(error);
    if (!r->whiteTexture_) return nullptr;
    return r;
}

TLumarGL::TLumarGL(IGLContextProvider& provider) : provider_(provider) {}

TLumarGL::~TLumarGL() {
    // When the context is current, the drawers and the cache are destroyed before the white
    // texture, while GL can still delete their objects.
    if (!initialized_ || !provider_.MakeCurrent()) {
        // Without the context the textures cannot be deleted; they go with the context.
        if (textures_) textures_->Abandon();
        return;
    }
    drawers_.clear();
    textures_.reset();
    if (whiteTexture_) glDeleteTextures(1, &whiteTexture_);
}

void TLumarGL::SetTextureSizeLimit(int limit) {
    TLumarGLbase::SetTextureSizeLimit(limit);
    // The base records the limit in any case; the cache only changes while the context is current.
    if (textures_ && Activate()) textures_->SetSizeLimit(limit);
}

GLuint TLumarGL::PictureTexture(const TMemoryBMP& picture) {
    if (!textures_) return 0;
    std::string error;
    const GLuint texture = textures_->Texture(picture, &error);
    // Texture errors are recorded in lastError_ but do not set the latch; the texture name may
    // then be 0.
    if (!error.empty()) lastError_ = error;
    return texture;
}

void TLumarGL::ForgetPicture(const TMemoryBMP& picture) {
    if (textures_ && Activate()) textures_->Forget(&picture);
}

// active_ is set even when MakeCurrent fails; the return value decides whether GL calls may
// follow.
bool TLumarGL::Activate() {
    active_ = true;
    return initialized_ && provider_.MakeCurrent();
}

void TLumarGL::Deactivate() {
    active_ = false;
    if (initialized_) provider_.DoneCurrent();
}

void TLumarGL::BindTarget() {
    // Mesa calls drawing on a context without a target an invalid framebuffer operation: draw into
    // the provider's target, whatever a caller bound meanwhile.
    if (gl_.BindFramebuffer) gl_.BindFramebuffer(GL_FRAMEBUFFER, provider_.DefaultFramebuffer());
}

void TLumarGL::InitialViewSetting() {
    // An alignment of 1 keeps byte-wide bitmap rows, such as the glyphs, unpadded. Fog is linear;
    // its range is set with each projection.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glEnable(GL_DEPTH_TEST);
    light_.SetEnabled(true);
    glPolygonMode(GL_FRONT, GL_FILL);
    glPolygonMode(GL_BACK, GL_LINE);
    glEnable(GL_NORMALIZE);
    glCullFace(GL_BACK);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glFogi(GL_FOG_MODE, GL_LINEAR);
}

void TLumarGL::SetCurrentColor(int32_t colour) {
    TLumarGLbase::SetCurrentColor(colour);
    // Alpha is the top byte inverted: 0 is opaque, and 0x80 gives 1 - 128/255, about 0.5.
    const uint32_t c = uint32_t(colour);
    glColor4f(float(c & 0xFF) / 255, float((c >> 8) & 0xFF) / 255, float((c >> 16) & 0xFF) / 255,
              1.0f - float(c >> 24) / 255);
}

void TLumarGL::UseDimmedBackground() { glColor4fv(dimmedBackground_.data()); }

void TLumarGL::SetCurrentPenStyle(int style) {
    TLumarGLbase::SetCurrentPenStyle(style);
    // Style 0 turns stippling off and 1 to 4 pick a pattern; any other style turns stippling on
    // with whichever pattern was set last.
    static constexpr GLushort kPatterns[4] = {0xAAAA, 0x1111, 0x3333, 0x0101};
    if (style == 0) {
        glDisable(GL_LINE_STIPPLE);
        return;
    }
    glEnable(GL_LINE_STIPPLE);
    if (style >= 1 && style <= 4) glLineStipple(1, kPatterns[style - 1]);
}

void TLumarGL::SetCurrentPointSize(float size) {
    TLumarGLbase::SetCurrentPointSize(size);
    glPointSize(pointSize_);
}

void TLumarGL::SetCurrentPolygonStyle(int style) {
    TLumarGLbase::SetCurrentPolygonStyle(style);
    static constexpr uint32_t kRows[4][4] = {
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x55555555},
        {0xFFFFFFFF, 0x00000000, 0xFFFFFFFF, 0x00000000},
        {0x55555555, 0x55555555, 0xAAAAAAAA, 0xAAAAAAAA},
        {0xFFFFFFFF, 0x00000000, 0x00000000, 0x00000000},
    };
    // Any style outside 1 to 4 turns polygon stippling off.
    if (style < 1 || style > 4) {
        glDisable(GL_POLYGON_STIPPLE);
        return;
    }
    // A 32 x 32 mask of 4 bytes per row, most significant byte first; the rows repeat the style's
    // 4 rows, so rows 3, 7 and so on of style 1 are 0x55.
    GLubyte mask[128];
    for (int row = 0; row < 32; ++row) {
        const uint32_t bits = kRows[style - 1][row % 4];
        for (int b = 0; b < 4; ++b) mask[row * 4 + b] = GLubyte(bits >> (24 - 8 * b));
    }
    glPolygonStipple(mask);
    glEnable(GL_POLYGON_STIPPLE);
}

void TLumarGL::SetCurrentLineSize(float size) {
    TLumarGLbase::SetCurrentLineSize(size);
    glLineWidth(size);
}

void TLumarGL::SetDepthTest(bool on) {
    TLumarGLbase::SetDepthTest(on);
    on ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
}

void TLumarGL::SetCulling(bool on) {
    TLumarGLbase::SetCulling(on);
    on ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
}

void TLumarGL::SetLighting(bool on) {
    TLumarGLbase::SetLighting(on);
    light_.SetEnabled(on);
}

void TLumarGL::LineTo(float x, float y, float z) {
    glBegin(GL_LINES);
    // Model (x, y, z) is sent as (x, z, -y), so model z points up on screen; pen_ stays in model
    // coordinates.
    glVertex3f(pen_.x, pen_.z, -pen_.y);
    glVertex3f(x, z, -y);
    glEnd();
    pen_ = TVec3{x, y, z};
}

void TLumarGL::PlotPoint(float x, float y, float z, float size) {
    // The new point size stays the current size after the point.
    SetCurrentPointSize(size);
    glBegin(GL_POINTS);
    glVertex3f(x, z, -y);
    glEnd();
}

// Style 0 is wire, 1 wire with hidden lines, 3 flat without patch wire, any other flat with wire.
// Only styles 2 and 3 count as filled: Style 2 with Smooth gives {ldmSmooth, ldmWire,
// ldmNoPatchWire}.
TLGLDrawModeSet PreviewDrawModes(const TPreviewStyle& preview) {
    TLGLDrawModeSet modes;
    switch (preview.Style) {
    case 0: modes = {ldmWire}; break;
    case 1: modes = {ldmWire, ldmHidden}; break;
    case 3: modes = {ldmFlat, ldmNoPatchWire}; break;
    default: modes = {ldmFlat, ldmWire, ldmNoPatchWire}; break;
    }
    const bool filled = preview.Style >= 2 && preview.Style <= 3;
    if (filled && preview.Smooth) modes = modes - ldmFlat + ldmSmooth;
    if (preview.UVSpace) modes = modes + ldmUV + ldmNoPatch;
    if (preview.Orthographic && preview.HideSurfaceInOrthographic) modes = modes + ldmNoPatchWire + ldmNoPatch;
    if (preview.Orthographic && preview.HideMirrorInOrthographic) modes = modes + ldmNoMirror;
    if (filled && preview.Texture) modes = modes + ldmTexture;
    if (preview.Highlight && preview.Style >= 1 && preview.Style <= 3) modes = modes + ldmMirrorView;
    return modes;
}

namespace {

// Bitmaps at a point: the raster colour is taken when the position is set, so lighting and
// texturing are off meanwhile and come back afterwards.
class TRasterAt {
public:
    // The enable states are read before they are switched off, and the destructor re-enables only
    // what was on. The colour is set before glRasterPos, which captures it.
    TRasterAt(TLumarGL& renderer, int32_t colour, const TVec3& p)
        : lighting_(glIsEnabled(GL_LIGHTING)), texturing_(glIsEnabled(GL_TEXTURE_2D)) {
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        renderer.SetCurrentColor(colour);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glRasterPos3f(p.x, p.y, p.z);
    }
    ~TRasterAt() {
        if (lighting_) glEnable(GL_LIGHTING);
        if (texturing_) glEnable(GL_TEXTURE_2D);
    }
    TRasterAt(const TRasterAt&) = delete;
    TRasterAt& operator=(const TRasterAt&) = delete;

private:
    GLboolean lighting_, texturing_;
};

} // namespace

void TLumarGL::DrawMarker(const TVec3& p) {
    // 8 x 7 bits, an X with its centre at (3, 3); glBitmap takes the bottom row first.
    static const GLubyte kMarker[7] = {0x82, 0x44, 0x28, 0x10, 0x28, 0x44, 0x82};
    TRasterAt raster(*this, colour_, p);
    // The origin (3, 3) puts the X's centre on the point; no advance follows.
    glBitmap(8, 7, 3, 3, 0, 0, kMarker);
}

void TLumarGL::DrawText(const TVec3& p, std::string_view text) {
    TRasterAt raster(*this, colour_, p);
    int column = 0;
    for (char c : text) {
        if (c == '\n') {
            // A null bitmap of size 0 only moves the raster: after 4 characters it goes 24 pixels
            // left and 12 down, to the start of the next line.
            glBitmap(0, 0, 0, 0, float(-column * kGlyphAdvance), float(-kGlyphLinePitch), nullptr);
            column = 0;
            continue;
        }
        // glBitmap takes the rows bottom first, the leftmost pixel in the high bit.
        GLubyte rows[kGlyphRows] = {};
        if (const uint8_t* glyph = GlyphRows(c))
            for (int r = 0; r < kGlyphRows; ++r) rows[r] = GLubyte(glyph[kGlyphRows - 1 - r] << (8 - kGlyphWidth));
        // kGlyphDescent rows sit below the raster position, putting the baseline on it; each glyph
        // moves the raster 6 pixels right.
        glBitmap(kGlyphWidth, kGlyphRows, 0, kGlyphDescent, kGlyphAdvance, 0, rows);
        ++column;
    }
}

void TLumarGL::ClearScreen() {
    glClearColor(background_[0], background_[1], background_[2], background_[3]);
    // The fog takes the background colour, so distant geometry fades into it.
    glFogfv(GL_FOG_COLOR, background_.data());
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void TLumarGL::InternalViewPortSetting(int x, int y, bool orthographic, double farClip, double nearClip,
                                       double fovDegrees, int height, int width) {
    TLumarGLbase::InternalViewPortSetting(x, y, orthographic, farClip, nearClip, fovDegrees, height, width);
    // The base always records the settings; GL is touched only once initialized and with a
    // non-empty size.
    if (!initialized_ || height <= 0 || width <= 0) return;
    Activate();
    glViewport(x, y, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFogf(GL_FOG_START, float(nearClip));
    glFogf(GL_FOG_END, float(farClip));
    if (orthographic) {
        // Half extents in world units: width 800 at 2 pixels per unit spans -200 to 200.
        const double s = pixelScale_ > 0 ? pixelScale_ : 1;
        glOrtho(-width / (2 * s), width / (2 * s), -height / (2 * s), height / (2 * s), nearClip, farClip);
    } else {
        // Half-height at the near plane: near 0.1 and a 90 degree field give 0.1; the width
        // follows the aspect ratio.
        const double h = nearClip * std::tan(fovDegrees * kPi / 360);
        const double w = h * width / height;
        glFrustum(-w, w, -h, h, nearClip, farClip);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Looking from (0, 0, distance) at the origin with y up.
    glTranslated(0, 0, -distance_);
}

bool TLumarGL::DrawScene(TLGLViewPort& viewport) {
    // Fails without touching lastError_ when the context cannot be made current.
    if (!Activate()) return false;
    BindTarget();
    const TGLTargetSize size = provider_.TargetSize();
    // The client size is read from the target on every draw, so a resized target clips correctly.
    SetClientSize(size.width, size.height);
    // The scissor box keeps the clear inside the viewport.
    const TLGLRect pane = viewport.Pane();
    const int left = std::max(pane.left + viewport.Insets().left, 0);
    const int top = std::max(pane.top + viewport.Insets().top, 0);
    const int right = std::min(pane.right - viewport.Insets().right, size.width);
    const int bottom = std::min(pane.bottom - viewport.Insets().bottom, size.height);
    if (right > left && bottom > top) {
        // Scissor y is bottom-up: height minus the pane's bottom edge.
        glScissor(left, size.height - bottom, right - left, bottom - top);
        glEnable(GL_SCISSOR_TEST);
    }
    const bool ok = TLumarGLbase::DrawScene(viewport);
    glDisable(GL_SCISSOR_TEST);
    // A failure message is given the prefix once; messages that already start with it are left
    // alone.
    if (!ok && lastError_.find("DrawScene:") != 0) lastError_ = "DrawScene: " + lastError_;
    return ok;
}

bool TLumarGL::RenderModels(int32_t argument) {
    // Once latched, every later render fails at once; nothing in this method resets the latch.
    if (errorLatch_) return false;
    if (!Activate()) {
        errorLatch_ = true;
        lastError_ = "the context cannot be made current";
        return false;
    }
    // Pending errors are cleared so the check after drawing reports only this draw's.
    TakeGLError(); // what others left pending is not ours
    ClearScreen();
    const float ambient[4] = {0.2f, 0.2f, 0.2f, 1}, diffuse[4] = {0.5f, 0.6f, 0.7f, 1}, specular[4] = {0, 0, 0, 1};
    // The default material is set before any model draws.
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    DrawModels(argument);
    std::string error;
    if (!CheckGL("RenderModels", &error)) {
        errorLatch_ = true;
        lastError_ = error;
        return false;
    }
    return true;
}

void TLumarGL::DrawModels(int32_t argument) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // The view rotation is applied to the model-view set with the projection, which already moves
    // back by the camera distance; the translation then puts the target at the centre of rotation.
    glMultMatrixf(viewRotation_.GetColumnMajor());
    glScalef(1, 1, 1);
    glTranslatef(-target_.x, -target_.y, -target_.z);
    // Overlays are drawn unlit in their own colours.
    light_.SetEnabled(false);
    if (before_) before_(*this, beforeData_);
    // Clockwise faces count as front faces for culling and polygon modes from here on.
    glFrontFace(GL_CW);
    for (size_t i = 0; i < models_.size(); ++i) {
        glPushMatrix();
        // Without a placement the model draws in scene coordinates.
        if (TLGLModelAttr* p = placements_[i]) {
            glTranslatef(p->Position().x, p->Position().y, p->Position().z);
            glMultMatrixf(p->Matrix().GetColumnMajor());
        }
        DrawModel(*models_[i], placements_[i], argument);
        glPopMatrix();
    }
    light_.SetEnabled(false);
    if (after_) after_(*this, afterData_);
    glPopMatrix();
    glFinish();
}

void TLumarGL::DrawModel(TCustomLGLModel& model, TLGLModelAttr* placement, int32_t argument) {
    // The offset pushes filled faces back so wire lines at the same depth stay visible.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1, 1);
    SetCurrentColor(0xFFFFFF);
    auto* model3d = dynamic_cast<T3DModel*>(&model);
    if (model3d) {
        // This changes modes_ itself, so it also holds for the later models of this viewport's
        // draw.
        if (model3d->Settings.PatchWire) modes_ -= ldmNoPatchWire;
        // The buffers follow the model once per draw, before any pass reads them.
        std::unique_ptr<TModelDrawer>& drawer = drawers_[model3d];
        if (!drawer) drawer = std::make_unique<TModelDrawer>(gl_);
        // The second argument tells the drawer whether a fill pass will run.
        drawer->Sync(*model3d, modes_.Has(ldmFlat) || modes_.Has(ldmSmooth) || modes_.Has(ldmHidden));
    }
    const TLGLDrawModeSet modes = modes_;

    // Fill pass.
    if (modes.Has(ldmFlat) || modes.Has(ldmSmooth) || modes.Has(ldmHidden)) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glEnable(GL_DEPTH_TEST);
        if (modes.Has(ldmFlat) || modes.Has(ldmSmooth)) {
            light_.SetEnabled(true);
            glShadeModel(modes.Has(ldmFlat) ? GL_FLAT : GL_SMOOTH);
        } else {
            light_.SetEnabled(false);
            glShadeModel(GL_FLAT);
            // Hidden-line mode fills faces unlit in the dimmed background colour, so they hide
            // lines behind them through the depth test.
            UseDimmedBackground();
        }
        switch (displayFace_) {
        case ldfDouble: glDisable(GL_CULL_FACE); break;
        case ldfAntiClockWise: glEnable(GL_CULL_FACE), glCullFace(GL_FRONT); break;
        case ldfClockWise: glEnable(GL_CULL_FACE), glCullFace(GL_BACK); break;
        }
        DrawModelPasses(model, placement, modes - ldmWire, argument);
    }

    // Wire pass.
    glDisable(GL_POLYGON_OFFSET_LINE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    light_.SetEnabled(false);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    SetCurrentColor(0xFFFFFF);
    // Wire modes draw the wire; otherwise an outline pass runs unless the placement asks for none.
    if (modes.Has(ldmWire))
        DrawModelPasses(model, placement, modes - ldmFlat - ldmSmooth, argument);
    else if (!(placement && placement->NoOutline))
        DrawModelPasses(model, placement, modes + ldmActiveWire - ldmFlat - ldmSmooth - ldmHidden, argument);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_POLYGON_OFFSET_FILL);
    // Lighting is left on after each model.
    light_.SetEnabled(true);
}

void TLumarGL::DrawModelPasses(TCustomLGLModel& model, TLGLModelAttr* placement, TLGLDrawModeSet modes,
                               int32_t argument) {
    auto* model3d = dynamic_cast<T3DModel*>(&model);
    if (!model3d) {
        // Models that are not T3DModel draw themselves from the mode bits.
        model.Draw(modes.Bits(), nullptr, argument);
        return;
    }
    // DrawModel creates the drawer before calling here, so the lookup finds it.
    TModelDrawer* drawer = drawers_[model3d].get();
    // The draw hook of the model runs before its passes.
    model3d->TPrimitiveGLModel::Draw(modes.Bits(), nullptr, argument);
    SetCurrentLineSize(1.0f);
    glDisable(GL_TEXTURE_2D);
    const bool wire = modes.Has(ldmWire) || modes.Has(ldmActiveWire);
    // Spline surface, then edges, the cage's outline and points (or the faces when filling).
    drawer->DrawPatches(*model3d, *this, modes);
    if (wire) {
        if (modes.Has(ldmWire) && model3d->HasSplines()) drawer->DrawPolygonOutlines(*model3d, *this, placement);
        drawer->DrawWire(*model3d, *this, modes, placement);
    } else if (modes.Has(ldmFlat) || modes.Has(ldmSmooth) || modes.Has(ldmHidden)) {
        drawer->DrawFaces(*model3d, *this, modes);
    }
    glDisable(GL_FOG);
}

int TLumarGL::PatchCorners(const T3DModel& model) const {
    const auto it = drawers_.find(&model);
    // -1 for a model that has never been drawn.
    return it == drawers_.end() ? -1 : it->second->PatchCorners();
}

int TLumarGL::LastUploadedVertices(const T3DModel& model) const {
    const auto it = drawers_.find(&model);
    return it == drawers_.end() ? -1 : it->second->LastUploadedVertices();
}

void TLumarGL::ClearModels() {
    TLumarGLbase::ClearModels();
    // Drawers are cleared only while the context is current, since destroying them deletes GL
    // objects; otherwise they are kept.
    if (!drawers_.empty() && Activate()) drawers_.clear();
}
