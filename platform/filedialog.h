#pragma once
// File questions (the save dialog). The window layer answers with a real dialog; tests and the
// command-line tool answer from a queue.

#include <deque>
#include <optional>
#include <string>
#include <string_view>

class IFileDialog {
public:
    virtual ~IFileDialog() = default;
    // A path to save to, or nothing when the user cancels. filter: e.g. "*.lmx".
    virtual std::optional<std::string> AskSavePath(std::string_view filter, std::string_view folder,
                                                   std::string_view suggestedName) = 0;
    // A file to open, or nothing when the user cancels. filter: "Caption|*.ext|Caption|*.ext...".
    virtual std::optional<std::string> AskOpenPath(std::string_view /*filter*/, std::string_view /*folder*/) {
        return std::nullopt;
    }
};

class TRecordingFileDialog : public IFileDialog {
public:
    std::deque<std::optional<std::string>> answers;
    int asked = 0;
    std::optional<std::string> AskSavePath(std::string_view, std::string_view, std::string_view) override {
        ++asked;
        if (answers.empty()) return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
    std::deque<std::optional<std::string>> openAnswers;
    int openAsked = 0;
    std::optional<std::string> AskOpenPath(std::string_view, std::string_view) override {
        ++openAsked;
        if (openAnswers.empty()) return std::nullopt;
        auto a = openAnswers.front();
        openAnswers.pop_front();
        return a;
    }
};
