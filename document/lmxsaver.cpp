// The ".lmx" writer: a document block by block, every line ending with CR LF and every number in
// the C locale. Record lines are formatted straight into a large buffer with std::to_chars and
// handed to the stream in big pieces; a million-quad object writes several million lines.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "document/lmx.h"
#include "document/lmxformat.h"
#include "document/paths.h"
#include "geometry/delegate.h"
#include "geometry/material.h"
#include "geometry/meshobj.h"
#include "geometry/picture.h"

namespace {

// Output collected in a buffer of our own: every record line is formatted in place.
class TLineBuffer {
public:
    static constexpr std::size_t kSize = std::size_t(1) << 20;
    // Room every single Put below may need (a number, a separator).
    static constexpr std::size_t kSlack = 512;

    // Allocates kSize + kSlack bytes and sets limit_ kSize bytes in. An item that starts below
    // limit_ can therefore run up to kSlack bytes past it without a second check. The stream is
    // held by reference and must outlive the buffer.
    explicit TLineBuffer(TBufferingStream& stream) : stream_(stream), buf_(new char[kSize + kSlack]) {
        p_ = buf_.get();
        limit_ = buf_.get() + kSize;
    }

    // Makes sure that kSlack bytes fit; call once per short item.
    void Room() {
        // The buffer is flushed only once p_ has reached limit_, so after this call p_ is below
        // limit_. That leaves at least kSlack bytes before the end of the allocation.
        if (p_ >= limit_) Flush();
    }
    void Put(char c) {
        Room();
        *p_++ = c;
    }
    void Put(std::string_view s) {
        // A string this long may not fit in the reserve behind limit_. Pending text is flushed
        // first so the stream keeps the order, and then the string goes straight to the stream. A
        // 600-character attribute line takes this path.
        if (s.size() >= kSlack) {
            Flush();
            stream_.Write(s);
            return;
        }
        // Below kSlack bytes the copy always fits, because Room left at least kSlack bytes free.
        Room();
        std::memcpy(p_, s.data(), s.size());
        p_ += s.size();
    }
    void Spaces(int n) {
        // Each space passes through Put, so every character gets its own Room check.
        for (int i = 0; i < n; ++i) Put(' ');
    }
    void Int(std::int64_t v) {
        Room();
        // to_chars writes into the kSlack-byte window. A 64-bit integer needs at most 20
        // characters ("-9223372036854775808"), and .ptr moves p_ past the digits.
        p_ = std::to_chars(p_, p_ + kSlack, v).ptr;
    }
    void UInt(std::uint64_t v) {
        Room();
        p_ = std::to_chars(p_, p_ + kSlack, v).ptr;
    }
    // "%.<decimals>f". Values that are not finite are written as 0: a file must stay readable.
    void Fixed(double v, int decimals) {
        Room();
        if (!std::isfinite(v)) v = 0;
        // For example, Fixed(1.5, 6) gives "1.500000". The largest double with six decimals takes
        // about 316 characters, which is inside kSlack.
        p_ = std::to_chars(p_, p_ + kSlack, v, std::chars_format::fixed, decimals).ptr;
    }
    // The shortest general notation with up to 15 significant digits.
    void General(double v) {
        Room();
        if (!std::isfinite(v)) v = 0;
        // With precision 15 the float 0.1 widened to double is written "0.100000001490116".
        // Trailing zeros are dropped, so 1.0 becomes "1".
        p_ = std::to_chars(p_, p_ + kSlack, v, std::chars_format::general, 15).ptr;
    }
    void Hex(std::uint64_t v) {
        Room();
        // Writes lowercase digits with no prefix; callers put the "$" in front. For example, 1024
        // becomes "400".
        p_ = std::to_chars(p_, p_ + kSlack, v, 16).ptr;
    }
    void EndLine() {
        // Room guarantees space for the two bytes CR and LF.
        Room();
        *p_++ = '\r';
        *p_++ = '\n';
    }
    void Line(std::string_view s) {
        Put(s);
        EndLine();
    }
    void Bytes(const void* data, std::size_t n) {
        // Pending text is flushed before the raw block so both reach the stream in order. The
        // block itself is written to the stream directly and never passes through buf_.
        Flush();
        stream_.Write(data, n);
    }
    void Flush() {
        // The stream is written only when something is pending; p_ then returns to the start of
        // the buffer.
        if (p_ != buf_.get()) stream_.Write(buf_.get(), std::size_t(p_ - buf_.get()));
        p_ = buf_.get();
    }

private:
    // Destination of every flush and of the large pieces that bypass the buffer.
    TBufferingStream& stream_;
    // Owns the kSize + kSlack bytes.
    std::unique_ptr<char[]> buf_;
    // Next free byte in buf_.
    char* p_;
    // Threshold at which the next Room call flushes.
    char* limit_;
};

// Text as it may stand in a line: line ends would split the line, so they become spaces.
std::string LineText(std::string_view text) {
    // The text is copied and each CR or LF in it becomes a space, so "a\r\nb" becomes "a  b".
    std::string s(text);
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

// Text between double quotes, line ends turned into spaces.
std::string Quoted(std::string_view text) {
    // Two extra bytes are reserved for the quotes.
    std::string s;
    s.reserve(text.size() + 2);
    s += '"';
    s += text;
    s += '"';
    // The first and last characters are skipped because they are the quotes; inner quotes are left
    // as they are. Quoted("a\nb") gives "a b" between quotes.
    for (std::size_t i = 1; i + 1 < s.size(); ++i)
        if (s[i] == '\r' || s[i] == '\n') s[i] = ' ';
    return s;
}

// A name written between double quotes: the format has no escape for a quote inside, so one
// becomes an apostrophe.
std::string QuotedName(std::string_view name) {
    // For example, the name Big "A" is written as "Big 'A'".
    std::string s = Quoted(name);
    for (std::size_t i = 1; i + 1 < s.size(); ++i)
        if (s[i] == '"') s[i] = '\'';
    return s;
}

// Rounded to the nearest integer, as "col3" values are written.
std::int64_t RoundColour(float v) {
    // A value that is not finite is written as 0. Other values are clamped to the 32-bit range
    // before rounding, so 3e10 gives 2147483647. llround rounds halves away from zero, so 127.5
    // gives 128.
    if (!std::isfinite(v)) return 0;
    return std::llround(std::clamp(double(v), -2147483648.0, 2147483647.0));
}

// Stretches a picture to the preview's size by averaging the source pixels each preview pixel
// covers, and writes it as a 24-bit Windows bitmap file (rows from the bottom).
void WritePreview(TLineBuffer& out, const TMemoryBMP& picture) {
    constexpr int n = lmx::kPreviewSize;
    constexpr std::uint32_t rowBytes = n * 3; // already a multiple of 4
    constexpr std::uint32_t pixelBytes = rowBytes * n;
    // Pixel data starts after the 14-byte file header and the 40-byte info header, at byte 54.
    constexpr std::uint32_t offset = 14 + 40;
    // The buffer is zero-filled, so a picture that cannot be read leaves a black preview. The
    // compression field at byte 30 also stays zero, which means uncompressed.
    std::vector<std::uint8_t> file(offset + pixelBytes, 0);
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        file[at] = std::uint8_t(v);
        file[at + 1] = std::uint8_t(v >> 8);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) file[at + k] = std::uint8_t(v >> (8 * k));
    };
    // The header is the "BM" signature, the file size at 2, the data offset at 10, the info header
    // size at 14, then width and height. A positive height means rows run from the bottom. Then
    // come one plane, 24 bits per pixel, the image size and the resolution in pixels per metre.
    file[0] = 'B';
    file[1] = 'M';
    put32(2, offset + pixelBytes);
    put32(10, offset);
    put32(14, 40);
    put32(18, n);
    put32(22, n);
    put16(26, 1);
    put16(28, 24);
    put32(34, pixelBytes);
    put32(38, 2835); // 72 dots per inch
    put32(42, 2835);
    const int w = picture.Width(), h = picture.Height();
    // The picture is used only if its pixel buffer holds 4 bytes for each of the w × h pixels;
    // otherwise the loop body never runs.
    const bool usable = w > 0 && h > 0 && picture.pixels.size() >= std::size_t(w) * std::size_t(h) * 4;
    for (int y = 0; usable && y < n; ++y) {
        // Gives the source rows y0 to y1 that preview row y covers. With n = 100 and h = 300, row
        // 5 takes rows 15 to 17. When the picture is smaller (h = 50), the max keeps at least one
        // row: row 3 takes row 1 alone.
        const int y0 = int(std::int64_t(y) * h / n), y1 = std::max(y0 + 1, int(std::int64_t(y + 1) * h / n));
        // Preview row y is stored at n - 1 - y because bitmap rows are stored bottom-up.
        std::uint8_t* row = file.data() + offset + std::size_t(n - 1 - y) * rowBytes;
        for (int x = 0; x < n; ++x) {
            const int x0 = int(std::int64_t(x) * w / n),
                      x1 = std::max(x0 + 1, int(std::int64_t(x + 1) * w / n));
            std::uint64_t sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                // Each source pixel is 4 bytes. The first three are averaged into the 3-byte
                // bitmap pixel in their stored order, and the fourth is not used.
                const std::uint8_t* src = picture.Row(sy);
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 3; ++c) sum[c] += src[std::size_t(sx) * 4 + c];
            }
            // count is the number of source pixels averaged into this preview pixel; it is at
            // least 1 because of the max above.
            const std::uint64_t count = std::uint64_t(y1 - y0) * std::uint64_t(x1 - x0);
            // Rounded mean: a sum of 10 over 4 pixels gives (10 + 2) / 4 = 3.
            for (int c = 0; c < 3; ++c) row[x * 3 + c] = std::uint8_t((sum[c] + count / 2) / count);
        }
    }
    // The whole bitmap file goes out raw, ahead of the Header block.
    out.Bytes(file.data(), file.size());
}

