/*
 * Reads the system's local wall time and a steady millisecond count, and keeps one replaceable
 * global clock that falls back to the system clock.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>

TLocalTime TSystemClock::Now() const {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    TLocalTime r;
    // The tm fields count years from 1900 and months from zero.
    r.year = tm.tm_year + 1900;
    r.month = tm.tm_mon + 1;
    r.day = tm.tm_mday;
    r.hour = tm.tm_hour;
    r.minute = tm.tm_min;
    r.second = tm.tm_sec;
    return r;
}

uint64_t TSystemClock::TickCount() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {
TSystemClock g_systemClock;
IClock* g_clock = &g_systemClock;
} // namespace

IClock& Clock() { return *g_clock; }

IClock* SetClock(IClock* clock) {
    IClock* previous = g_clock;
    g_clock = clock ? clock : &g_systemClock;
    // Null puts the system clock back; the result is null when the system clock was in use.
    return previous == &g_systemClock ? nullptr : previous;
}
