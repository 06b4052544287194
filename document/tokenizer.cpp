#include "document/tokenizer.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

bool HasHighBytes(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size();
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if (w & 0x8080808080808080ull) return true;
        p += 8;
        n -= 8;
    }
    for (; n; --n, ++p)
        if (static_cast<unsigned char>(*p) & 0x80) return true;
    return false;
}

// Splits text; `high` collects the bits of every byte looked at, so that callers learn whether the
// text was plain ASCII without a pass of their own.
template <bool Cp932>
std::size_t SplitImpl(std::string_view text, std::span<std::string_view> out, char separator,
                      bool spaceSplits, bool keepEmpty, unsigned& high) {
    const std::size_t max = out.size();
    if (max == 0 || text.empty()) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const e = p + text.size();
    const unsigned char sep = static_cast<unsigned char>(separator);
    const unsigned char space = spaceSplits ? ' ' : sep;
    const unsigned char* start = p;
    std::size_t n = 0;
    bool quoted = false;
    unsigned bits = 0;
    // Adds the token [s, t) trimmed; false once the output is full.
    auto emit = [&](const unsigned char* s, const unsigned char* t) {
        std::string_view token =
            TrimText(std::string_view(reinterpret_cast<const char*>(s), static_cast<std::size_t>(t - s)));
        if (!token.empty() || keepEmpty) out[n++] = token;
        return n < max;
    };
    for (; p < e; ++p) {
        const unsigned char c = *p;
        bits |= c;
        if (c == '"') {
            quoted = !quoted;
        } else if (Cp932 && IsCp932LeadByte(c)) {
            if (p + 1 < e) ++p; // the trail byte is part of the character, whatever its value
        } else if (!quoted && (c == sep || c == space)) {
            if (!emit(start, p)) {
                high = bits;
                return n;
            }
            start = p + 1;
        }
    }
    emit(start, e);
    high = bits;
    return n;
}

std::size_t Split(std::string_view text, std::span<std::string_view> out, char separator, bool spaceSplits,
                  bool keepEmpty, TTextEncoding encoding) {
    unsigned high = 0;
    if (encoding == TTextEncoding::teCp932)
        return SplitImpl<true>(text, out, separator, spaceSplits, keepEmpty, high);
    const std::size_t n = SplitImpl<false>(text, out, separator, spaceSplits, keepEmpty, high);
    // Text that is not UTF-8 is split again by the CP932 rule. An early stop (output full) may not
    // have looked at every byte, so the whole text decides.
    if (encoding == TTextEncoding::teAuto && (high & 0x80 || n == out.size()) &&
        UsesCp932Rule(text, encoding))
        return SplitImpl<true>(text, out, separator, spaceSplits, keepEmpty, high);
    return n;
}

std::vector<std::string_view> SplitList(std::string_view text, char separator, bool spaceSplits,
                                        bool keepEmpty, int maxIndex, TTextEncoding encoding) {
    if (maxIndex < 0) return {};
    std::vector<std::string_view> tokens(static_cast<std::size_t>(maxIndex) + 1);
    tokens.resize(Split(text, tokens, separator, spaceSplits, keepEmpty, encoding));
    return tokens;
}

// Length of the UTF-8 sequence that starts with c (1 for a stray byte).
std::size_t Utf8Length(unsigned char c) {
    return c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
}

// Runs text through an iconv conversion. Input that cannot be converted becomes `bad`: one byte at a
// time for CP932 input, one whole character at a time for (well-formed) UTF-8 input.
std::string Convert(const char* to, const char* from, std::string_view text, std::string_view bad,
                    bool utf8Input) {
    std::string out;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // No converter installed: ASCII passes, everything else is replaced.
        for (std::size_t i = 0; i < text.size();) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c < 0x80) {
                out += static_cast<char>(c);
                ++i;
            } else {
                out += bad;
                i += utf8Input ? Utf8Length(c) : 1;
            }
        }
        return out;
    }
    out.reserve(text.size() * 3 / 2 + 16);
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char chunk[4096];
    while (inLeft > 0) {
        char* o = chunk;
        std::size_t oLeft = sizeof chunk;
        const std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(chunk, static_cast<std::size_t>(o - chunk));
        if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // An invalid, unmappable or incomplete sequence: replace it and go on after it.
        std::size_t skip = utf8Input ? Utf8Length(static_cast<unsigned char>(*in)) : 1;
        if (skip > inLeft) skip = inLeft;
        out += bad;
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* o = chunk;
    std::size_t oLeft = sizeof chunk;
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    out.append(chunk, static_cast<std::size_t>(o - chunk));
    iconv_close(cd);
    return out;
}

// Copies UTF-8 text, replacing each malformed sequence by U+FFFD.
std::string SanitizeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t len = Utf8Length(c);
        if (i + len <= text.size() && IsValidUtf8(text.substr(i, len))) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

} // namespace