// Bits no reader takes from a file (deleted, transient, excluded, the undo mark and the working
// marks of the passes) are not written either: a document saved, read and saved again gives
// the same bytes.
constexpr TElementFlags kWrittenFlags = ~(efUnloadedSet | efRuntimeSet);

} // namespace

// State shared by every write call of one save. stream is declared before out, so it is built
// first and out can take it by reference. The tables below are reused from one object to the next.
struct TLMXsaver::TImpl {
    TImpl(const std::string& path, TObject3DList& scene)
        : stream(path, 0), out(stream), scene(scene), folder(FolderOf(path)) {}

    TBufferingStream stream;
    TLineBuffer out;
    TObject3DList& scene;
    // The document's folder; references to other scenes inside it are written relative to it.
    std::string folder;
    // Set by Close so that a second call does nothing.
    bool closed = false;
    // Pictures in writing order: a picture's number is its position here.
    std::vector<const TMemoryBMP*> pictures;
    // Numbers of the records of the object being written (-1: not written), reused per object.
    std::vector<std::int32_t> pointNumbers, uvNumbers, polygonNumbers;
    // Per table position of the object being written: its written number (-1: none) and whether
    // the element is deleted.
    std::vector<std::int32_t> elementNumbers;
    // 1 marks a table slot whose element is deleted. NumberTree fills it, and WriteObject's skip
    // test uses it to leave out every record of that sub-mesh.
    std::vector<char> elementDeleted;

