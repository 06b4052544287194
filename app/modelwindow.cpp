/*
 * Draws one document's four panes and sends mouse, wheel and key input to the document and its
 * mode manager. With OpenGL, the GL panel calls PrepareFrame before each frame; that rebuilds the
 * per-object display models only after SceneChanged has set the dirty flag, and sets up one
 * viewport per shown pane. A see-through overlay above the panel paints the label strips and link
 * handles. Without a panel, or after the panel fails, paintEvent draws the same strips plus a text
 * message. A press fixes the gesture pane, so moves and releases keep going to it until every
 * button is up.
 */
#include "app/modelwindow.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "app/glpanel.h"
#include "editing/surfacemanager.h"
#include "geometry/meshobj.h"
#include "geometry/objectlist.h"
#include "render/displaymodel.h"

namespace {

// Colours are stored as 0x00BBGGRR, so the low byte is red: 0x645020 gives red 0x20, green 0x50
// and blue 0x64.
QColor FromBGR(int32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

QRect ToQRect(const TPaneRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

// Maps Qt's buttons onto the view tools' vb bit set; any other button is dropped.
unsigned Buttons(Qt::MouseButtons b) {
    unsigned out = 0;
    if (b & Qt::LeftButton) out |= vbLeft;
    if (b & Qt::RightButton) out |= vbRight;
    if (b & Qt::MiddleButton) out |= vbMiddle;
    return out;
}

} // namespace

TPaneOverlay::TPaneOverlay(QWidget* parent, std::function<void(QPainter&)> paint)
    : QWidget(parent), paint_(std::move(paint)) {
    // Clicks pass through the overlay, so TfrmModel's own mouse handlers still receive them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
}

void TPaneOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (paint_) paint_(p);
}

TfrmModel::TfrmModel(TSurfaceManager& doc, bool useOpenGL, QWidget* parent)
    : QWidget(parent), doc_(doc), modes_(doc) {
    // Closing does not delete this widget; whoever holds it decides when it goes.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumSize(200, 150);
    if (useOpenGL) {
        panel_ = new TLumarGLPanel(this);
        // The panel calls back before each frame, so the models and viewports are set up while the
        // renderer's context is current.
        panel_->PrepareFrame = [this](TLumarGL& r) { PrepareFrame(r); };
        // Labels and splitter handles sit in a see-through widget above the GL panel.
        overlay_ = new TPaneOverlay(this, [this](QPainter& p) { PaintOverlay(p, false); });
        connect(panel_, &TLumarGLPanel::FrameDrawn, this, &TfrmModel::FrameDrawn);
        connect(panel_, &TLumarGLPanel::GLError, this, [this](const QString& text) {
            // A failed paint leaves the panes to the plain-text fallback.
            noGLReason_ = "OpenGL failed: " + text;
            update();
        });
    } else {
        // Fills the reason text when OpenGL cannot be used; if it stays empty, a generic reason is
        // shown in the fallback.
        OpenGLAvailable(&noGLReason_);
        if (noGLReason_.isEmpty()) noGLReason_ = "OpenGL drawing is off";
    }
}

TfrmModel::~TfrmModel() {
    // The models' GL buffers go with the renderer, in its context.
    if (panel_) panel_->WithContext([](TLumarGL& r) { r.ClearModels(); });
}

void TfrmModel::SceneChanged() {
    // Only sets a flag; the rebuild happens in PrepareFrame, inside the renderer's context, at the
    // next GL paint.
    modelsDirty_ = true;
    Redraw();
}

void TfrmModel::SetPreview(int style, bool smooth) {
    // The style is clamped, so 5 becomes 3 and -1 becomes 0.
    previewStyle_ = std::clamp(style, 0, 3);
    previewSmooth_ = smooth;
    Redraw();
}

void TfrmModel::SetColours(const TViewColours& colours) {
    colours_ = colours;
    // The colours are copied into each model's settings when the models are built, so a colour
    // change needs a full rebuild.
    SceneChanged();
}

void TfrmModel::Redraw() {
    // Both layers and the window itself are asked to repaint; the window's own paintEvent draws
    // only when no working panel is present.
    if (panel_) panel_->update();
    if (overlay_) overlay_->update();
    update();
}

QImage TfrmModel::ModelAreaPicture() {
    // A window with no size yet returns a null image instead of grabbing.
    if (width() <= 0 || height() <= 0) return {};
    // The framebuffer is used only while no GL error has been reported; otherwise the widget grab
    // shows the fallback text.
    if (panel_ && noGLReason_.isEmpty()) {
        // Renders a frame into the panel's own buffer, so the picture is current.
        QImage image = panel_->grabFramebuffer();
        if (!image.isNull()) return image;
    }
    return grab().toImage();
}

void TfrmModel::Relayout() {
    // The document works out the pane geometry again from the client size.
    doc_.SetClientSize(width(), height());
    Redraw();
}

TSceneExtent TfrmModel::SceneExtent() const {
    // The bounds start inverted so the first point sets both of them; if no point counts, they
    // stay inverted.
    TVec3 low{1e30f, 1e30f, 1e30f}, high{-1e30f, -1e30f, -1e30f};
    for (TMeshObj* mesh : doc_.Scene().Objects()) {
        if (mesh->Deleted() || !mesh->IsShown()) continue;
        const TDynamicVecPoint& points = mesh->Vertices();
        for (int v = 0; v < points.Count(); ++v) {
            if (IsSkipped(points[v].Flags)) continue;
            const TVec3& p = points[v].Position;
            low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        }
    }
    // An empty scene gives a sphere at the origin with radius 1.
    if (low.x > high.x) return TSceneExtent{TVec3{}, 1};
    const TVec3 centre{(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2};
    const float dx = high.x - low.x, dy = high.y - low.y, dz = high.z - low.z;
    // The radius is half the box diagonal, with a floor of 1e-3 so that a single point still
    // yields a usable zoom; a 2 by 2 by 1 box has diagonal 3 and radius 1.5.
    return TSceneExtent{centre, std::max(0.5f * std::sqrt(dx * dx + dy * dy + dz * dz), 1e-3f)};
}

void TfrmModel::FitAll() {
    const TSceneExtent e = SceneExtent();
    // Only views in XYZ space are framed; UV views keep their cameras.
    for (int pane = 0; pane < 4; ++pane) {
        TSurface& v = doc_.PaneView(pane);
        if (v.Space() != ssXYZ) continue;
        v.Centre.pos = e.centre;
        // The sphere round the scene fills the narrower side of the pane.
        const TPaneRect& r = v.Pane();
        // A pane with no size counts as aspect 1. For example, a 400 by 200 pane with radius 1.5
        // gives width 2.4 times 1.5 times 2, which is 7.2; a perspective view gets zoom 11.52.
        const float aspect = r.Height() > 0 && r.Width() > 0 ? float(r.Width()) / float(r.Height()) : 1.0f;
        const float width = 2.4f * e.radius * std::max(1.0f, aspect);
        if (v.IsPerspective()) v.SetZoom(width * 1.6f);
        else v.SetZoom(width);
        doc_.CameraChanged(v, pane == 0);
    }
    Redraw();
}

void TfrmModel::RebuildModels(TLumarGL& renderer) {
    // The renderer holds raw pointers into models_, so it is cleared first and never points at
    // freed models.
    renderer.ClearModels();
    models_.clear();
    for (TMeshObj* mesh : doc_.Scene().Objects()) {
        if (mesh->Deleted() || !mesh->IsShown()) continue;
        auto model = std::make_unique<T3DModel>();
        model->SetSegments(colours_.shadeSegment);
        model->UpdateDisplayModel(*mesh);
        TDisplaySettings& s = model->Settings;
        s.ObjectColour = colours_.object;
        s.BackColour = colours_.background;
        s.SelectColour = colours_.select;
        s.HoverColour = colours_.hover;
        s.SharpColour = colours_.sharp;
        s.TempSelectColour = colours_.tempSelect;
        s.UnEditableColour = colours_.unEditable;
        // Half way between the object and background colours.
        auto blend = [](int32_t a, int32_t b, int shift) { return (((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2; };
        s.MirrorColour = blend(colours_.object, colours_.background, 0) | blend(colours_.object, colours_.background, 8) << 8 |
                         blend(colours_.object, colours_.background, 16) << 16;
        // The size is rounded down to an even number, so 7 becomes 6.
        s.PointSize = colours_.vertexSize & ~1;
        model->WireColour = colours_.object;
        renderer.AddModel(model.get());
        models_.push_back(std::move(model));
    }
    modelsDirty_ = false;
}

void TfrmModel::PrepareFrame(TLumarGL& renderer) {
    if (modelsDirty_) RebuildModels(renderer);
    // Viewports are made afresh each frame, one per shown pane and in pane order; the extent is
    // computed once for all of them.
    renderer.ClearViewPorts();
    const TSceneExtent extent = SceneExtent();
    const TPaneGeometry& g = doc_.Geometry();
    for (int pane = 0; pane < 4; ++pane) {
        if (!g.shown[size_t(pane)]) continue;
        TSurface& view = doc_.PaneView(pane);
        TLGLViewPort& vp = renderer.AddViewPort();
        ApplySurfaceCamera(view, extent, vp);
        TPreviewStyle preview;
        preview.Style = previewStyle_;
        preview.Smooth = previewSmooth_;
        preview.UVSpace = view.Space() == ssUV;
        preview.Orthographic = view.Orthographic();
        vp.SetDrawModes(PreviewDrawModes(preview));
        vp.SetBackground(colours_.background);
    }
}

// When fallback is true, each view area is also filled and the reason for having no GL drawing is
// written in it.
void TfrmModel::PaintOverlay(QPainter& p, bool fallback) {
    const TPaneGeometry& g = doc_.Geometry();
    const QColor active = palette().color(QPalette::Highlight);
    for (int pane = 0; pane < 4; ++pane) {
        if (!g.shown[size_t(pane)]) continue;
        const QRect whole = ToQRect(g.panes[size_t(pane)]);
        const QRect area = ToQRect(g.views[size_t(pane)]);
        // The strip is the part of the pane to the left of its view area.
        const QRect strip(whole.left(), whole.top(), area.left() - whole.left(), whole.height());
        // The label strip: the active pane's in a half-tone of the highlight colour.
        QColor stripColour = palette().color(QPalette::Button);
        if (pane == doc_.ActivePane()) stripColour = QColor((active.red() + stripColour.red()) / 2,
                                                             (active.green() + stripColour.green()) / 2,
                                                             (active.blue() + stripColour.blue()) / 2);
        p.fillRect(strip, stripColour);
        p.save();
        // The caption is rotated 90 degrees so that it runs down the strip, starting 6 px in from
        // its corner.
        p.translate(strip.left() + 6, strip.top() + 6);
        p.rotate(90);
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(QPoint(0, 0), QString::fromStdString(doc_.PaneView(pane).Caption()));
        p.restore();
        if (fallback) {
            p.fillRect(area, FromBGR(colours_.background));
            p.setPen(Qt::white);
            p.drawText(area.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                       noGLReason_ + "\nThe views cannot be drawn; files, menus and undo keep working.");
        }
    }
    // The splitters' link handles.
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(QPalette::Dark));
    // Drawn only when the geometry reports a row link handle, as a 4 by 4 square.
    if (g.rowLinkHandle) p.drawRect(g.positions[0], g.positions[2], 4, 4);
}

void TfrmModel::paintEvent(QPaintEvent*) {
    // A working panel covers the client area and draws everything. Otherwise the panel and overlay
    // are hidden so that this fallback paint can be seen.
    if (panel_ && !panel_->Failed()) return;
    if (panel_) panel_->hide();
    if (overlay_) overlay_->hide();
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    PaintOverlay(p, true);
    // The signal is emitted for the fallback too, so anyone waiting for a drawn frame still gets
    // one.
    emit FrameDrawn();
}

void TfrmModel::resizeEvent(QResizeEvent*) {
    if (panel_) panel_->setGeometry(rect());
    // Raising keeps the overlay above the panel after the resize.
    if (overlay_) overlay_->setGeometry(rect()), overlay_->raise();
    doc_.SetClientSize(width(), height());
}

int TfrmModel::SplitterAt(int x, int y) const {
    const TPaneGeometry& g = doc_.Geometry();
    for (int s = 0; s < 4; ++s)
        if (!g.splitters[size_t(s)].Empty() && g.splitters[size_t(s)].Contains(x, y)) return s;
    return -1;
}

TViewInput TfrmModel::Input(const QMouseEvent* e, int pane) const {
    TViewInput in;
    in.pane = pane;
    // The pane number is clamped only for indexing. Coordinates are made relative to that pane's
    // view area, so a press at (250,120) in a view starting at (200,100) gives (50,20).
    const TPaneRect& r = doc_.Geometry().views[size_t(std::clamp(pane, 0, 3))];
    const QPoint pos = e->position().toPoint();
    in.x = pos.x() - r.left;
    in.y = pos.y() - r.top;
    in.buttons = Buttons(e->buttons());
    in.shift = e->modifiers() & Qt::ShiftModifier;
    in.ctrl = e->modifiers() & Qt::ControlModifier;
    in.alt = e->modifiers() & Qt::AltModifier;
    in.space = space_;
    return in;
}

void TfrmModel::mousePressEvent(QMouseEvent* e) {
    setFocus();
    emit Activated(this);
    const QPoint pos = e->position().toPoint();
    // During a gesture, a further press goes to the gesture pane and cannot start a splitter drag.
    if (gesturePane_ < 0) {
        splitterDrag_ = e->button() == Qt::LeftButton ? SplitterAt(pos.x(), pos.y()) : -1;
        if (splitterDrag_ >= 0) return;
    }
    const int pane = gesturePane_ >= 0 ? gesturePane_ : doc_.PaneAt(pos.x(), pos.y());
    if (pane < 0) return;
    // The active pane changes only when a gesture starts and only in a partitioned layout.
    if (gesturePane_ < 0 && pane != doc_.ActivePane() && doc_.Partitioned()) doc_.SetActivePane(pane);
    gesturePane_ = pane;
    const TViewInput in = Input(e, pane);
    // The document gets window coordinates, while the mode tools get the pane-relative ones from
    // Input.
    doc_.MouseDown(pane, pos.x(), pos.y());
    if (modes_.Press(in)) Redraw();
    Redraw();
}

void TfrmModel::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (splitterDrag_ >= 0) {
        // Splitters 0 and 1 follow x and the others follow y; the last argument is true unless
        // Shift is held.
        const int position = splitterDrag_ < 2 ? pos.x() : pos.y();
        doc_.MoveSplitter(splitterDrag_, position, !(e->modifiers() & Qt::ShiftModifier));
        Redraw();
        return;
    }
    const int pane = gesturePane_ >= 0 ? gesturePane_ : doc_.PaneAt(pos.x(), pos.y());
    // Outside every pane, the cursor shows the direction of the splitter under it, if there is
    // one.
    if (pane < 0) {
        setCursor(SplitterAt(pos.x(), pos.y()) >= 0 ? (SplitterAt(pos.x(), pos.y()) < 2 ? Qt::SplitHCursor : Qt::SplitVCursor)
                                                    : Qt::ArrowCursor);
        return;
    }
    unsetCursor();
    doc_.MouseMove(pane, pos.x(), pos.y(), e->buttons() & Qt::LeftButton);
    emit ReadoutChanged();
    if (modes_.Move(Input(e, pane))) Redraw();
}

void TfrmModel::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    // Releasing ends a splitter drag without reaching the document or the tools.
    if (splitterDrag_ >= 0) {
        splitterDrag_ = -1;
        return;
    }
    if (gesturePane_ < 0) return;
    const TViewInput in = Input(e, gesturePane_);
    doc_.MouseUp(gesturePane_, pos.x(), pos.y());
    if (modes_.Release(in)) Redraw();
    // The gesture ends only when all buttons are up, so releasing one of two held buttons keeps
    // the pane.
    if (e->buttons() == Qt::NoButton) gesturePane_ = -1;
    emit ReadoutChanged();
}

void TfrmModel::wheelEvent(QWheelEvent* e) {
    const QPoint pos = e->position().toPoint();
    const int pane = doc_.PaneAt(pos.x(), pos.y());
    const int delta = e->angleDelta().y();
    // The wheel uses the pane under the cursor, not the gesture pane; a zero vertical delta, such
    // as a purely horizontal scroll, is ignored.
    if (pane < 0 || delta == 0) return;
    if (modes_.Wheel(pane, delta, e->modifiers() & Qt::ControlModifier, e->buttons() & Qt::RightButton)) Redraw();
    e->accept();
}

void TfrmModel::keyPressEvent(QKeyEvent* e) {
    // Only the first press and the real release of Space change the flag; auto-repeated Space
    // events go on to QWidget.
    if (e->key() == Qt::Key_Space && !e->isAutoRepeat()) {
        space_ = true;
        return;
    }
    QWidget::keyPressEvent(e);
}

void TfrmModel::keyReleaseEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space && !e->isAutoRepeat()) {
        space_ = false;
        return;
    }
    QWidget::keyReleaseEvent(e);
}

void TfrmModel::leaveEvent(QEvent*) {
    // Every pane is told, because this window does not track which one last had the mouse.
    for (int pane = 0; pane < 4; ++pane) doc_.MouseLeave(pane);
    emit ReadoutChanged();
}

// The Space release may go to another widget, so losing focus clears the flag.
void TfrmModel::focusOutEvent(QFocusEvent*) { space_ = false; }
