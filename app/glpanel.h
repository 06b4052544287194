#pragma once
// TLumarGLPanel: one GL context behind all panes of a document window. The panel covers the
// window's client area; every paint asks its owner to place one renderer viewport per shown pane
// and then draws them all, each clipped to its pane. Mouse input is not taken here: it falls
// through to the document window, which finds the pane under the cursor.

#include <QOpenGLWidget>

#include <functional>
#include <memory>

#include "render/glcontext.h"
#include "render/lumargl.h"

// The widget's context as the renderer sees it.
class TQtGLContextProvider : public IGLContextProvider {
public:
    explicit TQtGLContextProvider(QOpenGLWidget& widget) : widget_(widget) {}
    bool MakeCurrent() override;
    void DoneCurrent() override;
    TGLProc GetProcAddress(const char* name) override;
    bool SetSwapInterval(int interval) override;
    uint32_t DefaultFramebuffer() const override;
    TGLTargetSize TargetSize() const override;

private:
    QOpenGLWidget& widget_;
};

class TLumarGLPanel : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit TLumarGLPanel(QWidget* parent = nullptr);
    ~TLumarGLPanel() override;

    // Null before the first paint and when no renderer could be made.
    TLumarGL* Renderer() const { return renderer_.get(); }
    // The renderer could not be made or a paint failed; the text says why.
    bool Failed() const { return failed_; }
    const QString& FailureText() const { return failure_; }

    // Called in every paint with the context current: the owner brings its models up to date and
    // places the viewports.
    std::function<void(TLumarGL&)> PrepareFrame;
    // Runs GL work (freeing models' buffers) with the context current; false when there is none.
    bool WithContext(const std::function<void(TLumarGL&)>& work);

    // Frames drawn so far.
    int FramesDrawn() const { return frames_; }

signals:
    void GLError(const QString& text);
    // A frame was drawn.
    void FrameDrawn();

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int w, int h) override;

private:
    std::unique_ptr<TQtGLContextProvider> provider_;
    std::unique_ptr<TLumarGL> renderer_;
    bool failed_ = false;
    QString failure_;
    int frames_ = 0;
};

// Whether a compatibility-profile OpenGL context can be had at all (checked once); the reason
// when not. LUMARIND_NO_OPENGL=1 in the environment answers no, for trying the fallback.
bool OpenGLAvailable(QString* reason = nullptr);
// The surface format the panels ask for.
void SetDefaultGLFormat();
