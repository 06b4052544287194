// Tests of the buffered writer.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "document/bufferingstream.h"
#include "document/hierarchyfile.h"
#include "document/tests/tempfiles.h"

namespace {

// Reads the file as raw bytes so that the "\r\n" line ends the stream writes are compared exactly.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Asks the file system for the size instead of reading the file, so the test can see what has
// reached the disk while the stream still holds unwritten lines; -1 when stat fails.
long long SizeOnDisk(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

TEST(BufferingStream, CollectsAndWritesInPieces) {
    TTempDir dir;
    const std::string path = dir.Write("out.lmx", "old content that must go");
    std::string expected;
    {
        TBufferingStream stream(path);
        EXPECT_EQ(SizeOnDisk(path), 0); // truncated on creation
        stream.WriteLine("Header {");
        expected += "Header {\r\n";
        EXPECT_EQ(SizeOnDisk(path), 0); // still collecting
        // Just over the flush size goes out in one piece.
        const std::string line(TBufferingStream::kFlushSize, 'a');
        stream.WriteLine(line);
        expected += line + "\r\n";
        EXPECT_EQ(SizeOnDisk(path), static_cast<long long>(expected.size()));
        stream.WriteLine("}");
        expected += "}\r\n";
        EXPECT_EQ(stream.Size(), static_cast<long long>(expected.size()));
        // The rest is written when the stream goes.
    }
    EXPECT_EQ(ReadFile(path), expected);
}

TEST(BufferingStream, PayloadsRoundTripThroughTheReader) {
    TTempDir dir;
    const std::string path = dir.File("bin.lmx");
    std::string bytes;
    // 768 bytes holding each value from 0 to 255 three times; 768 is 0x300, the count the "bin
    // $300" line announces.
    for (int i = 0; i < 3 * 256; ++i) bytes += static_cast<char>(i);
    TBufferingStream stream(path);
    stream.WriteLine("Bitmap {");
    stream.WriteLine("  bin $300");
    WriteBytes(stream, bytes.data(), bytes.size());
    WriteLine(stream, "}");
    stream.Close();
    EXPECT_FALSE(stream.IsOpen());
    // Once closed, a further write is expected to throw rather than silently reopen or drop the
    // line.
    EXPECT_THROW(stream.WriteLine("late"), EBlockFileError);

    THierarchyFile reader("Test");
    reader.Open(path);
    TTokenLine line;
    ASSERT_TRUE(reader.ReadTokens(line));
    // The first read gives "Bitmap {"; this one gives the "bin $300" line and takes the 768 bytes
    // after it as its payload.
    ASSERT_TRUE(reader.ReadTokens(line));
    EXPECT_EQ(std::string(reader.Payload().begin(), reader.Payload().end()), bytes);
    ASSERT_TRUE(reader.ReadTokens(line));
    EXPECT_EQ(line.key, "}");
}

TEST(BufferingStream, FailuresNameTheFile) {
    TTempDir dir;
    const std::string inMissingFolder = dir.File("no/such/folder/out.lmx");
    try {
        TBufferingStream stream(inMissingFolder);
        FAIL();
    } catch (const EBlockFileError& e) {
        EXPECT_NE(std::string(e.what()).find(inMissingFolder), std::string::npos) << e.what();
    }
    // A device that is always full: the first piece that goes out fails.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no full device";
    // Opening /dev/full succeeds but every write to it fails, so "short" stays collected and only
    // the oversized line that forces a flush is expected to throw.
    TBufferingStream full("/dev/full");
    full.WriteLine("short");
    EXPECT_THROW(full.WriteLine(std::string(TBufferingStream::kFlushSize, 'x')), EBlockFileError);
}

} // namespace