bool IsValidUtf8(std::string_view text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* e = p + text.size();
    while (p < e) {
        // Runs of ASCII eight bytes at a time.
        while (e - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ull) break;
            p += 8;
        }
        if (p == e) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more;
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0)
                lo = 0xA0; // overlong
            else if (c == 0xED)
                hi = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0)
                lo = 0x90; // overlong
            else if (c == 0xF4)
                hi = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        if (e - p <= more) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (int k = 2; k <= more; ++k)
            if ((p[k] & 0xC0) != 0x80) return false;
        p += more + 1;
    }
    return true;
}

bool UsesCp932Rule(std::string_view text, TTextEncoding encoding) {
    switch (encoding) {
    case TTextEncoding::teCp932:
        return true;
    case TTextEncoding::teUtf8:
        return false;
    case TTextEncoding::teAuto:
        break;
    }
    return HasHighBytes(text) && !IsValidUtf8(text);
}

std::string ToUtf8FromCp932(std::string_view text) {
    if (!HasHighBytes(text)) return std::string(text);
    return Convert("UTF-8", "CP932", text, "\xEF\xBF\xBD", false);
}

std::string ToCp932FromUtf8(std::string_view text) {
    if (!HasHighBytes(text)) return std::string(text);
    if (!IsValidUtf8(text)) return Convert("CP932", "UTF-8", SanitizeUtf8(text), "?", true);
    return Convert("CP932", "UTF-8", text, "?", true);
}

namespace {
// Whether the bytes form CP932 text a Japanese program would write: single bytes, half-width
// katakana, and lead/trail pairs outside the user-defined area (lead bytes 0xF0..0xF9, which no
// real name uses and which would otherwise claim much Latin-1 text).
bool LooksLikeCp932(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) continue;
        if (!IsCp932LeadByte(c) || (c >= 0xF0 && c <= 0xF9) || i + 1 >= text.size()) return false;
        const unsigned char t = static_cast<unsigned char>(text[++i]);
        if (t < 0x40 || t == 0x7F || t > 0xFC) return false;
    }
    return true;
}

// Windows-1252: 0xA0..0xFF are the Latin-1 code points; 0x80..0x9F mostly typographic marks,
// five of them unassigned (they become U+FFFD).
std::string ToUtf8FromCp1252(std::string_view text) {
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string out;
    out.reserve(text.size() * 2);
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const unsigned u = c < 0x80 ? c : c < 0xA0 ? kHigh[c - 0x80] : c;
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}
} // namespace

std::string ForeignTextToUtf8(std::string_view text) {
    if (!HasHighBytes(text) || IsValidUtf8(text)) return std::string(text);
    if (LooksLikeCp932(text)) {
        // Every pair must also be one the code page defines: a replacement means it was not CP932.
        std::string decoded = Convert("UTF-8", "CP932", text, "\xEF\xBF\xBD", false);
        if (decoded.find("\xEF\xBF\xBD") == std::string::npos) return decoded;
    }
    return ToUtf8FromCp1252(text);
}

std::string QuoteInput(std::string_view text, std::size_t limit) {
    std::string out = "\"";
    if (text.size() <= limit) {
        out += ToUtf8(text, TTextEncoding::teUtf8);
    } else {
        // Cut at a character boundary so that the message stays valid UTF-8.
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        out += ToUtf8(text.substr(0, cut), TTextEncoding::teUtf8);
        out += "...";
    }
    out += '"';
    return out;
}

std::string ToUtf8(std::string_view text, TTextEncoding encoding) {
    switch (encoding) {
    case TTextEncoding::teCp932:
        return ToUtf8FromCp932(text);
    case TTextEncoding::teUtf8:
        return IsValidUtf8(text) ? std::string(text) : SanitizeUtf8(text);
    case TTextEncoding::teAuto:
        break;
    }
    if (IsValidUtf8(text)) return std::string(text);
    return ToUtf8FromCp932(text);
}

std::size_t SplitTokens(std::string_view text, std::span<std::string_view> out, char separator,
                        bool keepEmpty, TTextEncoding encoding) {
    return Split(text, out, separator, true, keepEmpty, encoding);
}

std::size_t SplitTokensAt(std::string_view text, std::span<std::string_view> out, char separator,
                          bool keepEmpty, TTextEncoding encoding) {
    return Split(text, out, separator, false, keepEmpty, encoding);
}

std::vector<std::string_view> SplitTokenList(std::string_view text, char separator, bool keepEmpty,
                                             int maxIndex, TTextEncoding encoding) {
    return SplitList(text, separator, true, keepEmpty, maxIndex, encoding);
}

std::vector<std::string_view> SplitTokenListAt(std::string_view text, char separator, bool keepEmpty,
                                               int maxIndex, TTextEncoding encoding) {
    return SplitList(text, separator, false, keepEmpty, maxIndex, encoding);
}

std::string_view Unquote(std::string_view text) {
    if (!text.empty() && text.front() == '"') text.remove_prefix(1);
    if (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

int FindInTable(std::span<const std::string_view> names, std::string_view text) {
    if (text.empty()) return 0;
    for (std::size_t i = names.size(); i > 0; --i)
        if (EqualsIgnoringCase(names[i - 1], text)) return static_cast<int>(i);
    return 0;
}
