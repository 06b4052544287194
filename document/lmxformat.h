#pragma once
// Numbers and fixed values shared by the ".lmx" writer and reader. Every number goes through
// std::to_chars / std::from_chars, so neither side depends on the process locale.

#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace lmx {

// The format version the writer puts into "Header".
inline constexpr int kFormatVersion = 3;
// Side of the square preview picture that may start a file.
inline constexpr int kPreviewSize = 128;
// Most bones that drive one point.
inline constexpr int kMaxDeformers = 4;
// Where the reader places a map's projection box and picture range when a file gives none.
inline constexpr float kDefaultMapCorner = -10.0f;
inline constexpr float kDefaultMapSize = 20.0f;
inline constexpr float kDefaultMapRange = 20.0f;
// Size of a "Bitmap" picture whose line gives no width and height.
inline constexpr int kDefaultBitmapSide = 255;

// The token with a leading "+" removed when a digit or "." follows it (from_chars takes no "+").
inline std::string_view DropPlus(std::string_view s) {
    if (s.size() >= 2 && s[0] == '+' && ((s[1] >= '0' && s[1] <= '9') || s[1] == '.')) s.remove_prefix(1);
    return s;
}

// Whether the text starts like a decimal number: an optional "-", then a digit, or "." and a
// digit. This keeps "nan", "inf" and the like out, which from_chars would otherwise accept.
inline bool StartsDecimal(std::string_view s) {
    std::size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
    if (i >= s.size()) return false;
    if (s[i] >= '0' && s[i] <= '9') return true;
    return s[i] == '.' && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9';
}

// Strict conversions: the whole token must be one decimal number that fits the type.
inline bool ParseInt(std::string_view s, std::int64_t& v) {
    s = DropPlus(s);
    if (!StartsDecimal(s)) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

inline bool ParseInt32(std::string_view s, std::int32_t& v) {
    std::int64_t w;
    if (!ParseInt(s, w) || w < INT32_MIN || w > INT32_MAX) return false;
    v = static_cast<std::int32_t>(w);
    return true;
}

inline bool ParseFloat(std::string_view s, float& v) {
    s = DropPlus(s);
    if (!StartsDecimal(s)) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

inline bool ParseDouble(std::string_view s, double& v) {
    s = DropPlus(s);
    if (!StartsDecimal(s)) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// A 64-bit flag set: unsigned decimal; a negative decimal (a signed rendering of the same bits)
// is taken as its two's complement.
inline bool ParseFlags(std::string_view s, std::uint64_t& v) {
    s = DropPlus(s);
    if (!s.empty() && s[0] == '-') {
        std::int64_t w;
        if (!ParseInt(s, w)) return false;
        v = static_cast<std::uint64_t>(w);
        return true;
    }
    if (s.empty() || s[0] < '0' || s[0] > '9') return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Lenient conversions: as much of a number as the token starts with ("12abc" gives 12); false
// when it starts with none (the caller keeps its default).
inline bool ReadIntPrefix(std::string_view s, std::int64_t& v) {
    s = DropPlus(s);
    if (!StartsDecimal(s)) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc();
}

inline bool ReadFloatPrefix(std::string_view s, float& v) {
    s = DropPlus(s);
    if (!StartsDecimal(s)) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    return r.ec == std::errc();
}

} // namespace lmx
