/*
 * Reads a line-based text file made of key/value lines, nested blocks and lines that carry a
 * counted binary payload. A block is opened by a line whose value is "{" and closed by a "}" line.
 * THierarchyFile pulls the file through one growable buffer with pread and tracks the file offset
 * of the buffer's start (bufOffset_), the read position and the loaded length. Lines, tokens and
 * keys are views into that buffer or into scratch copies, and they stay valid only until the next
 * read. The first read runs header detection, and every error throws EBlockFileError naming the
 * file and the line or byte.
 */
#include "document/hierarchyfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/messagebox.h"
#include "platform/progress.h"

namespace {

// Bytes behind the buffer's capacity that line-end scans may read (never past the allocation).
constexpr std::size_t kPadding = 64;

// The lookup installed by SetBlockFileTextLookup. Without one, LookupText has built-in text for a
// single key and returns any other key unchanged.
TTextLookup g_textLookup = nullptr;

std::string LookupText(std::string_view key) {
    if (g_textLookup) return g_textLookup(key);
    if (key == "restrInvalidFileType") return ": not a valid file of this type.";
    return std::string(key);
}

// First CR or LF in [p, e), or null. May read up to 15 bytes past e (the buffer is padded).
const char* FindLineEnd(const char* p, const char* e) {
#if defined(__SSE2__)
    // Compares 16 bytes at once against CR and LF. The movemask has one bit per matching byte, and
    // its lowest set bit is the first line end: a CR at byte 5 of a chunk gives mask 0x20 and ctz
    // 5. A hit at or past e lies outside the range, so it counts as none.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; p < e; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
        if (mask) {
            const char* hit = p + __builtin_ctz(mask);
            return hit < e ? hit : nullptr;
        }
    }
    return nullptr;
#else
    // The plain loop reads nothing past e.
    for (; p < e; ++p)
        if (*p == '\r' || *p == '\n') return p;
    return nullptr;
#endif
}

// Byte classes of the line scanner.
enum : std::uint8_t {
    // The classes are bit flags so that one byte can belong to several. A tab is kSeparator |
    // kTab, so it separates tokens and also tells Tokenize that tabs need replacing.
    kSeparator = 1, // space, tab
    kQuote = 2,
    kComment = 4,
    kTab = 8,
    kHigh = 16, // 0x80 and above
};

struct TByteClasses {
    std::uint8_t c[256];
    // The table is built at compile time. Every byte not listed has class 0, which the token loop
    // passes over without further tests.
    constexpr TByteClasses() : c{} {
        c[static_cast<unsigned char>(' ')] = kSeparator;
        c[static_cast<unsigned char>('\t')] = kSeparator | kTab;
        c[static_cast<unsigned char>('"')] = kQuote;
        c[static_cast<unsigned char>(';')] = kComment;
        for (int i = 0x80; i < 0x100; ++i) c[i] = kHigh;
    }
};
constexpr TByteClasses kClasses;

// Splits a raw line: the comment is cut at the first ";" outside quotes, the rest trimmed and split
// at spaces and tabs outside quotes into at most kMaxTokens tokens. Returns the classes seen.
template <bool Cp932> unsigned ScanLine(std::string_view raw, TTokenLine& out) {
    // With Cp932 set, the byte after a CP932 lead byte is taken as part of the character and never
    // classified. Tokens are views into raw, so they live as long as raw does.
    const unsigned char* const b = reinterpret_cast<const unsigned char*>(raw.data());
    const unsigned char* const e = b + raw.size();
    const unsigned char* p = b;
    unsigned seen = 0;
    int n = 0;
    while (p < e) {
        unsigned k = kClasses.c[*p];
        // Between tokens.
        if (k & kSeparator) {
            seen |= k;
            ++p;
            continue;
        }
        // A ";" between tokens ends the line. A ";" that ends a token comes back here on the next
        // pass and stops the scan there.
        if (k & kComment) break;
        // A token: up to a separator or comment outside quotes.
        const unsigned char* start = p;
        bool quoted = false;
        for (; p < e; ++p) {
            k = kClasses.c[*p];
            if (k == 0) continue;
            seen |= k;
            if (k & kQuote) {
                quoted = !quoted;
            } else if (Cp932 && (k & kHigh) && IsCp932LeadByte(*p)) {
                // A lead byte that is the last byte of the line stays alone.
                if (p + 1 < e) ++p; // the trail byte belongs to the character
            } else if (!quoted && (k & (kSeparator | kComment))) {
                // p is left on the separator or ";", so the outer loop skips the separator or
                // stops at the comment.
                break;
            }
        }
        // Tokens past kMaxTokens are still scanned for their classes but dropped, so count never
        // exceeds kMaxTokens.
        if (n < TTokenLine::kMaxTokens) {
            std::string_view token = TrimText(
                std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start)));
            if (!token.empty()) out.tokens[n++] = token;
        }
    }
    out.count = n;
    // The whole line runs up to where the scan stopped: the comment's ";" or the end of raw.
    out.line = TrimText(std::string_view(raw.data(), static_cast<std::size_t>(p - b)));
    return seen;
}

