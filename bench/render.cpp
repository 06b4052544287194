// Drawing speed of the renderer.
//
// Frames: a grid of a million quads (1000 x 1000, gently bumped so that the lighting varies)
// drawn into an 800 x 600 offscreen target through TLumarGL in flat, smooth and wire modes, the
// model in buffer objects as the renderer keeps it. The same faces also go through a simple
// reference drawer in the same run: client-side vertex arrays and one glDrawElements call per face,
// drawn from an after-draw hook of an empty scene under the same camera and light
// (RESULT render_batched_vs_perface, flat mode, goal at most 0.33). A frame ends with glFinish;
// the best of a few frames after a warm-up frame counts.
//
// Display update: moving one point and bringing the display model and its buffers up to date
// (UpdateDisplayModelAt, then the drawer's upload of what changed) against building them anew
// (a fresh display model, UpdateDisplayModel, a full upload) (RESULT display_update_vs_rebuild,
// goal below 0.01).
//
// Each side runs in its own child process with its own context.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "geometry/meshobj.h"
#include "render/displaymodel.h"
#include "render/eglcontext.h"
#include "render/lumargl.h"
#include "render/modeldraw.h"

namespace {

using bench::Fail;
using bench::Since;

constexpr int kGrid = 1000;
constexpr int kWidth = 800, kHeight = 600;
constexpr int kFrames = 3;
constexpr int kUpdates = 5;
constexpr int kRebuilds = 2;

// An n x n grid of quads at spacing 1 over gentle hills.
std::unique_ptr<TMeshObj> BuildGrid(int n) {
    auto m = std::make_unique<TMeshObj>();
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const float z = 6.0f * std::sin(float(i) * 0.03f) * std::cos(float(j) * 0.021f) +
                            1.5f * std::sin(float(i + 2 * j) * 0.11f);
            m->AddVertex(TVec3{float(i), float(j), z});
        }
    auto at = [n](int i, int j) { return j * (n + 1) + i; };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int c[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
            if (m->AddPolygon(nullptr, c, false, false, 0, nullptr) < 0) Fail("grid polygon refused");
        }
    return m;
}

// A context with an 800 x 600 target and a renderer on it, or a clear message and exit.
struct TScene {
    std::unique_ptr<TEGLContextProvider> provider;
    TGLBinding gl;
    std::unique_ptr<TLumarGL> renderer;

    TScene() {
        std::string error;
        provider = TEGLContextProvider::Create(&error);
        if (!provider) Fail("no EGL context can be made (%s); nothing to measure", error.c_str());
        if (!provider->MakeCurrent()) Fail("the EGL context cannot be made current");
        if (!gl.Load(*provider, &error)) Fail("cannot load the OpenGL binding: %s", error.c_str());
        if (!gl.Caps().bufferObjects) Fail("the OpenGL implementation has no buffer objects");
        if (!provider->SetTargetSize(gl, kWidth, kHeight, &error)) Fail("no offscreen target: %s", error.c_str());
        renderer = TLumarGL::Create(*provider, &error);
        if (!renderer) Fail("no renderer: %s", error.c_str());
    }
    ~TScene() {
        renderer.reset();
        if (provider) provider->DoneCurrent();
    }

    // One viewport over the target looking down at the grid from an angle.
    TLGLViewPort& View(TLGLDrawModeSet modes) {
        renderer->ClearViewPorts();
        TLGLViewPort& v = renderer->AddViewPort();
        v.SetPane({0, 0, kWidth, kHeight});
        v.SetBackground(0x302010);
        const double radius = kGrid * 0.72, fov = 30;
        const double distance = radius * 1.05 / std::sin(fov * TLumarGLbase::kPi / 360);
        v.SetCameraPlacement(ToDisplayAxes(TVec3{kGrid / 2.0f, kGrid / 2.0f, 0}), 1, TVec3{0, -35, 30}, distance);
        v.SetFieldOfView(fov);
        v.SetClipRange(distance + radius * 1.5, distance - radius * 1.5);
        v.SetDrawModes(modes);
        return v;
    }

