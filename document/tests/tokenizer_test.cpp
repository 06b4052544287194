// Tests of splitting, unquoting, table lookup and the text encodings.
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/tokenizer.h"

namespace {

using Tokens = std::vector<std::string>;

Tokens ToStrings(const std::vector<std::string_view>& views) {
    return Tokens(views.begin(), views.end());
}

// "あ" in UTF-8 ends with 0x82, a CP932 lead byte; "表" in CP932 ends with 0x5C, the backslash.
const std::string kUtf8A = "\xE3\x81\x82";
const std::string kCp932Hyo = "\x95\x5C";
const std::string kCp932A = "\x82\xA0";
const std::string kUtf8Hyo = "\xE8\xA1\xA8";

TEST(Split, SeparatorsQuotesEmptiesAndLimits) {
    struct TCase {
        std::string text;
        char separator;
        bool keepEmpty;
        int maxIndex;
        bool spaces; // SplitTokens (spaces split too) or SplitTokensAt
        Tokens expected;
    };
    const std::vector<TCase> cases = {
        {"a b  c", ' ', false, 30, true, {"a", "b", "c"}},
        {"a b  c", ' ', true, 30, true, {"a", "b", "", "c"}},
        {"1.000000,-2.5,3e2", ',', false, 30, true, {"1.000000", "-2.5", "3e2"}},
        {"1//2", '/', true, 30, true, {"1", "", "2"}},
        {"1//2", '/', false, 30, true, {"1", "2"}},
        {"1,2,", ',', true, 30, true, {"1", "2", ""}},
        {"x \"a b,c\",d", ',', false, 30, true, {"x", "\"a b,c\"", "d"}},
        {"a,b,c,d", ',', false, 2, true, {"a", "b", "c"}},
        {"5 1,2", ',', false, 30, true, {"5", "1", "2"}},
        {"", ',', true, 30, true, {}},
        {" a b , c d ", ',', false, 30, false, {"a b", "c d"}},
        {" a ,, b ", ',', true, 30, false, {"a", "", "b"}},
        {"\"a,b\",c", ',', false, 30, false, {"\"a,b\"", "c"}},
        // An unclosed quote keeps the rest of the text in one token.
        {"a \"b c", ' ', false, 30, true, {"a", "\"b c"}},
    };
    for (const TCase& c : cases) {
        const auto tokens = c.spaces ? SplitTokenList(c.text, c.separator, c.keepEmpty, c.maxIndex)
                                     : SplitTokenListAt(c.text, c.separator, c.keepEmpty, c.maxIndex);
        EXPECT_EQ(ToStrings(tokens), c.expected) << "text [" << c.text << "] separator " << c.separator;
    }
    // The span form stops at the size of its output.
    std::array<std::string_view, 2> two;
    EXPECT_EQ(SplitTokens("a b c", two), 2u);
    EXPECT_EQ(two[1], "b");
}

TEST(Split, LeadByteRuleOnlyForCp932Text) {
    struct TCase {
        std::string text;
        char separator;
        TTextEncoding encoding;
        Tokens expected;
    };
    const std::vector<TCase> cases = {
        // UTF-8 bytes are never joined: the space after "あ" splits.
        {kUtf8A + " b", ' ', TTextEncoding::teAuto, {kUtf8A, "b"}},
        {kUtf8A + " b", ' ', TTextEncoding::teUtf8, {kUtf8A, "b"}},
        // The same bytes taken as CP932: 0x82 is a lead byte and swallows the space.
        {kUtf8A + " b", ' ', TTextEncoding::teCp932, {kUtf8A + " b"}},
        // A CP932 path: the second byte of "表" is 0x5C but does not split.
        {kCp932Hyo + "\\a.bmp", '\\', TTextEncoding::teCp932, {kCp932Hyo, "a.bmp"}},
        {kCp932Hyo + "\\a.bmp", '\\', TTextEncoding::teAuto, {kCp932Hyo, "a.bmp"}}, // not UTF-8: CP932
        {kCp932Hyo + "\\a.bmp", '\\', TTextEncoding::teUtf8, {"\x95", "a.bmp"}},
        // Valid UTF-8 path with a backslash.
        {kUtf8Hyo + "\\a.bmp", '\\', TTextEncoding::teAuto, {kUtf8Hyo, "a.bmp"}},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ToStrings(SplitTokenListAt(c.text, c.separator, false, 30, c.encoding)), c.expected)
            << "encoding " << static_cast<int>(c.encoding) << " text [" << c.text << "]";
    }
}

TEST(Text, Utf8Validation) {
    struct TCase {
        std::string text;
        bool valid;
    };
    const std::vector<TCase> cases = {
        {"plain ascii text that is long", true},
        {kUtf8A + kUtf8Hyo + "\xF0\x9F\x98\x80", true},
        {"\xC3\xA9t\xC3\xA9", true},
        {kCp932Hyo, false},
        {kCp932A, false},
        {"\xC0\x80", false},         // overlong
        {"\xE0\x80\x80", false},     // overlong
        {"\xED\xA0\x80", false},     // surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xE3\x81", false},         // cut short
        {"abcdefgh\x80", false},     // stray continuation after a run of ASCII
    };
    for (const TCase& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}

TEST(Text, Cp932Conversion) {
    EXPECT_EQ(ToUtf8FromCp932(kCp932Hyo + kCp932A + "x\xB1"), kUtf8Hyo + kUtf8A + "x\xEF\xBD\xB1");
    EXPECT_EQ(ToCp932FromUtf8(kUtf8Hyo + kUtf8A + "x\xEF\xBD\xB1"), kCp932Hyo + kCp932A + "x\xB1");
    // What does not convert becomes a replacement character, one per bad byte or character.
    EXPECT_EQ(ToUtf8FromCp932("a\xFF"
                              "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(ToCp932FromUtf8("a\xF0\x9F\x98\x80"
                              "b"),
              "a?b");
    // teAuto keeps valid UTF-8 and decodes the rest as CP932.
    EXPECT_EQ(ToUtf8(kUtf8A, TTextEncoding::teAuto), kUtf8A);
    EXPECT_EQ(ToUtf8(kCp932A, TTextEncoding::teAuto), kUtf8A);
    EXPECT_EQ(ToUtf8(kCp932A, TTextEncoding::teUtf8), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(ToUtf8("abc", TTextEncoding::teCp932), "abc");
}

TEST(Text, UnquoteAndTableLookup) {
    EXPECT_EQ(Unquote("\"a b\""), "a b");
    EXPECT_EQ(Unquote("\"open"), "open");
    EXPECT_EQ(Unquote("close\""), "close");
    EXPECT_EQ(Unquote("\""), "");
    EXPECT_EQ(Unquote("\"\"x\"\""), "\"x\"");

    const std::array<std::string_view, 4> names = {"void", "Val1", "col3", "VAL1"};
    EXPECT_EQ(FindInTable(names, "val1"), 4); // the last match wins
    EXPECT_EQ(FindInTable(names, "COL3"), 3);
    EXPECT_EQ(FindInTable(names, "void"), 1);
    EXPECT_EQ(FindInTable(names, "vec4"), 0);
    EXPECT_EQ(FindInTable(names, ""), 0);
}

} // namespace
