// The reader of block-structured text under machine-made input, without any format on top.
//
// The input is read as a tree of lines (tokens, payloads, nested blocks) following every block it
// opens. Then:
//  - reading the top level again, skipping each block whole (SkipBlock), meets the same lines;
//  - FindKey from the start finds the first top-level line of the first key;
//  - reading byte by byte meets exactly as many bytes as the file holds;
//  - every token's text is valid UTF-8;
//  - the tree written out as block text (one line per token line, CR LF, payloads after their
//    line, blocks closed) reads back to the same tree, and writing that gives the same bytes.
// A line is written with the tokens it was split into, joined by one space. The CP932 rule only
// changes how bytes from 0x80 up are split; a line that was split by it, whose tokens hold such
// bytes but are valid UTF-8 on their own (what made the line CP932 was in its comment, in tokens
// past the 31st or in a payload count), gets a comment that is not UTF-8 ("; \xFF") so that it is
// split the same way when read back. A CP932 token that ends in a lead byte (its trail byte was
// trimmed, or the line ended) would take the separator after it as its trail byte, so a tree with
// one is not written back.

#include <charconv>
#include <string>
#include <vector>

#include "document/bufferingstream.h"
#include "document/hierarchyfile.h"
#include "document/tokenizer.h"
#include "fuzz/harness.h"

