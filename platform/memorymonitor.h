#pragma once
// How much memory the system has left. On Linux the kernel's estimate of memory available to new
// work ("MemAvailable" in /proc/meminfo) against the total; tests install a monitor of their own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct TMemoryStatus {
    uint64_t totalBytes = 0;
    uint64_t availableBytes = 0;
    // Percentage of memory in use, 0..100.
    int UsedPercent() const;
};

class IMemoryMonitor {
public:
    virtual ~IMemoryMonitor() = default;
    // Nothing when the figures cannot be had.
    virtual std::optional<TMemoryStatus> Measure() = 0;
};

// Reads a meminfo file (by default /proc/meminfo).
class TProcMemoryMonitor : public IMemoryMonitor {
public:
    explicit TProcMemoryMonitor(std::string path = "/proc/meminfo") : path_(std::move(path)) {}
    std::optional<TMemoryStatus> Measure() override;

private:
    std::string path_;
};

// The "MemTotal" and "MemAvailable" lines of meminfo text (values in kB); nothing when either is
// missing or the total is 0.
std::optional<TMemoryStatus> ParseMemInfo(std::string_view text);

// A monitor answering whatever the test sets.
class TFixedMemoryMonitor : public IMemoryMonitor {
public:
    std::optional<TMemoryStatus> status;
    std::optional<TMemoryStatus> Measure() override { return status; }
};
