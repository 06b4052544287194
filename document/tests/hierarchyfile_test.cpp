// Tests of the block file reader: lines, tokens, payloads, blocks, positions and errors.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/hierarchyfile.h"
#include "document/tests/tempfiles.h"
#include "platform/messagebox.h"
#include "platform/progress.h"

namespace {

using Tokens = std::vector<std::string>;

// Copies only the first count tokens; entries beyond count are not part of the line.
Tokens TokensOf(const TTokenLine& line) {
    Tokens t;
    for (int i = 0; i < line.count; ++i) t.emplace_back(line.tokens[i]);
    return t;
}

// Every tokenized line of the file.
std::vector<Tokens> ReadAll(THierarchyFile& file) {
    std::vector<Tokens> lines;
    TTokenLine line;
    while (file.ReadTokens(line)) lines.push_back(TokensOf(line));
    return lines;
}

// A fresh reader per call, so each file is read from its start.
std::vector<Tokens> ReadAll(const std::string& path) {
    THierarchyFile file("Test");
    file.Open(path);
    return ReadAll(file);
}

// The bytes taken by the last payload line, as a string for comparison.
std::string Payload(const THierarchyFile& file) {
    return std::string(file.Payload().begin(), file.Payload().end());
}

// Sixteen payload bytes that a careless reader would take for line ends, a block end and a string end.
const std::string kTrickyBytes = std::string("\r\n}\0\r{\n\r\r}\n$;\"\t", 15) + '\xFF';

TEST(HierarchyFile, TokenizesLines) {
    struct TCase {
        std::string text;
        Tokens tokens;
        std::string value; // second token as ReadTokens gives it
        std::string line;  // the trimmed line without comment
    };
    // "<nil>" is the value ReadTokens gives a line that has only a key; a tab inside quotes comes
    // back as a space.
    const std::vector<TCase> cases = {
        {"key value", {"key", "value"}, "value", "key value"},
        {"  single  ", {"single"}, "<nil>", "single"},
        {"Mesh \"two words\" 3", {"Mesh", "\"two words\"", "3"}, "\"two words\"", "Mesh \"two words\" 3"},
        // A ";" inside quotes is text; outside quotes it starts a comment.
        {"name \"a;b\" 5 ; comment", {"name", "\"a;b\"", "5"}, "\"a;b\"", "name \"a;b\" 5"},
        {"name a;b", {"name", "a"}, "a", "name a"},
        {"\tkey\tvalue\t; tabbed", {"key", "value"}, "value", "key value"},
        {"\"tab\there\" x", {"\"tab here\"", "x"}, "x", "\"tab here\" x"},
        {"}", {"}"}, "<nil>", "}"},
        {"Object {", {"Object", "{"}, "{", "Object {"},
    };
    std::string text;
    // Each case is followed by a comment-only line and a blank line, which ReadTokens must pass
    // over without returning them.
    for (const TCase& c : cases) text += c.text + "\r\n;only a comment\r\n   \r\n";
    TTempDir dir;
    THierarchyFile file("Test");
    file.Open(dir.Write("lines.txt", text));
    TTokenLine line;
    for (const TCase& c : cases) {
        ASSERT_TRUE(file.ReadTokens(line)) << c.text;
        EXPECT_EQ(TokensOf(line), c.tokens) << c.text;
        EXPECT_EQ(line.key, c.tokens[0]);
        EXPECT_EQ(line.value, c.value) << c.text;
        EXPECT_EQ(line.line, c.line) << c.text;
    }
    // After the last line the read returns false and clears key, value and line, so stale views
    // are not left behind.
    EXPECT_FALSE(file.ReadTokens(line));
    EXPECT_TRUE(file.EndOfInput());
    EXPECT_TRUE(line.key.empty() && line.value.empty() && line.line.empty());
}

TEST(HierarchyFile, KeepsAtMost31TokensAndLongLines) {
    std::string many;
    // Forty tokens t0 to t39, more than the 31 the test name allows; the comment after them
    // contains an unmatched quote, which must not run on into the next line.
    for (int i = 0; i < 40; ++i) {
        many += 't';
        many += std::to_string(i);
        many += ' ';
    }
    // A line longer than two buffers, then a short one.
    const std::string longValue(3 * THierarchyFile::kBlockSize + 17, 'x');
    TTempDir dir;
    THierarchyFile file("Test");
    file.Open(dir.Write("long.txt", many + "; comment \"\r\nkey " + longValue + "\r\nend 1\r\n"));
    TTokenLine line;
    ASSERT_TRUE(file.ReadTokens(line));
    EXPECT_EQ(line.count, TTokenLine::kMaxTokens);
    EXPECT_EQ(line.tokens[30], "t30");
    // The whole line keeps every token; only the comment is cut.
    EXPECT_EQ(line.line.substr(line.line.size() - 7), "t38 t39");
    ASSERT_TRUE(file.ReadTokens(line));
    EXPECT_EQ(line.value.size(), longValue.size());
    ASSERT_TRUE(file.ReadTokens(line));
    EXPECT_EQ(line.key, "end");
}

TEST(HierarchyFile, LineEndsOfEveryKindKeepEveryCharacter) {
    const std::vector<Tokens> expected = {{"Header", "{"}, {"Format", "3"}, {"}", "<nil>"}, {"xy", "<nil>"}};
    const std::vector<std::string> lines = {"Header {", "  Format 3", "}", "xy"};
    const std::vector<std::pair<std::string, std::vector<std::string>>> endings = {
        {"CR LF", {"\r\n", "\r\n", "\r\n", "\r\n"}},
        {"LF", {"\n", "\n", "\n", "\n"}},
        {"CR", {"\r", "\r", "\r", "\r"}},
        {"mixed", {"\n", "\r\n", "\r", ""}},
        {"blank lines between", {"\n\n", "\r\n\r\n", "\r\r\n", "\n"}},
    };
    TTempDir dir;
    for (const auto& [name, ends] : endings) {
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + ends[i];
        std::vector<Tokens> got = ReadAll(dir.Write("ends.txt", text));
        // Lines with a single token get "<nil>" appended so they compare with the expected
        // key-and-value pairs.
        for (Tokens& t : got)
            if (t.size() == 1) t.push_back("<nil>");
        EXPECT_EQ(got, expected) << name;
    }
}

TEST(HierarchyFile, ReadLineAndTheSkipSwitch) {
    TTempDir dir;
    // ReadLine cuts the comment but not the spaces before it ("ab ;x" gives "ab "), turns the tab
    // into a space and keeps the quoted ";".
    const std::string path = dir.Write("raw.txt", "ab ;x\r\ncd\nef\rg\th \"q;\" ;c\r\n");
    for (bool skip : {true, false}) {
        THierarchyFile file("Test");
        file.SetSkipAfterLineEnd(skip);
        file.Open(path);
        std::vector<std::string> got;
        for (int i = 0; i < 8 && !file.EndOfInput(); ++i) got.emplace_back(file.ReadLine());
        std::vector<std::string> want = {"ab ", "cd", "ef", "g h \"q;\" "};
        // Without the skip switch the "\n" of each "\r\n" ends a second, empty line; the "\n"
        // alone and the "\r" alone end one line each.
        if (!skip) want = {"ab ", "", "cd", "ef", "g h \"q;\" ", ""};
        want.push_back(""); // the read that finds the end
        EXPECT_EQ(got, want) << "skip switch " << skip;
    }
}

TEST(HierarchyFile, PayloadsAcrossTheBufferBoundary) {
    TTempDir dir;
    // Place the payload line so that the line, its line end or its payload straddles the end of the
    // first buffer block, for every split point around it.
    for (int shift = -40; shift <= 24; ++shift) {
        const std::string payloadLine = "  bin $10\r\n";
        const std::size_t lineStart = static_cast<std::size_t>(
            static_cast<long long>(THierarchyFile::kBlockSize - payloadLine.size()) + shift);
        std::string text = "Bitmap {\r\n";
        while (text.size() + 15 <= lineStart) text += "  filler 1\r\n";
        text += std::string(lineStart - text.size() - 2, 'z') + "\r\n";
        ASSERT_EQ(text.size(), lineStart);
        text += payloadLine + kTrickyBytes + "  next 2\r\n}\r\n";

        THierarchyFile file("Test");
        file.Open(dir.Write("payload.txt", text));
        TTokenLine line;
        bool found = false;
        while (file.ReadTokens(line)) {
            if (line.key != "bin") continue;
            found = true;
            EXPECT_EQ(line.value, "$10");
            EXPECT_EQ(line.line, "bin $10"); // the line's views survive the payload read
            EXPECT_EQ(Payload(file), kTrickyBytes) << "shift " << shift;
            // Consumption stops right after the payload: line start + 11 bytes of line + 16
            // payload bytes.
            EXPECT_EQ(file.ConsumedBytes(), static_cast<long long>(lineStart + payloadLine.size() + 16));
            ASSERT_TRUE(file.ReadTokens(line));
            EXPECT_EQ(line.key, "next") << "shift " << shift;
            ASSERT_TRUE(file.ReadTokens(line));
            EXPECT_EQ(line.key, "}");
        }
        EXPECT_TRUE(found) << "shift " << shift;
    }
}

TEST(HierarchyFile, SkipBlockOverNestedBlocksAndPayloads) {
    // The $c payload takes the first 12 of the 14 bytes "}\r\n}\r\n}\r\nX {\r\n"; the "\r\n" left
    // over ends an empty line, and the following "}" lines close Deep and Inner.
    const std::string text = "Outer {\r\n"
                             "  Inner {\r\n"
                             "    bin $10\r\n" +
                             kTrickyBytes +
                             "    Deep {\r\n"
                             "      bin $c\r\n"
                             "}\r\n}\r\n}\r\nX {\r\n" // twelve payload bytes that look like lines
                             "      empty $0\r\n"
                             "    }\r\n"
                             "  }\r\n"
                             "  after 1\r\n"
                             "}\r\n"
                             "tail 2\r\n";
    TTempDir dir;
    const std::string path = dir.Write("nested.txt", text);
    THierarchyFile file("Test");
    file.Open(path);
    TTokenLine line;
    ASSERT_TRUE(file.ReadTokens(line));
    ASSERT_EQ(line.key, "Outer");
    // Called after the opening line has been read, SkipBlock goes to the matching "}" by counting
    // nested openers and jumping over payloads without reading them as lines.
    file.SkipBlock();
    ASSERT_TRUE(file.ReadTokens(line));
    EXPECT_EQ(line.key, "tail");

    // Reset goes back to the start of the file, so the same blocks can be skipped again from a
    // different opener.
    file.Reset();
    ASSERT_TRUE(file.ReadTokens(line));
    ASSERT_TRUE(file.ReadTokens(line));
    ASSERT_EQ(line.key, "Inner");
    file.SkipBlock();
    ASSERT_TRUE(file.ReadTokens(line));
    EXPECT_EQ(line.key, "after");
    EXPECT_TRUE(file.Payload().empty()); // skipping does not keep payloads
}

TEST(HierarchyFile, FindKeySkipsOtherBlocks) {
    TTempDir dir;
    THierarchyFile file("Test");
    // "Key inner" sits inside A and "}}}" is the payload of "bin $3", so the first "Key" found
    // outside a block is "Key outer"; "key lower" differs in case and does not match.
    file.Open(dir.Write("find.txt", "A {\r\n  Key inner\r\n  B {\r\n  bin $3\r\n}}}\r\n  }\r\n}\r\n"
                                    "key lower\r\nKey outer\r\nKey {\r\n}\r\n"));
    EXPECT_EQ(file.FindKey("Key"), "outer");
    EXPECT_EQ(file.FindKey("Key"), "{"); // a block named by the key is not skipped
    EXPECT_EQ(file.FindKey("Key"), "");  // end of input
    EXPECT_TRUE(file.EndOfInput());
}

TEST(HierarchyFile, EndOfInputClosesOpenBlocks) {
    TTempDir dir;
    THierarchyFile file("Test");
    // No closing lines and no line end after the last line.
    file.Open(dir.Write("open.txt", "Outer {\r\n  Inner {\r\n    x 1\r\n    last 2"));
    TTokenLine line;
    ASSERT_TRUE(file.ReadTokens(line));
    // With no closing lines, SkipBlock stops at end of input instead of failing.
    file.SkipBlock();
    EXPECT_TRUE(file.EndOfInput());
    EXPECT_FALSE(file.ReadTokens(line));

    file.Reset();
    // The last line is still returned although no line end follows it.
    EXPECT_EQ(ReadAll(file).back(), (Tokens{"last", "2"}));
    EXPECT_TRUE(file.EndOfInput());
    // At end of input ReadChar gives 0 and ReadLine gives an empty line.
    EXPECT_EQ(file.ReadChar(), 0);
    EXPECT_TRUE(file.ReadLine().empty());
}

TEST(HierarchyFile, PayloadCountsAreBoundedByTheFile) {
    struct TCase {
        std::string count;
        std::string payload; // what the payload receives from the bytes "abc\r\nnext 1\r\n"
        bool endOfInput;
    };
    const std::string after = "abc\r\nnext 1\r\n";
    const std::vector<TCase> cases = {
        {"$7fffffff", after, true},
        {"$FFFFFFFFFFFFFFFF", after, true},
        {"$123456789abcdef0123", after, true}, // beyond 64 bits
        {"$3", "abc", false},
        {"$0", "", false},
        {"$", "", false},   // no count: nothing is read
        {"$-1", "", false}, // not a count
        {"$zz", "", false},
    };
    TTempDir dir;
    for (const TCase& c : cases) {
        THierarchyFile file("Test");
        // The "old $2" line with payload "xy" comes first, so each case also shows that a new
        // payload replaces the old one instead of adding to it.
        file.Open(dir.Write("count.txt", "old $2\r\nxy\r\nbin " + c.count + "\r\n" + after));
        TTokenLine line;
        ASSERT_TRUE(file.ReadTokens(line));
        ASSERT_EQ(Payload(file), "xy");
        ASSERT_TRUE(file.ReadTokens(line));
        EXPECT_EQ(Payload(file), c.payload) << c.count;
        // Storage must follow the bytes actually present; sizing from "$7fffffff" alone would
        // reserve about 2 GiB.
        EXPECT_LE(file.Payload().capacity(), static_cast<std::size_t>(file.FileSize())) << c.count;
        EXPECT_EQ(file.EndOfInput(), c.endOfInput) << c.count;
        // Whatever the count, reading on gives the rest of the file or a clean end.
        std::vector<Tokens> rest = ReadAll(file);
        if (!c.endOfInput) {
            const Tokens first = rest.empty() ? Tokens{} : rest.front();
            // After "$3" the "\r\n" remaining behind "abc" ends an empty line, so the next tokens
            // are "next 1"; after an empty payload "abc" is read as a line.
            EXPECT_EQ(first, c.payload.empty() ? (Tokens{"abc"}) : (Tokens{"next", "1"})) << c.count;
        } else {
            EXPECT_TRUE(rest.empty());
        }

        // Skipping a block over the same count ends cleanly too.
        file.Reset();
        file.SkipBlock();
        EXPECT_TRUE(file.EndOfInput()) << c.count;
    }
}

// A reader that follows every block by recursion, as format readers do.
class TNestingReader : public THierarchyFile {
public:
    TNestingReader() : THierarchyFile("Nesting") {}
    int deepest = 0;
    void ReadBlock() {
        // TBlockLevel raises Depth for the lifetime of the call and lowers it again when the call
        // ends, also when it ends by a throw.
        TBlockLevel level(*this);
        deepest = std::max(deepest, Depth());
        TTokenLine line;
        while (ReadTokens(line)) {
            if (line.key == "}") return;
            if (line.value == "{") ReadBlock();
        }
    }
};

TEST(HierarchyFile, NestingDepthIsLimited) {
    TTempDir dir;
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "B {\r\n";
    const std::string deepPath = dir.Write("deep.txt", deep);

    TNestingReader reader;
    reader.Open(deepPath);
    try {
        reader.ReadBlock();
        FAIL() << "no error for 100000 nested blocks";
    } catch (const EBlockFileError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(deepPath), std::string::npos) << what;
        // The error comes on the 256th opener; 255 lines of 5 bytes put its start at byte 1275.
        EXPECT_NE(what.find("line 256, byte 1275"), std::string::npos) << what;
        EXPECT_NE(what.find("256"), std::string::npos) << what;
        EXPECT_EQ(e.Path(), deepPath);
        EXPECT_EQ(e.Line(), 256);
        EXPECT_EQ(e.Offset(), 1275);
    }
    // Each TBlockLevel left by the throw undid its level.
    EXPECT_EQ(reader.Depth(), 0); // every level left again

