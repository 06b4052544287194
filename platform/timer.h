#pragma once
// Periodic timers on the user-interface thread. The window layer creates them from a real event
// loop; tests use the manual service, whose time only moves when told to, and whose timers fire
// inside Advance.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ITimer {
public:
    virtual ~ITimer() = default;
    // Called every time the interval has passed while the timer runs.
    std::function<void()> OnTimer;
    // Starts (or restarts) the timer: the next firing comes a whole interval from now.
    virtual void Start(uint32_t intervalMs) = 0;
    virtual void Stop() = 0;
    virtual bool Active() const = 0;
    virtual uint32_t Interval() const = 0;
    // Starts a whole interval again from now when running; nothing when stopped.
    void Restart() {
        if (Active()) Start(Interval());
    }
};

class ITimerService {
public:
    virtual ~ITimerService() = default;
    virtual std::unique_ptr<ITimer> CreateTimer() = 0;
};

// Timers driven by hand: Advance(ms) moves the service's time and fires every due timer, in the
// order of their due times, as often as their intervals fit into the step.
class TManualTimerService : public ITimerService {
public:
    TManualTimerService();
    ~TManualTimerService() override;
    std::unique_ptr<ITimer> CreateTimer() override;
    void Advance(uint64_t ms);
    uint64_t Now() const { return now_; }
    int LiveTimers() const { return int(timers_.size()); }

private:
    class TManualTimer;
    uint64_t now_ = 0;
    std::vector<TManualTimer*> timers_;
};