// Length of a raw line without its comment (the first ";" outside quotes).
std::size_t CommentCut(std::string_view raw, bool cp932) {
    // Uses the same quote and lead-byte rule as ScanLine. For `a "x;y" ; z` it returns 8, the ";"
    // after the closing quote.
    bool quoted = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c == '"')
            quoted = !quoted;
        else if (cp932 && IsCp932LeadByte(c))
            ++i;
        else if (c == ';' && !quoted)
            return i;
    }
    return raw.size();
}

// The hexadecimal count of a payload token (after its "$"); values past 64 bits saturate. False
// when the text is not a hexadecimal number.
bool ParseCount(std::string_view digits, std::uint64_t& count) {
    // An empty count is false, and the caller then reads the count as 0. Example: "1A" steps 0 to
    // 1 to 26. Once the value passes 2^60 - 1 it becomes all ones, and it stays there for every
    // later digit.
    if (digits.empty()) return false;
    count = 0;
    for (char ch : digits) {
        unsigned d;
        if (ch >= '0' && ch <= '9')
            d = static_cast<unsigned>(ch - '0');
        else if (ch >= 'a' && ch <= 'f')
            d = static_cast<unsigned>(ch - 'a' + 10);
        else if (ch >= 'A' && ch <= 'F')
            d = static_cast<unsigned>(ch - 'A' + 10);
        else
            return false;
        count = count > (~std::uint64_t(0) >> 4) ? ~std::uint64_t(0) : (count << 4) | d;
    }
    return true;
}

} // namespace

TTextLookup SetBlockFileTextLookup(TTextLookup lookup) {
    // Returns the lookup it replaces, so a caller can put it back.
    TTextLookup previous = g_textLookup;
    g_textLookup = lookup;
    return previous;
}

// The capacity leaves out the zeroed padding, so FindLineEnd's reads of up to 15 bytes past the
// loaded data stay inside the allocation.
THierarchyFile::THierarchyFile(std::string formatName)
    : formatName_(std::move(formatName)), buf_(2 * kBlockSize + kPadding, 0), cap_(2 * kBlockSize) {}

THierarchyFile::~THierarchyFile() {
    // Resets the shared progress bar, whose maximum Open set to this file's size.
    Close();
    Progress().SetPosition(0);
}

void THierarchyFile::Open(const std::string& path) {
    Close();
    struct stat st;
    // stat reports a missing file without the errno text. fstat on the opened descriptor then
    // checks that the file is regular, and the descriptor is closed before that failure is thrown.
    if (::stat(path.c_str(), &st) != 0) throw EBlockFileError("cant open " + path, path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EBlockFileError("cant open " + path + ": " + std::strerror(errno), path);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EBlockFileError("cant open " + path + ": not a regular file", path);
    }
    fd_ = fd;
    // The size bounds payload counts and skips and is the maximum of the progress bar.
    fileSize_ = static_cast<long long>(st.st_size);
    path_ = path;
    ResetState();
    payload_.clear();
    Progress().SetMaximum(fileSize_);
}

void THierarchyFile::Close() {
    // Only the descriptor and the buffer positions are dropped. ResetState clears the parsing
    // state.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pos_ = len_ = 0;
}

void THierarchyFile::ResetState() {
    pos_ = len_ = 0;
    bufOffset_ = 0;
    endOfInput_ = false;
    depth_ = 0;
    blocks_.clear();
    openerKey_.clear();
    openerLine_ = 0;
    lineNumber_ = 0;
    lineOffset_ = 0;
    lineKnown_ = true;
    lineRead_ = false;
    tokenCalls_ = 0;
}

void THierarchyFile::Reset() {
    ResetState();
}

