#pragma once
// TfrmModel: the window of one document. Its four panes (with their label strips and splitters)
// are drawn by one GL panel covering the client area; mouse input goes to the pane under the
// cursor and through the mode manager's view tools. Without OpenGL the panes say so in plain text
// and everything else keeps working.

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "app/viewcamera.h"
#include "editing/modemanager.h"
#include "render/lumargl.h"

class TSurfaceManager;
class TLumarGLPanel;
class T3DModel;
class TMeshObj;

// Display colours of the views (0x00BBGGRR), from the "Display" settings.
struct TViewColours {
    int32_t background = 0x645020;
    int32_t object = 0xFFFFFF;
    int32_t select = 0x0000FF;
    int32_t tempSelect = 0x0080FF;
    int32_t hover = 0x00FF00;
    int32_t unEditable = 0xFF8000;
    int32_t sharp = 0x00FFFF;
    int vertexSize = 6;
    int shadeSegment = 3;
};

// A see-through layer over the GL panel for what the painter draws (labels, handles).
class TPaneOverlay : public QWidget {
public:
    TPaneOverlay(QWidget* parent, std::function<void(class QPainter&)> paint);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::function<void(class QPainter&)> paint_;
};

class TfrmModel : public QWidget {
    Q_OBJECT
public:
    TfrmModel(TSurfaceManager& doc, bool useOpenGL, QWidget* parent = nullptr);
    ~TfrmModel() override;

    TSurfaceManager& Document() const { return doc_; }
    TModeManager& Modes() { return modes_; }
    // The document's scene changed (an edit, undo or redo, a load): the display is built anew at
    // the next paint.
    void SceneChanged();
    // Only the cameras or the layout changed: the panes are drawn again from the same display data.
    void ViewChanged() { Redraw(); }
    // Preview style of every pane (0..3) and the smooth switch.
    void SetPreview(int style, bool smooth);
    int PreviewStyle() const { return previewStyle_; }
    bool PreviewSmooth() const { return previewSmooth_; }
    void SetColours(const TViewColours& colours);
    // Frames the whole scene in every view.
    void FitAll();
    // Lays the panes out again (after a layout change) and repaints.
    void Relayout();
    // The scene's extent (model axes).
    TSceneExtent SceneExtent() const;
    // The model area as it is now, drawn afresh: the GL panel's own picture of all panes, or the
    // plain-text fallback as shown. Null when the window has no size yet.
    QImage ModelAreaPicture();
    // Whether the panes draw with OpenGL (false: the plain-text fallback).
    bool UsesOpenGL() const { return panel_ != nullptr; }
    TLumarGLPanel* Panel() const { return panel_; }

signals:
    // The coordinate read-out changed.
    void ReadoutChanged();
    // The user asked to close the window (the owner asks the questions).
    void CloseRequested(TfrmModel* window);
    void Activated(TfrmModel* window);
    // The panes were drawn (with OpenGL or as the plain-text fallback).
    void FrameDrawn();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void PrepareFrame(TLumarGL& renderer);
    void PaintOverlay(class QPainter& painter, bool fallback);
    void RebuildModels(TLumarGL& renderer);
    TViewInput Input(const class QMouseEvent* e, int pane) const;
    int SplitterAt(int x, int y) const;
    void Redraw();

    TSurfaceManager& doc_;
    TModeManager modes_;
    TLumarGLPanel* panel_ = nullptr;
    TPaneOverlay* overlay_ = nullptr;
    QString noGLReason_;
    std::vector<std::unique_ptr<T3DModel>> models_;
    bool modelsDirty_ = true;
    TViewColours colours_;
    int previewStyle_ = 0;
    bool previewSmooth_ = false;
    bool space_ = false;
    int gesturePane_ = -1;
    int splitterDrag_ = -1;
};