    // Exactly at the limit is fine; one more is not.
    for (int levels : {9, 10}) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += "B {\r\n";
        for (int i = 0; i < levels; ++i) text += "}\r\n";
        TNestingReader r;
        r.SetMaxDepth(10);
        r.Open(dir.Write("ten.txt", text));
        if (levels == 9) {
            EXPECT_NO_THROW(r.ReadBlock());
            // The first ReadBlock call is level 1 before any line is read, so nine openers reach
            // 10, the limit; a tenth would reach 11 and throw.
            EXPECT_EQ(r.deepest, 10); // the outer call counts as a level
        } else {
            EXPECT_THROW(r.ReadBlock(), EBlockFileError);
        }
    }

    // SkipBlock does not recurse: any depth is skipped.
    THierarchyFile file("Test");
    file.Open(deepPath);
    file.SkipBlock();
    EXPECT_TRUE(file.EndOfInput());
}

TEST(HierarchyFile, ErrorsNameTheFileAndPosition) {
    TTempDir dir;
    const std::string missing = dir.File("missing.lmx");
    THierarchyFile file("Test");
    try {
        file.Open(missing);
        FAIL();
    } catch (const EBlockFileError& e) {
        EXPECT_EQ(std::string(e.what()), "cant open " + missing);
    }
    EXPECT_FALSE(file.IsOpen());
    // A folder opens as a path but is not a readable file, so Open throws.
    EXPECT_THROW(file.Open(dir.Path().string()), EBlockFileError); // a folder

    const std::string path = dir.Write("bad.txt", "a 1\r\nb 2\r\nc x\r\n");
    file.Open(path);
    // Before any line has been read, Where names only the byte offset.
    EXPECT_EQ(file.Where(), path + ": byte 0");
    TTokenLine line;
    for (int i = 0; i < 3; ++i) file.ReadTokens(line);
    try {
        file.Fail("not a number: x");
        FAIL();
    } catch (const EBlockFileError& e) {
        EXPECT_EQ(std::string(e.what()), path + ": line 3, byte 10: not a number: x");
        EXPECT_EQ(e.Line(), 3);
        EXPECT_EQ(e.Offset(), 10);
    }
    // After a seek the line count is unknown; the byte offset still names the place.
    file.Seek(5);
    file.ReadTokens(line);
    EXPECT_EQ(file.Where(), path + ": byte 5");
}

