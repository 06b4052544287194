/*
 * Connects the renderer to a Qt OpenGL widget and draws through it. TQtGLContextProvider hands the
 * widget's context, framebuffer and pixel size to the renderer. TLumarGLPanel creates the renderer
 * in initializeGL and, on each paint, clears the widget, lets its owner prepare the frame and
 * redraws. It then resets the fixed-function state so that QPainter can continue. Failures are
 * stored and reported through GLError, and after a failure only the window colour is painted.
 * SetDefaultGLFormat and OpenGLAvailable set up and probe the context format before any panel
 * exists.
 */
#include "app/glpanel.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPainter>
#include <QSurfaceFormat>

#include <cstdlib>

// True only when the widget has a context and that context really is current after the call.
bool TQtGLContextProvider::MakeCurrent() {
    widget_.makeCurrent();
    return widget_.context() && QOpenGLContext::currentContext() == widget_.context();
}

void TQtGLContextProvider::DoneCurrent() { widget_.doneCurrent(); }

TGLProc TQtGLContextProvider::GetProcAddress(const char* name) {
    QOpenGLContext* c = widget_.context();
    return c ? reinterpret_cast<TGLProc>(c->getProcAddress(name)) : nullptr;
}

// The interval is fixed at zero by SetDefaultGLFormat, so this call always reports that it did
// nothing.
bool TQtGLContextProvider::SetSwapInterval(int) {
    // Qt fixes the swap interval with the surface format before the context exists.
    return false;
}

uint32_t TQtGLContextProvider::DefaultFramebuffer() const { return widget_.defaultFramebufferObject(); }

// Size in device pixels: for example, an 800×600 widget at a ratio of 1.5 gives 1200×900.
TGLTargetSize TQtGLContextProvider::TargetSize() const {
    const qreal dpr = widget_.devicePixelRatioF();
    return {int(widget_.width() * dpr), int(widget_.height() * dpr)};
}

// Mouse tracking stays on, but the widget lets mouse events pass through to the widgets beneath
// it.
TLumarGLPanel::TLumarGLPanel(QWidget* parent) : QOpenGLWidget(parent) {
    setMouseTracking(true);
    // The owner's handlers get every mouse event.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

TLumarGLPanel::~TLumarGLPanel() {
    // The renderer's buffers and textures belong to this widget's context.
    if (renderer_ && context()) {
        // The context must be current while the renderer is destroyed so that its GL objects are
        // freed in the right context.
        makeCurrent();
        renderer_.reset();
        doneCurrent();
    }
}

// Returns false without running the work when there is no renderer yet or no context.
bool TLumarGLPanel::WithContext(const std::function<void(TLumarGL&)>& work) {
    if (!renderer_ || !context()) return false;
    makeCurrent();
    work(*renderer_);
    doneCurrent();
    return true;
}

// The provider is created here because the widget's context exists only from this point on. If
// Create fails, the panel is marked failed and the error text is emitted once.
void TLumarGLPanel::initializeGL() {
    provider_ = std::make_unique<TQtGLContextProvider>(*this);
    std::string error;
    renderer_ = TLumarGL::Create(*provider_, &error);
    if (!renderer_) {
        failed_ = true;
        failure_ = QString::fromStdString(error);
        emit GLError(failure_);
    }
}

// Nothing is stored on resize; TargetSize reads the widget's current size whenever it is called.
void TLumarGLPanel::resizeGL(int, int) {}

void TLumarGLPanel::paintGL() {
    QPainter painter(this);
    if (renderer_ && !failed_) {
        // The renderer's own GL work, fenced off from the painter's state.
        painter.beginNativePainting();
        // The gaps between panes (splitters) take the window colour.
        const QColor gap = palette().color(QPalette::Window);
        // Scissoring is turned off first so that the clear covers the whole framebuffer and not
        // just the last pane.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(gap.redF(), gap.greenF(), gap.blueF(), 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (PrepareFrame) PrepareFrame(*renderer_);
        // A failed redraw sets failed_, and from then on every later paint skips the renderer.
        if (!renderer_->Redraw()) {
            failed_ = true;
            failure_ = QString::fromStdString(renderer_->LastError());
        }
        // Back to the state the painter expects of a fresh context.
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_FOG);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_CULL_FACE);
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_LINE_STIPPLE);
        glDisable(GL_POLYGON_STIPPLE);
        glFrontFace(GL_CCW);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        painter.endNativePainting();
        // The error is emitted only after native painting has ended, so any handler runs with the
        // painter's state restored.
        if (failed_) emit GLError(failure_);
    }
    // Covers the widget with the window colour whenever there is nothing valid to show.
    if (failed_ || !renderer_) painter.fillRect(rect(), palette().color(QPalette::Window));
    // Counted on every paint, including failed ones.
    ++frames_;
    emit FrameDrawn();
}

// Must run before the QApplication is created, as main does, so that every panel and the probe in
// OpenGLAvailable use this format. A 2.1 compatibility profile keeps the fixed-function calls used
// in paintGL available.
void SetDefaultGLFormat() {
    QSurfaceFormat f = QSurfaceFormat::defaultFormat();
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setProfile(QSurfaceFormat::CompatibilityProfile);
    f.setVersion(2, 1);
    f.setDepthBufferSize(24);
    f.setStencilBufferSize(8);
    f.setSwapInterval(0);
    QSurfaceFormat::setDefaultFormat(f);
}

// The result and the reason are computed on the first call and kept in statics, so later calls
// return at once.
bool OpenGLAvailable(QString* reason) {
    static int known = -1;
    static QString why;
    if (known < 0) {
        const char* off = std::getenv("LUMARIND_NO_OPENGL");
        // Any non-empty value other than "0" turns OpenGL off: "1" means off, while "0" or an
        // empty value means on.
        if (off && *off && std::string(off) != "0") {
            known = 0;
            why = "OpenGL is switched off (LUMARIND_NO_OPENGL)";
        } else {
            QOpenGLContext context;
            context.setFormat(QSurfaceFormat::defaultFormat());
            QOffscreenSurface surface;
            surface.setFormat(QSurfaceFormat::defaultFormat());
            surface.create();
            if (!context.create()) {
                known = 0;
                why = "no OpenGL context can be made on this display";
            } else if (!context.makeCurrent(&surface)) {
                known = 0;
                why = "the OpenGL context cannot be made current";
            } else {
                const auto f = context.format();
                // At least version 1.5 is required: 1.4 fails, while 1.5 and 2.0 pass.
                known = f.majorVersion() > 1 || (f.majorVersion() == 1 && f.minorVersion() >= 5) ? 1 : 0;
                if (!known) why = QString("OpenGL %1.%2 is too old").arg(f.majorVersion()).arg(f.minorVersion());
                context.doneCurrent();
            }
        }
    }
    if (reason) *reason = why;
    return known == 1;
}
