// Writing polygon cages as Wavefront ".obj" (with an optional ".mtl"). The reading side is in
// objreader.cpp.
//
// Every coordinate is written in the shortest form that reads back to the same float, in the C
// locale; colours of the ".mtl" with six decimals. Both files are written to a temporary file
// beside the target that is renamed over it once complete, so a failed export never leaves a
// half-written file under the target's name.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "document/lmx.h"
#include "document/paths.h"
#include "document/tokenizer.h"
#include "formats/importoptions.h"
#include "formats/obj.h"
#include "geometry/material.h"
#include "geometry/meshobj.h"
#include "geometry/objectlist.h"
#include "geometry/picture.h"
#include "modeling/normals.h"
#include "platform/progress.h"

namespace {

// The failure a write step reports; TSafeFile throws it, and ExportOBJ turns it into its error
// text.
struct TObjWriteError {
    std::string what;
};

// An output file written through a temporary file beside the target.
class TSafeFile {
public:
    // The temporary file is created in the target's own folder, so the final rename stays on one
    // file system; for "out/a.obj" the pattern is "out/.a.obj.saving-XXXXXX".
    explicit TSafeFile(std::string target) : target_(std::move(target)) {
        const size_t slash = target_.find_last_of('/');
        const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
        std::string pattern = folder + "." + name + ".saving-XXXXXX";
        // mkstemp replaces the six X's in place, so it needs a writable, null-terminated copy of
        // the pattern.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        fd_ = ::mkstemp(buf.data());
        if (fd_ < 0) throw TObjWriteError{"cannot create a file beside \"" + target_ + "\": " + std::strerror(errno)};
        // The name is recorded only after success, so the destructor has nothing to unlink when
        // creation failed.
        temporary_ = buf.data();
        // Headroom past the flush threshold, because MaybeFlush runs only after whole lines have
        // been appended.
        buffer_.reserve(kFlushBytes + 4096);
    }
    // Without a Commit, the temporary file is closed and removed and an existing target stays as
    // it was; after Commit, fd_ is -1 and temporary_ is empty, so nothing happens here.
    ~TSafeFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
    }
    TSafeFile(const TSafeFile&) = delete;
    TSafeFile& operator=(const TSafeFile&) = delete;

    std::string& Buffer() { return buffer_; }
    // Called after each line or group of lines; the buffer is written out once it reaches one MiB.
    void MaybeFlush() {
        if (buffer_.size() >= kFlushBytes) Flush();
    }
    // Writes the rest, gives the file the usual permissions and puts it in the target's place.
    void Commit() {
        // fsync comes before the rename, so the contents are on disk by the time the file takes
        // the target's name.
        Flush();
        if (::fsync(fd_) != 0) Fault("cannot write");
        struct stat st;
        // umask can only be read by setting it, so it is set to 0 and restored at once.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // An existing target keeps its permission bits; a new one gets 0666 minus the umask, as an
        // ordinary create would, instead of the owner-only mode mkstemp gives.
        if (::stat(target_.c_str(), &st) == 0) ::fchmod(fd_, st.st_mode & 07777);
        else ::fchmod(fd_, 0666 & ~mask);
        ::close(fd_);
        fd_ = -1;
        // rename replaces the target in one step; clearing temporary_ afterwards leaves the
        // destructor nothing to remove.
        if (std::rename(temporary_.c_str(), target_.c_str()) != 0) Fault("cannot replace");
        temporary_.clear();
    }

private:
    static constexpr size_t kFlushBytes = size_t(1) << 20;
    void Flush() {
        const char* p = buffer_.data();
        size_t left = buffer_.size();
        // write may accept fewer bytes than asked, so the loop moves past what was taken; an
        // interrupted call is retried, and an error or a zero-byte write throws.
        while (left > 0) {
            const ssize_t n = ::write(fd_, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) Fault("cannot write");
            p += n;
            left -= size_t(n);
        }
        buffer_.clear();
    }
    // The message includes the current errno text, so Fault must run before anything else changes
    // errno.
    [[noreturn]] void Fault(const char* what) const {
        throw TObjWriteError{std::string(what) + " \"" + target_ + "\": " + std::strerror(errno)};
    }
    std::string target_, temporary_;
    std::string buffer_;
    int fd_ = -1;
};