std::size_t THierarchyFile::Fill(std::size_t keepFrom, std::size_t& loaded) {
    // Moves the bytes from keepFrom onward to the front and adds keepFrom to bufOffset_, so file
    // offset = bufOffset_ + index still holds. The return value is that shift, which callers
    // subtract from their own buffer indexes. Without a file only the shift happens.
    loaded = 0;
    if (keepFrom > 0) {
        const std::size_t kept = len_ - keepFrom;
        if (kept) std::memmove(buf_.data(), buf_.data() + keepFrom, kept);
        bufOffset_ += static_cast<long long>(keepFrom);
        pos_ -= keepFrom;
        len_ = kept;
    }
    if (fd_ < 0) return keepFrom;
    if (cap_ - len_ < kBlockSize) {
        // A line longer than the buffer: grow it (geometrically, so long lines stay linear).
        cap_ = std::max(cap_ * 2, len_ + kBlockSize);
        buf_.resize(cap_ + kPadding, 0);
    }
    // Reads at least one block and at most half the capacity, never more than the free room.
    const std::size_t want = std::min(cap_ - len_, std::max(kBlockSize, cap_ / 2));
    for (;;) {
        // pread at the file offset right after the loaded bytes, so reading never depends on the
        // descriptor's own position. EINTR is retried and any other error throws. A result of 0
        // means end of file.
        const ssize_t r = ::pread(fd_, buf_.data() + len_, want, bufOffset_ + static_cast<long long>(len_));
        if (r >= 0) {
            loaded = static_cast<std::size_t>(r);
            break;
        }
        if (errno != EINTR) FailRead(std::strerror(errno));
    }
    len_ += loaded;
    return keepFrom;
}

std::uint8_t THierarchyFile::ReadCharSlow() {
    // Returns 0 once input is exhausted and sets endOfInput_, so later calls return at once.
    if (endOfInput_) return 0;
    std::size_t loaded;
    Fill(pos_, loaded);
    if (loaded == 0) {
        endOfInput_ = true;
        return 0;
    }
    return static_cast<std::uint8_t>(buf_[pos_++]);
}

bool THierarchyFile::NextRawLine(std::size_t& begin, std::size_t& end) {
    if (endOfInput_) return false;
    // Gives the line's start and end indexes without the terminator and leaves the read position
    // just after the terminator.
    std::size_t scan = pos_;
    for (;;) {
        const char* base = buf_.data();
        const char* hit = FindLineEnd(base + scan, base + len_);
        if (hit) {
            begin = pos_;
            end = static_cast<std::size_t>(hit - base);
            pos_ = end + 1;
            // A CR ends the line; the LF of a CR LF pair goes with it. A bare LF drops nothing.
            if (*hit == '\r' && skipAfterLineEnd_) {
                if (pos_ == len_) {
                    std::size_t loaded;
                    // A CR as the last loaded byte needs the next byte to see whether an LF
                    // follows. Fill drops everything before the line, so both indexes are shifted
                    // back.
                    const std::size_t shift = Fill(begin, loaded);
                    begin -= shift;
                    end -= shift;
                }
                if (pos_ < len_ && buf_[pos_] == '\n') ++pos_;
            }
            break;
        }
        // No line end in the buffer: load more, keeping the start of the line.
        std::size_t loaded;
        Fill(pos_, loaded);
        if (loaded == 0) {
            endOfInput_ = true;
            // Input ended and nothing was left over, so there is no line.
            if (pos_ == len_) return false;
            // The last line of a file that does not end with a line end.
            begin = pos_;
            end = len_;
            pos_ = len_;
            break;
        }
        // The old bytes, now at the front, held no line end, so only the newly loaded bytes are
        // scanned.
        scan = len_ - loaded;
    }
    // The file offset of the line's first byte, which error messages use. Example: bufOffset_ 8192
    // and begin 10 give 8202.
    lineOffset_ = bufOffset_ + static_cast<long long>(begin);
    ++lineNumber_;
    lineRead_ = true;
    return true;
}

bool THierarchyFile::NextLineText(std::string_view& text) {
    if (!textMode_) {
        if (endOfInput_) return false;
        headerLine_.clear();
        // The first call looks for the header, and the detected header line is returned as the
        // first line. Without a header the user is told the file is not valid, and input is marked
        // ended so every later read returns false.
        if (DetectHeader(headerLine_)) {
            textMode_ = true;
            lineKnown_ = false; // lines before the header were not counted
            text = headerLine_;
            return true;
        }
        ShowMessageBox(formatName_ + LookupText("restrInvalidFileType"), mtError, mbOK);
        pos_ = len_;
        endOfInput_ = true;
        return false;
    }
    std::size_t b, e;
    if (!NextRawLine(b, e)) return false;
    // The view points into the buffer and is good only until the next read that refills it.
    text = std::string_view(buf_.data() + b, e - b);
    return true;
}

