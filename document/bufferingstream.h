#pragma once
// Buffered output file for the writers of block-structured text: written bytes collect in memory
// and go to the file in one piece whenever more than the flush size has collected.
//
// Every failure (creating, writing, flushing, closing) raises EBlockFileError naming the file.
// Close() reports the last of them; a stream destroyed without Close() still writes the rest
// but can no longer report a failure, so writers call Close() when they are done.

#include <cstddef>
#include <string>
#include <string_view>

#include "document/hierarchyfile.h"

class TBufferingStream {
public:
    static constexpr std::size_t kFlushSize = 4096;

    // Creates the file, or truncates it when it exists.
    explicit TBufferingStream(std::string path, std::size_t flushSize = kFlushSize);
    ~TBufferingStream();
    TBufferingStream(const TBufferingStream&) = delete;
    TBufferingStream& operator=(const TBufferingStream&) = delete;

    void Write(std::string_view text) { Write(text.data(), text.size()); }
    void Write(const void* data, std::size_t n);
    // The text followed by CR LF.
    void WriteLine(std::string_view text);

    // Writes what has collected, forces it to the disk when sync is set, and closes the file.
    void Close(bool sync = true);
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    // Bytes written so far, collected ones included.
    long long Size() const { return written_ + static_cast<long long>(pending_.size()); }

private:
    void Flush();
    [[noreturn]] void Fail(const char* what, int error) const;

    std::string path_;
    int fd_ = -1;
    std::size_t flushSize_;
    std::string pending_;
    long long written_ = 0;
};

// The writing operations as free functions on a stream.
inline void WriteLine(TBufferingStream& stream, std::string_view text) {
    stream.WriteLine(text);
}
inline void WriteBytes(TBufferingStream& stream, const void* data, std::size_t n) {
    stream.Write(data, n);
}
