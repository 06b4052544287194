#pragma once
// Trace log: every line gets the "yy/mm/dd hh:nn:ss " prefix and goes to the installed sink.

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

class ILog {
public:
    virtual ~ILog() = default;
    // Receives one finished line (prefix included, no line end).
    virtual void Write(std::string_view line) = 0;
};

// Keeps every line in memory; for tests and for the command-line tool's report.
class TRecordingLog : public ILog {
public:
    void Write(std::string_view line) override;
    std::vector<std::string> Lines() const;
    // True when some line ends with the given text (the prefix is not compared).
    bool Contains(std::string_view text) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Appends lines to a file, recreated when the sink is made; used for the trace log.
class TFileLog : public ILog {
public:
    explicit TFileLog(const std::string& path);
    ~TFileLog() override;
    void Write(std::string_view line) override;
    bool IsOpen() const { return file_ != nullptr; }

private:
    std::FILE* file_ = nullptr;
};

// Sends every line to several sinks (the trace file and the message window, for example).
class TTeeLog : public ILog {
public:
    void Add(ILog* sink) { sinks_.push_back(sink); }
    void Write(std::string_view line) override;

private:
    std::vector<ILog*> sinks_;
};

// The sink LogMessage writes to; none installed means lines are dropped. Returns the previous one.
ILog* SetLogSink(ILog* sink);
ILog* GetLogSink();

// "yy/mm/dd hh:nn:ss " for the given local time.
std::string LogPrefix(const TLocalTime& t);

// Writes the prefix (from the current clock) and the text to the installed sink.
void LogMessage(std::string_view text);

// Installs a sink for the lifetime of the guard, restoring the previous one afterwards.
class TScopedLogSink {
public:
    explicit TScopedLogSink(ILog* sink) : previous_(SetLogSink(sink)) {}
    ~TScopedLogSink() { SetLogSink(previous_); }
    TScopedLogSink(const TScopedLogSink&) = delete;
    TScopedLogSink& operator=(const TScopedLogSink&) = delete;

private:
    ILog* previous_;
};