bool THierarchyFile::DetectHeader(std::string&) {
    // The base class finds no header, so reading through it always reports an invalid file.
    return false;
}

std::string_view THierarchyFile::ReadLine() {
    std::string_view raw;
    if (!NextLineText(raw)) return {};
    // Most lines have neither a comment nor a tab: two vectorised scans decide that, and only
    // lines with a ";" pay for the byte-by-byte quote and lead-byte walk.
    if (std::memchr(raw.data(), ';', raw.size()))
        raw = raw.substr(0, CommentCut(raw, UsesCp932Rule(raw, encoding_)));
    if (!std::memchr(raw.data(), '\t', raw.size())) return raw;
    // The result is then a view of scratch_, which the next ReadLine or Tokenize overwrites.
    scratch_.assign(raw);
    std::replace(scratch_.begin(), scratch_.end(), '\t', ' ');
    return scratch_;
}

bool THierarchyFile::Tokenize(std::string_view raw, TTokenLine& line) {
    bool cp932 = encoding_ == TTextEncoding::teCp932;
    // The first scan uses the declared encoding. Tabs force a rescan of a tab-free copy, so the
    // tokens then point into scratch_.
    unsigned seen = cp932 ? ScanLine<true>(raw, line) : ScanLine<false>(raw, line);
    if (seen & kTab) {
        // Tabs read as spaces, also inside quotes and in the whole line.
        scratch_.assign(raw);
        std::replace(scratch_.begin(), scratch_.end(), '\t', ' ');
        raw = scratch_;
        seen = cp932 ? ScanLine<true>(raw, line) : ScanLine<false>(raw, line);
    }
    // In automatic mode, a line with high bytes that is not valid UTF-8 is scanned again under the
    // CP932 rule. lineIsCp932_ records the result so that Text converts this line's tokens
    // correctly.
    if (!cp932 && (seen & kHigh) && encoding_ == TTextEncoding::teAuto && !IsValidUtf8(raw)) {
        cp932 = true;
        ScanLine<true>(raw, line);
    }
    lineIsCp932_ = cp932;
    line.key = line.count > 0 ? line.tokens[0] : std::string_view();
    // A line with one token gets kNilToken as its value, which tells a lone key apart from a line
    // with no tokens. A line with no tokens (blank or comment only) returns false and is skipped
    // by the caller.
    line.value = line.count > 1 ? line.tokens[1] : line.count == 1 ? kNilToken : std::string_view();
    return line.count > 0;
}

bool THierarchyFile::ReadTokens(TTokenLine& line) {
    return ReadTokensImpl(line, true);
}

bool THierarchyFile::ReadTokensImpl(TTokenLine& line, bool keepPayload) {
    // Updates the progress bar only on every hundredth call, to keep the cost low.
    if (++tokenCalls_ % 100 == 0) Progress().SetPosition(ConsumedBytes());
    for (;;) {
        std::string_view raw;
        if (!NextLineText(raw)) {
            line.count = 0;
            line.key = line.value = line.line = {};
            // In strict mode, running out of input while blocks are open is an error against the
            // innermost open block.
            if (strictEnd_ && !blocks_.empty()) FailCutShort(blocks_.back().first, blocks_.back().second);
            return false;
        }
        if (Tokenize(raw, line)) break;
    }
    if (line.count >= 2 && line.value == "{") {
        // Remembers the key (at most 60 bytes) and line of the latest block opener. EnterBlock and
        // SkipBlock use them to name the block in errors.
        openerKey_.assign(line.key.substr(0, 60));
        openerLine_ = LineNumber();
    }
    if (line.HasPayload()) {
        std::uint64_t count = 0;
        // A malformed count reads as 0, so no payload bytes are consumed.
        if (!ParseCount(line.tokens[1].substr(1), count)) count = 0;
        if (keepPayload)
            ReadPayload(count, line);
        else
            SkipPayload(count);
    }
    return true;
}

