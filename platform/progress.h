#pragma once
// Progress of long work: a maximum and a position, shown by the status bar's progress bar in the
// program window and recorded in tests.

#include <string>
#include <vector>

class IProgress {
public:
    virtual ~IProgress() = default;
    virtual void SetMaximum(long long maximum) = 0;
    virtual void SetPosition(long long position) = 0;
    // Long work may ask whether the user wants to stop; the default never does.
    virtual bool CancelRequested() { return false; }
};

class TRecordingProgress : public IProgress {
public:
    long long maximum = 0;
    long long position = 0;
    std::vector<long long> positions; // every position set, in order
    void SetMaximum(long long m) override { maximum = m; }
    void SetPosition(long long p) override {
        position = p;
        positions.push_back(p);
    }
};

// A sink that ignores everything; what long work reports to when nothing is installed.
class TNullProgress : public IProgress {
public:
    void SetMaximum(long long) override {}
    void SetPosition(long long) override {}
};

IProgress& Progress();
IProgress* SetProgress(IProgress* progress);

class TScopedProgress {
public:
    explicit TScopedProgress(IProgress* p) : previous_(SetProgress(p)) {}
    ~TScopedProgress() { SetProgress(previous_); }
    TScopedProgress(const TScopedProgress&) = delete;
    TScopedProgress& operator=(const TScopedProgress&) = delete;

private:
    IProgress* previous_;
};