TEST(HierarchyFile, PositionsSeekSkipAndRawBytes) {
    // Three blocks' worth of numbered lines.
    std::string text;
    std::vector<long long> starts;
    for (int i = 0; text.size() < 3 * THierarchyFile::kBlockSize; ++i) {
        starts.push_back(static_cast<long long>(text.size()));
        text += "line " + std::to_string(i) + "\r\n";
    }
    TTempDir dir;
    THierarchyFile file("Test");
    file.Open(dir.Write("pos.txt", text));
    EXPECT_EQ(file.FileSize(), static_cast<long long>(text.size()));
    TTokenLine line;
    // Read to somewhere in the second block, remembering a position there.
    const int remembered = 15000;
    for (int i = 0; i < remembered; ++i) file.ReadTokens(line);
    EXPECT_EQ(file.ConsumedBytes(), starts[remembered]);
    // Reading on up to 20000 more lines carries the reader well past the remembered place, so the
    // seeks below must jump both backwards and forwards.
    for (int i = 0; i < 20000 && file.ReadTokens(line);) ++i;
    for (long long target : {starts[remembered], starts[1], starts[starts.size() - 1], starts[7]}) {
        file.Seek(target);
        EXPECT_EQ(file.ConsumedBytes(), target);
        ASSERT_TRUE(file.ReadTokens(line));
        const auto index = std::find(starts.begin(), starts.end(), target) - starts.begin();
        // Line i carries i as its value, so the value shows which line the seek landed on.
        EXPECT_EQ(line.value, std::to_string(index));
    }
    // Seek clears end of input.
    while (file.ReadTokens(line)) {
    }
    file.Seek(starts[3]);
    EXPECT_FALSE(file.EndOfInput());
    EXPECT_EQ(file.ReadChar(), 'l');

    // Skip within the buffer and beyond it.
    file.Seek(0);
    file.Skip(starts[2]);
    ASSERT_TRUE(file.ReadTokens(line));
    EXPECT_EQ(line.value, "2");
    // Skip counts from the current position, so the difference to the target is passed.
    file.Skip(starts[20000] - file.ConsumedBytes());
    ASSERT_TRUE(file.ReadTokens(line));
    EXPECT_EQ(line.value, "20000");
    // Skipping beyond the end of the file leaves the reader at end of input instead of throwing.
    file.Skip(static_cast<long long>(text.size()));
    EXPECT_TRUE(file.EndOfInput());
    EXPECT_EQ(file.ReadChar(), 0);

    // Raw bytes: exact counts, large runs, and a short read at the end.
    file.Reset();
    std::vector<std::uint8_t> bytes;
    // ReadBytes replaces the vector's contents and returns how many bytes it read.
    EXPECT_EQ(file.ReadBytes(bytes, 4), 4u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "line");
    EXPECT_EQ(file.ReadBytes(bytes, 2 * THierarchyFile::kBlockSize), 2 * THierarchyFile::kBlockSize);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text.substr(4, 2 * THierarchyFile::kBlockSize));
    EXPECT_EQ(file.ReadChar(), static_cast<std::uint8_t>(text[4 + 2 * THierarchyFile::kBlockSize]));
    const std::size_t left = text.size() - static_cast<std::size_t>(file.ConsumedBytes());
    // Asking for 100 bytes more than remain gives only what remains and ends the input.
    EXPECT_EQ(file.ReadBytes(bytes, left + 100), left);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text.substr(text.size() - left));
    EXPECT_TRUE(file.EndOfInput());
}

