// Mesh building speed and size.
//
// Builds a 1000 x 1000 quad grid the way readers do (every quad adds its four corner positions
// with point merging and edge sharing on, so 4M point adds resolve to about 1M points), deletes
// every other polygon and fills the freed slots again. The same work is done with OpenMesh, which
// has no merging of its own: its points are merged through a coordinate index built like ours
// (the headline ratio) and, as a second figure, through a std::unordered_map.
// Each side runs in a child process of its own so that both start from an untouched heap and pay
// for the first touch of their memory alike; the best of a few runs counts.
//
// Also reports the memory per quad of the built mesh and how much slower a single polygon add
// gets on the big mesh than on a small one.

#include <OpenMesh/Core/Mesh/PolyMesh_ArrayKernelT.hh>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <unordered_map>
#include <vector>

#include "bench/benchsupport.h"
#include "geometry/meshobj.h"

namespace {

constexpr int kGrid = 1000; // quads per side of the big grid
constexpr int kQuads = kGrid * kGrid;
constexpr int kRuns = 6;                  // child runs per side; the fastest counts
constexpr int kAddBatch = 1000;           // single-polygon adds per timed batch
constexpr int kAddBatches = 20;           // batches per mesh size; the fastest counts
constexpr int kSmallX = 40, kSmallY = 25; // the 1k-quad mesh
constexpr int kReserveBlocks = 64;        // MB of heap made ready before the single adds

using Clock = std::chrono::steady_clock;

using bench::Fail;
using bench::InChild;
using bench::Since;

TVec3 GridPoint(int i, int j) {
    return {float(i) * 0.1f, float(j) * 0.1f, 0.0f};
}

// Resident set size of this process.
size_t ResidentBytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long size = 0, resident = 0;
    int n = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    return n == 2 ? resident * size_t(sysconf(_SC_PAGESIZE)) : 0;
}

// ---------------------------------------------------------------------------------------------
// Our mesh

void BuildGrid(TMeshObj& m, int nx, int ny) {
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const int c[4] = {m.AddVertex(GridPoint(i, j)), m.AddVertex(GridPoint(i + 1, j)),
                              m.AddVertex(GridPoint(i + 1, j + 1)), m.AddVertex(GridPoint(i, j + 1))};
            m.AddPolygon(nullptr, c, false, false, 0, nullptr);
        }
}

void CheckGrid(const TMeshObj& m, int nx, int ny) {
    const int points = (nx + 1) * (ny + 1), edges = nx * (ny + 1) + ny * (nx + 1), quads = nx * ny;
    if (m.Vertices().Count() != points || m.Edges().Count() != edges || m.Polygons().Count() != quads)
        Fail("grid %dx%d has %d points, %d edges, %d polygons (expected %d, %d, %d)", nx, ny,
             m.Vertices().Count(), m.Edges().Count(), m.Polygons().Count(), points, edges, quads);
}

// Deletes every other polygon (taking it off its edges first) and adds the same quads again,
// which must land in the freed slots, lowest first.
void DeleteAndRefill(TMeshObj& m) {
    const int n = m.Polygons().Count();
    std::vector<std::array<int, 4>> corners;
    corners.reserve(size_t(n / 2 + 1));
    for (int p = 0; p < n; p += 2) {
        TPolygon& pg = m.Polygons()[p];
        std::array<int, 4> c{};
        for (int k = 0; k < pg.CornerCount; ++k) {
            c[k] = pg.Corners[k].Vertex;
            TEdge& e = m.Edges()[pg.Corners[k].Edge];
            if (e.Polygons[0] == p) e.Polygons[0] = -1;
            if (e.Polygons[1] == p) e.Polygons[1] = -1;
        }
        corners.push_back(c);
        m.Polygons().Delete(p);
    }
    for (size_t k = 0; k < corners.size(); ++k) {
        const int p = m.AddPolygon(nullptr, corners[k], false, false, 0, nullptr);
        if (p != int(2 * k)) Fail("refilled polygon landed in slot %d instead of %d", p, int(2 * k));
    }
    if (m.Polygons().Count() != n || m.Polygons().FreeCount() != 0)
        Fail("after refilling: %d polygons, %d free slots", m.Polygons().Count(), m.Polygons().FreeCount());
}

