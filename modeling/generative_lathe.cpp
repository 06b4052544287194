// The surface of revolution and the array duplicate.

#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/matrix.h"
#include "geometry/vecmath.h"
#include "modeling/copyengine.h"
#include "modeling/generative.h"
#include "modeling/meshedit.h"
#include "modeling/polyline.h"

namespace {

// A full turn as the lathe writes it.
constexpr double kFullTurn = 6.283184;

// Distance from the z axis below which a point counts as lying on it.
constexpr float kOnAxis = 1e-6f;

// The corners without repeats (a repeated neighbour collapses a quad into a triangle).
TPolygonShape Collapse(const int* corners, int n) {
    TPolygonShape s;
    for (int k = 0; k < n; ++k) {
        if (s.Count > 0 && s.Vertices[s.Count - 1] == corners[k]) continue;
        if (k == n - 1 && s.Count > 0 && s.Vertices[0] == corners[k]) continue;
        s.Vertices[s.Count++] = corners[k];
    }
    return s;
}

} // namespace

TLatheResult Lathe(TMeshObj& mesh, IHistorySaver* history, const std::vector<int>& line, bool closed,
                   const TLatheOptions& options) {
    TLatheResult result;
    TDynamicVecPoint& verts = mesh.Vertices();
    const int n = options.Divisions;
    if (line.size() < 2 || (closed && line.size() < 3)) return result;
    result.Status = lsCantLathe;
    if (n < 3 || n > 10000) return result;
    for (int v : line)
        if (!verts.InRange(v) || IsSkipped(verts[v].Flags)) return result;
    std::vector<float> radius(line.size()), height(line.size());
    std::vector<char> onAxis(line.size());
    bool anyOff = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const TVec3 p = verts[line[i]].Position;
        radius[i] = float(std::hypot(double(p.x), double(p.y)));
        height[i] = p.z;
        onAxis[i] = !(radius[i] > kOnAxis);
        anyOff |= !onAxis[i];
        if (!std::isfinite(radius[i]) || !std::isfinite(height[i])) return result;
    }
    if (!anyOff) return result;
    result.Status = lsDone;

    TMeshEdit edit(mesh, history);
    const int element = options.ElementIndex;
    // One ring of new vertices per line point; a point on the axis is one vertex standing for its
    // whole ring.
    std::vector<std::vector<int>> rings(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        if (onAxis[i]) {
            rings[i].assign(size_t(n), edit.AddVertex(TVec3{0.0f, 0.0f, height[i]}, element));
            ++result.Vertices;
            continue;
        }
        rings[i].resize(size_t(n));
        for (int j = 0; j < n; ++j) {
            const double angle = double(j) * kFullTurn / double(n);
            const TVec3 p{float(radius[i] * std::cos(angle)), float(radius[i] * std::sin(angle)), height[i]};
            rings[i][size_t(j)] = edit.AddVertex(p, element);
            ++result.Vertices;
        }
    }
    auto add = [&](const int* corners, int count) {
        TPolygonShape s = Collapse(corners, count);
        if (s.Count < 3) return;
        s.Material = options.Material;
        s.ElementIndex = element;
        if (edit.AddPolygon(s) >= 0) ++result.Polygons;
    };
    // Bands between consecutive rings (a closed line comes back to its first ring).
    const size_t bands = closed ? line.size() : line.size() - 1;
    for (size_t i = 0; i < bands; ++i) {
        const std::vector<int>& a = rings[i];
        const std::vector<int>& b = rings[(i + 1) % line.size()];
        for (int j = 0; j < n; ++j) {
            const size_t now = size_t(j), before = size_t((j + n - 1) % n);
            const int quad[4] = {a[before], a[now], b[now], b[before]};
            add(quad, 4);
        }
    }
    // Fans closing the two end rings at the axis.
    if (options.ConnectAxis && !closed) {
        const size_t last = line.size() - 1;
        if (!onAxis[0]) {
            const int centre = edit.AddVertex(TVec3{0.0f, 0.0f, height[0]}, element);
            ++result.Vertices;
            for (int j = 0; j < n; ++j) {
                const int tri[3] = {rings[0][size_t(j)], rings[0][size_t((j + n - 1) % n)], centre};
                add(tri, 3);
            }
        }
        if (!onAxis[last]) {
            const int centre = edit.AddVertex(TVec3{0.0f, 0.0f, height[last]}, element);
            ++result.Vertices;
            for (int j = 0; j < n; ++j) {
                const int tri[3] = {rings[last][size_t((j + n - 1) % n)], rings[last][size_t(j)], centre};
                add(tri, 3);
            }
        }
    }
    edit.Finish();
    return result;
}