TEST(HierarchyFile, ReportsProgress) {
    TRecordingProgress progress;
    TScopedProgress scope(&progress);
    std::string text;
    for (int i = 0; i < 250; ++i) text += "k " + std::to_string(i) + "\r\n";
    TTempDir dir;
    {
        THierarchyFile file("Test");
        file.Open(dir.Write("progress.txt", text));
        EXPECT_EQ(progress.maximum, static_cast<long long>(text.size()));
        TTokenLine line;
        while (file.ReadTokens(line)) {
        }
        // Two reports over 250 lines: the calls 100 and 200, with positions rising.
        ASSERT_EQ(progress.positions.size(), 2u); // calls 100 and 200
        EXPECT_GT(progress.positions[0], 0);
        EXPECT_GT(progress.positions[1], progress.positions[0]);
    }
    // Destroying the reader puts the progress position back to 0.
    EXPECT_EQ(progress.position, 0); // reset when the reader goes
}

// A reader of files whose text part starts after a binary header at the marker "3DC".
class THeaderReader : public THierarchyFile {
public:
    THeaderReader() : THierarchyFile("RayText") {}
    void Open(const std::string& path) override {
        THierarchyFile::Open(path);
        // Text mode is switched off after opening; the DetectHeader test below expects it to be on
        // again once the marker has been found.
        SetTextMode(false);
    }

protected:
    bool DetectHeader(std::string& headerLine) override {
        int matched = 0;
        while (!EndOfInput()) {
            const char c = static_cast<char>(ReadChar());
            // matched counts how much of "3DC" has been seen; a mismatching "3" restarts the count
            // at 1. For "3D33DC": 1, 2, then "3" gives 1, the next "3" gives 1 again, then "D" 2
            // and "C" 3.
            matched = c == "3DC"[matched] ? matched + 1 : c == '3' ? 1 : 0;
            if (matched == 3) {
                // The marker line is handed on as "3DC {", so the text part reads as one block.
                headerLine = "3DC {";
                // Consumes the rest of the marker line, here " {\r\n", so that reading goes on at
                // the next line.
                while (!EndOfInput() && ReadChar() != '\n') {
                } // the rest of the marker line
                return true;
            }
        }
        // No marker: the test below expects one error message beginning with the reader name
        // "RayText", and end of input.
        return false;
    }
};