// Adds one batch of quads in free space, each with four new points. Returns the seconds taken.
double AddSingleQuads(TMeshObj& m, int batch) {
    const float z = 5.0f + float(batch);
    const int pointsBefore = m.Vertices().Count();
    auto start = Clock::now();
    for (int k = 0; k < kAddBatch; ++k) {
        const float x = float(k) * 2.0f;
        const int c[4] = {m.AddVertex(TVec3{x, 0.0f, z}), m.AddVertex(TVec3{x + 1.0f, 0.0f, z}),
                          m.AddVertex(TVec3{x + 1.0f, 1.0f, z}), m.AddVertex(TVec3{x, 1.0f, z})};
        m.AddPolygon(nullptr, c, false, false, 0, nullptr);
    }
    double t = Since(start);
    if (m.Vertices().Count() != pointsBefore + 4 * kAddBatch) Fail("single adds merged points unexpectedly");
    return t;
}

struct TOurFigures {
    double build = 0, refill = 0;
    double bytesPerQuad = 0, bytesPerQuadMerging = 0, rssPerQuad = 0;
    double add1k = 1e30, add1m = 1e30;
    double add1kPlain = 1e30, add1mPlain = 1e30; // the same adds with merging off
    int points = 0, edges = 0;
};

TOurFigures RunOurs() {
    TOurFigures f;
    const size_t rssBefore = ResidentBytes();
    TMeshObj m;
    m.SetMergePoints(true);
    m.ShareEdges = true;

    auto start = Clock::now();
    BuildGrid(m, kGrid, kGrid);
    f.build = Since(start);
    CheckGrid(m, kGrid, kGrid);
    f.points = m.Vertices().Count();
    f.edges = m.Edges().Count();

    // A reader switches merging off when done, which drops the coordinate index.
    f.bytesPerQuadMerging = double(m.MemoryBytes()) / kQuads;
    m.SetMergePoints(false);
    f.bytesPerQuad = double(m.MemoryBytes()) / kQuads;
    f.rssPerQuad = (double(ResidentBytes()) - double(rssBefore)) / kQuads;

    start = Clock::now();
    DeleteAndRefill(m);
    f.refill = Since(start);

    // Single adds on the big mesh against a small one, batches interleaved. The new records of
    // both meshes land in memory this process already has (a released reserve that the heap keeps),
    // so the ratio compares the work of an add, not the kernel's first touch of fresh pages, which
    // costs the same on either mesh. Merging is switched back on, and the coordinate index
    // rebuilt, by a first untimed batch on each mesh.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    {
        std::vector<void*> reserve;
        for (int k = 0; k < kReserveBlocks; ++k) {
            reserve.push_back(std::malloc(1 << 20));
            if (!reserve.back()) Fail("out of memory");
            std::memset(reserve.back(), 1, 1 << 20);
        }
        for (void* p : reserve) std::free(p);
    }
    TMeshObj small;
    small.SetMergePoints(true);
    small.ShareEdges = true;
    BuildGrid(small, kSmallX, kSmallY);
    CheckGrid(small, kSmallX, kSmallY);
    m.SetMergePoints(true);
    AddSingleQuads(small, 0);
    AddSingleQuads(m, 0);
    for (int b = 1; b <= kAddBatches; ++b) {
        f.add1k = std::min(f.add1k, AddSingleQuads(small, b));
        f.add1m = std::min(f.add1m, AddSingleQuads(m, b));
    }
    // Without merging no add looks anything up by coordinate, so this ratio shows the pure cost
    // of the record work; the gap to the figure above is the cache misses of a large index.
    small.SetMergePoints(false);
    m.SetMergePoints(false);
    for (int b = 1; b <= kAddBatches; ++b) {
        f.add1kPlain = std::min(f.add1kPlain, AddSingleQuads(small, kAddBatches + b));
        f.add1mPlain = std::min(f.add1mPlain, AddSingleQuads(m, kAddBatches + b));
    }
    return f;
}

// ---------------------------------------------------------------------------------------------
// OpenMesh

using TPeerMesh = OpenMesh::PolyMesh_ArrayKernelT<>;

struct TCoordKey {
    uint32_t x, y, z;
    bool operator==(const TCoordKey&) const = default;
};

struct TCoordKeyHash {
    size_t operator()(const TCoordKey& k) const {
        uint64_t h = 0x9E3779B97F4A7C15ull;
        for (uint32_t b : {k.x, k.y, k.z}) {
            h ^= b;
            h *= 0xBF58476D1CE4E5B9ull;
            h ^= h >> 29;
        }
        return size_t(h ^ (h >> 32));
    }
};