namespace fuzz {

namespace {

constexpr std::string_view kName = "blocktext";

// Whether the CP932 text ends in a lead byte without its trail byte.
bool EndsInLoneLeadByte(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (!IsCp932LeadByte(static_cast<unsigned char>(text[i]))) ++i;
        else if (i + 1 < text.size()) i += 2;
        else return true;
    }
    return false;
}

struct TNode {
    std::vector<std::string> tokens;
    bool cp932 = false;
    bool hasPayload = false;
    std::vector<std::uint8_t> payload;
    bool block = false;
    std::vector<TNode> children;
    // Equal lines have equal tokens, payloads and children; how the bytes were taken is not
    // compared (it shows in the tokens where it matters).
    bool operator==(const TNode& o) const {
        return tokens == o.tokens && hasPayload == o.hasPayload && payload == o.payload && block == o.block &&
               children == o.children;
    }
};

bool HasHighByte(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// The tokens of a line as they are kept: a payload line's count as the bytes actually read.
TNode NodeOf(const THierarchyFile& file, const TTokenLine& line) {
    TNode node;
    node.cp932 = file.LineIsCp932();
    for (int i = 0; i < line.count; ++i) {
        const std::string text = file.Text(line.tokens[size_t(i)]);
        if (!IsValidUtf8(text)) Finding(kName, "a token's text is not UTF-8");
        node.tokens.emplace_back(line.tokens[size_t(i)]);
    }
    if (line.HasPayload()) {
        node.hasPayload = true;
        node.payload = file.Payload();
        char digits[24];
        const auto r = std::to_chars(digits, digits + sizeof digits, node.payload.size(), 16);
        node.tokens[1].assign(1, '$').append(digits, r.ptr);
    }
    return node;
}

bool Writable(const std::vector<TNode>& nodes) {
    for (const TNode& node : nodes) {
        if (node.cp932)
            for (const std::string& token : node.tokens)
                if (EndsInLoneLeadByte(token)) return false;
        if (!Writable(node.children)) return false;
    }
    return true;
}

// The lines up to the "}" that closes the current block (or the end of the input). A "}" at the
// top level closes nothing and is passed over.
void ReadTree(THierarchyFile& file, std::vector<TNode>& into, bool topLevel) {
    TTokenLine line;
    while (file.ReadTokens(line)) {
        if (line.key == "}") {
            if (topLevel) continue;
            return;
        }
        TNode node = NodeOf(file, line);
        if (!node.hasPayload && line.value == "{") {
            node.block = true;
            TBlockLevel level(file);
            ReadTree(file, node.children, false);
        }
        into.push_back(std::move(node));
    }
}

bool ReadTreeOf(const std::string& path, std::vector<TNode>& tree, THierarchyFile& file) {
    try {
        file.Open(path);
        ReadTree(file, tree, true);
        return true;
    } catch (const EBlockFileError&) {
        return false;
    } catch (const std::exception& e) {
        Finding(kName, std::string("the reader raised: ") + e.what());
    }
}

void WriteTree(TBufferingStream& out, const std::vector<TNode>& nodes, int level) {
    for (const TNode& node : nodes) {
        std::string text(std::size_t(level), ' ');
        for (std::size_t i = 0; i < node.tokens.size(); ++i) {
            if (i) text += ' ';
            text += node.tokens[i];
        }
        if (node.cp932 && HasHighByte(text) && IsValidUtf8(text)) text += " ; \xFF";
        out.WriteLine(text);
        if (node.hasPayload) out.Write(node.payload.data(), node.payload.size());
        if (node.block) {
            WriteTree(out, node.children, level + 1);
            out.WriteLine(std::string(std::size_t(level), ' ') + "}");
        }
    }
}

std::string Write(const std::vector<TNode>& tree, std::string_view name) {
    const std::string path = RemoveWorkFile(name);
    try {
        TBufferingStream out(path);
        WriteTree(out, tree, 0);
        out.Close(false);
    } catch (const std::exception& e) {
        Finding(kName, std::string("writing block text failed: ") + e.what());
    }
    return ReadWholeFile(path);
}

// The other ways of reading the same file, checked against the tree.
void ReadOtherWays(THierarchyFile& file, const std::vector<TNode>& tree) {
    // The top level with every block skipped whole.
    file.Reset();
    std::size_t k = 0;
    TTokenLine line;
    while (file.ReadTokens(line)) {
        if (line.key == "}") continue;
        const TNode node = NodeOf(file, line);
        if (k >= tree.size() || node.tokens != tree[k].tokens)
            Finding(kName, "skipping blocks meets other top-level lines than reading them (line " +
                               std::to_string(k + 1) + ")");
        if (!node.hasPayload && line.value == "{") file.SkipBlock();
        ++k;
    }
    if (k != tree.size()) Finding(kName, "skipping blocks meets fewer top-level lines than reading them");

    // FindKey: the first top-level line of the first key.
    if (!tree.empty()) {
        file.Reset();
        const std::string_view value = file.FindKey(tree.front().tokens.front());
        const std::vector<std::string>& expected = tree.front().tokens;
        if (value != (expected.size() > 1 ? std::string_view(expected[1]) : kNilToken) && !tree.front().hasPayload)
            Finding(kName, "FindKey does not find the first line's value");
    }

    // Every byte, one at a time.
    file.Reset();
    long long bytes = 0;
    for (;;) {
        file.ReadChar();
        if (file.EndOfInput()) break;
        ++bytes;
    }
    if (bytes != file.FileSize())
        Finding(kName, "reading byte by byte meets " + std::to_string(bytes) + " bytes of " +
                           std::to_string(file.FileSize()));

    // Raw lines, from the start and from the middle.
    file.Reset();
    while (!file.EndOfInput()) file.ReadLine();
    file.Seek(file.FileSize() / 2);
    while (file.ReadTokens(line)) {
    }
}

// Written out, read back (by the same reader, opened again), written again.
void RoundTrip(THierarchyFile& file, const std::vector<TNode>& tree) {
    const std::string firstText = Write(tree, "first.txt");
    std::vector<TNode> second;
    if (!ReadTreeOf(WorkFolder() + "/first.txt", second, file)) Finding(kName, "the written text does not read back");
    if (second != tree) Finding(kName, "the written text reads back to another tree");
    const std::string secondText = Write(second, "second.txt");
    if (secondText != firstText)
        Finding(kName, "writing it again gives another text: " + FirstDifference(firstText, secondText));
}

} // namespace

void RunBlockText(const std::uint8_t* data, std::size_t size) {
    TAllocationWatch::Reset();
    const std::string path = WriteWorkFile("input.txt", std::string_view(reinterpret_cast<const char*>(data), size));
    {
        THierarchyFile file("Block text");
        std::vector<TNode> tree;
        if (ReadTreeOf(path, tree, file)) {
            ReadOtherWays(file, tree);
            if (Writable(tree)) RoundTrip(file, tree);
        }
    }
    CheckAllocations(kName, size);
}

} // namespace fuzz
