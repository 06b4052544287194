// Reading Wavefront ".obj" files (and the ".mtl" files they name) into polygon objects.
//
// The file is read in large blocks and parsed in place: numbers are converted with fast_float and
// std::from_chars in the C locale, whatever the program's locale says, and nothing is allocated per
// line. Lines end at LF, CR or CR LF; a "\" at the very end of a line joins the next one to it.
//
// Objects: the scene gets one object per "o" section. The first object is named by the first "o"
// line (even when vertices came before it, which then belong to it); a file without "o" lines
// gives one object named after the file (name with extension, no folder). Every later "o" line
// starts a new object under its own name once the current one holds something (a vertex or a
// texture point: the placeholders of refused faces do not count).
//
// Groups: every object has one sub-mesh per group name ("g" takes the rest of the line as the
// name). Records read before the first "g" go into a sub-mesh "Mesh-noname"; a "g" line that
// comes before any face of that sub-mesh renames it instead of adding another.
//
// Indices: vertex, texture and normal numbers count through the whole file from 1 (negative ones
// count back from the last one read). A face that names a vertex of an earlier object takes a copy
// of it into its own object. A vertex number that is 0 or names nothing makes the face a
// placeholder polygon (the face numbering stays); a texture number that names nothing costs the
// face its texture coordinates only, and a normal number that names nothing is ignored (normals
// are not kept). Each kind is counted in one warning per file.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fast_float/fast_float.h>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "document/paths.h"
#include "document/tokenizer.h"
#include "formats/importoptions.h"
#include "formats/obj.h"
#include "geometry/material.h"
#include "geometry/meshobj.h"
#include "geometry/objectlist.h"
#include "geometry/picture.h"
#include "platform/log.h"
#include "platform/progress.h"

namespace {

constexpr size_t kBlockBytes = size_t(1) << 22;
constexpr std::string_view kNoGroupName = "Mesh-noname";

// A fault that ends the import: the message names the file and the line.
struct TObjParseError {
    long long line;
    std::string what;
};

inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The next blank-separated token of s (advancing s past it); empty at the end.
inline std::string_view NextToken(std::string_view& s) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    size_t j = i;
    while (j < s.size() && !IsBlank(s[j])) ++j;
    std::string_view token = s.substr(i, j - i);
    s.remove_prefix(j);
    return token;
}

// A whole token as a finite float in the C locale; false for anything else ("nan", "inf",
// "1.5x", a number beyond the float range).
inline bool ParseFloat(std::string_view token, float& value) {
    const char* first = token.data();
    const char* last = first + token.size();
    if (first != last && *first == '+') ++first;
    if (first == last) return false;
    const auto r = fast_float::from_chars(first, last, value);
    return r.ec == std::errc() && r.ptr == last && std::isfinite(value);
}

// ---------------------------------------------------------------------------------------------
// Polygons of more than four corners

