// Undo recording speed and size.
//
// On a grid of about a million points: (a) a thousand steps that each move one point, every step
// its own block with its own record, the way a drag of a single point is recorded; (b) one step
// that moves 100,000 points. Reports the time per step, the bytes the history holds and the bytes
// per saved point. The single-point steps also run on a grid of a thousand points: recording a
// step should cost the same whatever the size of the mesh (RESULT undo_step_1m_vs_1k, goal 1).
// The history keeps every step of a run, so both meshes carry histories of the same length; the
// same steps with the default depth of ten show how much of a step's cost grows with the length
// of the history (RESULT undo_step_keep_all_vs_depth10). Undoing and redoing the steps is timed as
// well. The best of a few runs counts.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "editing/history/historymanager.h"
#include "geometry/meshobj.h"

namespace {

constexpr int kBigX = 999, kBigY = 1000;  // quads; (kBigX + 1) * (kBigY + 1) = 1,001,000 points
constexpr int kSmallX = 39, kSmallY = 24; // 40 * 25 = 1,000 points
constexpr int kSteps = 1000;              // single-point steps per run
constexpr int kStepRuns = 9;              // runs of single-point steps per mesh; the fastest counts
constexpr int kBulkPoints = 100000;       // points moved by the bulk step
constexpr int kBulkRuns = 3;

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "undo: %s\n", what);
    std::exit(1);
}

std::unique_ptr<TMeshObj> BuildGrid(int nx, int ny) {
    auto m = std::make_unique<TMeshObj>();
    m->ManagedByHistory = true;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) m->AddVertex(TVec3{float(i) * 0.1f, float(j) * 0.1f, 0.0f});
    auto at = [nx](int i, int j) { return j * (nx + 1) + i; };
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const int c[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
            if (m->AddPolygon(nullptr, c, false, false, 0, nullptr) < 0) Fail("grid polygon refused");
        }
    if (m->Vertices().Count() != (nx + 1) * (ny + 1)) Fail("grid has the wrong number of points");
    return m;
}

// Points spread over the whole mesh in a fixed pseudo-random order, the same sequence on every run.
std::vector<int> ScatteredPoints(int count, int points, uint32_t seed) {
    std::vector<int> out(static_cast<size_t>(count));
    uint64_t x = seed;
    for (int& p : out) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        p = int((x >> 33) % uint64_t(points));
    }
    return out;
}

struct TStepFigures {
    double step = 1e30;      // seconds per recorded step, best run
    double undoRedo = 1e30;  // seconds to undo and redo one step, best run
    size_t historyBytes = 0; // held after a run
};

// Runs of kSteps single-point steps, each run on a fresh history that keeps them all (or only as
// many as the default depth).
TStepFigures SinglePointSteps(TMeshObj& m, bool keepAll) {
    TStepFigures f;
    const std::vector<int> points = ScatteredPoints(kSteps, m.Vertices().Count(), 12345);
    for (int run = 0; run < kStepRuns; ++run) {
        THistoryManager history;
        if (keepAll) history.SetMaxBlocks(kSteps + 1);
        auto start = Clock::now();
        for (int v : points) {
            history.BeginBlock();
            auto* r = history.Push(std::make_unique<THistoryCreatePoly>(), "Move point");
            r->SetTarget(&m);
            history.ClearHistoryMarks(m);
            r->SaveVertex(v, false, {});
            m.Vertex(v).Position.z += 0.01f;
            history.EndBlock();
        }
        f.step = std::min(f.step, Since(start) / kSteps);
        if (history.BlockCount() != (keepAll ? kSteps : THistoryManager::kInitialMaxBlocks))
            Fail("the history kept the wrong number of steps");
        f.historyBytes = history.MemoryBytes();

        start = Clock::now();
        while (history.CanUndo()) history.Undo();
        while (history.CanRedo()) history.Redo();
        f.undoRedo = std::min(f.undoRedo, Since(start) / history.BlockCount());
    }
    return f;
}

struct TBulkFigures {
    double step = 1e30, undo = 1e30, redo = 1e30;
    size_t historyBytes = 0;
};

