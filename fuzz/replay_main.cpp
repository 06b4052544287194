// fuzz_replay: runs every harness over its seeds and its saved crashers, without libFuzzer, so the
// normal build and CI check that none of them fails again.
//
//   fuzz_replay [--corpus FOLDER] [--crashers FOLDER] [NAME...]
//       Replays the seeds made from the test fixtures, the shared corpus's files for each harness
//       (files up to 256 KB) and every file under the crashers folder's <harness>/ folder; only
//       the named harnesses when names are given.
//   fuzz_replay --write-seeds FOLDER
//       Writes the fixture seeds as FOLDER/<harness>/<name> (the fuzzers start from them).
//
// A finding aborts with a message that names the input.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "fuzz/seeds.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kMaxCorpusBytes = 256 * 1024;

// The shared corpus's folders each harness reads (scripts/fuzz gives the fuzzers the same ones).
std::vector<std::string> CorpusFolders(std::string_view harness) {
    if (harness == "obj") return {"obj"};
    return {"mqo", "obj"};
}

// Regular files under the folder, sorted, so runs are repeatable.
std::vector<fs::path> FilesUnder(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec) && it->path().filename().string()[0] != '.') files.push_back(it->path());
    std::sort(files.begin(), files.end());
    return files;
}

void Replay(const fuzz::THarness& h, const std::string& name, const std::string& bytes) {
    fuzz::SetCurrentInput(name);
    h.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

int WriteSeeds(const std::string& folder, const std::string& corpus) {
    for (const fuzz::TSeed& seed : fuzz::FixtureSeeds(corpus)) {
        const fs::path path = fs::path(folder) / seed.harness / seed.name;
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(seed.bytes.data(), std::streamsize(seed.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "fuzz_replay: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string corpus = LUMARIND_CORPUS_DIR, crashers = LUMARIND_FUZZ_CRASHERS_DIR, seedsOut;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "fuzz_replay: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--corpus") corpus = value();
        else if (a == "--crashers") crashers = value();
        else if (a == "--write-seeds") seedsOut = value();
        else if (fuzz::FindHarness(a)) names.push_back(a);
        else {
            std::fprintf(stderr, "fuzz_replay: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    fuzz::Setup();
    std::error_code ec;
    if (!fs::is_directory(corpus, ec)) {
        std::fprintf(stderr, "fuzz_replay: no corpus at %s; replaying without it\n", corpus.c_str());
        corpus.clear();
    }
    if (!seedsOut.empty()) return WriteSeeds(seedsOut, corpus);

    const std::vector<fuzz::TSeed> seeds = fuzz::FixtureSeeds(corpus);
    for (const fuzz::THarness& h : fuzz::Harnesses()) {
        if (!names.empty() && std::find(names.begin(), names.end(), h.name) == names.end()) continue;
        int fixtures = 0, corpusFiles = 0, crashFiles = 0;
        for (const fuzz::TSeed& seed : seeds)
            if (seed.harness == h.name) {
                Replay(h, "fixture seed " + seed.name, seed.bytes);
                ++fixtures;
            }
        if (!corpus.empty())
            for (const std::string& sub : CorpusFolders(h.name))
                for (const fs::path& file : FilesUnder(fs::path(corpus) / sub)) {
                    if (fs::file_size(file, ec) > kMaxCorpusBytes) continue;
                    Replay(h, file.string(), fuzz::ReadWholeFile(file.string()));
                    ++corpusFiles;
                }
        for (const fs::path& file : FilesUnder(fs::path(crashers) / h.name)) {
            Replay(h, file.string(), fuzz::ReadWholeFile(file.string()));
            ++crashFiles;
        }
        std::printf("%s: %d fixture seeds, %d corpus files, %d crashers replayed\n", h.name, fixtures, corpusFiles,
                    crashFiles);
    }
    fuzz::SetCurrentInput({});
    return 0;
}