// Coordinates to vertex handle for the peer, built like our coordinate index (linear probing
// over hash/index pairs, at most half full) so that both sides pay the same for merging.
class TPeerPointIndex {
public:
    explicit TPeerPointIndex(const TPeerMesh& mesh) : mesh_(mesh), slots_(16, TSlot{0, -1}) {}

    // The vertex at p, or -1.
    int Find(const TVec3& p, uint32_t hash) const {
        const size_t mask = slots_.size() - 1;
        for (size_t j = hash & mask; slots_[j].index >= 0; j = (j + 1) & mask)
            if (slots_[j].hash == hash) {
                const TPeerMesh::Point& q = mesh_.point(TPeerMesh::VertexHandle(slots_[j].index));
                if (q[0] == p.x && q[1] == p.y && q[2] == p.z) return slots_[j].index;
            }
        return -1;
    }
    void Insert(uint32_t hash, int index) {
        if ((used_ + 1) * 2 > slots_.size()) {
            std::vector<TSlot> old(slots_.size() * 2, TSlot{0, -1});
            old.swap(slots_);
            used_ = 0;
            for (const TSlot& s : old)
                if (s.index >= 0) Place(s.hash, s.index);
        }
        Place(hash, index);
    }

private:
    struct TSlot {
        uint32_t hash;
        int32_t index;
    };
    void Place(uint32_t hash, int32_t index) {
        const size_t mask = slots_.size() - 1;
        size_t j = hash & mask;
        while (slots_[j].index >= 0) j = (j + 1) & mask;
        slots_[j] = {hash, index};
        ++used_;
    }
    const TPeerMesh& mesh_;
    std::vector<TSlot> slots_;
    size_t used_ = 0;
};

struct TPeerFigures {
    double build = 0, refill = 0;
};

// Builds the grid with OpenMesh, merging points through a flat index or (stdMap) through a
// std::unordered_map, then deletes every other face and adds it again.
TPeerFigures RunPeer(bool stdMap) {
    TPeerFigures f;
    TPeerMesh mesh;
    TPeerPointIndex index(mesh);
    std::unordered_map<TCoordKey, TPeerMesh::VertexHandle, TCoordKeyHash> map;
    auto vertexAt = [&](const TVec3& p) {
        TCoordKey key;
        const float c[3] = {p.x + 0.0f, p.y + 0.0f, p.z + 0.0f}; // -0 and 0 are one coordinate
        std::memcpy(&key, c, sizeof key);
        if (stdMap) {
            auto [it, inserted] = map.try_emplace(key);
            if (inserted) it->second = mesh.add_vertex(TPeerMesh::Point(p.x, p.y, p.z));
            return it->second;
        }
        const uint32_t hash = uint32_t(TCoordKeyHash()(key));
        int found = index.Find(p, hash);
        if (found < 0) {
            found = mesh.add_vertex(TPeerMesh::Point(p.x, p.y, p.z)).idx();
            index.Insert(hash, found);
        }
        return TPeerMesh::VertexHandle(found);
    };

    auto start = Clock::now();
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i) {
            const auto a = vertexAt(GridPoint(i, j));
            const auto b = vertexAt(GridPoint(i + 1, j));
            const auto c = vertexAt(GridPoint(i + 1, j + 1));
            const auto d = vertexAt(GridPoint(i, j + 1));
            mesh.add_face(a, b, c, d);
        }
    f.build = Since(start);
    if (mesh.n_vertices() != size_t((kGrid + 1) * (kGrid + 1)) || mesh.n_faces() != size_t(kQuads))
        Fail("OpenMesh grid has %zu vertices, %zu faces", size_t(mesh.n_vertices()), size_t(mesh.n_faces()));

    start = Clock::now();
    mesh.request_face_status();
    mesh.request_edge_status();
    mesh.request_vertex_status();
    std::vector<std::array<TPeerMesh::VertexHandle, 4>> corners;
    corners.reserve(size_t(kQuads / 2 + 1));
    for (int p = 0; p < kQuads; p += 2) {
        const TPeerMesh::FaceHandle fh(p);
        std::array<TPeerMesh::VertexHandle, 4> c;
        int k = 0;
        for (TPeerMesh::VertexHandle vh : mesh.fv_range(fh))
            if (k < 4) c[k++] = vh;
        if (k != 4) Fail("OpenMesh face %d has %d corners", p, k);
        corners.push_back(c);
        mesh.delete_face(fh, false);
    }
    for (const auto& c : corners)
        if (!mesh.add_face(c[0], c[1], c[2], c[3]).is_valid()) Fail("OpenMesh refused to refill a face");
    f.refill = Since(start);
    if (mesh.n_faces() != size_t(kQuads + kQuads / 2))
        Fail("OpenMesh has %zu faces after refilling", size_t(mesh.n_faces()));
    return f;
}

} // namespace

