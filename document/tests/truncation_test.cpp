// Damaged block files: cut at every byte, with every payload count altered, and with single bytes
// replaced. Reading them must give a clean result or a clean error, never a crash or an
// allocation beyond the file's size.
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/hierarchyfile.h"
#include "document/tests/tempfiles.h"

namespace {

const std::string kSample = std::string("Header {\r\n"
                                        "  CreatedBy \"Lumarind test\"\r\n"
                                        "  Format 3\r\n"
                                        "}\r\n"
                                        "Bitmap {\r\n"
                                        "  0 2 2 \"pic; one.bmp\" ; comment\r\n"
                                        "  bin $10\r\n") +
                            std::string("\r\n}\0\r{\n\r\r}\n$;\"\t\xFF", 16) +
                            "}\r\n"
                            "Skipped {\r\n"
                            "  Inner {\r\n"
                            "    bin $4\r\n"
                            "}}}\n"
                            "  }\r\n"
                            "  x 1\r\n"
                            "}\r\n"
                            "Object {\r\n"
                            "  ID 0\r\n"
                            "  Vertexs {\r\n"
                            "    0 1.000000,2.000000,3.000000 0 -1 0.3333\r\n"
                            "    0 -1.5,0,2 0 -1 0.3333\r\n"
                            "  }\r\n"
                            "  Deep {\r\n"
                            "    Deeper {\r\n"
                            "      data $3\r\n"
                            "abc\r\n"
                            "    }\r\n"
                            "  }\r\n"
                            "}\r\n";

// Follows every block by recursion, skips "Skipped" blocks whole, and records what it saw.
class TWalker : public THierarchyFile {
public:
    TWalker() : THierarchyFile("Walk") {}
    std::vector<std::string> events;

    void Walk() {
        FindKey("Format");
        Reset();
        Block();
    }

private:
    void Block() {
        TBlockLevel level(*this);
        TTokenLine line;
        while (ReadTokens(line)) {
            if (line.key == "}") return;
            std::string event = std::string(line.key) + "=" + std::string(line.value);
            if (line.HasPayload()) {
                // Never more than the file holds, whatever the count says.
                EXPECT_LE(Payload().size(), static_cast<std::size_t>(FileSize()));
                EXPECT_LE(Payload().capacity(), static_cast<std::size_t>(FileSize()));
                event += " payload " + std::string(Payload().begin(), Payload().end());
            }
            events.push_back(event);
            if (line.value == "{") {
                if (line.key == "Skipped")
                    SkipBlock();
                else
                    Block();
            }
        }
    }
};

// Walks a file; returns the events, with "error: ..." last when the reader raised its error.
std::vector<std::string> WalkFile(const std::string& path) {
    TWalker walker;
    try {
        walker.Open(path);
        walker.Walk();
    } catch (const EBlockFileError& e) {
        walker.events.push_back(std::string("error: ") + e.what());
    }
    return walker.events;
}

TEST(DamagedFiles, CutAtEveryByte) {
    TTempDir dir;
    const std::vector<std::string> full = WalkFile(dir.Write("full.lmx", kSample));
    ASSERT_EQ(full.size(), 15u);
    EXPECT_EQ(full[5], "bin=$10 payload " + kSample.substr(kSample.find("$10") + 5, 16));
    EXPECT_EQ(full[6], "Skipped={");
    EXPECT_EQ(full[7], "Object={"); // the skipped block's payload did not end it early
    EXPECT_EQ(full.back(), "data=$3 payload abc");

    for (std::size_t cut = 0; cut < kSample.size(); ++cut) {
        const std::vector<std::string> events = WalkFile(dir.Write("cut.lmx", kSample.substr(0, cut)));
        ASSERT_LE(events.size(), full.size()) << "cut at " << cut;
        // Everything before the last event is what the whole file gives; the last one may be cut.
        for (std::size_t i = 0; i + 1 < events.size(); ++i)
            ASSERT_EQ(events[i], full[i]) << "cut at " << cut << ", event " << i;
    }
}

TEST(DamagedFiles, EveryPayloadCountAltered) {
    const std::vector<std::string> counts = {
        "0",
        "1",
        "2",
        "f",
        "10",
        "11",
        "ff",
        "7fffffff",
        "80000000",
        "ffffffff",
        "FFFFFFFFFFFFFFFF",
        "10000000000000000000000",
        "",
        "zz",
        "-1",
        "1g",
        " 3",
    };
    TTempDir dir;
    for (std::size_t at = kSample.find('$'); at != std::string::npos; at = kSample.find('$', at + 1)) {
        std::size_t end = at + 1;
        while (end < kSample.size() && std::isxdigit(static_cast<unsigned char>(kSample[end]))) ++end;
        if (end == at + 1) continue; // a "$" inside a payload
        for (const std::string& count : counts) {
            const std::string text = kSample.substr(0, at + 1) + count + kSample.substr(end);
            const std::vector<std::string> events = WalkFile(dir.Write("count.lmx", text));
            EXPECT_FALSE(events.empty());
            for (const std::string& e : events) EXPECT_EQ(e.rfind("error: ", 0), std::string::npos) << e;
        }
    }
}

TEST(DamagedFiles, EveryByteReplaced) {
    const std::string replacements("{}$\r\n\";\0\x82", 9);
    TTempDir dir;
    for (std::size_t at = 0; at < kSample.size(); ++at) {
        for (char r : replacements) {
            std::string text = kSample;
            text[at] = r;
            const std::vector<std::string> events = WalkFile(dir.Write("bytes.lmx", text));
            for (const std::string& e : events) EXPECT_EQ(e.rfind("error: ", 0), std::string::npos) << e;
        }
    }
}

} // namespace