    // A number counts only when the picture is at that position in pictures, which WritePictures
    // fills. An excluded picture (number -1) or one not in that list gives -1, so WritePictures
    // must run before any material or object refers to a picture.
    int PictureNumber(const TMemoryBMP* picture) const {
        if (!picture || picture->number < 0 || picture->number >= int(pictures.size())) return -1;
        return pictures[std::size_t(picture->number)] == picture ? picture->number : -1;
    }
    int MaterialNumber(const TMaterial* material) const {
        if (!material) return -1;
        // Numbers come from WriteMaterials; the pointer comparison makes a material that is not at
        // that scene position give -1.
        return scene.Material(material->number) == material ? material->number : -1;
    }
    int ElementId(const TElement* element) const {
        if (!element) return -1;
        // IDs are the scene positions set in the constructor; an element that is not at its ID's
        // position gives -1.
        return scene.Element(element->ID) == element ? element->ID : -1;
    }

    void WriteStore(const TSavableData& store, int level);
    void WriteNode(const TMaterial& node, int indent);
    void NumberTree(TMeshObj& mesh);
    void WriteStructure(TElement& element, int level);
    void WriteMaps(TElement& element);
    void WriteObject(TMeshObj& mesh);
    void WriteElement(int level, TDelegateElement& element);
    void WritePlacement(const char* prefix, const TPlacement& placement, int indent);
    void WriteAttributeLines(const std::vector<std::string>& lines, int blockIndent, int lineIndent);
};

// Every element is counted once: mesh objects by their dynamic type, bones by Kind, and all others
// as parts. The counts go into PrepareInfo.
TLMXsaver::TLMXsaver(const std::string& path, TObject3DList& scene, const TLMXSaveOptions& options)
    : impl_(std::make_unique<TImpl>(path, scene)) {
    // IDs are positions in the scene list; references between elements use them.
    int meshes = 0, bones = 0, parts = 0;
    for (int i = 0; i < scene.ElementCount(); ++i) {
        TElement* e = scene.Element(i);
        // IDs must exist before any ElementId call, so they are assigned here, ahead of all
        // writing.
        e->ID = i;
        if (dynamic_cast<TMeshObj*>(e))
            ++meshes;
        else if (e->Kind == ekBone)
            ++bones;
        else
            ++parts;
    }
    TLineBuffer& out = impl_->out;
    // When a preview is given, its bytes come first and the file starts with the bitmap.
    if (options.preview) WritePreview(out, *options.preview);
    out.Line("Header {");
    out.Put("  CreatedBy Lumarind ");
    // The version goes in as given, with line ends replaced by spaces.
    out.Line(LineText(options.version));
    out.Put("  Format ");
    out.Int(lmx::kFormatVersion);
    out.EndLine();
    out.Line("}");
    out.Line("PrepareInfo {");
    out.Put("  MeshObjectCount ");
    out.Int(meshes);
    out.EndLine();
    out.Put("  PartsObjectCount ");
    out.Int(parts);
    out.EndLine();
    out.Put("  DeformerCount ");
    out.Int(bones);
    out.EndLine();
    out.Line("}");
}

TLMXsaver::~TLMXsaver() = default;

void TLMXsaver::WriteStore(const TSavableData& store, int level) {
    impl_->WriteStore(store, level);
}

void TLMXsaver::TImpl::WriteStore(const TSavableData& store, int level) {
    // Block lines take level + 1 spaces and key lines level + 3. Level 0 gives 1 and 3; an
    // object's store at level 4 gives 5 and 7.
    out.Spaces(level + 1);
    out.Put(store.Name());
    out.Line(" {");
    for (int i = 0; i < store.Count(); ++i) {
        out.Spaces(level + 3);
        // Key and value are separated by one space and are not quoted; only their line ends are
        // replaced.
        out.Put(LineText(store.Key(i)));
        out.Put(' ');
        out.Line(LineText(store.Value(i)));
    }
    out.Spaces(level + 1);
    out.Line("}");
}

void TLMXsaver::WriteRootAttributes(const TElement& root) {
    TLineBuffer& out = impl_->out;
    out.Line("  RootAttr {");
    // Each root attribute line is written quoted and without indent.
    for (const std::string& line : root.AttributeLines) out.Line(Quoted(line));
    out.Line("  }");
}

void TLMXsaver::WritePictures(TObject3DList& scene) {
    TLineBuffer& out = impl_->out;
    // Numbering restarts at 0 on each call.
    impl_->pictures.clear();
    for (int i = 0; i < scene.PictureCount(); ++i) {
        TMemoryBMP* p = scene.Picture(i);
        // An excluded picture gets -1, so PictureNumber turns every reference to it into -1.
        if (p->excluded) {
            p->number = -1;
            continue;
        }
        // The number is the position among the written pictures. For pictures A, B (excluded) and
        // C, A gets 0 and C gets 1.
        p->number = int(impl_->pictures.size());
        impl_->pictures.push_back(p);
        // 4 bytes per pixel, multiplied in size_t.
        const std::size_t bytes = std::size_t(p->Width()) * std::size_t(p->Height()) * 4;
        out.Line("Bitmap {");
        out.Put("  ");
        out.Int(p->number);
        out.Put(' ');
        out.Int(p->Width());
        out.Put(' ');
        out.Int(p->Height());
        out.Put(' ');
        out.Line(QuotedName(p->fileName));
        out.Put("  bin $");
        // The byte count in hex: a 16 × 16 picture has 1024 bytes, written "$400". The raw pixels
        // follow straight after this line.
        out.Hex(bytes);
        out.EndLine();
        if (p->pixels.size() >= bytes) {
            out.Bytes(p->pixels.data(), bytes);
        } else {
            // The announced count is what the reader takes; a short pixel buffer is padded.
            std::vector<std::uint8_t> padded(p->pixels);
            // Missing bytes are filled with zeros up to the announced count.
            padded.resize(bytes, 0);
            out.Bytes(padded.data(), bytes);
        }
        out.Line("}");
    }
}

