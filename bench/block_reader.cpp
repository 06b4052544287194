// Block file reading speed.
//
// Writes a 200 MB block file of point lines ("    0 1.000000,2.000000,3.000000 0 -1 0.3333") inside
// a block, then reads it with THierarchyFile::ReadTokens and converts every number with
// std::from_chars. The limit it is compared with does the least any reader must do over the same
// bytes: one memchr pass for the line ends plus from_chars of every number, reading the file in
// blocks of the same size. Both sides sum what they read, and the sums must agree.
// The file lives in the system's temp folder and is removed afterwards; both sides read it from
// the page cache, and the best of a few alternating runs counts.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "document/bufferingstream.h"
#include "document/hierarchyfile.h"
#include "document/tokenizer.h"

namespace {

constexpr long long kFileBytes = 200LL * 1000 * 1000;
constexpr int kRuns = 3;

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// What a reader took from the file; both sides must agree.
struct TSums {
    long long lines = 0;
    long long integers = 0;
    double floats = 0;
};

// Appends a value as "%.{decimals}f" would write it in the C locale.
void AppendFixed(std::string& out, double v, int decimals) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    out.append(buf, r.ptr);
}

void AppendInt(std::string& out, long long v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Writes the test file: point lines as a document writer writes them.
void WriteFile(const std::string& path) {
    TBufferingStream stream(path, 1 << 20);
    stream.WriteLine("Object {");
    stream.WriteLine("  ID 0");
    stream.WriteLine("  Vertexs {");
    std::string line;
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>(seed >> 8);
    };
    for (long long i = 0; stream.Size() < kFileBytes; ++i) {
        line.assign("    ");
        AppendInt(line, i % 7);
        line += ' ';
        for (int k = 0; k < 3; ++k) {
            if (k) line += ',';
            AppendFixed(line, (next() % 2000001 - 1000000) / 1000.0, 6);
        }
        line += ' ';
        AppendInt(line, (i % 5 == 0) ? 33554432 : 0);
        line += ' ';
        AppendInt(line, (i % 3 == 0) ? i / 3 : -1);
        line += ' ';
        AppendFixed(line, (i % 4 == 0) ? 1.0 : 0.3333, 4);
        stream.WriteLine(line);
    }
    stream.WriteLine("  }");
    stream.WriteLine("}");
    stream.Close(false);
}

template <class T> bool Parse(std::string_view s, T& v) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Our reader: tokenized lines, the coordinate list split at commas, every number converted.
TSums ReadOurs(const std::string& path) {
    TSums sums;
    THierarchyFile file("Bench");
    file.Open(path);
    TTokenLine line;
    std::array<std::string_view, 3> xyz;
    while (file.ReadTokens(line)) {
        if (line.count < 5) continue;
        long long sub = 0, partner = 0;
        unsigned long long flags = 0;
        float weight = 0;
        if (!Parse(line[0], sub) || !Parse(line[2], flags) || !Parse(line[3], partner) ||
            !Parse(line[4], weight))
            continue;
        const std::size_t n = SplitTokens(line[1], xyz, ',');
        for (std::size_t k = 0; k < n; ++k) {
            float v = 0;
            if (Parse(xyz[k], v)) sums.floats += v;
        }
        sums.integers += sub + static_cast<long long>(flags) + partner;
        sums.floats += weight;
        ++sums.lines;
    }
    return sums;
}

// The limit: memchr for the line ends and from_chars for the numbers, nothing else.
TSums ReadLimit(const std::string& path) {
    TSums sums;
    bench::ForEachLine(path, THierarchyFile::kBlockSize, [&](const char* p, const char* eol) {
        // Fields: sub-mesh, x, y, z, flags, partner, weight.
        const char* q = p;
        int field = 0;
        long long ints = 0;
        float floats = 0;
        while (q < eol && field < 7) {
            while (q < eol && (*q == ' ' || *q == ',')) ++q;
            if (q == eol || *q == '\r') break;
            std::from_chars_result res;
            if (field == 0 || field == 5) {
                long long v;
                res = std::from_chars(q, eol, v);
                ints += v;
            } else if (field == 4) {
                unsigned long long v;
                res = std::from_chars(q, eol, v);
                ints += static_cast<long long>(v);
            } else {
                float v;
                res = std::from_chars(q, eol, v);
                floats += v;
            }
            if (res.ec != std::errc()) break;
            q = res.ptr;
            ++field;
        }
        if (field == 7) {
            sums.integers += ints;
            sums.floats += floats;
            ++sums.lines;
        }
    });
    return sums;
}

// The limit's per-line float sum runs in a different order than ours; compare at the precision a
// float sum of this size keeps.
bool SameSums(const TSums& a, const TSums& b) {
    return a.lines == b.lines && a.integers == b.integers &&
           std::abs(a.floats - b.floats) <= 1e-6 * std::max(1.0, std::abs(a.floats));
}

} // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("lumarind-block_reader-" + std::to_string(::getpid()));
    int status = 0;
    try {
        fs::create_directories(dir);
        const std::string path = (dir / "points.lmx").string();
        const auto writeStart = Clock::now();
        WriteFile(path);
        const double writeTime = Since(writeStart);
        const double mb = static_cast<double>(fs::file_size(path)) / 1e6;
        std::printf("file: %.1f MB written in %.2f s (%.0f MB/s)\n", mb, writeTime, mb / writeTime);

        double ours = 1e30, limit = 1e30;
        TSums oursSums, limitSums;
        ReadLimit(path); // warm the page cache
        for (int run = 0; run < kRuns; ++run) {
            auto start = Clock::now();
            oursSums = ReadOurs(path);
            const double o = Since(start);
            start = Clock::now();
            limitSums = ReadLimit(path);
            const double l = Since(start);
            std::printf("run %d: ReadTokens + from_chars %.3f s, memchr + from_chars %.3f s\n", run, o, l);
            ours = std::min(ours, o);
            limit = std::min(limit, l);
        }
        std::printf("lines: %lld, integer sum %lld, float sum %.6g\n", oursSums.lines, oursSums.integers,
                    oursSums.floats);
        if (!SameSums(oursSums, limitSums)) {
            std::fprintf(stderr, "block_reader: the two readers disagree (%lld / %lld lines)\n",
                         oursSums.lines, limitSums.lines);
            status = 1;
        } else {
            std::printf("RESULT block_reader %.0f MB/s\n", mb / ours);
            std::printf("RESULT block_reader_limit %.0f MB/s\n", mb / limit);
            std::printf("RESULT block_reader_vs_scan %.3f ratio\n", ours / limit);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "block_reader: %s\n", e.what());
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return status;
}