TLatheResult LatheSelection(TMeshObj& mesh, IHistorySaver* history, const TLatheOptions& options) {
    TPolyline line;
    if (!FindPolyline(mesh, efSelectionSet, line)) return TLatheResult{};
    TLatheOptions o = options;
    if (line.Closed) o.ConnectAxis = false;
    return Lathe(mesh, history, line.Points, line.Closed, o);
}

const char* ArrayCaption(int style) {
    return style == asRotate ? kUndoRotateDup : style == asPath ? kUndoPathDup : kUndoArrayDup;
}

namespace {

// A line of points measured along its length.
struct TMeasuredLine {
    std::vector<TVec3> Points; // a closed line repeats its first point at the end
    std::vector<double> At;    // length from the start to each point
    double Length() const { return At.empty() ? 0.0 : At.back(); }

    // The point at length s from the start and the direction of the piece it lies on.
    void Locate(double s, TVec3& point, TVec3& direction) const {
        size_t k = 1;
        while (k + 1 < Points.size() && At[k] < s) ++k;
        const double piece = At[k] - At[k - 1];
        const double t = piece > 0 ? std::clamp((s - At[k - 1]) / piece, 0.0, 1.0) : 0.0;
        point = Lerp(Points[k - 1], Points[k], float(t));
        direction = Normalize(Subtract(Points[k], Points[k - 1]));
    }
};

TMeasuredLine Measure(TMeshObj& mesh, const TPolyline& line) {
    TMeasuredLine m;
    for (int v : line.Points) m.Points.push_back(mesh.Vertices()[v].Position);
    if (line.Closed) m.Points.push_back(m.Points.front());
    m.At.push_back(0.0);
    for (size_t k = 1; k < m.Points.size(); ++k)
        m.At.push_back(m.At.back() + double(Length(Subtract(m.Points[k], m.Points[k - 1]))));
    return m;
}

} // namespace

int ArrayDuplicate(TMeshObj& mesh, IHistorySaver* history, const TArrayOptions& options) {
    if (options.Count <= 0) return 0;
    const TCopySet set = CollectCopySet(mesh, TElementFlags::Bit(efSelected), true);
    if (set.Empty()) return 0;

    // The temporary selection line, when the style asks for it.
    TPolyline line;
    const bool needsLine = options.Style == asPath || (options.Style == asRotate && options.Axis == aaTemporaryLine);
    if (needsLine && !FindPolyline(mesh, TElementFlags::Bit(efSelected2), line)) return 0;

    TVec3 axis{0.0f, 0.0f, 1.0f}, centre = options.Centre;
    if (options.Style == asRotate) {
        switch (options.Axis) {
        case aaX: axis = {1.0f, 0.0f, 0.0f}; break;
        case aaY: axis = {0.0f, 1.0f, 0.0f}; break;
        case aaZ: axis = {0.0f, 0.0f, 1.0f}; break;
        case aaTemporaryLine:
            centre = mesh.Vertices()[line.Points.front()].Position;
            axis = Subtract(mesh.Vertices()[line.Points.back()].Position, centre);
            break;
        default: axis = options.CustomAxis; break;
        }
        axis = Normalize(axis);
        if (!(Length(axis) > 0.0f)) return 0;
    }
    TMeasuredLine path;
    if (options.Style == asPath) {
        path = Measure(mesh, line);
        if (!(path.Length() > 0.0)) return 0;
    }

    for (int k = 1; k <= options.Count; ++k) {
        if (options.Style == asEven) {
            const TVec3 offset = ScaleVector(options.Spacing, float(k));
            CopyMarked(mesh, mesh, set, nullptr, offset, history);
        } else if (options.Style == asRotate) {
            // Translate the centre to the origin, turn, and translate back.
            T3DMatrix m;
            m.Translate(centre.x, centre.y, centre.z);
            m.RotateAboutAxis(axis, options.Angle * float(k));
            m.Translate(-centre.x, -centre.y, -centre.z);
            CopyMarked(mesh, mesh, set, &m, TVec3{}, history);
        } else {
            // Even steps along the line: an open line ends with the last copy, a closed one keeps
            // a step free before coming back to the start.
            const double steps = line.Closed ? double(options.Count + 1) : double(options.Count);
            TVec3 start, startDirection, at, direction;
            path.Locate(0.0, start, startDirection);
            path.Locate(path.Length() * double(k) / steps, at, direction);
            T3DMatrix m;
            m.Translate(at.x, at.y, at.z);
            if (options.FollowPath) {
                T3DMatrix turn;
                TQuaternion::FromTwoVectors(startDirection, direction).ToMatrix(turn);
                m.Multiply(turn);
            }
            m.Translate(-start.x, -start.y, -start.z);
            CopyMarked(mesh, mesh, set, &m, TVec3{}, history);
        }
    }
    return options.Count;
}
