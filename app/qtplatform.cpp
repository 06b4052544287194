/*
 * Provides the program's platform services with Qt: message boxes, open and save dialogs, timers
 * and a progress-bar sink. File filters in the program's pipe-separated form are turned into Qt's
 * double-semicolon form. Message boxes map the program's button bits to Qt buttons and map the
 * clicked button back to a result, with Cancel as the default answer. Progress is scaled to
 * 0..1000 on the bar, and events are pumped only when the shown value changes.
 */
#include "app/qtplatform.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include <sstream>

#include "platform/text.h"

namespace {

// Our filters are written "Caption (*.a)|*.a|Other|*.b": Qt wants "Caption (*.a);;Other (*.b)".
QString QtFilter(std::string_view filter) {
    // For example, "Mesh (*.obj)|*.obj|All|*.*" splits into four parts and becomes "Mesh
    // (*.obj);;All (*.*)". A string with no pipe is returned unchanged, and an unpaired last part
    // is dropped.
    std::vector<std::string> parts;
    std::string cur;
    for (char c : filter) {
        if (c == '|') parts.push_back(cur), cur.clear();
        else cur += c;
    }
    parts.push_back(cur);
    if (parts.size() == 1) return QString::fromStdString(parts[0]);
    QStringList out;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        QString caption = QString::fromStdString(parts[i]);
        // Qt separates patterns with spaces, so "*.a;*.b" becomes "*.a *.b".
        const QString pattern = QString::fromStdString(parts[i + 1]).replace(';', ' ');
        if (!caption.contains('(')) caption += " (" + pattern + ")";
        out << caption;
    }
    return out.join(";;");
}

} // namespace

const char* TQtMessageBox::KindCaption(TMessageKind kind) {
    switch (kind) {
    case mtWarning: return "Warning";
    case mtError: return "Error";
    case mtInformation: return "Information";
    case mtConfirmation: return "Confirmation";
    default: return "Custom";
    }
}

// Trims spaces, tabs and CRs from both ends of each line and keeps at most 11 lines; "  a \r\nb"
// becomes "a\nb".
std::string TQtMessageBox::SizingText(std::string_view text) {
    std::string out;
    int lines = 0;
    size_t start = 0;
    // The test is start <= size so that text ending in a newline still yields a final empty line:
    // "a\n" stays "a\n".
    while (start <= text.size() && lines < 11) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\r')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
        if (lines) out += '\n';
        out += line;
        ++lines;
        if (end == text.size()) break;
        start = end + 1;
    }
    return out;
}

int TQtMessageBox::Show(std::string_view text, TMessageKind kind, unsigned buttons) {
    QMessageBox box(parent_ ? parent_ : QApplication::activeWindow());
    box.setWindowTitle(KindCaption(kind));
    box.setText(QString::fromStdString(SizingText(text)));
    // Errors and confirmations get no icon.
    box.setIcon(kind == mtWarning ? QMessageBox::Warning : kind == mtInformation ? QMessageBox::Information
                                                                                 : QMessageBox::NoIcon);
    struct TButton {
        unsigned bit;
        const char* caption;
        int result;
        QMessageBox::ButtonRole role;
    };
    // Buttons are added in this fixed order, whatever order the bits were given in.
    const TButton order[] = {{mbYes, "&Yes", mrYes, QMessageBox::YesRole},
                             {mbOK, "OK", mrOK, QMessageBox::AcceptRole},
                             {mbNo, "&No", mrNo, QMessageBox::NoRole},
                             {mbCancel, "Cancel", mrCancel, QMessageBox::RejectRole}};
    std::vector<std::pair<QPushButton*, int>> made;
    QPushButton* cancel = nullptr;
    for (const TButton& b : order) {
        if (!(buttons & b.bit)) continue;
        QPushButton* button = box.addButton(b.caption, b.role);
        made.emplace_back(button, b.result);
        if (b.bit == mbCancel) cancel = button;
    }
    // When none of the known bits is set, a single OK button is shown.
    if (made.empty()) made.emplace_back(box.addButton("OK", QMessageBox::AcceptRole), mrOK);
    if (cancel) box.setDefaultButton(cancel);
    // Escape answers Cancel whether or not a Cancel button is shown.
    QPushButton* escape = cancel;
    if (!escape) {
        // The hidden Cancel button lets Escape close the box even when no Cancel is shown.
        escape = box.addButton("Cancel", QMessageBox::RejectRole);
        escape->hide();
    }
    box.setEscapeButton(escape);
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    for (auto& [button, result] : made)
        if (button == clicked) return result;
    // A click on none of the made buttons, such as the hidden escape button, counts as Cancel.
    return mrCancel;
}

std::optional<std::string> TQtFileDialog::AskSavePath(std::string_view filter, std::string_view folder,
                                                      std::string_view suggestedName) {
    QString start = QString::fromStdString(std::string(folder));
    if (!suggestedName.empty()) start = start.isEmpty() ? QString::fromStdString(std::string(suggestedName))
                                                        : start + "/" + QString::fromStdString(std::string(suggestedName));
    // The program asks about overwriting itself.
    const QString path = QFileDialog::getSaveFileName(parent_, "Save As", start, QtFilter(filter), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    // An empty path means the dialog was cancelled.
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

std::optional<std::string> TQtFileDialog::AskOpenPath(std::string_view filter, std::string_view folder) {
    const QString path = QFileDialog::getOpenFileName(parent_, "Open", QString::fromStdString(std::string(folder)),
                                                      QtFilter(filter));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

namespace {

class TQtTimer : public ITimer {
public:
    TQtTimer() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (OnTimer) OnTimer();
        });
    }
    // The interval is cast to int for QTimer.
    void Start(uint32_t intervalMs) override { timer_.start(int(intervalMs)); }
    void Stop() override { timer_.stop(); }
    bool Active() const override { return timer_.isActive(); }
    uint32_t Interval() const override { return uint32_t(timer_.interval()); }

private:
    QTimer timer_;
};

} // namespace

std::unique_ptr<ITimer> TQtTimerService::CreateTimer() { return std::make_unique<TQtTimer>(); }

void TQtProgress::SetMaximum(long long maximum) {
    maximum_ = maximum;
    lastShown_ = -1;
    // The bar always spans 0..1000, so large counts stay within the bar's int range.
    if (bar_) bar_->setRange(0, 1000), bar_->setValue(0);
}

void TQtProgress::SetPosition(long long position) {
    if (!bar_) return;
    // With maximum 5000 and position 1234, the bar shows 246. A maximum of zero or less shows 0,
    // and the value never goes above 1000.
    const int shown = maximum_ > 0 ? int(std::min<long long>(1000, position * 1000 / maximum_)) : 0;
    // Unchanged values return early, so events are pumped only when the bar actually moves.
    if (shown == lastShown_) return;
    lastShown_ = shown;
    bar_->setValue(shown);
    // Let the bar paint during long work on the user-interface thread.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
