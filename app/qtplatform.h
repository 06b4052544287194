#pragma once
// The platform stand-ins on Qt: the message box, file questions, timers and the progress bar.

#include <QObject>
#include <QTimer>

#include "platform/filedialog.h"
#include "platform/messagebox.h"
#include "platform/progress.h"
#include "platform/timer.h"

class QProgressBar;
class QWidget;

// ShowMessageBox on Qt: caption by kind, the buttons of the set in the order Yes, OK, No,
// Cancel; Escape always answers Cancel, and Cancel is the default button when shown.
class TQtMessageBox : public IMessageBox {
public:
    explicit TQtMessageBox(QWidget* parent = nullptr) : parent_(parent) {}
    int Show(std::string_view text, TMessageKind kind, unsigned buttons) override;
    // The caption of each kind: "Warning", "Error", "Information", "Confirmation", "Custom".
    static const char* KindCaption(TMessageKind kind);
    // The text as it is sized: lines trimmed, at most 11 of them.
    static std::string SizingText(std::string_view text);

private:
    QWidget* parent_;
};

class TQtFileDialog : public IFileDialog {
public:
    explicit TQtFileDialog(QWidget* parent = nullptr) : parent_(parent) {}
    std::optional<std::string> AskSavePath(std::string_view filter, std::string_view folder,
                                           std::string_view suggestedName) override;
    std::optional<std::string> AskOpenPath(std::string_view filter, std::string_view folder) override;

private:
    QWidget* parent_;
};

// Timers on the Qt event loop.
class TQtTimerService : public ITimerService {
public:
    std::unique_ptr<ITimer> CreateTimer() override;
};

// The status bar's progress bar; keeps the window responsive while long work reports.
class TQtProgress : public IProgress {
public:
    explicit TQtProgress(QProgressBar* bar) : bar_(bar) {}
    void SetMaximum(long long maximum) override;
    void SetPosition(long long position) override;

private:
    QProgressBar* bar_;
    long long maximum_ = 0;
    int lastShown_ = -1;
};