void THierarchyFile::ReadPayload(std::uint64_t count, TTokenLine& line) {
    // Reading the payload may reload the buffer, so a line that lives there moves to a copy first.
    const char* base = line.line.data();
    // std::less gives a total order even for pointers into unrelated objects, so this test is well
    // defined when the line lives elsewhere.
    std::less<const char*> before;
    if (!before(base, buf_.data()) && before(base, buf_.data() + buf_.size())) {
        lineCopy_.assign(line.line);
        auto rebase = [&](std::string_view& v) {
            // kNilToken lies outside the line, so it is left alone.
            if (!v.empty() && v.data() != kNilToken.data())
                v = std::string_view(lineCopy_.data() + (v.data() - base), v.size());
        };
        for (int i = 0; i < line.count; ++i) rebase(line.tokens[i]);
        rebase(line.key);
        rebase(line.value);
        rebase(line.line);
    }
    // A count is never trusted beyond the bytes the file still holds.
    const long long left = std::max(0LL, fileSize_ - ConsumedBytes());
    const bool cut = count > static_cast<std::uint64_t>(left);
    // Example: with 100 bytes left and a count of 0x200 (512), only 100 bytes are read and input
    // then ends.
    const std::size_t n = cut ? static_cast<std::size_t>(left) : static_cast<std::size_t>(count);
    if (cut && strictEnd_) FailPayloadCutShort();
    payload_.resize(n);
    payload_.resize(ReadBytes(payload_.data(), n));
    if (cut) {
        pos_ = len_;
        endOfInput_ = true;
    }
}

void THierarchyFile::SkipPayload(std::uint64_t count) {
    const long long left = std::max(0LL, fileSize_ - ConsumedBytes());
    if (strictEnd_ && count > static_cast<std::uint64_t>(left)) FailPayloadCutShort();
    // A count past the end becomes left + 1, which Skip treats as running off the file, so input
    // ends.
    Skip(count > static_cast<std::uint64_t>(left) ? left + 1 : static_cast<long long>(count));
}

bool THierarchyFile::ReadKeyValue(std::string_view& key, std::string_view& value) {
    TTokenLine line;
    // The key and value are views that stay valid only until the next read.
    const bool got = ReadTokens(line);
    key = line.key;
    value = line.value;
    return got;
}

// Searches only the current level: nested blocks under other keys are skipped whole, so their keys
// never match. Payloads are read, and an empty view means the key was not found before the end.
std::string_view THierarchyFile::FindKey(std::string_view key) {
    TTokenLine line;
    while (ReadTokensImpl(line, true)) {
        if (line.key == key) return line.value;
        if (line.value == "{") SkipBlock();
    }
    return {};
}

// Counts the nesting: each "{" value adds one and each "}" key takes one away. Payloads are
// skipped unread, so their bytes are never taken for lines.
void THierarchyFile::SkipBlock() {
    long long depth = 1;
    TTokenLine line;
    // The block being skipped is the one the most recent opening line began; an end of input
    // inside it is reported against that block, not against the blocks around it.
    blocks_.emplace_back(openerKey_, openerLine_);
    const std::size_t mark = blocks_.size();
    while (ReadTokensImpl(line, false)) {
        if (line.key == "}") {
            if (--depth == 0) break;
        } else if (line.value == "{") {
            ++depth;
        }
    }
    // Drops the entry pushed above, along with any entries above it. This also happens when input
    // ended inside the block without strict mode.
    if (blocks_.size() >= mark) blocks_.resize(mark - 1);
}

void THierarchyFile::Skip(long long n) {
    // A jump inside the loaded bytes only moves the position. Otherwise the buffer is emptied and
    // bufOffset_ moves, so the next read refills from the new offset.
    if (n <= 0 || endOfInput_) return;
    const std::size_t avail = len_ - pos_;
    if (static_cast<unsigned long long>(n) <= avail) {
        pos_ += static_cast<std::size_t>(n);
        return;
    }
    const long long here = ConsumedBytes();
    // Running off the end parks the offset at the file end (or where reading stood, if that is
    // later) and ends input.
    if (n > fileSize_ - here) {
        // Past the end of the file.
        bufOffset_ = std::max(here, fileSize_);
        pos_ = len_ = 0;
        endOfInput_ = true;
        return;
    }
    bufOffset_ = here + n;
    pos_ = len_ = 0;
}

