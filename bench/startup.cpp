// Start-up of the program window with a million-quad document, to its first drawn frame, against
// `lumarind-cli check` reading and verifying the same file (RESULT startup_vs_check; goal below 2).
// Needs an X server: without DISPLAY the benchmark runs itself again under xvfb-run. Every run of
// the program gets fresh settings and state folders, so no question (recovery, another copy) holds
// it up.

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "document/documentfiles.h"
#include "geometry/meshobj.h"
#include "geometry/objectlist.h"

// environ is declared here so that Spawn can copy the benchmark's own environment into each
// child's environment.
extern char** environ;

namespace {

// kGrid is the number of quads along each side, so the document has 1001 x 1001 = 1,002,001
// points.
constexpr int kGrid = 1000; // 1,000,000 quads
// Each run times one check and one start-up, and the smallest time of each counts.
constexpr int kRuns = 2;

// Points go in row by row, so point (i, j) has index j * n + i; z takes one of 17 steps from 0 to
// 0.016, so the surface is not flat.
void WriteDocument(const std::string& path) {
    TDocumentState doc;
    TMeshObj* mesh = doc.Scene().NewObject("Grid");
    const int n = kGrid + 1;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            mesh->AddVertex(TVec3{float(i) * 0.01f, float(j) * 0.01f, float((i * 7 + j * 13) % 17) * 0.001f});
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i) {
            // Corners are (i,j), (i+1,j), (i+1,j+1), (i,j+1); for i = j = 0 and n = 1001 this is
            // {0, 1, 1002, 1001}.
            const int c[4] = {j * n + i, j * n + i + 1, (j + 1) * n + i + 1, (j + 1) * n + i};
            mesh->AddPolygon(nullptr, c, false, false, 0, nullptr);
        }
    TDocumentFiles files;
    if (!files.Save(doc, path)) bench::Fail("cannot write %s", path.c_str());
}

// Spawns the program with its output on a pipe; the environment gets the extra variables.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, int* out) {
    // fds[0] is the read end the parent keeps, and fds[1] becomes the child's standard output.
    int fds[2];
    if (pipe(fds) != 0) bench::Fail("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // The child keeps no copy of the read end, so the pipe belongs to the parent alone once the
    // child is running.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The extra variables go ahead of the inherited ones in the child's environment.
    std::vector<std::string> envStrings(extraEnv);
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    std::vector<char*> env;
    // env points into envStrings, which must stay alive until posix_spawn has returned.
    for (std::string& e : envStrings) env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] has to be a path to the program.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0)
        bench::Fail("cannot start %s", argv[0].c_str());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that read returns 0 once the child closes its output.
    close(fds[1]);
    *out = fds[0];
    return pid;
}

// Seconds until the program says "first frame" (it ends by itself afterwards).
double FirstFrame(const std::string& document, const std::string& folder, int run) {
    // Each run gets its own folder (run0, run1, ...) with fresh config, state and data folders.
    const std::string home = folder + "/run" + std::to_string(run);
    std::filesystem::create_directories(home);
    int out = -1;
    // The clock starts before the spawn, so process creation counts toward the measured time.
    const auto start = bench::Clock::now();
    const pid_t pid = Spawn({LUMARIND_APP, "--quit-after-first-frame", document},
                            {"XDG_CONFIG_HOME=" + home + "/config", "XDG_STATE_HOME=" + home + "/state",
                             "XDG_DATA_HOME=" + home + "/data"},
                            &out);
    std::string text;
    double seconds = -1;
    char buf[256];
    for (;;) {
        // Reading goes on to end of file after the marker, so the child never blocks on a full
        // pipe before it quits.
        const ssize_t n = read(out, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, size_t(n));
        // The search runs over all text gathered so far, because the marker may be split across
        // two reads; only the first match sets the time.
        if (seconds < 0 && text.find("first frame\n") != std::string::npos) seconds = bench::Since(start);
    }
    close(out);
    int status = 0;
    waitpid(pid, &status, 0);
    if (seconds < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        bench::Fail("the program did not draw its first frame (status %d)", status);
    return seconds;
}

// Unlike FirstFrame, this times the whole run up to waitpid, child exit included.
double Check(const std::string& document) {
    int out = -1;
    const auto start = bench::Clock::now();
    const pid_t pid = Spawn({LUMARIND_CLI, "check", document}, {}, &out);
    char buf[256];
    // The output is drained and thrown away only so that the child cannot block on a full pipe.
    while (read(out, buf, sizeof buf) > 0) {
    }
    close(out);
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = bench::Since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) bench::Fail("lumarind-cli check failed on the document");
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    bench::Name() = "startup";
    const char* display = std::getenv("DISPLAY");
    // The marker variable makes sure the re-run under xvfb-run does not start xvfb-run yet again
    // if DISPLAY is still unset.
    if ((!display || !*display) && !std::getenv("LUMARIND_BENCH_UNDER_XVFB")) {
        // Once more under a virtual X server.
        setenv("LUMARIND_BENCH_UNDER_XVFB", "1", 1);
        std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), argv[0]};
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        // On success execvp never returns; the Fail below is reached only when it does.
        execvp("xvfb-run", args.data());
        bench::Fail("no DISPLAY and xvfb-run cannot be started");
    }
    // mkdtemp fills in the XXXXXX of pattern in place, so folder points into pattern.
    char pattern[] = "/tmp/lumarind-startup-XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (!folder) bench::Fail("cannot make a temporary folder");
    const std::string document = std::string(folder) + "/million.lmx";
    WriteDocument(document);
    std::printf("document: %d quads, %.1f MB\n", kGrid * kGrid,
                double(std::filesystem::file_size(document)) / (1 << 20));

    // Both start at 1e30 so that the first std::min takes the measured value.
    double frame = 1e30, check = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        check = std::min(check, Check(document));
        frame = std::min(frame, FirstFrame(document, folder, run));
    }
    std::filesystem::remove_all(folder);
    std::printf("RESULT startup_first_frame_1m_quads %.3f s\n", frame);
    std::printf("RESULT check_1m_quads %.3f s\n", check);
    // For example, a 3.0 s first frame against a 1.5 s check prints 2.00.
    std::printf("RESULT startup_vs_check %.2f ratio\n", frame / check);
    return 0;
}
