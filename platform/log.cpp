/*
 * Sinks for trace lines, and the global sink that LogMessage writes to. The recording sink keeps
 * lines under a mutex, the file sink writes each line with a CRLF ending, and the tee forwards to
 * every added sink. The global pointer is atomic, and each message is built as LogPrefix of the
 * clock's current time followed by the text.
 */
#include "platform/log.h"

#include <atomic>
#include <cstdio>

void TRecordingLog::Write(std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
}

std::vector<std::string> TRecordingLog::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool TRecordingLog::Contains(std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_)
        if (l.size() >= text.size() && std::string_view(l).substr(l.size() - text.size()) == text) return true;
    return false;
}

void TRecordingLog::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

TFileLog::TFileLog(const std::string& path) { file_ = std::fopen(path.c_str(), "wb"); }

TFileLog::~TFileLog() {
    if (file_) std::fclose(file_);
}

void TFileLog::Write(std::string_view line) {
    if (!file_) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fwrite("\r\n", 1, 2, file_);
    // Flushed after every line so the trace already written is kept if the process dies right
    // after.
    std::fflush(file_);
}

void TTeeLog::Write(std::string_view line) {
    for (ILog* s : sinks_) s->Write(line);
}

namespace {
std::atomic<ILog*> g_sink{nullptr};

void Two(std::string& out, int v) {
    // Keeps the last two digits, also for negatives: 2026 gives 26 and -3 gives 97.
    v = ((v % 100) + 100) % 100;
    out += char('0' + v / 10);
    out += char('0' + v % 10);
}
} // namespace

ILog* SetLogSink(ILog* sink) { return g_sink.exchange(sink); }
ILog* GetLogSink() { return g_sink.load(); }

std::string LogPrefix(const TLocalTime& t) {
    std::string s;
    // 18 is six two-digit fields, five separators and the trailing space.
    s.reserve(18);
    Two(s, t.year);
    s += '/';
    Two(s, t.month);
    s += '/';
    Two(s, t.day);
    s += ' ';
    Two(s, t.hour);
    s += ':';
    Two(s, t.minute);
    s += ':';
    Two(s, t.second);
    s += ' ';
    return s;
}

void LogMessage(std::string_view text) {
    ILog* sink = g_sink.load();
    if (!sink) return;
    std::string line = LogPrefix(Clock().Now());
    line.append(text);
    sink->Write(line);
}