TEST(HierarchyFile, DetectHeaderHook) {
    TTempDir dir;
    TRecordingMessageBox box;
    TScopedMessageBox scope(&box);
    // Ten bytes, given with an explicit length because of the embedded NUL; they hold line ends
    // and braces that must not be read as text, and end in "3D3", which makes the marker search
    // restart.
    const std::string binary("\x01\x00\xFF\r\n}{3D3", 10);
    THeaderReader reader;
    reader.Open(dir.Write("scene.rds", binary + "3DC {\r\n  asci 1\r\n}\r\n"));
    EXPECT_EQ(ReadAll(reader), (std::vector<Tokens>{{"3DC", "{"}, {"asci", "1"}, {"}"}}));
    EXPECT_TRUE(reader.TextMode());
    EXPECT_TRUE(box.Calls().empty());

    reader.Open(dir.Write("other.rds", binary + "no marker\r\n"));
    TTokenLine line;
    EXPECT_FALSE(reader.ReadTokens(line));
    EXPECT_TRUE(reader.EndOfInput());
    ASSERT_EQ(box.Calls().size(), 1u);
    EXPECT_EQ(box.Calls()[0].kind, mtError);
    EXPECT_EQ(box.Calls()[0].text.rfind("RayText", 0), 0u) << box.Calls()[0].text;
}

