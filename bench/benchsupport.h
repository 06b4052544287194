#pragma once
// Helpers shared by the benchmarks: timing, failing with a message, and measuring in a child
// process so that every side starts from an untouched heap and pays for first touch alike.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The benchmark's name, for messages.
inline const char*& Name() {
    static const char* name = "bench";
    return name;
}

[[noreturn]] inline void Fail(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::fprintf(stderr, "%s: ", Name());
    std::vfprintf(stderr, fmt, args);
    std::fprintf(stderr, "\n");
    va_end(args);
    std::fflush(stderr);
    _exit(1);
}

// Runs the work in a child process and returns what it wrote back (a trivially copyable result).
template <class T, class Work>
T InChild(Work work) {
    int fds[2];
    if (pipe(fds) != 0) Fail("pipe failed");
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) Fail("fork failed");
    if (pid == 0) {
        close(fds[0]);
        T result{};
        try {
            result = work();
        } catch (const std::exception& e) {
            Fail("exception: %s", e.what());
        }
        const char* p = reinterpret_cast<const char*>(&result);
        size_t left = sizeof result;
        while (left > 0) {
            ssize_t n = write(fds[1], p, left);
            if (n <= 0) _exit(1);
            p += n;
            left -= size_t(n);
        }
        close(fds[1]);
        std::fflush(stdout);
        _exit(0);
    }
    close(fds[1]);
    T result{};
    char* p = reinterpret_cast<char*>(&result);
    size_t got = 0;
    while (got < sizeof result) {
        ssize_t n = read(fds[0], p + got, sizeof result - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got != sizeof result) {
        std::fprintf(stderr, "%s: a measuring run failed\n", Name());
        std::exit(1);
    }
    return result;
}

// Reads the file in blocks of the given size and calls line(begin, end) for every line ending in
// "\n" (end points at the "\n"): the least any line reader must do, for the scan limits.
template <class Line>
void ForEachLine(const std::string& path, size_t blockSize, Line line) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cant open " + path);
    std::vector<char> buf(blockSize * 2);
    size_t have = 0;
    for (;;) {
        const ssize_t r = ::read(fd, buf.data() + have, buf.size() - have);
        if (r < 0) {
            ::close(fd);
            throw std::runtime_error("cant read " + path);
        }
        if (r == 0) break;
        have += size_t(r);
        const char* p = buf.data();
        const char* end = p + have;
        while (const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)))) {
            line(p, eol);
            p = eol + 1;
        }
        have = size_t(end - p);
        std::memmove(buf.data(), p, have);
    }
    ::close(fd);
}

} // namespace bench
