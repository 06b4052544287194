/*
 * Reads a meminfo-style text whole and takes the MemTotal and MemAvailable figures in kB, turning
 * them into bytes. UsedPercent then derives the share of memory in use.
 */
#include "platform/memorymonitor.h"

#include <charconv>
#include <fstream>
#include <sstream>

int TMemoryStatus::UsedPercent() const {
    if (totalBytes == 0) return 0;
    // Available is capped at the total so the result stays within 0..100.
    const uint64_t avail = availableBytes > totalBytes ? totalBytes : availableBytes;
    return int((totalBytes - avail) * 100 / totalBytes);
}

namespace {
// The number after "Key:" on a line of its own, in kB.
std::optional<uint64_t> Field(std::string_view text, std::string_view key) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // The colon check keeps a key from matching a longer name that begins with it.
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':') {
            size_t i = key.size() + 1;
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
            uint64_t v = 0;
            auto r = std::from_chars(line.data() + i, line.data() + line.size(), v);
            // The cap keeps the later multiplication by 1024 from overflowing. The first line with
            // the key decides, even when its number does not parse.
            if (r.ec == std::errc() && v <= UINT64_MAX / 1024) return v;
            return std::nullopt;
        }
        pos = end + 1;
    }
    return std::nullopt;
}
} // namespace

std::optional<TMemoryStatus> ParseMemInfo(std::string_view text) {
    auto total = Field(text, "MemTotal");
    auto available = Field(text, "MemAvailable");
    if (!total || !available || *total == 0) return std::nullopt;
    return TMemoryStatus{*total * 1024, *available * 1024};
}

std::optional<TMemoryStatus> TProcMemoryMonitor::Measure() {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return ParseMemInfo(ss.str());
}