TBulkFigures BulkStep(TMeshObj& m) {
    TBulkFigures f;
    // Every tenth point: distinct points, spread over the mesh in index order as a selection is.
    std::vector<int> points(kBulkPoints);
    for (int k = 0; k < kBulkPoints; ++k) points[size_t(k)] = k * (m.Vertices().Count() / kBulkPoints);
    for (int run = 0; run < kBulkRuns; ++run) {
        THistoryManager history;
        auto start = Clock::now();
        {
            THistoryBlockScope block(history);
            auto* r = history.Push(std::make_unique<THistoryCreatePoly>(), "Move selection");
            r->SetTarget(&m);
            history.ClearHistoryMarks(m);
            for (int v : points) {
                r->SaveVertex(v, false, {});
                m.Vertex(v).Position.z += 0.01f;
            }
        }
        f.step = std::min(f.step, Since(start));
        if (int(static_cast<THistoryCreatePoly*>(history.Record(0))->SavedVertices().size()) != kBulkPoints)
            Fail("the bulk step did not save every point");
        f.historyBytes = history.MemoryBytes();
        start = Clock::now();
        history.Undo();
        f.undo = std::min(f.undo, Since(start));
        start = Clock::now();
        history.Redo();
        f.redo = std::min(f.redo, Since(start));
    }
    return f;
}

} // namespace

int main() {
    auto start = Clock::now();
    auto big = BuildGrid(kBigX, kBigY);
    const double build = Since(start);
    auto small = BuildGrid(kSmallX, kSmallY);
    std::printf("grids: %d points (built in %.2f s) and %d points\n", big->Vertices().Count(), build,
                small->Vertices().Count());

    // Interleaved so that both meshes see the same state of the machine.
    TStepFigures onBig, onSmall, shallow;
    for (int round = 0; round < 2; ++round) {
        TStepFigures s = SinglePointSteps(*small, true), b = SinglePointSteps(*big, true);
        shallow.step = std::min(shallow.step, SinglePointSteps(*big, false).step);
        onSmall.step = std::min(onSmall.step, s.step);
        onSmall.undoRedo = std::min(onSmall.undoRedo, s.undoRedo);
        onSmall.historyBytes = s.historyBytes;
        onBig.step = std::min(onBig.step, b.step);
        onBig.undoRedo = std::min(onBig.undoRedo, b.undoRedo);
        onBig.historyBytes = b.historyBytes;
    }
    const TBulkFigures bulk = BulkStep(*big);

    std::printf("single-point steps, %d per run, history keeping all of them:\n", kSteps);
    std::printf("  1M points: %.3f us per step, %.3f us per undo + redo, %zu bytes held\n", onBig.step * 1e6,
                onBig.undoRedo * 1e6, onBig.historyBytes);
    std::printf("  1k points: %.3f us per step, %.3f us per undo + redo, %zu bytes held\n",
                onSmall.step * 1e6, onSmall.undoRedo * 1e6, onSmall.historyBytes);
    std::printf("  1M points, history of the default depth: %.3f us per step\n", shallow.step * 1e6);
    std::printf("one step moving %d points: %.2f ms to record, %.2f ms undo, %.2f ms redo, %zu bytes held\n",
                kBulkPoints, bulk.step * 1e3, bulk.undo * 1e3, bulk.redo * 1e3, bulk.historyBytes);

    std::printf("RESULT undo_step_1m %.3f us\n", onBig.step * 1e6);
    std::printf("RESULT undo_step_1k %.3f us\n", onSmall.step * 1e6);
    std::printf("RESULT undo_step_1m_vs_1k %.2f ratio\n", onBig.step / onSmall.step);
    std::printf("RESULT undo_step_1m_depth10 %.3f us\n", shallow.step * 1e6);
    std::printf("RESULT undo_step_keep_all_vs_depth10 %.2f ratio\n", onBig.step / shallow.step);
    std::printf("RESULT undo_redo_step_1m %.3f us\n", onBig.undoRedo * 1e6);
    std::printf("RESULT undo_redo_step_1m_vs_1k %.2f ratio\n", onBig.undoRedo / onSmall.undoRedo);
    std::printf("RESULT undo_history_1000_steps %zu bytes\n", onBig.historyBytes);
    std::printf("RESULT undo_bytes_per_step %.0f bytes\n", double(onBig.historyBytes) / kSteps);
    std::printf("RESULT undo_bulk_step_100k %.2f ms\n", bulk.step * 1e3);
    std::printf("RESULT undo_bulk_per_point %.1f ns\n", bulk.step * 1e9 / kBulkPoints);
    std::printf("RESULT undo_bulk_undo_100k %.2f ms\n", bulk.undo * 1e3);
    std::printf("RESULT undo_bulk_redo_100k %.2f ms\n", bulk.redo * 1e3);
    std::printf("RESULT undo_bulk_history %zu bytes\n", bulk.historyBytes);
    std::printf("RESULT undo_bytes_per_saved_point %.1f bytes\n", double(bulk.historyBytes) / kBulkPoints);
    return 0;
}
