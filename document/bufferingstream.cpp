/*
 * Implements the buffered file over a POSIX descriptor. The constructor opens the file; Write and
 * WriteLine append to pending_ and call Flush once it grows past the flush size; Close flushes,
 * can fsync, and closes. Every failure goes through Fail, which throws EBlockFileError with the
 * path and the current Size().
 */
#include "document/bufferingstream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

TBufferingStream::TBufferingStream(std::string path, std::size_t flushSize)
    : path_(std::move(path)), flushSize_(flushSize) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) Fail("cant create ", errno);
    pending_.reserve(flushSize_ + 256);
}

TBufferingStream::~TBufferingStream() {
    if (fd_ < 0) return;
    try {
        Close(false);
    } catch (const EBlockFileError&) {
        // Nothing can be reported from here; writers that care call Close().
    }
}

void TBufferingStream::Write(const void* data, std::size_t n) {
    if (fd_ < 0) Fail("cant write ", EBADF);
    pending_.append(static_cast<const char*>(data), n);
    // The test is strictly greater than. With the default 4096, a buffer of exactly 4096 bytes
    // stays in memory until the next write.
    if (pending_.size() > flushSize_) Flush();
}

void TBufferingStream::WriteLine(std::string_view text) {
    if (fd_ < 0) Fail("cant write ", EBADF);
    pending_.append(text);
    pending_.append("\r\n", 2);
    if (pending_.size() > flushSize_) Flush();
}

void TBufferingStream::Flush() {
    const char* p = pending_.data();
    std::size_t left = pending_.size();
    while (left > 0) {
        // write may take fewer bytes than it was asked to. The loop moves past what it took and
        // retries when the call was interrupted by EINTR.
        const ssize_t r = ::write(fd_, p, left);
        if (r < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            // The buffer is cleared before throwing, so a later Close, from the destructor as
            // well, does not try to write the same bytes again.
            pending_.clear();
            Fail("cant write ", error);
        }
        p += r;
        left -= static_cast<std::size_t>(r);
        written_ += r;
    }
    pending_.clear();
}

void TBufferingStream::Close(bool sync) {
    if (fd_ < 0) return;
    int error = 0;
    // The descriptor is closed even when the flush fails, and then the flush error is rethrown
    // unchanged.
    try {
        Flush();
    } catch (const EBlockFileError&) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
    if (sync && ::fsync(fd_) != 0) error = errno;
    // A close error is kept only when fsync has not already failed, so the first error is the one
    // reported.
    if (::close(fd_) != 0 && !error) error = errno;
    fd_ = -1;
    if (error) Fail("cant write ", error);
}

void TBufferingStream::Fail(const char* what, int error) const {
    throw EBlockFileError(what + path_ + ": " + std::strerror(error), path_, 0, Size());
}