// Splits the polygon (vertex indices into the list) into triangles that follow its outline, also
// when it is concave: ears are clipped in the plane that fits the polygon best. `triangles` gets
// three corner positions (into `corners`) per triangle, in the polygon's winding order.
void SplitPolygon(const TDynamicVecPoint& vertices, const std::vector<int>& corners, std::vector<int>& triangles) {
    const int n = int(corners.size());
    triangles.clear();
    // The best-fit plane's normal (Newell's method) picks the two axes to project onto.
    double nx = 0, ny = 0, nz = 0;
    for (int i = 0; i < n; ++i) {
        const TVec3& a = vertices[corners[size_t(i)]].Position;
        const TVec3& b = vertices[corners[size_t((i + 1) % n)]].Position;
        nx += (double(a.y) - b.y) * (double(a.z) + b.z);
        ny += (double(a.z) - b.z) * (double(a.x) + b.x);
        nz += (double(a.x) - b.x) * (double(a.y) + b.y);
    }
    const double ax = std::fabs(nx), ay = std::fabs(ny), az = std::fabs(nz);
    int u = 0, v = 1; // drop z
    double sign = nz;
    if (ax >= ay && ax >= az) u = 1, v = 2, sign = nx;
    else if (ay >= az) u = 2, v = 0, sign = ny;
    std::vector<double> px(static_cast<size_t>(n)), py(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const TVec3& p = vertices[corners[size_t(i)]].Position;
        px[size_t(i)] = p[u];
        // Mirrored when the normal points down the dropped axis, so the outline runs
        // counter-clockwise in the projection.
        py[size_t(i)] = sign < 0 ? -double(p[v]) : double(p[v]);
    }
    auto cross = [&](int a, int b, int c) {
        return (px[size_t(b)] - px[size_t(a)]) * (py[size_t(c)] - py[size_t(a)]) -
               (py[size_t(b)] - py[size_t(a)]) * (px[size_t(c)] - px[size_t(a)]);
    };
    std::vector<int> ring(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) ring[size_t(i)] = i;
    while (ring.size() > 3) {
        const size_t m = ring.size();
        size_t ear = m;
        for (size_t k = 0; k < m && ear == m; ++k) {
            const int a = ring[(k + m - 1) % m], b = ring[k], c = ring[(k + 1) % m];
            if (cross(a, b, c) <= 0) continue; // reflex or flat corner
            bool empty = true;
            for (size_t j = 0; j < m && empty; ++j) {
                const int q = ring[j];
                if (q == a || q == b || q == c) continue;
                if ((px[size_t(q)] == px[size_t(a)] && py[size_t(q)] == py[size_t(a)]) ||
                    (px[size_t(q)] == px[size_t(b)] && py[size_t(q)] == py[size_t(b)]) ||
                    (px[size_t(q)] == px[size_t(c)] && py[size_t(q)] == py[size_t(c)]))
                    continue;
                empty = !(cross(a, b, q) >= 0 && cross(b, c, q) >= 0 && cross(c, a, q) >= 0);
            }
            if (empty) ear = k;
        }
        // A self-crossing or flat outline may have no ear: cut the first corner so the work ends.
        if (ear == m) ear = 0;
        triangles.push_back(ring[(ear + m - 1) % m]);
        triangles.push_back(ring[ear]);
        triangles.push_back(ring[(ear + 1) % m]);
        ring.erase(ring.begin() + std::ptrdiff_t(ear));
    }
    triangles.insert(triangles.end(), ring.begin(), ring.end());
}

// ---------------------------------------------------------------------------------------------
// Lines

// Hands out the file's logical lines: line ends removed, continuations joined.
class TLineReader {
public:
    // With showProgress the progress bar follows the bytes read.
    TLineReader(int fd, long long size, bool showProgress)
        : fd_(fd), size_(size), showProgress_(showProgress), buffer_(InitialBytes(size)) {}

    // The next line and the number of its first physical line; false at the end of the file.
    // `terminated` tells whether the line ended with a line end (the last line of a truncated
    // file does not).
    bool Next(std::string_view& line, long long& number, bool& terminated) {
        std::string_view part;
        if (!Physical(part, terminated)) return false;
        number = lineNumber_;
        if (part.empty() || part.back() != '\\') {
            line = part;
            return true;
        }
        joined_.assign(part.data(), part.size() - 1);
        joined_ += ' ';
        while (Physical(part, terminated)) {
            const bool more = !part.empty() && part.back() == '\\';
            joined_.append(part.data(), part.size() - (more ? 1 : 0));
            if (!more) break;
            joined_ += ' ';
        }
        line = joined_;
        return true;
    }

    long long Consumed() const { return consumed_ + (long long)pos_; }

private:
    // A small file gets a buffer of its own size (and the byte that finds its end), not a whole
    // block: fresh memory costs more to touch than a small file takes to read. It grows like any
    // buffer a long line fills.
    static size_t InitialBytes(long long size) {
        return size_t(std::clamp<long long>(size + 1, 4096, (long long)kBlockBytes));
    }

    // One physical line, valid until the next call.
    bool Physical(std::string_view& line, bool& terminated) {
        for (;;) {
            if (skipLF_ && pos_ < end_) {
                if (buffer_[pos_] == '\n') ++pos_;
                skipLF_ = false;
            }
            const char* base = buffer_.data();
            const char* p = base + pos_;
            const size_t left = end_ - pos_;
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', left));
            const char* cr = static_cast<const char*>(std::memchr(p, '\r', lf ? size_t(lf - p) : left));
            const char* stop = cr ? cr : lf;
            if (stop) {
                line = std::string_view(p, size_t(stop - p));
                pos_ = size_t(stop - base) + 1;
                if (cr) skipLF_ = true;
                ++physical_;
                lineNumber_ = physical_;
                terminated = true;
                return true;
            }
            if (eof_) {
                if (left == 0) return false;
                line = std::string_view(p, left);
                pos_ = end_;
                ++physical_;
                lineNumber_ = physical_;
                terminated = false;
                return true;
            }
            Refill();
        }
    }