TEST(HierarchyFile, Encodings) {
    const std::string utf8A = "\xE3\x81\x82";                // あ: its last byte is a CP932 lead byte
    const std::string utf8Name = "\xE5\x90\x8D\xE5\x89\x8D"; // 名前
    const std::string utf8Hyo = "\xE8\xA1\xA8";              // 表
    const std::string cp932Name = "\x96\xBC\x91\x4F";        // 名前 in CP932
    const std::string cp932Hyo = "\x95\x5C";                 // 表 in CP932, second byte 0x5C
    TTempDir dir;
    const std::string utf8Path = dir.Write("utf8.txt", utf8A + " b \"" + utf8Name + " x\"\r\n");
    const std::string cp932Path = dir.Write("cp932.txt", cp932Hyo + " b \"" + cp932Name + " x\"\r\n");

    struct TCase {
        std::string path;
        TTextEncoding encoding;
        int count;
        bool cp932;
        std::string first; // the first token as UTF-8
    };
    const std::vector<TCase> cases = {
        {utf8Path, TTextEncoding::teAuto, 3, false, utf8A},
        {utf8Path, TTextEncoding::teUtf8, 3, false, utf8A},
        // Forced to CP932 the 0x82 of "あ" joins the following space: one token fewer.
        {utf8Path, TTextEncoding::teCp932, 2, true, ""},
        {cp932Path, TTextEncoding::teAuto, 3, true, utf8Hyo},
        {cp932Path, TTextEncoding::teCp932, 3, true, utf8Hyo},
    };
    for (const TCase& c : cases) {
        THierarchyFile file("Test");
        file.SetEncoding(c.encoding);
        file.Open(c.path);
        TTokenLine line;
        ASSERT_TRUE(file.ReadTokens(line));
        EXPECT_EQ(line.count, c.count) << c.path << " " << static_cast<int>(c.encoding);
        // LineIsCp932 tells which encoding the line was read as; teAuto chooses by the file's
        // bytes.
        EXPECT_EQ(file.LineIsCp932(), c.cp932);
        if (c.count == 3) {
            // Text gives the token as UTF-8 whatever the file's encoding; Unquote strips the
            // quotes so the space inside the string is kept.
            EXPECT_EQ(file.Text(line[0]), c.first);
            EXPECT_EQ(line[1], "b");
            EXPECT_EQ(file.Text(Unquote(line[2])), utf8Name + " x");
        }
    }
}

} // namespace