// Shortest text that reads back to the same float.
inline void PutFloat(std::string& out, float v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

inline void PutInt(std::string& out, long long v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Fixed notation with six decimals: 0.5 becomes "0.500000".
inline void PutFixed6(std::string& out, double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    out.append(buf, r.ptr);
}

// One line "key x y z", such as "v 1 2 3"; the key carries its own trailing space.
inline void PutVec(std::string& out, std::string_view key, const TVec3& v) {
    out += key;
    PutFloat(out, v.x);
    out += ' ';
    PutFloat(out, v.y);
    out += ' ';
    PutFloat(out, v.z);
    out += '\n';
}


// The part after the last "/"; written after "mtllib" because the .mtl is placed beside the .obj.
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A dot before the last slash belongs to a folder, so "dir.v2/scene" becomes "dir.v2/scene.mtl",
// while "dir/scene.obj" becomes "dir/scene.mtl".
std::string WithExtension(const std::string& path, std::string_view extension) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const std::string stem = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path
                                                                                                     : path.substr(0, dot);
    return stem + std::string(extension);
}

// Writes one .obj, and optionally a .mtl, for a list of meshes. Vertex, texture and normal numbers
// run on across objects, so per-object tables map mesh indices to file numbers through offsets
// carried from one WriteObject call to the next.
class TObjWriter {
public:
    TObjWriter(const std::string& path, TObject3DList& scene, std::span<TMeshObj* const> objects,
               TImportOption& options)
        : path_(path), scene_(scene), objects_(objects), options_(options) {
        // The export switches, whichever direction the entry was last picked for.
        const bool direction = options.Direction;
        // Switch picks its list by Direction, so Direction is forced to false for these three
        // reads and then put back.
        options.Direction = false;
        withNormals_ = options.Switch("_cbx_ExportNV");
        withMtl_ = options.Switch("_cbx_ExportMtl");
        triangulate_ = options.Switch("_cbx_ExportTri");
        options.Direction = direction;
        withUV_ = options.WriteUV;
        reverse_ = options.ReverseFaces;
    }

    // Order matters: material names are settled before the .mtl text uses them, and the .mtl is
    // committed before the .obj that refers to it. If anything throws before the commits, both
    // temporary files are removed by their destructors.
    void Run() {
        NameMaterials();
        const std::string version = TLMXSaveOptions{}.version;
        std::unique_ptr<TSafeFile> mtl;
        TSafeFile obj(path_);
        std::string& out = obj.Buffer();
        out += "# exported by Lumarind " + version + "\n\n";
        if (withMtl_) {
            const std::string mtlPath = WithExtension(path_, ".mtl");
            mtl = std::make_unique<TSafeFile>(mtlPath);
            mtl->Buffer() += "# exported by Lumarind " + version + "\n\n";
            WriteMaterials(mtl->Buffer());
            out += "mtllib " + BaseName(mtlPath) + "\n";
        }
        long long total = 0;
        // The total counts every polygon, written or not, matching what WriteObject adds to
        // progress_ for each object.
        for (TMeshObj* mesh : objects_)
            if (mesh) total += mesh->Polygons().Count();
        Progress().SetMaximum(total);
        for (TMeshObj* mesh : objects_)
            if (mesh) WriteObject(obj, *mesh);
        Progress().SetPosition(total);
        if (mtl) mtl->Commit();
        obj.Commit();
    }

private:
    // ------------------------------------------------------------------ materials

    // Export names: a material whose name (ignoring case) a later material uses again is written
    // as name + "_" + its position.
    void NameMaterials() {
        // Each name is compared with every later one. With "Wood", "wood" and "Stone" the names
        // become "Wood_0", "wood" and "Stone"; the last of a repeated set keeps its plain name.
        const int count = scene_.MaterialCount();
        materialNames_.assign(size_t(count), std::string());
        for (int i = 0; i < count; ++i) {
            const TMaterial* m = scene_.Material(i);
            bool repeated = false;
            for (int j = i + 1; j < count && !repeated; ++j) repeated = EqualsIgnoringCase(scene_.Material(j)->name, m->name);
            materialNames_[size_t(i)] = repeated ? m->name + "_" + std::to_string(i) : m->name;
        }
    }

    // The name a picture is referred to by: its file relative to the ".obj" folder when it has
    // one, else "map_" + its position + ".bmp".
    std::string PictureName(const TMemoryBMP* picture) const {
        // The folder is taken from the absolute .obj path, so the relative name resolves from
        // beside the exported file; the error_code overloads keep filesystem failures from
        // throwing.
        std::error_code ec;
        if (!picture->fileName.empty() && std::filesystem::exists(picture->fileName, ec)) {
            const std::string folder = FolderOf(std::filesystem::absolute(path_, ec).generic_string());
            const std::string file = std::filesystem::absolute(picture->fileName, ec).generic_string();
            return MakeRelativePath(file, folder);
        }
        return "map_" + std::to_string(scene_.IndexOfPicture(picture)) + ".bmp";
    }

    void WriteMaterials(std::string& out) {
        for (int i = 0; i < scene_.MaterialCount(); ++i) {
            const TMaterial* m = scene_.Material(i);
            const auto& rd = m->renderData;
            auto colour = [&](std::string_view key, float r, float g, float b) {
                out += key;
                PutFixed6(out, r);
                out += ' ';
                PutFixed6(out, g);
                out += ' ';
                PutFixed6(out, b);
                out += '\n';
            };
            out += "newmtl " + materialNames_[size_t(i)] + "\n";
            // Ambient and diffuse values are stored on 0..255, so 255 becomes 1.000000 and 128
            // becomes 0.501961.
            colour("Ka ", rd[rdAmbient] / 255.0f, rd[rdAmbient + 1] / 255.0f, rd[rdAmbient + 2] / 255.0f);
            colour("Kd ", rd[rdColour] / 255.0f, rd[rdColour + 1] / 255.0f, rd[rdColour + 2] / 255.0f);
            // The specular entries are already on 0..1.
            colour("Ks ", rd[rdSpecular], rd[rdSpecular + 1], rd[rdSpecular + 2]);
            // Only a specular red above 0.5 asks for the highlight lighting model; other materials
            // get no illum line.
            if (rd[rdSpecular] > 0.5f) out += "illum 2\n";
            out += "Ns ";
            // Shininess 0.5 gives Ns 64.
            PutInt(out, std::lround(rd[rdShininess] * 128.0f));
            out += '\n';
            if (m->diffusePicture) out += "map_Kd " + PictureName(m->diffusePicture) + "\n";
            if (m->bumpPicture) out += "map_Bump " + PictureName(m->bumpPicture) + "\n";
            // Transparency comes from an alpha child material, written as the first float of its
            // value.
            if (const TMaterial* alpha = m->FindChild(int(mkAlpha))) {
                out += "d ";
                PutFixed6(out, alpha->value.f[0]);
                out += '\n';
            }
            if (const TMaterial* alphaMap = m->FindChild(int(mkAlphaMap)); alphaMap && alphaMap->value.picture)
                out += "map_D " + PictureName(alphaMap->value.picture) + "\n";
            out += '\n';
        }
    }

    // ------------------------------------------------------------------ objects

    void WriteObject(TSafeFile& file, TMeshObj& mesh) {
        std::string& out = file.Buffer();
        const TDynamicVecPoint& vertices = mesh.Vertices();
        const TDynamicVecPoint& uvPoints = mesh.UVVertices();
        const TPolygnList& polygons = mesh.Polygons();
        out += "o " + mesh.Name + "\n";
        // Lets ShorterDiagonalIsOneThree measure this mesh's vertices while its faces are being
        // written.
        currentVertices_ = &vertices;

        // Vertices, numbered from the offset.
        vertexNumber_.assign(size_t(vertices.Count()), 0);
        long long written = 0;
        // vertexNumber_ maps a mesh vertex index to its 1-based file number, 0 for a skipped
        // vertex. If earlier objects wrote 8 vertices, this object's first kept vertex is 9, and a
        // skipped vertex uses up no number.
        for (int i = 0; i < vertices.Count(); ++i) {
            if (IsSkipped(vertices[i].Flags)) continue;
            vertexNumber_[size_t(i)] = vertexOffset_ + ++written;
            PutVec(out, "v ", options_.ExportPoint(vertices[i].Position));
            file.MaybeFlush();
        }
        const long long vertexLines = written;

        // Texture points; corners without one name a "vt 0 0" of this object.
        long long uvLines = 0;
        long long blankUV = 0;
        if (withUV_) {
            // uvNumber_ works the same way for texture points; their y and z are written as u and
            // v.
            uvNumber_.assign(size_t(uvPoints.Count()), 0);
            for (int i = 0; i < uvPoints.Count(); ++i) {
                if (IsSkipped(uvPoints[i].Flags)) continue;
                uvNumber_[size_t(i)] = uvOffset_ + ++uvLines;
                out += "vt ";
                PutFloat(out, uvPoints[i].Position.y);
                out += ' ';
                PutFloat(out, uvPoints[i].Position.z);
                out += '\n';
                file.MaybeFlush();
            }
            // A face without any texture point is written without the field; only a face with
            // texture points on some corners names the shared "vt 0 0" on the others.
            if (uvLines > 0 && SomeFaceWithPartialUV(mesh)) {
                out += "vt 0 0\n";
                // blankUV holds the file number of the shared point; it stays 0 when UVs are off
                // or no face needs it.
                blankUV = uvOffset_ + ++uvLines;
            }
        }

        // Normals: one per vertex, then one per corner whose own normal differs from its vertex's.
        long long normalLines = 0;
        if (withNormals_) {
            ComputeNormals(mesh, mesh.SmoothAngle, normals_);
            // Vertex normals are written in vertex order, so a vertex's normal number is its
            // vertex number moved from vertexOffset_ to normalOffset_.
            for (int i = 0; i < vertices.Count(); ++i) {
                if (vertexNumber_[size_t(i)] == 0) continue;
                PutVec(out, "vn ", NormalOut(normals_.Vertex[size_t(i)]));
                ++normalLines;
                file.MaybeFlush();
            }
            // Four slots per polygon are enough because Writable admits only triangles and quads.
            cornerNormal_.assign(size_t(polygons.Count()), {0, 0, 0, 0});
            for (int i = 0; i < polygons.Count(); ++i) {
                const TPolygon& p = polygons[i];
                if (!Writable(mesh, p)) continue;
                for (int c = 0; c < p.CornerCount; ++c) {
                    const int v = p.Corners[c].Vertex;
                    const TVec3& own = normals_.Corner[size_t(i)][size_t(c)];
                    // The comparison is exact. With normalOffset_ 10 and vertexOffset_ 8, vertex 9
                    // reuses normal 11; a differing corner gets the next number after all of this
                    // object's vertex normals.
                    if (own == normals_.Vertex[size_t(v)]) {
                        cornerNormal_[size_t(i)][size_t(c)] = normalOffset_ + (vertexNumber_[size_t(v)] - vertexOffset_);
                    } else {
                        PutVec(out, "vn ", NormalOut(own));
                        cornerNormal_[size_t(i)][size_t(c)] = normalOffset_ + ++normalLines;
                    }
                }
                file.MaybeFlush();
            }
        }

        // Faces by sub-mesh: those of no written sub-mesh first, then each leaf sub-mesh in child
        // order under its "g" line.
        std::vector<const TElement*> leaves;
        // Leaves are live children that have no children of their own and are not map objects;
        // each gets its own bucket and "g" line.
        for (const TElement* child : mesh.Children())
            if (child && !child->Deleted() && child->ChildCount() == 0 && dynamic_cast<const TMapObj*>(child) == nullptr)
                leaves.push_back(child);
        const std::vector<TElement*>& table = mesh.ElementTable();
        // Table positions that no leaf occupies keep slot 0.
        std::vector<int> slotOf(table.size() + 1, 0); // 0: no group; k: leaves[k - 1]
        for (size_t k = 0; k < leaves.size(); ++k) {
            const int position = leaves[k]->TablePosition();
            if (position >= 0 && size_t(position) < slotOf.size()) slotOf[size_t(position)] = int(k) + 1;
        }
        std::vector<std::vector<int>> buckets(leaves.size() + 1);
        for (int i = 0; i < polygons.Count(); ++i) {
            const TPolygon& p = polygons[i];
            if (!Writable(mesh, p)) continue;
            const int e = p.ElementIndex;
            // A polygon whose element index is out of range or names no leaf goes to bucket 0,
            // which is written first without a "g" line.
            buckets[e >= 0 && size_t(e) < slotOf.size() ? size_t(slotOf[size_t(e)]) : 0].push_back(i);
        }
        long long done = 0;
        for (size_t k = 0; k < buckets.size(); ++k) {
            if (buckets[k].empty()) continue;
            if (k > 0) out += "g " + leaves[k - 1]->Name + "\n";
            for (int i : buckets[k]) {
                const TPolygon& p = polygons[i];
                // "usemtl" whenever the material differs from the one a reader holds at this point
                // of the file (none at the start; a bare "usemtl" goes back to none).
                const TMaterial* material = scene_.IndexOfMaterial(p.Material) >= 0 ? p.Material : nullptr;
                // fileMaterial_ persists across objects, so one material running over an object
                // boundary gets a single usemtl.
                if (material != fileMaterial_) {
                    const int index = scene_.IndexOfMaterial(material);
                    out += index >= 0 ? "usemtl " + materialNames_[size_t(index)] + "\n" : std::string("usemtl\n");
                    fileMaterial_ = material;
                }
                WriteFace(out, i, p, blankUV);
                file.MaybeFlush();
                // Progress is updated once every 65536 faces.
                if ((++done & 0xFFFF) == 0) Progress().SetPosition(progress_ + done);
            }
        }
        progress_ += polygons.Count();

        // The offsets advance only after the whole object is written, because all of its numbers
        // were worked out from the old values.
        vertexOffset_ += vertexLines;
        uvOffset_ += uvLines;
        normalOffset_ += normalLines;
    }

    // The same test filters normals, UV checks and faces, so their tables agree on which polygons
    // exist in the file.
    static bool Writable(TMeshObj& mesh, const TPolygon& p) {
        if (IsSkipped(p.Flags) || p.CornerCount < 3 || p.CornerCount > 4) return false;
        const TDynamicVecPoint& vertices = mesh.Vertices();
        for (int c = 0; c < p.CornerCount; ++c)
            if (!vertices.InRange(p.Corners[c].Vertex) || IsSkipped(vertices[p.Corners[c].Vertex].Flags)) return false;
        return true;
    }

    // True when some writable face has texture points on some corners but not on all, the only
    // case that needs the shared "vt 0 0".
    bool SomeFaceWithPartialUV(TMeshObj& mesh) const {
        const TPolygnList& polygons = mesh.Polygons();
        for (int i = 0; i < polygons.Count(); ++i) {
            const TPolygon& p = polygons[i];
            if (!Writable(mesh, p)) continue;
            int with = 0;
            for (int c = 0; c < p.CornerCount; ++c) with += UVNumber(p.Corners[c].UV) != 0;
            if (with > 0 && with < p.CornerCount) return true;
        }
        return false;
    }

    bool HasUV(const TPolygon& p) const {
        for (int c = 0; c < p.CornerCount; ++c)
            if (UVNumber(p.Corners[c].UV) != 0) return true;
        return false;
    }

    // An index that is out of range or names a skipped point gives 0, meaning no texture point; so
    // does every index while UVs are off, since uvNumber_ is then empty.
    long long UVNumber(int uv) const {
        return uv >= 0 && size_t(uv) < uvNumber_.size() ? uvNumber_[size_t(uv)] : 0;
    }

    // A model normal as written: moved into file axes, unit length, turned with the faces.
    TVec3 NormalOut(const TVec3& model) const {
        // Normalised in double precision; a zero-length normal is written as it is.
        TVec3 n = options_.ExportNormal(model);
        const double length = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
        if (length > 0) n = TVec3{float(n.x / length), float(n.y / length), float(n.z / length)};
        if (reverse_) n = TVec3{-n.x, -n.y, -n.z};
        return n;
    }

    void WriteFace(std::string& out, int index, const TPolygon& p, long long blankUV) {
        const int n = p.CornerCount;
        // Quads are split only when the triangulate switch is on; triangles, and quads otherwise,
        // are written whole.
        if (triangulate_ && n == 4) {
            // Two triangles over the shorter diagonal (0-2 unless 1-3 is shorter).
            static constexpr int kOverOneThree[2][3] = {{1, 2, 3}, {1, 3, 0}};
            static constexpr int kOverZeroTwo[2][3] = {{0, 1, 2}, {0, 2, 3}};
            // Each pair of halves covers the quad's corners with the original winding; reversal is
            // applied later, in WriteCorners.
            const auto& halves = ShorterDiagonalIsOneThree(p) ? kOverOneThree : kOverZeroTwo;
            WriteCorners(out, index, p, halves[0], 3, blankUV);
            WriteCorners(out, index, p, halves[1], 3, blankUV);
            return;
        }
        static constexpr int kAll[4] = {0, 1, 2, 3};
        WriteCorners(out, index, p, kAll, n, blankUV);
    }

    // Distances are measured in model space; the export mapping only permutes and negates axes and
    // divides by one scale, so the file has the same shorter diagonal. A tie keeps the 0-2
    // diagonal.
    bool ShorterDiagonalIsOneThree(const TPolygon& p) const {
        const TDynamicVecPoint& v = *currentVertices_;
        auto dist2 = [&](int a, int b) {
            const TVec3& pa = v[p.Corners[a].Vertex].Position;
            const TVec3& pb = v[p.Corners[b].Vertex].Position;
            const double dx = double(pa.x) - pb.x, dy = double(pa.y) - pb.y, dz = double(pa.z) - pb.z;
            return dx * dx + dy * dy + dz * dz;
        };
        return dist2(1, 3) < dist2(0, 2);
    }

    // "f" and the corners (reversed when faces are turned).
    void WriteCorners(std::string& out, int index, const TPolygon& p, const int* which, int n, long long blankUV) {
        out += 'f';
        // The UV field is decided per face, so a face with no texture point at all is written with
        // vertex and normal numbers only.
        const bool uvField = withUV_ && HasUV(p);
        for (int k = 0; k < n; ++k) {
            // Reversal walks the chosen corners backwards, so corners 0 1 2 are written as 2 1 0.
            const int c = which[reverse_ ? n - 1 - k : k];
            out += ' ';
            PutInt(out, vertexNumber_[size_t(p.Corners[c].Vertex)]);
            if (uvField) {
                out += '/';
                const long long uv = UVNumber(p.Corners[c].UV);
                PutInt(out, uv != 0 ? uv : blankUV);
            }
            if (withNormals_) {
                // Fields take the forms "v", "v/t", "v//n" or "v/t/n". Normals are looked up by
                // the quad's own corner index, so both triangles of a split quad reuse them.
                out += uvField ? "/" : "//";
                PutInt(out, cornerNormal_[size_t(index)][size_t(c)]);
            }
        }
        out += '\n';
    }

    std::string path_;
    TObject3DList& scene_;
    std::span<TMeshObj* const> objects_;
    TImportOption& options_;
    bool withNormals_ = false, withMtl_ = false, triangulate_ = false;
    bool withUV_ = true, reverse_ = false;
    std::vector<std::string> materialNames_;
    const TMaterial* fileMaterial_ = nullptr;
    long long vertexOffset_ = 0, uvOffset_ = 0, normalOffset_ = 0, progress_ = 0;
    std::vector<long long> vertexNumber_, uvNumber_;
    std::vector<std::array<long long, 4>> cornerNormal_;
    TMeshNormals normals_;
    const TDynamicVecPoint* currentVertices_ = nullptr;
};

} // namespace

// Returns true on success; otherwise error holds the message. TObjWriteError is not a
// std::exception, so it has its own handler; other exceptions get the file's base name in front,
// as in "scene.obj: " followed by their text.
bool ExportOBJ(const std::string& path, TObject3DList& scene, std::span<TMeshObj* const> objects,
               TImportOption& options, std::string& error) {
    try {
        TObjWriter writer(path, scene, objects, options);
        writer.Run();
    } catch (const TObjWriteError& e) {
        error = e.what;
        return false;
    } catch (const std::exception& e) {
        error = BaseName(path) + ": " + e.what();
        return false;
    }
    return true;
}