    void Refill() {
        // Keep the unfinished line, grow the buffer when it fills the whole of it.
        const size_t keep = end_ - pos_;
        consumed_ += (long long)pos_;
        std::memmove(buffer_.data(), buffer_.data() + pos_, keep);
        pos_ = 0;
        end_ = keep;
        if (buffer_.size() - end_ < kBlockBytes / 2) buffer_.resize(buffer_.size() * 2);
        for (;;) {
            const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw std::runtime_error(std::string("cannot read the file: ") + std::strerror(errno));
            if (n == 0) {
                eof_ = true;
                break;
            }
            end_ += size_t(n);
            // At the known end, one more read confirms it; otherwise parse what came.
            if (end_ == buffer_.size() || consumed_ + (long long)end_ < size_) break;
        }
        if (showProgress_) Progress().SetPosition(std::min<long long>(consumed_, size_));
    }

    int fd_;
    long long size_;
    bool showProgress_;
    std::vector<char> buffer_;
    size_t pos_ = 0, end_ = 0;
    long long consumed_ = 0;
    long long physical_ = 0, lineNumber_ = 0;
    bool eof_ = false, skipLF_ = false;
    std::string joined_;
};

// ---------------------------------------------------------------------------------------------
// Materials of the ".mtl" files

struct TMtlEntry {
    bool hasKd = false;
    float kd[3] = {0, 0, 0};
    bool hasKs = false;
    float ks = 0;
    bool hasNs = false;
    float ns = 0;
    std::string mapKd; // as written
    long long mapKdLine = 0;
};