void TLMXsaver::WriteMaterials(TObject3DList& scene) {
    TLineBuffer& out = impl_->out;
    out.Line("Materials {");
    for (int i = 0; i < scene.MaterialCount(); ++i) {
        TMaterial* m = scene.Material(i);
        // The number is set before the node is written; MaterialNumber later checks references
        // against it.
        m->number = i;
        impl_->WriteNode(*m, 2);
    }
    out.Line("}");
}

void TLMXsaver::TImpl::WriteNode(const TMaterial& node, int indent) {
    out.Spaces(indent);
    out.Line("Material {");
    out.Spaces(indent + 2);
    out.Put("name ");
    // A top-level material's name is quoted, with inner quotes turned into apostrophes. A child's
    // name is written bare, with only line ends replaced.
    out.Line(node.Parent() ? LineText(node.name) : QuotedName(node.name));
    // A node with children writes only those children, each two spaces deeper. Only a leaf writes
    // a value line.
    if (node.ChildCount() > 0) {
        for (int i = 0; i < node.ChildCount(); ++i) WriteNode(*node.Child(i), indent + 2);
    } else {
        const TMaterialValue& v = node.value;
        // Writes the indent and type name shared by each value case that has a value line.
        auto typeName = [&] {
            out.Spaces(indent + 2);
            out.Put(MaterialValueTypeName(node.valueType));
            out.Put(' ');
        };
        switch (node.valueType) {
        case mvVal1:
            typeName();
            // One float in general notation.
            out.General(v.f[0]);
            out.EndLine();
            break;
        case mvVal255:
            typeName();
            // The integer value as stored.
            out.Int(v.i);
            out.EndLine();
            break;
        case mvVec4:
            typeName();
            for (int k = 0; k < 4; ++k) {
                if (k) out.Put(' ');
                // Four floats separated by single spaces.
                out.General(v.f[std::size_t(k)]);
            }
            out.EndLine();
            break;
        case mvCol3:
            typeName();
            for (int k = 0; k < 3; ++k) {
                if (k) out.Put(' ');
                // Three channels as rounded integers; for example 254.6 is written 255.
                out.Int(RoundColour(v.f[std::size_t(k)]));
            }
            out.EndLine();
            break;
        case mvMap:
            typeName();
            // The written picture's number, or -1 when there is none.
            out.Int(PictureNumber(v.picture));
            out.EndLine();
            break;
        case mvFile:
        case mvPovray:
            typeName();
            // The node's text between quotes.
            out.Line(Quoted(node.text));
            break;
        default: // void, pat, mat, alias, shader: no value line
            break;
        }
    }
    // The attribute block takes twice the node's indent and its lines three times. A top-level
    // material at indent 2 gives 4 and 6; a child at indent 4 gives 8 and 12.
    if (!node.attributes.empty()) WriteAttributeLines(node.attributes, 2 * indent, 3 * indent);
    out.Spaces(indent);
    out.Line("}");
}

void TLMXsaver::TImpl::WriteAttributeLines(const std::vector<std::string>& lines, int blockIndent,
                                           int lineIndent) {
    out.Spaces(blockIndent);
    out.Line("ExtAttr {");
    for (const std::string& line : lines) {
        out.Spaces(lineIndent);
        // Each attribute line is quoted with its line ends replaced.
        out.Line(Quoted(line));
    }
    out.Spaces(blockIndent);
    out.Line("}");
}

// Gives every element of the object's tree that will be written the number it gets when the file
// is read back: the root 0, then the written children depth first, in the order they are written
// (folders included). For a table without holes in tree order this is the table position; with
// holes (a deleted sub-mesh) the numbers stay dense, so reading and writing again gives the same
// file.
void TLMXsaver::TImpl::NumberTree(TMeshObj& mesh) {
    const std::vector<TElement*>& table = mesh.ElementTable();
    // Every slot starts at -1; only elements reached from the root below get a number.
    elementNumbers.assign(table.size(), -1);
    elementDeleted.assign(table.size(), 0);
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i] && (table[i]->Deleted() || table[i]->Flags.Has(efDeleted))) elementDeleted[i] = 1;
    int next = 0;
    // A recursive generic lambda: it receives itself as self so it can call itself.
    auto number = [&](auto& self, TElement& e) -> void {
        const int pos = e.TablePosition();
        // The number is stored only when the element's position really points at it, but next
        // grows either way. That keeps numbers in step with the order in which WriteStructure
        // writes.
        if (pos >= 0 && pos < int(table.size()) && table[std::size_t(pos)] == &e)
            elementNumbers[std::size_t(pos)] = next;
        ++next;
        // Uses the same child filter as WriteStructure and WriteMaps: non-null, not deleted mesh
        // objects. With root at position 0, a at 1 (deleted) and b at 2, root gets 0, b gets 1 and
        // a stays -1.
        for (TElement* c : e.Children())
            if (c && dynamic_cast<TMeshObj*>(c) && !c->Deleted() && !c->Flags.Has(efDeleted)) self(self, *c);
    };
    number(number, mesh);
}

