// The program: start-up in its order, the main window, the event loop, exit.
#include <QApplication>
#include <QSurfaceFormat>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <vector>

#include "app/glpanel.h"
#include "app/mainwindow.h"
#include "app/qtplatform.h"
#include "editing/program.h"
#include "formats/importexport.h"
#include "platform/log.h"

namespace {

// "/CONSOLE": every trace line also goes to the terminal.
class TConsoleLog : public ILog {
public:
    void Write(std::string_view line) override {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
    }
};

} // namespace

int main(int argc, char** argv) {
    // A save beyond the file-size limit fails with EFBIG (and says so, keeping the document
    // modified) instead of killing the program with unsaved work.
    std::signal(SIGXFSZ, SIG_IGN);
    // Our numbers are written in the C locale whatever the user's locale says; Qt must not change it.
    SetDefaultGLFormat();
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Lumarind");
    QApplication::setDesktopFileName("lumarind");
    std::setlocale(LC_NUMERIC, "C");

    // "--screenshot FILE" saves a picture of the window once the first document is drawn and
    // ends the program; "--quit-after-first-frame" just ends it then (measurements, checks).
    std::vector<std::string> args;
    QString screenshot;
    bool quitAfterFirstFrame = false;
    const QStringList all = QApplication::arguments();
    for (int i = 1; i < all.size(); ++i) {
        if (all[i] == "--screenshot" && i + 1 < all.size()) screenshot = all[++i], quitAfterFirstFrame = true;
        else if (all[i] == "--quit-after-first-frame") quitAfterFirstFrame = true;
        else args.push_back(all[i].toStdString());
    }
    const TCommandLine commandLine = ParseCommandLine(args);

    TConsoleLog console;
    if (commandLine.console) SetLogSink(&console);

    TQtMessageBox messageBox;
    TScopedMessageBox installed(&messageBox);
    TQtFileDialog fileDialog;
    TQtTimerService timers;
    TForeignFileReader importer;
    TProgram program(fileDialog, timers);
    // Model files of other programs (the command line's or Open's) are imported into new documents.
    importer.SetSettings(&program.Ini());
    program.Importer = &importer;
    program.Start(commandLine);

    TfrmMain window(program);
    window.AttachDocuments();
    if (quitAfterFirstFrame) {
        auto finish = [&window, &program, screenshot] {
            if (!screenshot.isEmpty() && !window.grab().save(screenshot)) std::fprintf(stderr, "lumarind: cannot write %s\n", qPrintable(screenshot));
            // Nobody edited anything in this run: documents that start modified (an imported
            // model, a recovered backup) close without asking.
            for (const auto& doc : program.Documents().Documents()) doc->SetModified(false);
            window.close();
        };
        if (TfrmModel* w = window.ActiveWindow())
            QObject::connect(w, &TfrmModel::FrameDrawn, &window, [finish] {
                // Whoever started the program (a measurement) learns the moment from the output.
                std::printf("first frame\n");
                std::fflush(stdout);
                QTimer::singleShot(0, finish);
            }, Qt::SingleShotConnection);
        else
            QTimer::singleShot(0, finish);
    }
    window.show();
    const int result = app.exec();
    if (!program.Ended()) program.Exit();
    return result;
}