    // Best frame time of a few after a warm-up frame.
    double TimeFrames() {
        if (!renderer->Redraw()) Fail("drawing failed: %s", renderer->LastError().c_str());
        double best = 1e30;
        for (int k = 0; k < kFrames; ++k) {
            const auto start = bench::Clock::now();
            if (!renderer->Redraw()) Fail("drawing failed: %s", renderer->LastError().c_str());
            glFinish();
            best = std::min(best, Since(start));
        }
        return best;
    }
};

// The reference: the display model's positions and normals in plain client arrays, one
// glDrawElements per face.
struct TPerFaceDrawer {
    const TGLBinding* gl = nullptr;
    std::vector<float> positions, normals, faceNormals;
    std::vector<GLuint> indices;
    int faces = 0;
    int mode = 0; // 0 flat, 1 smooth, 2 wire

    explicit TPerFaceDrawer(const T3DModel& model) {
        const TVertexArray& a = model.Vertices3D();
        for (int i = 0; i < a.Count(); ++i) {
            const TVec3 p = a[i].Position, n = a[i].Normal;
            const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            const float s = len > 0 ? 1 / len : 0;
            positions.insert(positions.end(), {p.x, p.y, p.z});
            normals.insert(normals.end(), {n.x * s, n.y * s, n.z * s});
        }
        for (int f = 0; f < model.FaceCount(); ++f) {
            const TFaceRecord& r = model.Face(f);
            if (r.Deleted() || r.CornerCount != 4) continue;
            for (int c = 0; c < 4; ++c) indices.push_back(GLuint(r.Vertices[c]));
            const TVec3 n = model.FaceNormal(f);
            faceNormals.insert(faceNormals.end(), {n.x, n.y, n.z});
            ++faces;
        }
    }

    static void Hook(TLumarGLbase& r, void* data) { static_cast<TPerFaceDrawer*>(data)->Draw(r); }

    void Draw(TLumarGLbase& r) {
        auto& renderer = static_cast<TLumarGL&>(r);
        gl->BindBuffer(GL_ARRAY_BUFFER, 0);
        gl->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glEnable(GL_DEPTH_TEST);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, positions.data());
        if (mode == 2) {
            renderer.Light().SetEnabled(false);
            glColor3f(1, 1, 1);
            for (int f = 0; f < faces; ++f) glDrawElements(GL_LINE_LOOP, 4, GL_UNSIGNED_INT, indices.data() + 4 * f);
        } else {
            glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
            renderer.Light().SetEnabled(true);
            glShadeModel(mode == 0 ? GL_FLAT : GL_SMOOTH);
            if (mode == 1) {
                glEnableClientState(GL_NORMAL_ARRAY);
                glNormalPointer(GL_FLOAT, 0, normals.data());
            }
            for (int f = 0; f < faces; ++f) {
                if (mode == 0) glNormal3fv(faceNormals.data() + 3 * f);
                glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_INT, indices.data() + 4 * f);
            }
            glDisableClientState(GL_NORMAL_ARRAY);
            renderer.Light().SetEnabled(false);
        }
        glDisableClientState(GL_VERTEX_ARRAY);
    }
};

struct TFrameTimes {
    double batched[3], perFace[3];
};

TFrameTimes TimeDrawing(TMeshObj& mesh) {
    return bench::InChild<TFrameTimes>([&] {
        TScene scene;
        T3DModel model;
        model.UpdateDisplayModel(mesh);
        TFrameTimes t{};
        const TLGLDrawModeSet modes[3] = {{ldmFlat}, {ldmSmooth}, {ldmWire}};
        scene.renderer->AddModel(&model);
        for (int m = 0; m < 3; ++m) {
            scene.View(modes[m]);
            t.batched[m] = scene.TimeFrames();
        }
        scene.renderer->ClearModels();
        TPerFaceDrawer reference(model);
        reference.gl = &scene.gl;
        for (int m = 0; m < 3; ++m) {
            reference.mode = m;
            scene.View(TLGLDrawModeSet{}).SetDrawCallbacks(&TPerFaceDrawer::Hook, &reference, nullptr, nullptr);
            t.perFace[m] = scene.TimeFrames();
        }
        return t;
    });
}

