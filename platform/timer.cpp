/*
 * A manual service keeps raw pointers to its live timers: each timer adds itself on creation and
 * removes itself on destruction, and the service's destructor detaches the survivors. Advance
 * repeatedly picks the earliest due active timer within the step, moves time to it and fires it.
 */
#include "platform/timer.h"

#include <algorithm>

class TManualTimerService::TManualTimer : public ITimer {
public:
    explicit TManualTimer(TManualTimerService* service) : service_(service) { service_->timers_.push_back(this); }
    ~TManualTimer() override {
        if (service_) {
            auto& list = service_->timers_;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
        }
    }
    void Start(uint32_t intervalMs) override {
        interval_ = intervalMs;
        active_ = true;
        // An interval of 0 counts as 1 ms, so Advance cannot loop forever at one instant.
        due_ = (service_ ? service_->now_ : 0) + std::max<uint32_t>(intervalMs, 1);
    }
    void Stop() override { active_ = false; }
    bool Active() const override { return active_; }
    uint32_t Interval() const override { return interval_; }

    TManualTimerService* service_;
    uint32_t interval_ = 0;
    bool active_ = false;
    uint64_t due_ = 0;
};

TManualTimerService::TManualTimerService() = default;

TManualTimerService::~TManualTimerService() {
    for (TManualTimer* t : timers_) t->service_ = nullptr;
}

std::unique_ptr<ITimer> TManualTimerService::CreateTimer() { return std::make_unique<TManualTimer>(this); }

void TManualTimerService::Advance(uint64_t ms) {
    const uint64_t end = now_ + ms;
    for (;;) {
        // The earliest due timer within the step; a handler may start, stop or free timers.
        TManualTimer* next = nullptr;
        for (TManualTimer* t : timers_)
            if (t->active_ && t->due_ <= end && (!next || t->due_ < next->due_)) next = t;
        if (!next) break;
        now_ = next->due_;
        next->due_ += std::max<uint32_t>(next->interval_, 1);
        if (next->OnTimer) next->OnTimer();
    }
    // Time ends at the step's end even when the last firing came earlier.
    now_ = end;
}
