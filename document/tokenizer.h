#pragma once
// Splitting text lines into tokens, and the text encodings of block-structured files.
//
// Tokens are views into the text they were split from: they stay valid as long as that text does.
// A double quote toggles a quoted state in which separators do not split; the quotes stay part of
// the token (Unquote removes them). There is no escape for a quote inside a quoted token.
//
// Files written by other programs may be Shift-JIS (code page 932) instead of UTF-8. In CP932 text
// a lead byte and the byte after it form one character, so the second byte never counts as a
// separator; UTF-8 text never has its bytes joined that way. With teAuto, text that is valid UTF-8
// is taken as UTF-8 and anything else as CP932.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class TTextEncoding : int {
    teAuto = 0,  // valid UTF-8 is UTF-8, anything else CP932
    teUtf8 = 1,  // always UTF-8
    teCp932 = 2, // always CP932 (Shift-JIS with the Windows extensions)
};

// A CP932 lead byte: the first byte of a two-byte character.
constexpr bool IsCp932LeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// True when the text is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsValidUtf8(std::string_view text);

// True when splitting this text follows the CP932 lead-byte rule under the given encoding.
bool UsesCp932Rule(std::string_view text, TTextEncoding encoding);

// Converts CP932 text to UTF-8; bytes that are not valid CP932 become U+FFFD.
std::string ToUtf8FromCp932(std::string_view text);
// Converts UTF-8 text to CP932; characters CP932 cannot hold become "?".
std::string ToCp932FromUtf8(std::string_view text);
// Text of a file in the given encoding as UTF-8: teAuto keeps valid UTF-8 and decodes anything else
// as CP932; teUtf8 replaces malformed sequences by U+FFFD; teCp932 always decodes.
std::string ToUtf8(std::string_view text, TTextEncoding encoding = TTextEncoding::teAuto);

// A name or text read from another program's file as UTF-8: kept when it is valid UTF-8, else
// decoded as CP932 when it is valid CP932 (outside the user-defined area), else as Windows-1252.
// The result is always valid UTF-8.
std::string ForeignTextToUtf8(std::string_view text);

// Input quoted for a message: in double quotes, valid UTF-8, cut to `limit` bytes with "..." so
// that a huge token does not end up in a message whole.
std::string QuoteInput(std::string_view text, std::size_t limit = 60);

// Splits text into at most out.size() tokens and returns how many it produced. A token ends at the
// separator or at a space, whichever comes first, outside quotes; each token is trimmed of bytes up
// to and including the space; empty tokens are dropped unless keepEmpty is set. With keepEmpty,
// n separators give n + 1 tokens ("1//2" split at "/" gives "1", "", "2").
std::size_t SplitTokens(std::string_view text, std::span<std::string_view> out, char separator = ' ',
                        bool keepEmpty = false, TTextEncoding encoding = TTextEncoding::teAuto);

// Like SplitTokens, but only the separator splits: spaces stay inside tokens (tokens are still
// trimmed at both ends).
std::size_t SplitTokensAt(std::string_view text, std::span<std::string_view> out, char separator,
                          bool keepEmpty = false, TTextEncoding encoding = TTextEncoding::teAuto);

// The same as lists, for callers that do not care about an allocation: at most maxIndex + 1 tokens.
std::vector<std::string_view> SplitTokenList(std::string_view text, char separator = ' ',
                                             bool keepEmpty = false, int maxIndex = 30,
                                             TTextEncoding encoding = TTextEncoding::teAuto);
std::vector<std::string_view> SplitTokenListAt(std::string_view text, char separator, bool keepEmpty = false,
                                               int maxIndex = 30,
                                               TTextEncoding encoding = TTextEncoding::teAuto);

// Drops one leading and one trailing double quote when present.
std::string_view Unquote(std::string_view text);

// Trims bytes up to and including the space (tabs, line ends, control bytes) at both ends.
inline std::string_view TrimText(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    return text.substr(b, e - b);
}

// ASCII comparison ignoring case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// 1-based position of the last name in the table equal to the text ignoring case; 0 when none
// matches or the text is empty.
int FindInTable(std::span<const std::string_view> names, std::string_view text);
