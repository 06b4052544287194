/*
 * Answers questions through the installed box. With none installed, the text is logged with a
 * "[message] " mark and the default answer is given. The recording box replays queued answers
 * first and records every call with the answer it gave.
 */
#include "platform/messagebox.h"

#include "platform/log.h"

int TRecordingMessageBox::DefaultAnswer(unsigned buttons) {
    // Checked in priority order: with Yes, No and Cancel shown, Cancel wins.
    if (buttons & mbCancel) return mrCancel;
    if (buttons & mbYes) return mrYes;
    if (buttons & mbOK) return mrOK;
    if (buttons & mbNo) return mrNo;
    return mrCancel;
}

int TRecordingMessageBox::Show(std::string_view text, TMessageKind kind, unsigned buttons) {
    int result;
    if (!answers_.empty()) {
        result = answers_.front();
        answers_.pop_front();
    } else {
        result = DefaultAnswer(buttons);
    }
    calls_.push_back({std::string(text), kind, buttons, result});
    return result;
}

namespace {
IMessageBox* g_box = nullptr;
}

IMessageBox* SetMessageBox(IMessageBox* box) {
    IMessageBox* previous = g_box;
    g_box = box;
    return previous;
}

IMessageBox* GetMessageBox() { return g_box; }

int ShowMessageBox(std::string_view text, TMessageKind kind, unsigned buttons) {
    if (g_box) return g_box->Show(text, kind, buttons);
    std::string line = "[message] ";
    line.append(text);
    LogMessage(line);
    return TRecordingMessageBox::DefaultAnswer(buttons);
}
