#pragma once
// Reader of block-structured text files: line-oriented text in which a line whose last token is
// "{" opens a block, a line "}" closes it, and every other line is a key followed by values. A line
// whose second token is "$" followed by a hexadecimal count n carries n raw bytes right after its
// line end (a payload); the next line starts after them.
//
// Format readers derive from THierarchyFile and interpret the tokens; the reader itself knows
// nothing about keys. It scans its buffer in place: lines and tokens are views into the buffer and
// stay valid only until the next call that reads from the file.
//
// Lines end at CR, LF or CR LF. A ";" outside double quotes starts a comment. Tabs read as spaces;
// leading and trailing white space is ignored and empty lines are skipped.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/tokenizer.h"

// A block file could not be opened or read, or its content broke a limit. The message names the
// file and, where known, the line and the byte offset.
class EBlockFileError : public std::runtime_error {
public:
    EBlockFileError(const std::string& message, std::string path = {}, long long line = 0,
                    long long offset = -1)
        : std::runtime_error(message), path_(std::move(path)), line_(line), offset_(offset) {}
    const std::string& Path() const { return path_; }
    long long Line() const { return line_; }     // 1-based; 0 when unknown
    long long Offset() const { return offset_; } // byte offset in the file; -1 when unknown

private:
    std::string path_;
    long long line_;
    long long offset_;
};

// The second token of a line that has only one.
inline constexpr std::string_view kNilToken = "<nil>";

// One tokenized line. All views point into the reader's buffer and are valid until its next read.
struct TTokenLine {
    static constexpr int kMaxTokens = 31;
    std::string_view key;   // token 0; empty when nothing was read
    std::string_view value; // token 1; "<nil>" when the line has one token
    std::string_view line;  // the whole line without its comment, trimmed
    std::array<std::string_view, kMaxTokens> tokens{};
    int count = 0; // tokens found, at most kMaxTokens (the rest of a longer line is not split)

    // Token i, or an empty view when the line has fewer tokens.
    std::string_view operator[](int i) const { return i >= 0 && i < count ? tokens[i] : std::string_view(); }
    // Whether the line announces a payload (its second token begins with "$").
    bool HasPayload() const { return count >= 2 && !tokens[1].empty() && tokens[1].front() == '$'; }
};

// Text for user-visible messages of the reader, looked up by key ("restrInvalidFileType"); the
// application installs the lookup of its language file. Without one an English text is used.
using TTextLookup = std::string (*)(std::string_view key);
TTextLookup SetBlockFileTextLookup(TTextLookup lookup);

class THierarchyFile {
public:
    static constexpr std::size_t kBlockSize = 102400;
    // How deep callers that follow nested blocks may go before EnterBlock fails.
    static constexpr int kDefaultMaxDepth = 256;

    // The format name prefixes the message shown for a file that is not of the format.
    explicit THierarchyFile(std::string formatName);
    virtual ~THierarchyFile();
    THierarchyFile(const THierarchyFile&) = delete;
    THierarchyFile& operator=(const THierarchyFile&) = delete;

    // Opens the file read-only and rewinds. A missing or unreadable file raises EBlockFileError
    // "cant open " + path. Sets the progress maximum to the file size.
    virtual void Open(const std::string& path);
    virtual void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    const std::string& FormatName() const { return formatName_; }
    long long FileSize() const { return fileSize_; }

    // Back to the start of the file; clears end of input and the block depth.
    void Reset();

    // The next byte; 0 (and end of input) when the file is exhausted. End of input is sticky.
    std::uint8_t ReadChar() {
        if (pos_ < len_) return static_cast<std::uint8_t>(buf_[pos_++]);
        return ReadCharSlow();
    }
    // The next line without its line end and comment, tabs turned into spaces, not trimmed. Empty at
    // end of input. Not in text mode, the line comes from DetectHeader (see there).
    std::string_view ReadLine();
    // Reads lines until one is not empty after trimming and splits it at spaces; a payload line also
    // reads its payload into Payload(). False (and an empty line) at end of input. Every 100th
    // call moves the progress position to the consumed byte count.
    bool ReadTokens(TTokenLine& line);
    // ReadTokens giving only the first two tokens.
    bool ReadKeyValue(std::string_view& key, std::string_view& value);
    // Reads lines until one whose first token is the key (exactly) and returns its second token.
    // Blocks opened by other lines are skipped whole. Empty at end of input.
    std::string_view FindKey(std::string_view key);
    // Skips to the line "}" that closes the current block, over nested blocks and payloads. End of
    // input ends the skip.
    void SkipBlock();
    // Advances n bytes; going past the end of the file sets end of input.
    void Skip(long long n);
    // Continues reading at the byte offset; clears end of input.
    void Seek(long long position);
    // Offset of the next byte to be read.
    long long ConsumedBytes() const { return bufOffset_ + static_cast<long long>(pos_); }
    // Copies the next n bytes (fewer at end of input, which is then set) and returns how many.
    std::size_t ReadBytes(void* dest, std::size_t n);
    // The same into a byte vector, which is resized to what was read.
    std::size_t ReadBytes(std::vector<std::uint8_t>& stream, std::size_t n);
    // The payload of the most recent payload line read by ReadTokens.
    const std::vector<std::uint8_t>& Payload() const { return payload_; }
    bool EndOfInput() const { return endOfInput_; }