void TLMXsaver::TImpl::WriteStructure(TElement& element, int level) {
    // Each tree level adds two spaces; the root at level 1 is indented 3.
    const int indent = 2 * level + 1;
    const int pos = element.TablePosition();
    // An element outside the table is written as number 0.
    const int number = pos >= 0 && pos < int(elementNumbers.size()) ? elementNumbers[std::size_t(pos)] : 0;
    std::vector<TElement*> children;
    for (TElement* c : element.Children())
        if (c && dynamic_cast<TMeshObj*>(c) && !c->Deleted() && !c->Flags.Has(efDeleted))
            children.push_back(c);
    // The root is always a structure: it carries the object's name and states.
    if (!children.empty() || level == 1) {
        // An element with written children, and the root, become a Structure block. Every other
        // element is a one-line Mesh or Map record.
        out.Spaces(indent);
        out.Line("Structure {");
        out.Spaces(indent + 2);
        out.Put("Name ");
        out.Line(QuotedName(element.Name));
        out.Spaces(indent + 2);
        out.Put("Stat ");
        // Stat holds visible, locked and the tree mark.
        out.Int(element.Visible() ? 1 : 0);
        out.Put(' ');
        out.Int(element.IsLocked() ? 1 : 0);
        out.Put(' ');
        out.Int(element.TreeMark);
        out.EndLine();
        for (TElement* c : children) WriteStructure(*c, level + 1);
        out.Spaces(indent);
        out.Line("}");
        return;
    }
    // A map element also writes its Kind and MapByte before the tree mark.
    const auto* map = dynamic_cast<const TMapObj*>(&element);
    out.Spaces(indent);
    out.Put(map ? "Map " : "Mesh ");
    out.Put(QuotedName(element.Name));
    out.Put(' ');
    // The number NumberTree gave this element, so references in the record lines match it.
    out.Int(number);
    out.Put(' ');
    out.Int(element.Visible() ? 1 : 0);
    out.Put(' ');
    out.Int(element.IsLocked() ? 1 : 0);
    if (map) {
        out.Put(' ');
        out.Int(map->Kind);
        out.Put(' ');
        out.Int(map->MapByte);
    }
    out.Put(' ');
    out.Int(element.TreeMark);
    out.EndLine();
}

// The projection box is kept in the map element's second bounds; the picture range is the
// picture's texture coordinate extent.
void TLMXsaver::TImpl::WriteMaps(TElement& element) {
    // Walks the whole written subtree. Children that are not mesh objects, or are deleted, are
    // skipped together with everything under them.
    for (TElement* c : element.Children()) {
        if (!c || !dynamic_cast<TMeshObj*>(c) || c->Deleted() || c->Flags.Has(efDeleted)) continue;
        if (auto* map = dynamic_cast<TMapObj*>(c); map && map->Picture) {
            const TMemoryBMP& p = *map->Picture;
            const int pos = map->TablePosition();
            // Defaults apply when the second bounds are not valid.
            TVec3 corner{lmx::kDefaultMapCorner, lmx::kDefaultMapCorner, lmx::kDefaultMapCorner};
            TVec3 size{lmx::kDefaultMapSize, lmx::kDefaultMapSize, lmx::kDefaultMapSize};
            if (map->Bounds[1].Valid) {
                corner = map->Bounds[1].Min.pos;
                const TVec3& hi = map->Bounds[1].Max.pos;
                // Size is max minus min: a min of (-1, 0, 2) and a max of (1, 4, 2) give (2, 4,
                // 0).
                size = TVec3{hi.x - corner.x, hi.y - corner.y, hi.z - corner.z};
            }
            out.Put("    ");
            // The map's number from NumberTree, or 0 when it is not in the table.
            out.Int(pos >= 0 && pos < int(elementNumbers.size()) ? elementNumbers[std::size_t(pos)] : 0);
            // Corner, then size, each as three comma-separated numbers with six decimals.
            for (const TVec3* v : {&corner, &size}) {
                out.Put(' ');
                out.Fixed(v->x, 6);
                out.Put(',');
                out.Fixed(v->y, 6);
                out.Put(',');
                out.Fixed(v->z, 6);
            }
            out.Put(' ');
            out.Int(p.Width());
            out.Put(',');
            out.Int(p.Height());
            out.Put(' ');
            // For example, uMin 0 and uMax 0.5 give 0.500000.
            out.Fixed(double(p.uMax) - double(p.uMin), 6);
            out.Put(',');
            out.Fixed(double(p.vMax) - double(p.vMin), 6);
            out.EndLine();
            out.Put("    map ");
            out.Int(PictureNumber(&p));
            out.EndLine();
        }
        // Recurses into every written child, map or not, so maps at any depth are listed.
        WriteMaps(*c);
    }
}

void TLMXsaver::WriteObject(TMeshObj& mesh) {
    impl_->WriteObject(mesh);
}