int main() {
    bench::Name() = "mesh_build";
    TOurFigures ours;
    TPeerFigures peer, peerMap;
    double ourTotal = 1e30, peerTotal = 1e30, peerMapTotal = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        // Memory a process gave back is cheaper to touch again for the next one on some machines
        // (virtual machines in particular), so the order of the sides alternates.
        TOurFigures o;
        TPeerFigures q, u;
        if (run % 2 == 0) {
            o = InChild<TOurFigures>(RunOurs);
            q = InChild<TPeerFigures>([] { return RunPeer(false); });
            u = InChild<TPeerFigures>([] { return RunPeer(true); });
        } else {
            u = InChild<TPeerFigures>([] { return RunPeer(true); });
            q = InChild<TPeerFigures>([] { return RunPeer(false); });
            o = InChild<TOurFigures>(RunOurs);
        }
        std::printf("run %d: build + refill: ours %.3f + %.3f s, OpenMesh %.3f + %.3f s, "
                    "OpenMesh with std::unordered_map %.3f + %.3f s\n",
                    run + 1, o.build, o.refill, q.build, q.refill, u.build, u.refill);
        if (run == 0) {
            ours = o;
            peer = q;
            peerMap = u;
        }
        ours.build = std::min(ours.build, o.build);
        ours.refill = std::min(ours.refill, o.refill);
        ours.add1k = std::min(ours.add1k, o.add1k);
        ours.add1m = std::min(ours.add1m, o.add1m);
        ours.add1kPlain = std::min(ours.add1kPlain, o.add1kPlain);
        ours.add1mPlain = std::min(ours.add1mPlain, o.add1mPlain);
        ours.rssPerQuad = std::min(ours.rssPerQuad, o.rssPerQuad);
        peer.build = std::min(peer.build, q.build);
        peer.refill = std::min(peer.refill, q.refill);
        peerMap.build = std::min(peerMap.build, u.build);
        peerMap.refill = std::min(peerMap.refill, u.refill);
        ourTotal = std::min(ourTotal, o.build + o.refill);
        peerTotal = std::min(peerTotal, q.build + q.refill);
        peerMapTotal = std::min(peerMapTotal, u.build + u.refill);
    }
    std::printf("grid %dx%d: %d points, %d edges, %d polygons\n", kGrid, kGrid, ours.points, ours.edges,
                kQuads);
    std::printf("memory while merging (coordinate index included): %.1f bytes per quad\n",
                ours.bytesPerQuadMerging);
    std::printf("%d single-quad adds: %.1f us on the 1k-quad mesh, %.1f us on the 1M-quad mesh\n", kAddBatch,
                ours.add1k * 1e6, ours.add1m * 1e6);
    std::printf("RESULT mesh_build_build %.3f s\n", ours.build);
    std::printf("RESULT mesh_build_refill %.3f s\n", ours.refill);
    std::printf("RESULT openmesh_build %.3f s\n", peer.build);
    std::printf("RESULT openmesh_refill %.3f s\n", peer.refill);
    std::printf("RESULT openmesh_total %.3f s\n", peerTotal);
    std::printf("RESULT mesh_build_build_vs_openmesh %.3f ratio\n", ours.build / peer.build);
    std::printf("RESULT mesh_build_refill_vs_openmesh %.3f ratio\n", ours.refill / peer.refill);
    std::printf("RESULT mesh_build_vs_openmesh_unordered_map %.3f ratio\n", ourTotal / peerMapTotal);
    std::printf("RESULT mesh_build %.3f s\n", ourTotal);
    std::printf("RESULT mesh_build_vs_openmesh %.3f ratio\n", ourTotal / peerTotal);
    std::printf("RESULT bytes_per_quad %.1f bytes\n", ours.bytesPerQuad);
    std::printf("RESULT rss_bytes_per_quad %.1f bytes\n", ours.rssPerQuad);
    std::printf("RESULT add_1m_vs_1k %.2f ratio\n", ours.add1m / ours.add1k);
    std::printf("RESULT add_1m_vs_1k_without_merging %.2f ratio\n", ours.add1mPlain / ours.add1kPlain);
    return 0;
}