// The file name at the end of a map statement, after its options ("-bm 2", "-o u v w", ...).
std::string_view MapFileName(std::string_view rest) {
    static const std::pair<std::string_view, int> options[] = {
        {"-blendu", 1}, {"-blendv", 1}, {"-bm", 1}, {"-boost", 1}, {"-cc", 1},  {"-clamp", 1}, {"-imfchan", 1},
        {"-mm", 2},     {"-o", 3},      {"-s", 3},  {"-t", 3},     {"-texres", 1}, {"-type", 1},
    };
    for (;;) {
        rest = Trim(rest);
        if (rest.empty() || rest.front() != '-') return rest;
        std::string_view probe = rest;
        const std::string_view option = NextToken(probe);
        int arguments = -1;
        for (const auto& [name, count] : options)
            if (name == option) arguments = count;
        if (arguments < 0) return rest;
        rest = probe;
        // Options of three values may give fewer: take the ones that are numbers.
        for (int k = 0; k < arguments; ++k) {
            std::string_view look = rest;
            const std::string_view value = NextToken(look);
            float f;
            if (value.empty()) break;
            if (k > 0 && !ParseFloat(value, f)) break;
            rest = look;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The reader

class TObjReader {
public:
    TObjReader(const std::string& path, TObject3DList& scene, TImportOption& options, TObjImportResult& result)
        : path_(path), scene_(scene), options_(options), result_(result) {
        const size_t slash = path.find_last_of('/');
        fileName_ = slash == std::string::npos ? path : path.substr(slash + 1);
    }

    bool Run(std::string& error) {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = fileName_ + ": cannot open the file: " + std::strerror(errno);
            return false;
        }
        const long long size = (long long)::lseek(fd, 0, SEEK_END);
        ::lseek(fd, 0, SEEK_SET);
        Progress().SetMaximum(size > 0 ? size : 0);
        bool ok = true;
        try {
            TLineReader lines(fd, size, true);
            std::string_view line;
            long long number = 0;
            bool terminated = true;
            while (lines.Next(line, number, terminated)) {
                try {
                    Line(line, number);
                } catch (const TObjParseError& e) {
                    // The unfinished last line of a truncated file: what came before is complete.
                    if (terminated) throw;
                    Warn(number, "the last line is incomplete and was left out (" + e.what + ")");
                }
            }
            Progress().SetPosition(size > 0 ? size : 0);
        } catch (const TObjParseError& e) {
            error = fileName_ + ":" + std::to_string(e.line) + ": " + e.what;
            ok = false;
        } catch (const std::exception& e) {
            error = fileName_ + ":" + std::to_string(lineNumber_) + ": " + e.what();
            ok = false;
        }
        ::close(fd);
        Finish();
        return ok;
    }

private:
    struct TGroup {
        TMeshObj* sub;
        int tablePosition;
        bool renameable;
        bool hasFaces;
    };
    struct TObjectState {
        TMeshObj* mesh = nullptr;
        long long vertexBase = 0, uvBase = 0; // file counts before the object
        long long ownVertices = 0, ownUVs = 0; // read in its own section
        // Local index of each own point; empty while it equals the file index less the base (it
        // stops doing so once the object takes copies of earlier objects' points).
        std::vector<int> vertexMap, uvMap;
        std::vector<TGroup> groups;
        int current = -1; // group of the following records
        // Copies of earlier objects' points, by file index.
        std::unordered_map<long long, int> borrowedVertices, borrowedUVs;
        bool named = false;
    };

    [[noreturn]] void Fail(const std::string& what) const { throw TObjParseError{lineNumber_, what}; }

    void Warn(long long line, const std::string& text) {
        std::string message = fileName_ + ":" + std::to_string(line) + ": " + text;
        LogMessage("[OBJ] " + message);
        result_.Warnings.push_back(std::move(message));
    }

    void Line(std::string_view line, long long number) {
        lineNumber_ = number;
        std::string_view rest = line;
        const std::string_view key = NextToken(rest);
        if (key.empty() || key.front() == '#') return;
        switch (key.front()) {
        case 'v':
            if (key.size() == 1) return Vertex(rest);
            if (key == "vt") return TexturePoint(rest);
            if (key == "vn") return Normal(rest);
            return;
        case 'f':
            if (key.size() == 1 || key == "fo") return Face(rest);
            return;
        case 'o':
            if (key.size() == 1) return Object(Trim(rest));
            return;
        case 'g':
            if (key.size() == 1) return Group(Trim(rest));
            return;
        case 'u':
            if (key == "usemtl") return UseMaterial(Trim(rest));
            return;
        case 'm':
            if (key == "mtllib") return MaterialLibrary(Trim(rest));
            return;
        default:
            return;
        }
    }

    // ------------------------------------------------------------------ objects and groups

    TObjectState& Current() {
        if (!object_) {
            objects_.push_back(std::make_unique<TObjectState>());
            object_ = objects_.back().get();
            object_->mesh = scene_.NewObject(fileName_);
            object_->vertexBase = vertexCount_;
            object_->uvBase = uvCount_;
            object_->mesh->SetMergePoints(false);
            result_.Objects.push_back(object_->mesh);
        }
        return *object_;
    }

    int CurrentGroup() {
        TObjectState& o = Current();
        if (o.current < 0) {
            TMeshObj* sub = o.mesh->AddSubMesh(kNoGroupName);
            o.groups.push_back({sub, sub->TablePosition(), true, false});
            o.current = int(o.groups.size()) - 1;
        }
        return o.groups[size_t(o.current)].tablePosition;
    }

    void Object(std::string_view rawName) {
        if (rawName.empty()) return;
        const std::string name = ForeignTextToUtf8(rawName);
        // The first "o" names the object read so far; a later one starts a new object once the
        // current one holds something.
        if (object_ && object_->named && HoldsSomething(*object_->mesh)) object_ = nullptr;
        TObjectState& o = Current();
        o.mesh->Name = name;
        o.named = true;
    }

    // Points, that is. A face needs points of its object, so an object without any holds at most
    // the placeholders of refused faces, which are never written.
    static bool HoldsSomething(TMeshObj& mesh) { return mesh.Vertices().Count() > 0 || mesh.UVVertices().Count() > 0; }

    void Group(std::string_view rawName) {
        if (rawName.empty()) return;
        const std::string name = ForeignTextToUtf8(rawName);
        TObjectState& o = Current();
        for (size_t i = 0; i < o.groups.size(); ++i)
            if (o.groups[i].sub->Name == name) {
                o.current = int(i);
                return;
            }
        for (size_t i = 0; i < o.groups.size(); ++i)
            if (o.groups[i].renameable && !o.groups[i].hasFaces) {
                o.groups[i].sub->Name = name;
                o.groups[i].renameable = false;
                o.current = int(i);
                return;
            }
        TMeshObj* sub = o.mesh->AddSubMesh(name);
        o.groups.push_back({sub, sub->TablePosition(), false, false});
        o.current = int(o.groups.size()) - 1;
    }

    // ------------------------------------------------------------------ points

    void ReadFloats(std::string_view& rest, float* out, int need, int optional, const char* what) {
        for (int k = 0; k < need + optional; ++k) {
            const std::string_view token = NextToken(rest);
            if (token.empty()) {
                if (k < need) Fail(std::string(what) + " needs " + std::to_string(need) + " numbers");
                out[k] = 0;
                continue;
            }
            if (!ParseFloat(token, out[k])) Fail(QuoteInput(token) + " is not a number");
        }
    }

    void Vertex(std::string_view rest) {
        float xyz[3];
        ReadFloats(rest, xyz, 3, 0, "a vertex");
        const int group = CurrentGroup();
        TVertex t = ZeroRecord<TVertex>();
        t.Position = {xyz[0], xyz[1], xyz[2]};
        const int made = object_->mesh->AddVertex(t, nullptr, group);
        if (!object_->vertexMap.empty()) object_->vertexMap.push_back(made);
        ++object_->ownVertices;
        ++vertexCount_;
    }

    void TexturePoint(std::string_view rest) {
        float uv[2];
        ReadFloats(rest, uv, 1, 1, "a texture point");
        const int group = CurrentGroup();
        const int made = object_->mesh->AddUVVertex(uv[0], uv[1], nullptr, group);
        if (!object_->uvMap.empty()) object_->uvMap.push_back(made);
        ++object_->ownUVs;
        ++uvCount_;
    }

    void Normal(std::string_view rest) {
        float n[3];
        ReadFloats(rest, n, 3, 0, "a normal");
        ++normalCount_;
    }

    // ------------------------------------------------------------------ faces

    // A corner field as a file index counted from 0 (negative numbers count back from `count`);
    // -1 for a number that names nothing. Raises for a field that is not a number.
    long long Index(std::string_view field, long long count) {
        long long n = 0;
        const char* first = field.data();
        const char* last = first + field.size();
        if (first != last && *first == '+') ++first;
        const auto r = std::from_chars(first, last, n);
        if (r.ec != std::errc() || r.ptr != last || first == last)
            Fail(QuoteInput(field) + " is not a corner number");
        if (n > 0) return n <= count ? n - 1 : -1;
        if (n < 0) return -n <= count ? count + n : -1;
        return -1;
    }

    // The local index of an object's own point (UV point when uv), -1 when it is not one of them.
    static int OwnLocal(const TObjectState& o, long long fileIndex, bool uv) {
        const long long local = fileIndex - (uv ? o.uvBase : o.vertexBase);
        if (local < 0 || local >= (uv ? o.ownUVs : o.ownVertices)) return -1;
        const std::vector<int>& map = uv ? o.uvMap : o.vertexMap;
        return map.empty() ? int(local) : map[size_t(local)];
    }

    // The current object's vertex (UV point when uv) for a file index, copying it from an earlier
    // object when it was read there. -1 when the index names nothing.
    int Local(long long fileIndex, bool uv) {
        TObjectState& o = *object_;
        const int own = OwnLocal(o, fileIndex, uv);
        if (own >= 0) return own;
        auto& borrowed = uv ? o.borrowedUVs : o.borrowedVertices;
        auto found = borrowed.find(fileIndex);
        if (found != borrowed.end()) return found->second;
        for (const auto& other : objects_) {
            if (other.get() == object_) continue;
            const int local = OwnLocal(*other, fileIndex, uv);
            if (local < 0) continue;
            TVertex t = ZeroRecord<TVertex>();
            t.Position = other->mesh->PointList(uv)[local].Position;
            std::vector<int>& map = uv ? o.uvMap : o.vertexMap;
            if (map.empty()) {
                const long long count = uv ? o.ownUVs : o.ownVertices;
                map.resize(size_t(count));
                for (long long k = 0; k < count; ++k) map[size_t(k)] = int(k);
            }
            const int group = CurrentGroup();
            const int made = uv ? o.mesh->AddUVVertex(t, nullptr, group) : o.mesh->AddVertex(t, nullptr, group);
            borrowed.emplace(fileIndex, made);
            return made;
        }
        return -1;
    }

    void BadFace() {
        if (badFaces_++ == 0) firstBadLine_ = lineNumber_;
        object_->mesh->AddPlaceholderPolygon();
    }

    void Face(std::string_view rest) {
        corners_.clear();
        uvs_.clear();
        bool bad = false;   // a corner names no vertex: the face is a placeholder
        bool badUV = false; // a corner names no texture point: the face loses its UVs only
        bool anyUV = false;
        for (;;) {
            const std::string_view token = NextToken(rest);
            if (token.empty()) break;
            const size_t s1 = token.find('/');
            const std::string_view vField = token.substr(0, s1);
            std::string_view tField, nField;
            if (s1 != std::string_view::npos) {
                const std::string_view after = token.substr(s1 + 1);
                const size_t s2 = after.find('/');
                tField = after.substr(0, s2);
                if (s2 != std::string_view::npos) nField = after.substr(s2 + 1);
            }
            const long long v = Index(vField, vertexCount_);
            long long t = -1;
            if (!tField.empty()) {
                t = Index(tField, uvCount_);
                if (t < 0) badUV = true;
                anyUV = true;
            }
            // Normals are not kept (they are computed from the faces), so one that names
            // nothing costs the face nothing.
            if (!nField.empty() && Index(nField, normalCount_) < 0 && badNormals_++ == 0)
                firstBadNormalLine_ = lineNumber_;
            if (v < 0) bad = true;
            corners_.push_back(v);
            uvs_.push_back(t);
        }
        if (corners_.size() < 3) {
            if (shortFaces_++ == 0) firstShortLine_ = lineNumber_;
            return;
        }
        CurrentGroup();
        TObjectState& o = *object_;
        o.groups[size_t(o.current)].hasFaces = true;
        if (bad) return BadFace();

        // Corners as the object's records.
        const size_t n = corners_.size();
        localCorners_.resize(n);
        localUVs_.resize(n);
        for (size_t i = 0; i < n; ++i) {
            localCorners_[i] = Local(corners_[i], false);
            if (localCorners_[i] < 0) return BadFace();
            localUVs_[i] = uvs_[i] >= 0 && !badUV ? Local(uvs_[i], true) : -1;
            if (uvs_[i] >= 0 && localUVs_[i] < 0) badUV = true;
        }
        if (badUV) {
            if (badUVFaces_++ == 0) firstBadUVLine_ = lineNumber_;
            anyUV = false;
        }
        // A face whose corners all name one texture point has no texture coordinates, nor has one
        // of which only some corners name one (a file cannot say "no texture point" for a corner of
        // a face that has them, so such a face would not read back the same).
        bool sameUV = true, everyUV = true;
        for (size_t i = 0; i < n; ++i) {
            sameUV &= localUVs_[i] == localUVs_[0];
            everyUV &= localUVs_[i] >= 0;
        }
        if (!anyUV || sameUV || !everyUV) std::fill(localUVs_.begin(), localUVs_.end(), -1);
        const bool withUV = localUVs_[0] >= 0;
        if (options_.ReverseFaces) {
            std::reverse(localCorners_.begin(), localCorners_.end());
            std::reverse(localUVs_.begin(), localUVs_.end());
        }
        // The same vertex twice in a row is one corner.
        size_t kept = 0;
        for (size_t i = 0; i < n; ++i) {
            if (kept > 0 && localCorners_[i] == localCorners_[kept - 1]) continue;
            localCorners_[kept] = localCorners_[i];
            localUVs_[kept] = localUVs_[i];
            ++kept;
        }
        while (kept > 1 && localCorners_[kept - 1] == localCorners_[0]) --kept;
        localCorners_.resize(kept);
        localUVs_.resize(kept);
        if (kept < 3) {
            o.mesh->AddPlaceholderPolygon();
            return;
        }

        const int group = o.groups[size_t(o.current)].tablePosition;
        TMaterial* material = material_;
        if (kept <= 4) {
            o.mesh->AddPolygon(material, localCorners_, true, false, group, nullptr,
                               withUV ? std::span<const int>(localUVs_) : std::span<const int>());
            return;
        }
        // More corners: triangles that follow the outline.
        SplitPolygon(o.mesh->Vertices(), localCorners_, triangles_);
        int piece[3], pieceUV[3];
        for (size_t k = 0; k + 2 < triangles_.size(); k += 3) {
            for (int c = 0; c < 3; ++c) {
                piece[c] = localCorners_[size_t(triangles_[k + size_t(c)])];
                pieceUV[c] = localUVs_[size_t(triangles_[k + size_t(c)])];
            }
            o.mesh->AddPolygon(material, piece, true, false, group, nullptr,
                               withUV ? std::span<const int>(pieceUV) : std::span<const int>());
        }
    }

    // ------------------------------------------------------------------ materials

    void MaterialLibrary(std::string_view names) {
        if (names.empty()) return;
        // The whole rest first (a name with spaces), else each name on the line.
        if (auto found = ResolveStoredPath(names, path_, false)) return ReadMtl(*found);
        std::string_view rest = names;
        bool any = false;
        for (std::string_view name = NextToken(rest); !name.empty(); name = NextToken(rest))
            if (auto found = ResolveStoredPath(name, path_, false)) {
                ReadMtl(*found);
                any = true;
            }
        if (!any) Warn(lineNumber_, "material library " + QuoteInput(names, 200) + " not found");
    }

    void ReadMtl(const std::string& mtlPath) {
        const int fd = ::open(mtlPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            Warn(lineNumber_, "cannot open material library \"" + mtlPath + "\"");
            return;
        }
        const long long size = (long long)::lseek(fd, 0, SEEK_END);
        ::lseek(fd, 0, SEEK_SET);
        try {
            ReadMtlLines(fd, size, mtlPath);
        } catch (const std::exception& e) {
            Warn(lineNumber_, "material library \"" + mtlPath + "\": " + e.what());
        }
        ::close(fd);
    }

    void ReadMtlLines(int fd, long long size, const std::string& mtlPath) {
        TLineReader lines(fd, size, false);
        std::string_view line;
        long long number = 0;
        bool terminated = true;
        TMtlEntry* entry = nullptr;
        const size_t slash = mtlPath.find_last_of('/');
        const std::string mtlName = slash == std::string::npos ? mtlPath : mtlPath.substr(slash + 1);
        auto bad = [&](std::string_view token) {
            Warn(lineNumber_, mtlName + ":" + std::to_string(number) + ": " + QuoteInput(token) +
                                  " is not a number; the value was left out");
        };
        // The three values of a colour line (one value stands for all three).
        auto colour = [&](std::string_view rest, float* rgb) {
            int k = 0;
            for (std::string_view t = NextToken(rest); !t.empty() && k < 3; t = NextToken(rest), ++k) {
                if (t == "spectral" || t == "xyz") return false;
                if (!ParseFloat(t, rgb[k])) {
                    bad(t);
                    return false;
                }
            }
            if (k == 0) return false;
            for (; k < 3; ++k) rgb[k] = rgb[0];
            return true;
        };
        while (lines.Next(line, number, terminated)) {
            std::string_view rest = line;
            const std::string_view key = NextToken(rest);
            if (key.empty() || key.front() == '#') continue;
            if (key == "newmtl") {
                entry = &mtl_[std::string(Trim(rest))];
                *entry = TMtlEntry{};
                continue;
            }
            if (!entry) continue;
            if (key == "Kd") {
                entry->hasKd = colour(rest, entry->kd);
            } else if (key == "Ks") {
                float ks[3];
                if (colour(rest, ks)) {
                    entry->hasKs = true;
                    entry->ks = (ks[0] + ks[1] + ks[2]) / 3;
                }
            } else if (key == "Ns") {
                const std::string_view t = NextToken(rest);
                if (ParseFloat(t, entry->ns)) entry->hasNs = true;
                else bad(t);
            } else if (key == "map_Kd") {
                entry->mapKd = std::string(MapFileName(rest));
                entry->mapKdLine = number;
            }
        }
    }

    // A random colour for a material the libraries do not describe, the same for the same name.
    static int32_t ColourFor(std::string_view name) {
        uint32_t h = 2166136261u;
        for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        auto next = [&h] {
            h ^= h << 13, h ^= h >> 17, h ^= h << 5;
            return int(h % 256);
        };
        next();
        const int r = next(), b = next();
        int g = next();
        if (r < 128) g = std::min(g / 2 + 128, 255);
        return r | g << 8 | b << 16;
    }

    TMemoryBMP* PictureFor(const std::string& stored, long long line) {
        auto found = ResolveStoredPath(stored, path_, false);
        if (!found) {
            Warn(line, "texture \"" + stored + "\" not found");
            return nullptr;
        }
        for (size_t i = 0; i < pictures_.size(); ++i)
            if (pictures_[i]->fileName == *found) return pictures_[i];
        // The file is remembered; its pixels are read when the picture is first drawn. Until
        // then the picture is one white pixel.
        TMemoryBMP* picture = scene_.NewPicture();
        picture->Resize(1, 1);
        std::fill(picture->pixels.begin(), picture->pixels.end(), uint8_t(255));
        picture->fileName = *found;
        pictures_.push_back(picture);
        return picture;
    }

    void UseMaterial(std::string_view name) {
        if (name.empty()) {
            material_ = nullptr;
            return;
        }
        for (const auto& [known, material] : materials_)
            if (known == name) {
                material_ = material;
                return;
            }
        auto entry = mtl_.find(std::string(name));
        TMaterial* m = nullptr;
        if (entry != mtl_.end() && entry->second.hasKd) {
            const TMtlEntry& e = entry->second;
            m = scene_.NewMaterial();
            float rgb[3];
            for (int k = 0; k < 3; ++k) rgb[k] = std::clamp(e.kd[k], 0.0f, 1.0f) * 255.0f;
            if (TMaterial* diffuse = m->FindChild(int(mkDiffuse)))
                for (int k = 0; k < 3; ++k) diffuse->value.f[size_t(k)] = rgb[k];
            for (int k = 0; k < 3; ++k) m->value.f[size_t(k)] = rgb[k];
        } else {
            m = scene_.MaterialByColour(ColourFor(name), false);
        }
        if (entry != mtl_.end()) {
            const TMtlEntry& e = entry->second;
            if (e.hasKs)
                if (TMaterial* specular = m->FindChild(int(mkSpecular)))
                    specular->value.f[0] = std::clamp(e.ks, 0.0f, 1.0f);
            if (e.hasNs)
                if (TMaterial* shininess = m->FindChild(int(mkShininess)))
                    shininess->value.f[0] = std::clamp(e.ns / 128.0f, 0.0f, 1.0f);
            if (!e.mapKd.empty())
                if (TMemoryBMP* picture = PictureFor(e.mapKd, e.mapKdLine))
                    if (TMaterial* map = m->AddChild(int(mkDiffuseMap), int(mvMap), true))
                        map->value.picture = picture;
        }
        m->name = ForeignTextToUtf8(name);
        m->Recompute();
        materials_.emplace_back(std::string(name), m);
        result_.Materials.push_back(m);
        material_ = m;
    }

    // ------------------------------------------------------------------ the end

    void Finish() {
        if (badFaces_ > 0)
            Warn(firstBadLine_, std::to_string(badFaces_) +
                                    (badFaces_ == 1 ? " face names" : " faces name") +
                                    " a vertex that does not exist (0 or out of range); "
                                    "kept as empty placeholders (the first at this line)");
        if (badUVFaces_ > 0)
            Warn(firstBadUVLine_, std::to_string(badUVFaces_) +
                                      (badUVFaces_ == 1 ? " face names" : " faces name") +
                                      " a texture point that does not exist; read without texture coordinates "
                                      "(the first at this line)");
        if (badNormals_ > 0)
            Warn(firstBadNormalLine_, std::to_string(badNormals_) +
                                          (badNormals_ == 1 ? " corner names" : " corners name") +
                                          " a normal that does not exist; normals are computed from the faces "
                                          "(the first at this line)");
        if (shortFaces_ > 0)
            Warn(firstShortLine_, std::to_string(shortFaces_) +
                                      (shortFaces_ == 1 ? " face line with fewer than three corners was"
                                                        : " face lines with fewer than three corners were") +
                                      " left out (the first at this line)");
        for (TMeshObj* mesh : result_.Objects) options_.ApplyToImportedObject(*mesh);
    }

    std::string path_, fileName_;
    TObject3DList& scene_;
    TImportOption& options_;
    TObjImportResult& result_;
    TObjectState* object_ = nullptr;
    std::vector<std::unique_ptr<TObjectState>> objects_;
    long long vertexCount_ = 0, uvCount_ = 0, normalCount_ = 0;
    long long lineNumber_ = 0;
    long long badFaces_ = 0, firstBadLine_ = 0, shortFaces_ = 0, firstShortLine_ = 0;
    long long badUVFaces_ = 0, firstBadUVLine_ = 0, badNormals_ = 0, firstBadNormalLine_ = 0;
    TMaterial* material_ = nullptr;
    std::vector<std::pair<std::string, TMaterial*>> materials_;
    std::unordered_map<std::string, TMtlEntry> mtl_;
    std::vector<TMemoryBMP*> pictures_;
    // Scratch of the face reader, kept between lines.
    std::vector<long long> corners_, uvs_;
    std::vector<int> localCorners_, localUVs_, triangles_;
};

} // namespace

bool ImportOBJ(const std::string& path, TObject3DList& scene, TImportOption& options, TObjImportResult& result,
               std::string& error) {
    TObjReader reader(path, scene, options, result);
    return reader.Run(error);
}