void TLMXsaver::TImpl::WriteObject(TMeshObj& mesh) {
    TDynamicVecPoint& points = mesh.Vertices();
    TDynamicVecPoint& uvs = mesh.UVVertices();
    TDynamicEdge& edges = mesh.Edges();
    TPolygnList& polygons = mesh.Polygons();
    const int nPoints = points.Count(), nUVs = uvs.Count(), nEdges = edges.Count(),
              nPolygons = polygons.Count();

    // Numbering: records in the skip set or in a deleted sub-mesh are not written; the others are
    // numbered densely in list order.
    NumberTree(mesh);
    const std::int32_t tableSize = std::int32_t(elementNumbers.size());
    auto skipped = [&](TElementFlags flags, int elementIndex) {
        return IsSkipped(flags) ||
               (elementIndex >= 0 && elementIndex < tableSize && elementDeleted[std::size_t(elementIndex)]);
    };
    // A record whose element has no number is written with 0, the root's number.
    auto elementNumber = [&](int elementIndex) {
        const std::int32_t n =
            elementIndex >= 0 && elementIndex < tableSize ? elementNumbers[std::size_t(elementIndex)] : -1;
        return n < 0 ? 0 : n;
    };
    // The vectors are reused from earlier objects; each slot is overwritten below.
    pointNumbers.resize(std::size_t(nPoints));
    uvNumbers.resize(std::size_t(nUVs));
    polygonNumbers.resize(std::size_t(nPolygons));
    int written = 0;
    for (int i = 0; i < nPoints; ++i)
        pointNumbers[std::size_t(i)] = skipped(points[i].Flags, points[i].ElementIndex) ? -1 : written++;
    written = 0;
    for (int i = 0; i < nUVs; ++i)
        uvNumbers[std::size_t(i)] = skipped(uvs[i].Flags, uvs[i].ElementIndex) ? -1 : written++;
    // An index outside the list gives -1, just like an unwritten record.
    auto pointNumber = [&](int i) { return i >= 0 && i < nPoints ? pointNumbers[std::size_t(i)] : -1; };
    auto uvNumber = [&](int i) { return i >= 0 && i < nUVs ? uvNumbers[std::size_t(i)] : -1; };
    // A polygon whose corner point is not written would come back as a placeholder; it is left out.
    written = 0;
    for (int i = 0; i < nPolygons; ++i) {
        const TPolygon& p = polygons[i];
        // Only polygons with 3 or 4 corners are written.
        bool write = !skipped(p.Flags, p.ElementIndex) && p.CornerCount >= 3 && p.CornerCount <= 4;
        // The loop stops at the first corner whose point is not written.
        for (int c = 0; write && c < p.CornerCount; ++c) write = pointNumber(p.Corners[c].Vertex) >= 0;
        polygonNumbers[std::size_t(i)] = write ? written++ : -1;
    }
    // An edge with a partner is written only when the partner's partner is the edge itself; an
    // edge whose end is not written is left out (its line could not be read back).
    written = 0;
    for (int i = 0; i < nEdges; ++i) {
        TEdge& e = edges[i];
        bool write = !skipped(e.Flags, e.ElementIndex);
        // Edge 5 with partner 8 is written only if edges[8].Partner is 5; if it is 7, edge 5 is
        // left out.
        if (write && e.Partner >= 0 && e.Partner < nEdges) write = edges[e.Partner].Partner == i;
        if (write) {
            const bool uv = e.UVEdge != 0;
            // A UV edge's ends are UV numbers; other edges' ends are point numbers.
            write = (uv ? uvNumber(e.Points[0]) : pointNumber(e.Points[0])) >= 0 &&
                    (uv ? uvNumber(e.Points[1]) : pointNumber(e.Points[1])) >= 0;
        }
        // The number is kept on the edge itself in SaveIndex, which the partner lookup in the
        // Edges block reads.
        e.SaveIndex = write ? written++ : -1;
    }
    // A partner is written as its number; -1 and the other negative marks (-2: on the mirror
    // plane) stay as they are.
    auto partnerNumber = [](std::int32_t partner, int count, auto&& numberOf) -> std::int64_t {
        // A partner of 4 whose written number is 2 gives 2. A partner that is not written gives -1
        // through numberOf, and one beyond the list also gives -1.
        if (partner < 0) return partner;
        return partner < count ? numberOf(partner) : -1;
    };

    out.Line("Object {");
    out.Put("  ID ");
    // The scene position assigned in the constructor.
    out.Int(mesh.ID);
    out.EndLine();
    out.Put("  BoneDeformed ");
    out.Int(mesh.BoneDeformed ? 1 : 0);
    out.EndLine();
    WriteStructure(mesh, 1);

    out.Line("  MapsEx {");
    WriteMaps(mesh);
    out.Line("  }");

    out.Line("  Vertexs {");
    // A bone-deformed mesh writes each vertex's rest position where a skin record exists, and the
    // live position otherwise.
    const bool rest = mesh.BoneDeformed;
    for (int i = 0; i < nPoints; ++i) {
        if (pointNumbers[std::size_t(i)] < 0) continue;
        const TVertex& v = points[i];
        TVec3 pos = v.Position;
        if (rest)
            if (const TVertexSkin* skin = points.FindSkin(i)) pos = skin->RestPosition;
        out.Put("    ");
        out.Int(elementNumber(v.ElementIndex));
        out.Put(' ');
        out.Fixed(pos.x, 6);
        out.Put(',');
        out.Fixed(pos.y, 6);
        out.Put(',');
        out.Fixed(pos.z, 6);
        out.Put(' ');
        // Vertices and UVs write only the lo part of the masked flags.
        out.UInt((v.Flags & kWrittenFlags).lo);
        out.Put(' ');
        out.Int(partnerNumber(v.Partner, nPoints, pointNumber));
        out.Put(' ');
        // The weight is written with four decimals.
        out.Fixed(v.Weight, 4);
        out.EndLine();
    }
    out.Line("  }");
    out.Line("  MaxDeformer 4");

    out.Line("  AttachedDeformers {");
    for (int i = 0; i < nPoints; ++i) {
        if (pointNumbers[std::size_t(i)] < 0) continue;
        const TVertex& v = points[i];
        // The skin is looked up only when the vertex has deformers.
        const TVertexSkin* skin = v.DeformerCount ? points.FindSkin(i) : nullptr;
        int ids[lmx::kMaxDeformers], n = 0;
        std::uint8_t weights[lmx::kMaxDeformers];
        // At most kMaxDeformers entries are read, and deformers not in the scene are dropped, so n
        // can be smaller than DeformerCount. Each written vertex still gets a line here, in the
        // same order as the Vertexs lines.
        for (int k = 0; skin && k < std::min<int>(v.DeformerCount, lmx::kMaxDeformers); ++k) {
            const int id = ElementId(skin->Deformers[k]);
            if (id < 0) continue;
            ids[n] = id;
            weights[n++] = skin->DeformerWeights[k];
        }
        out.Put("    ");
        // The count, then each pair with its own leading space, as in "2  3,0.500000 7,0.501961".
        out.Int(n);
        out.Put(' ');
        for (int k = 0; k < n; ++k) {
            out.Put(' ');
            out.Int(ids[k]);
            out.Put(',');
            // A byte weight of 128 is written as 0.501961.
            out.Fixed(weights[k] / 255.0, 6);
        }
        out.EndLine();
    }
    out.Line("  }");

    out.Line("  UVs {");
    for (int i = 0; i < nUVs; ++i) {
        if (uvNumbers[std::size_t(i)] < 0) continue;
        const TVertex& v = uvs[i];
        out.Put("    ");
        out.Int(elementNumber(v.ElementIndex));
        out.Put(' ');
        // UV coordinates use general notation, unlike point positions.
        out.General(v.Position.x);
        out.Put(',');
        out.General(v.Position.y);
        out.Put(',');
        out.General(v.Position.z);
        out.Put(' ');
        out.UInt((v.Flags & kWrittenFlags).lo);
        out.Put(' ');
        out.Int(partnerNumber(v.Partner, nUVs, uvNumber));
        out.EndLine();
    }
    out.Line("  }");

    out.Line("  Edges {");
    // Gives the SaveIndex set above, which is -1 for an edge that is not written.
    auto edgeNumber = [&](int i) -> std::int32_t { return edges[i].SaveIndex; };
    for (int i = 0; i < nEdges; ++i) {
        const TEdge& e = edges[i];
        if (e.SaveIndex < 0) continue;
        const bool uv = e.UVEdge != 0;
        out.Put("    ");
        out.Int(elementNumber(e.ElementIndex));
        out.Put(' ');
        out.Int(uv ? uvNumber(e.Points[0]) : pointNumber(e.Points[0]));
        out.Put(',');
        out.Int(uv ? uvNumber(e.Points[1]) : pointNumber(e.Points[1]));
        out.Put(' ');
        // Edges and polygons write the full masked flag value.
        out.UInt((e.Flags & kWrittenFlags).Value());
        out.Put(' ');
        out.Int(partnerNumber(e.Partner, nEdges, edgeNumber));
        out.Put(' ');
        // The last field is 1 for a UV edge and 0 otherwise.
        out.Int(uv ? 1 : 0);
        out.EndLine();
    }
    out.Line("  }");

    out.Line("  Polygons {");
    // Has no range check of its own; partnerNumber calls it only with indexes below nPolygons.
    auto polygonNumber = [&](int i) { return polygonNumbers[std::size_t(i)]; };
    for (int i = 0; i < nPolygons; ++i) {
        if (polygonNumbers[std::size_t(i)] < 0) continue;
        const TPolygon& p = polygons[i];
        out.Put("    ");
        out.Int(elementNumber(p.ElementIndex));
        out.Put(' ');
        for (int c = 0; c < p.CornerCount; ++c) {
            if (c) out.Put(',');
            out.Int(pointNumber(p.Corners[c].Vertex));
        }
        out.Put(' ');
        // The material's colour, or kDefaultPolygonColour when the polygon has no material.
        out.Int(p.Material ? p.Material->colour : kDefaultPolygonColour);
        out.Put(' ');
        out.UInt((p.Flags & kWrittenFlags).Value());
        out.Put(' ');
        out.Int(partnerNumber(p.Partner, nPolygons, polygonNumber));
        out.Put(' ');
        for (int c = 0; c < p.CornerCount; ++c) {
            if (c) out.Put(',');
            // One UV number per corner; -1 for a corner whose UV is not written.
            out.Int(uvNumber(p.Corners[c].UV));
        }
        out.Put(' ');
        // -1 when the polygon has no material or the material is not at its scene position.
        out.Int(MaterialNumber(p.Material));
        out.EndLine();
    }
    out.Line("  }");

    out.Line("  ExtAttr {");
    // Each line is quoted and written without indent.
    for (const std::string& line : mesh.AttributeLines) out.Line(Quoted(line));
    out.Line("  }");

    // StoreAttributes runs before the store is written. At level 4 the store's block is indented 5
    // and its keys 7.
    mesh.StoreAttributes();
    WriteStore(mesh.Attributes, 4);
    out.Line("}");
}