void THierarchyFile::Seek(long long position) {
    if (position < 0) position = 0;
    endOfInput_ = false;
    lineRead_ = false;
    // Line numbers are only known after a seek to 0, so later messages give byte offsets only.
    // lineNumber_ is otherwise left as it was.
    lineKnown_ = position == 0;
    if (lineKnown_) lineNumber_ = 0;
    // Keeps the loaded bytes when the target lies within them. Example: bufOffset_ 4096, len_ 8192
    // and Seek(5000) give pos_ 904.
    if (position >= bufOffset_ && position <= bufOffset_ + static_cast<long long>(len_)) {
        pos_ = static_cast<std::size_t>(position - bufOffset_);
    } else {
        bufOffset_ = position;
        pos_ = len_ = 0;
    }
}

std::size_t THierarchyFile::ReadBytes(void* dest, std::size_t n) {
    char* out = static_cast<char*>(dest);
    std::size_t got = 0;
    while (got < n) {
        if (pos_ == len_) {
            // Without a file, or once input has ended, the copy stops short and the count read so
            // far is returned.
            if (endOfInput_ || fd_ < 0) {
                endOfInput_ = true;
                break;
            }
            // At least one block still wanted bypasses the buffer. Afterwards the empty buffer is
            // placed just past the bytes read.
            if (n - got >= kBlockSize) {
                // Large runs go straight to the destination.
                const long long at = ConsumedBytes();
                const ssize_t r = ::pread(fd_, out + got, n - got, at);
                if (r < 0) {
                    if (errno == EINTR) continue;
                    FailRead(std::strerror(errno));
                }
                if (r == 0) {
                    endOfInput_ = true;
                    break;
                }
                got += static_cast<std::size_t>(r);
                bufOffset_ = at + r;
                pos_ = len_ = 0;
                continue;
            }
            std::size_t loaded;
            Fill(pos_, loaded);
            if (loaded == 0) {
                endOfInput_ = true;
                break;
            }
        }
        const std::size_t take = std::min(n - got, len_ - pos_);
        std::memcpy(out + got, buf_.data() + pos_, take);
        pos_ += take;
        got += take;
    }
    return got;
}

std::size_t THierarchyFile::ReadBytes(std::vector<std::uint8_t>& stream, std::size_t n) {
    // Like ReadPayload, a request past the file's end is clamped to the bytes left and then ends
    // input. Unlike ReadPayload, it never fails in strict mode.
    const long long left = std::max(0LL, fileSize_ - ConsumedBytes());
    const bool cut = n > static_cast<unsigned long long>(left);
    stream.resize(cut ? static_cast<std::size_t>(left) : n);
    stream.resize(ReadBytes(stream.data(), stream.size()));
    if (cut) {
        pos_ = len_;
        endOfInput_ = true;
    }
    return stream.size();
}

std::string THierarchyFile::Text(std::string_view token) const {
    // Uses the encoding of the most recently tokenized line, so a token must be converted before
    // the next line is tokenized.
    return ToUtf8(token, lineIsCp932_ ? TTextEncoding::teCp932 : TTextEncoding::teUtf8);
}

void THierarchyFile::EnterBlock() {
    // At depth_ equal to maxDepth_ the next entry throws. The opener recorded by ReadTokensImpl
    // names the block in any later cut-short error.
    if (depth_ >= maxDepth_) Fail("blocks are nested deeper than " + std::to_string(maxDepth_) + " levels");
    ++depth_;
    blocks_.emplace_back(openerKey_, openerLine_);
}

void THierarchyFile::FailCutShort(std::string_view block, long long line) const {
    std::string what = "the file ends inside the \"" + std::string(block) + "\" block";
    // A line of 0 or below leaves out the "opened at line" part.
    if (line > 0) what += " opened at line " + std::to_string(line);
    throw EBlockFileError(path_ + ": " + what + ": it is cut short", path_, line, ConsumedBytes());
}

void THierarchyFile::FailPayloadCutShort() const {
    Fail("the data of this line is cut short: the file ends before it does");
}

std::string THierarchyFile::Where() const {
    std::string where = path_.empty() ? formatName_ : path_;
    const std::string offset = std::to_string(lineRead_ ? lineOffset_ : ConsumedBytes());
    if (lineRead_ && lineKnown_) return where + ": line " + std::to_string(lineNumber_) + ", byte " + offset;
    return where + ": byte " + offset;
}

void THierarchyFile::Fail(std::string_view what) const {
    throw EBlockFileError(Where() + ": " + std::string(what), path_, LineNumber(),
                          lineRead_ ? lineOffset_ : ConsumedBytes());
}

void THierarchyFile::FailRead(const char* what) const {
    throw EBlockFileError("cant read " + path_ + ": " + what, path_, 0, ConsumedBytes());
}