struct TUpdateTimes {
    double update, rebuild;
    double data, upload; // the two parts of the best update
    int uploaded, corners; // display vertices and lit-face corners the update sent
};

TUpdateTimes TimeUpdate(TMeshObj& mesh) {
    return bench::InChild<TUpdateTimes>([&] {
        TScene scene;
        TUpdateTimes t{1e30, 1e30, 0, 0, 0, 0};
        for (int k = 0; k < kRebuilds; ++k) {
            const auto start = bench::Clock::now();
            auto model = std::make_unique<T3DModel>();
            model->UpdateDisplayModel(mesh);
            TModelDrawer drawer(scene.gl);
            drawer.Sync(*model);
            glFinish();
            t.rebuild = std::min(t.rebuild, Since(start));
        }
        T3DModel model;
        model.UpdateDisplayModel(mesh);
        TModelDrawer drawer(scene.gl);
        drawer.Sync(model);
        glFinish();
        const int moved = (kGrid / 2) * (kGrid + 1) + kGrid / 2;
        for (int k = 0; k < kUpdates; ++k) {
            mesh.Vertices()[moved].Position.z += 0.25f;
            const auto start = bench::Clock::now();
            model.UpdateDisplayModelAt(mesh, TDisplayChanges{.Vertices = std::span<const int>(&moved, 1)});
            const double data = Since(start);
            drawer.Sync(model);
            glFinish();
            const double total = Since(start);
            if (total < t.update) t.update = total, t.data = data, t.upload = total - data;
            t.uploaded = drawer.LastUploadedVertices();
            t.corners = drawer.LastUploadedCorners();
        }
        return t;
    });
}

} // namespace

int main() {
    bench::Name() = "render";
    std::printf("building a %d x %d quad grid\n", kGrid, kGrid);
    std::fflush(stdout);
    auto mesh = BuildGrid(kGrid);

    const TFrameTimes frames = TimeDrawing(*mesh);
    const char* names[3] = {"flat", "smooth", "wire"};
    for (int m = 0; m < 3; ++m)
        std::printf("%-6s  batched %8.1f ms   per-face %8.1f ms   ratio %.3f\n", names[m], frames.batched[m] * 1e3,
                    frames.perFace[m] * 1e3, frames.batched[m] / frames.perFace[m]);

    const TUpdateTimes update = TimeUpdate(*mesh);
    std::printf("one point moved: %.3f ms (display data %.3f ms, buffers %.3f ms; %d display vertices "
                "uploaded, %d lit-face corners); full rebuild %.1f ms\n",
                update.update * 1e3, update.data * 1e3, update.upload * 1e3, update.uploaded, update.corners,
                update.rebuild * 1e3);

    for (int m = 0; m < 3; ++m) {
        std::printf("RESULT render_%s_batched_ms %.2f ms\n", names[m], frames.batched[m] * 1e3);
        std::printf("RESULT render_%s_perface_ms %.2f ms\n", names[m], frames.perFace[m] * 1e3);
    }
    std::printf("RESULT render_batched_vs_perface %.4f ratio\n", frames.batched[0] / frames.perFace[0]);
    std::printf("RESULT display_update_ms %.4f ms\n", update.update * 1e3);
    std::printf("RESULT display_rebuild_ms %.2f ms\n", update.rebuild * 1e3);
    std::printf("RESULT display_update_vs_rebuild %.5f ratio\n", update.update / update.rebuild);
    return 0;
}