void TLMXsaver::WriteElement(int level, TElement& element) {
    // At level 0 only elements without a parent are written; children are reached through TImpl's
    // recursion. An element that is not a delegate writes nothing.
    if (level == 0 && element.Parent()) return;
    if (auto* d = dynamic_cast<TDelegateElement*>(&element)) impl_->WriteElement(level, *d);
}

void TLMXsaver::TImpl::WritePlacement(const char* prefix, const TPlacement& placement, int indent) {
    const std::string p(prefix);
    // Writes four lines, Pos, Rot, Scale and Pivot, each with the prefix in front, as in
    // "ActivePos 0.000000 1.000000 0.000000".
    const std::pair<const char*, const TVec3*> rows[] = {{"Pos", &placement.Pos},
                                                         {"Rot", &placement.Rot},
                                                         {"Scale", &placement.Scale},
                                                         {"Pivot", &placement.Pivot}};
    for (const auto& [name, v] : rows) {
        out.Spaces(indent);
        out.Put(p);
        out.Put(name);
        for (int k = 0; k < 3; ++k) {
            out.Put(' ');
            out.Fixed((*v)[k], 6);
        }
        // Angles are written in the element's own order, which the rotation order 0 names.
        if (std::string_view(name) == "Rot") out.Put(" 0");
        out.EndLine();
    }
}

