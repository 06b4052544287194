#pragma once
// Questions and notices. The window layer installs a dialog; tests and the command-line tool
// install a recording box that answers from a queue.

#include <deque>
#include <string>
#include <string_view>
#include <vector>

enum TMessageKind : int {
    mtWarning = 0,
    mtError = 1,
    mtInformation = 2,
    mtConfirmation = 3,
    mtCustom = 4,
};

// Button bit set.
enum TMessageButton : unsigned {
    mbYes = 1,
    mbNo = 2,
    mbOK = 4,
    mbCancel = 8,
};

// Results, as the platform dialogs answer them.
enum TMessageResult : int {
    mrOK = 1,
    mrCancel = 2,
    mrYes = 6,
    mrNo = 7,
};

class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    virtual int Show(std::string_view text, TMessageKind kind, unsigned buttons) = 0;
};

// Records every call; answers with the queued results in order, then with the default answer.
// The default answer is the Cancel result when Cancel is among the buttons (as Escape would give),
// otherwise the first shown button in the order Yes, OK, No.
class TRecordingMessageBox : public IMessageBox {
public:
    struct TCall {
        std::string text;
        TMessageKind kind;
        unsigned buttons;
        int result;
    };
    int Show(std::string_view text, TMessageKind kind, unsigned buttons) override;
    void QueueAnswer(int result) { answers_.push_back(result); }
    const std::vector<TCall>& Calls() const { return calls_; }
    void Clear() { calls_.clear(); answers_.clear(); }

    static int DefaultAnswer(unsigned buttons);

private:
    std::deque<int> answers_;
    std::vector<TCall> calls_;
};

// The box ShowMessageBox uses; with none installed the question is logged and the default answer given.
IMessageBox* SetMessageBox(IMessageBox* box);
IMessageBox* GetMessageBox();

int ShowMessageBox(std::string_view text, TMessageKind kind, unsigned buttons);

class TScopedMessageBox {
public:
    explicit TScopedMessageBox(IMessageBox* box) : previous_(SetMessageBox(box)) {}
    ~TScopedMessageBox() { SetMessageBox(previous_); }
    TScopedMessageBox(const TScopedMessageBox&) = delete;
    TScopedMessageBox& operator=(const TScopedMessageBox&) = delete;

private:
    IMessageBox* previous_;
};