    // Text mode is on at construction; off, the next ReadLine asks DetectHeader for the line.
    bool TextMode() const { return textMode_; }
    void SetTextMode(bool on) { textMode_ = on; }
    // On at construction: a CR followed by LF ends one line. Off, the LF ends a second, empty line.
    bool SkipAfterLineEnd() const { return skipAfterLineEnd_; }
    void SetSkipAfterLineEnd(bool on) { skipAfterLineEnd_ = on; }
    // How the bytes of the file are to be taken (teAuto by default, decided line by line).
    TTextEncoding Encoding() const { return encoding_; }
    void SetEncoding(TTextEncoding encoding) { encoding_ = encoding; }
    // Whether the most recent tokenized line was taken as CP932.
    bool LineIsCp932() const { return lineIsCp932_; }
    // A token (or any text) of the most recent line as UTF-8, decoded as that line was split.
    std::string Text(std::string_view token) const;

    // Nesting of blocks for callers that recurse into them. EnterBlock raises EBlockFileError when
    // the depth would exceed MaxDepth; each EnterBlock is paired with a LeaveBlock (TBlockLevel).
    // The block entered is the one opened by the most recent line ending in "{".
    int Depth() const { return depth_; }
    int MaxDepth() const { return maxDepth_; }
    void SetMaxDepth(int depth) { maxDepth_ = depth < 1 ? 1 : depth; }
    void EnterBlock();
    void LeaveBlock() {
        if (depth_ > 0) --depth_;
        if (!blocks_.empty()) blocks_.pop_back();
    }

    // Off at construction: the end of the input closes every open block and a payload cut short
    // is taken as far as it goes. On, a file that ends inside an entered or skipped block, or
    // inside a payload, raises EBlockFileError naming the open block and the line that opened it.
    bool StrictEnd() const { return strictEnd_; }
    void SetStrictEnd(bool on) { strictEnd_ = on; }

    // 1-based number of the most recent line read; 0 before the first and after a Seek, when the
    // count is no longer known.
    long long LineNumber() const { return lineKnown_ ? lineNumber_ : 0; }
    // Byte offset at which the most recent line started.
    long long LineOffset() const { return lineOffset_; }
    // "path: line N, byte M", as error messages name the position.
    std::string Where() const;
    // Raises EBlockFileError naming the file and the position of the most recent line.
    [[noreturn]] void Fail(std::string_view what) const;

protected:
    // Called by ReadLine when text mode is off: looks for the start of the text part of the file
    // (reading with ReadChar, Seek, ...). On success it sets headerLine to the line that stands for
    // the header, and reading continues in text mode after it. On failure the reader shows the
    // format name and "restrInvalidFileType" in an error box and sets end of input. The base
    // class finds nothing.
    virtual bool DetectHeader(std::string& headerLine);

private:
    std::uint8_t ReadCharSlow();
    // Loads more of the file behind the valid bytes, keeping the bytes from keepFrom on (moved to
    // the front of the buffer). Returns how far the kept bytes moved towards the front and sets
    // `loaded` to the number of new bytes (0 at the end of the file).
    std::size_t Fill(std::size_t keepFrom, std::size_t& loaded);
    // Finds the next raw line [begin, end) in the buffer and consumes its line end.
    bool NextRawLine(std::size_t& begin, std::size_t& end);
    // The next raw line as text, or the header line when text mode is off.
    bool NextLineText(std::string_view& text);
    // Splits a line into `line`; true when it has a token.
    bool Tokenize(std::string_view raw, TTokenLine& line);
    bool ReadTokensImpl(TTokenLine& line, bool keepPayload);
    void ReadPayload(std::uint64_t count, TTokenLine& line);
    void SkipPayload(std::uint64_t count);
    void ResetState();
    [[noreturn]] void FailRead(const char* what) const;

    std::string formatName_;
    std::string path_;
    int fd_ = -1;
    long long fileSize_ = 0;

    // The buffer holds the bytes of the file from bufOffset_ on; [0, len_) are valid, pos_ is the
    // next byte. It is a little longer than its capacity so that line-end scans may read ahead.
    std::vector<char> buf_;
    std::size_t cap_ = 0;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    long long bufOffset_ = 0;
    bool endOfInput_ = false;

    bool textMode_ = true;
    bool skipAfterLineEnd_ = true;
    TTextEncoding encoding_ = TTextEncoding::teAuto;
    bool lineIsCp932_ = false;

    std::vector<std::uint8_t> payload_;
    std::string scratch_;    // a line that had to be copied (tabs turned into spaces)
    std::string lineCopy_;   // a payload line, copied before its payload is read
    std::string headerLine_; // the line DetectHeader gave

    // The file ended where strict ending forbids it: inside the named block, or in a payload.
    [[noreturn]] void FailCutShort(std::string_view block, long long line) const;
    [[noreturn]] void FailPayloadCutShort() const;

    int depth_ = 0;
    int maxDepth_ = kDefaultMaxDepth;
    bool strictEnd_ = false;
    // The most recent line that opened a block: its key and line number.
    std::string openerKey_;
    long long openerLine_ = 0;
    // Entered blocks: key and line number of each opening line.
    std::vector<std::pair<std::string, long long>> blocks_;
    long long lineNumber_ = 0;
    long long lineOffset_ = 0;
    bool lineKnown_ = true; // lineNumber_ counts from the start of the file
    bool lineRead_ = false; // a line was read since the last Open, Reset or Seek
    unsigned tokenCalls_ = 0;
};

// Enters a block level of a reader for the lifetime of the guard.
class TBlockLevel {
public:
    explicit TBlockLevel(THierarchyFile& file) : file_(file) { file_.EnterBlock(); }
    ~TBlockLevel() { file_.LeaveBlock(); }
    TBlockLevel(const TBlockLevel&) = delete;
    TBlockLevel& operator=(const TBlockLevel&) = delete;

private:
    THierarchyFile& file_;
};
