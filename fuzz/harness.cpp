/*
 * Holds the table of harnesses and the helpers they share: lookup by name, findings that abort, a
 * per-process work folder and its files, text comparison, scene counts, mesh soundness and the
 * memory bound. The work folder is made on the first call to WorkFolder, and every work-file path
 * is built under it. Finding prints the name last given to SetCurrentInput, so a replayer sets it
 * before each run. CheckAllocations reads TAllocationWatch::Peak, which only measures a run if the
 * harness called Reset at its start.
 */
#include "fuzz/harness.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "geometry/meshcheck.h"
#include "geometry/meshobj.h"
#include "geometry/objectlist.h"
#include "modeling/services.h"

namespace fuzz {

namespace {

// FindHarness searches this table in order and returns the first match, so names must be distinct.
constexpr std::array<THarness, 3> kHarnesses = {{
    {"blocktext", RunBlockText},
    {"lmx", RunLmx},
    {"obj", RunObj},
}};

// Counts mesh descendants at any depth: it recurses into every child that is neither null nor
// deleted, so a mesh under a non-mesh element still counts. A mesh child A holding a mesh child B
// gives 2; a deleted child hides its whole subtree.
long long CountSubmeshes(const TElement& e) {
    long long n = 0;
    for (const TElement* c : e.Children()) {
        if (!c || c->Deleted()) continue;
        if (dynamic_cast<const TMeshObj*>(c)) ++n;
        n += CountSubmeshes(*c);
    }
    return n;
}

// Removes the work folder when the process ends normally (an abort leaves it for a look).
struct TFolderRemover {
    std::string path;
    // Runs only at static destruction on a normal exit; an empty path means no folder was made.
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    ~TFolderRemover() {
        if (path.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// A function-local static, so it exists on first use, even when Finding is reached during another
// static's setup.
std::string& CurrentInput() {
    static std::string name;
    return name;
}

} // namespace

std::span<const THarness> Harnesses() { return kHarnesses; }

const THarness* FindHarness(std::string_view name) {
    for (const THarness& h : kHarnesses)
        if (name == h.name) return &h;
    return nullptr;
}

void Setup() { InstallModelingServices(); }

void SetCurrentInput(std::string name) { CurrentInput() = std::move(name); }

void Finding(std::string_view harness, std::string_view what) {
    std::fprintf(stderr, "\n==== fuzz finding in harness \"%.*s\": %.*s\n", int(harness.size()), harness.data(),
                 int(what.size()), what.data());
    if (!CurrentInput().empty()) std::fprintf(stderr, "==== input: %s\n", CurrentInput().c_str());
    std::fflush(stderr);
    std::abort();
}

const std::string& WorkFolder() {
    // The lambda runs once, on the first call. mkdtemp rewrites the XXXXXX in the string's own
    // buffer, so pattern holds the real folder path afterwards.
    static TFolderRemover folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumarind-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("fuzz: cannot make a work folder");
            std::abort();
        }
        return TFolderRemover{pattern};
    }();
    return folder.path;
}

std::string WriteWorkFile(std::string_view name, std::string_view bytes) {
    const std::string path = WorkFolder() + "/" + std::string(name);
    // A new file rather than a truncated one: some file systems flush a file rewritten in place,
    // which would cost more than the run.
    std::filesystem::remove(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    // Checked after close, so a failure while flushing is caught as well.
    if (!out) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
    return path;
}

// The error_code form makes a missing file no error, so callers can clear a target that may not
// exist.
std::string RemoveWorkFile(std::string_view name) {
    const std::string path = WorkFolder() + "/" + std::string(name);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return path;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty string rather than an error.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string FirstDifference(std::string_view a, std::string_view b) {
    // Index of the first differing byte; when one text is a prefix of the other, it is the shorter
    // length.
    const std::size_t at = std::size_t(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
    const std::size_t start = a.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = start == std::string_view::npos || at == 0 ? 0 : start + 1;
    const long long line = 1 + std::count(a.begin(), a.begin() + std::ptrdiff_t(from), '\n');
    auto lineAt = [from](std::string_view text) {
        std::string_view rest = text.substr(std::min(from, text.size()));
        rest = rest.substr(0, std::min(rest.find('\n'), std::size_t(80)));
        std::string quoted(1, '"');
        return quoted.append(rest).append(1, '"');
    };
    return "line " + std::to_string(line) + ": " + lineAt(a) + " then " + lineAt(b);
}

TSceneCounts CountScene(TObject3DList& scene) {
    TSceneCounts c;
    c.elements = scene.ElementCount();
    c.objects = scene.ObjectCount();
    c.materials = scene.MaterialCount();
    c.pictures = scene.PictureCount();
    for (TMeshObj* m : scene.Objects()) {
        c.submeshes += CountSubmeshes(*m);
        // The bool adds 1 for each record not in the skip set.
        for (int i = 0; i < m->Vertices().Count(); ++i) c.vertices += !IsSkipped(m->Vertices()[i].Flags);
        for (int i = 0; i < m->UVVertices().Count(); ++i) c.uvPoints += !IsSkipped(m->UVVertices()[i].Flags);
        for (int i = 0; i < m->Edges().Count(); ++i) {
            const TEdge& e = m->Edges()[i];
            if (IsSkipped(e.Flags)) continue;
            // Each non-skipped edge counts as either a UV edge or a mesh edge, never both.
            ++(e.UVEdge ? c.uvEdges : c.edges);
        }
        for (int i = 0; i < m->Polygons().Count(); ++i) c.polygons += !IsSkipped(m->Polygons()[i].Flags);
    }
    return c;
}

std::string Describe(const TSceneCounts& c) {
    return std::to_string(c.elements) + " elements, " + std::to_string(c.objects) + " objects, " +
           std::to_string(c.submeshes) + " sub-meshes, " + std::to_string(c.materials) + " materials, " +
           std::to_string(c.pictures) + " pictures, " + std::to_string(c.vertices) + " points, " +
           std::to_string(c.uvPoints) + " UV points, " + std::to_string(c.edges) + " edges, " +
           std::to_string(c.uvEdges) + " UV edges, " + std::to_string(c.polygons) + " polygons";
}

// Stops at the first object that has problems, and lists all of that object's problems.
std::string UnsoundMesh(TObject3DList& scene) {
    for (TMeshObj* m : scene.Objects()) {
        const std::vector<std::string> problems = CheckMeshInvariants(*m, 3);
        if (problems.empty()) continue;
        std::string text = "object \"" + m->Name + "\":";
        for (const std::string& p : problems) text += " " + p + ";";
        return text;
    }
    return {};
}

// For a 1000-byte input, the bound is 33554432 + 512000 = 34066432 bytes.
std::size_t AllocationBound(std::size_t inputSize) { return (std::size_t(32) << 20) + inputSize * 512; }

void CheckAllocations(std::string_view harness, std::size_t inputSize) {
    // Peak is measured from the harness's last Reset, so it excludes what was live before the run.
    const std::size_t peak = TAllocationWatch::Peak();
    const std::size_t bound = AllocationBound(inputSize);
    if (peak > bound)
        Finding(harness, std::to_string(peak) + " bytes were in use at once for an input of " +
                             std::to_string(inputSize) + " bytes (bound " + std::to_string(bound) + ")");
}

} // namespace fuzz
