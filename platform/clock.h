#pragma once
// Time source: wall clock for log lines and a millisecond tick count. Tests install a manual clock
// so that time-dependent behaviour is deterministic.

#include <cstdint>

struct TLocalTime {
    int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

class IClock {
public:
    virtual ~IClock() = default;
    virtual TLocalTime Now() const = 0;
    // Milliseconds since an arbitrary start, never going backwards.
    virtual uint64_t TickCount() const = 0;
};

class TSystemClock : public IClock {
public:
    TLocalTime Now() const override;
    uint64_t TickCount() const override;
};

// A clock that only moves when told to.
class TManualClock : public IClock {
public:
    TLocalTime now;
    uint64_t ticks = 0;
    TLocalTime Now() const override { return now; }
    uint64_t TickCount() const override { return ticks; }
    void Advance(uint64_t ms) { ticks += ms; }
};

// The clock every part of the program asks; the system clock unless another one is installed.
IClock& Clock();
IClock* SetClock(IClock* clock);