void TLMXsaver::TImpl::WriteElement(int level, TDelegateElement& element) {
    // Each level adds two spaces; a top-level element is not indented.
    const int indent = 2 * level;
    const bool bone = element.Kind == ekBone;
    out.Spaces(indent);
    out.Line(bone ? "Deformer {" : "Part {");
    out.Spaces(indent + 2);
    out.Put("ID ");
    out.Int(element.ID);
    out.EndLine();
    if (bone) {
        out.Spaces(indent + 2);
        out.Line("Type Bone");
        out.Spaces(indent + 2);
        out.Put("Deformed ");
        out.Int(element.Deforming ? 1 : 0);
        out.EndLine();
    } else {
        // A referenced scene's path is made relative when it lies inside the document folder, and
        // kept as stored otherwise. With no referenced scene the name is written as "".
        std::string path = element.ReferencedScene ? element.ReferencedScene->FileName : std::string();
        if (!path.empty())
            if (auto inside = PathInsideFolder(path, folder)) path = *inside;
        out.Spaces(indent + 2);
        out.Put("FileName ");
        out.Line(QuotedName(path));
    }
    // The rest placement while the element is posed, else the current one.
    WritePlacement("", element.Deforming ? element.Rest : element.Current, indent + 2);
    if (bone) {
        // The pose: while posed, the current placement (a child's relative to its parent);
        // otherwise the stored pose, when there is one.
        const TPlacement* pose = nullptr;
        TPlacement relative;
        // While posed, a child of a delegate writes its parent offset with the current pivot. A
        // top-level element writes its current placement.
        if (element.Deforming) {
            if (dynamic_cast<TDelegateElement*>(element.Parent())) {
                relative.Pos = element.ParentOffset.Pos;
                relative.Rot = element.ParentOffset.Rot;
                relative.Scale = element.ParentOffset.Scale;
                relative.Pivot = element.Current.Pivot;
                pose = &relative;
            } else {
                pose = &element.Current;
            }
        } else if (element.PoseStored) {
            pose = &element.StoredPose;
        }
        if (pose) WritePlacement("Active", *pose, indent + 2);
        // Driven objects not in the scene are dropped; the count is the number written, as in
        // "AttachedMesh 2 3,7".
        std::vector<int> ids;
        for (const TMeshObj* m : element.DrivenObjects) {
            const int id = ElementId(m);
            if (id >= 0) ids.push_back(id);
        }
        out.Spaces(indent + 2);
        out.Put("AttachedMesh ");
        out.Int(std::int64_t(ids.size()));
        out.Put(' ');
        for (std::size_t k = 0; k < ids.size(); ++k) {
            if (k) out.Put(',');
            out.Int(ids[k]);
        }
        out.EndLine();
    }
    out.Spaces(indent + 2);
    out.Put("Name ");
    out.Line(QuotedName(element.Name));
    out.Spaces(indent + 2);
    out.Put("Stat ");
    out.Int(element.Visible() ? 1 : 0);
    // The second Stat field is always written as 0 here.
    out.Put(" 0 ");
    out.Int(element.TreeMark);
    out.EndLine();
    // The MirrorID line is written only when the mirror element is in the scene.
    if (const int mirror = ElementId(element.MirrorElement); mirror >= 0) {
        out.Spaces(indent + 2);
        out.Put("MirrorID ");
        out.Int(mirror);
        out.Put(' ');
        out.Int(element.MirrorFlag ? 1 : 0);
        out.EndLine();
    }
    if (!element.AttributeLines.empty()) {
        out.Spaces(indent + 2);
        out.Line("ExtAttr {");
        for (const std::string& line : element.AttributeLines) out.Line(Quoted(line));
        out.Spaces(indent + 2);
        out.Line("}");
    }
    // Only delegate children that are not deleted are written, one level deeper.
    for (TElement* c : element.Children())
        if (auto* child = dynamic_cast<TDelegateElement*>(c); child && !child->Deleted())
            WriteElement(level + 1, *child);
    out.Spaces(indent);
    out.Line("}");
}

void TLMXsaver::Close() {
    // A second call returns at once.
    if (impl_->closed) return;
    impl_->closed = true;
    // The buffer is flushed before the stream is closed so that no text stays behind.
    impl_->out.Flush();
    impl_->stream.Close(true);
}

void WriteLMXDocument(const std::string& path, TObject3DList& scene, const TSavableData* documentSettings,
                      const TLMXSaveOptions& options) {
    // The order is fixed. The constructor assigns IDs, pictures are numbered before materials
    // refer to them, and materials are numbered before polygons do.
    TLMXsaver saver(path, scene, options);
    if (documentSettings) saver.WriteStore(*documentSettings, 0);
    saver.WriteRootAttributes(scene);
    saver.WritePictures(scene);
    saver.WriteMaterials(scene);
    for (TElement* e : scene.Elements()) {
        if (auto* mesh = dynamic_cast<TMeshObj*>(e)) {
            // Only parentless meshes start an Object block; child meshes go inside their root's
            // block.
            if (!mesh->Parent()) saver.WriteObject(*mesh);
        } else {
            // Elements with a parent return at once inside WriteElement and are written through
            // their root's recursion.
            saver.WriteElement(0, *e);
        }
    }
    saver.Close();
}
