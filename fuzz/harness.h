#pragma once
// Fuzz harnesses of the readers: one entry function per reader that takes arbitrary bytes, reads
// them the way the program would and checks what came out. The libFuzzer programs (built with
// clang by scripts/fuzz) and the replay test `fuzz_replay` (built by the normal build) call the
// same functions.
//
// Every harness treats these as findings and aborts with a message (libFuzzer then keeps the
// input as a crasher):
//  - any exception other than the reader's documented error;
//  - a mesh left unsound by the reader, whether it succeeded or failed part way;
//  - a round trip that does not hold: an input that loads is saved, the saved file loads to the
//    same counts, and saving that gives the same text again;
//  - more memory in use at once than the input's size can justify (see TAllocationWatch).
// Crashes, hangs and sanitizer reports are found by the sanitizers and libFuzzer themselves.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TObject3DList;

namespace fuzz {

// One harness: its name (also the folder of its crashers, fuzz/crashers/<name>/) and its entry.
struct THarness {
    const char* name;
    void (*run)(const std::uint8_t* data, std::size_t size);
};

std::span<const THarness> Harnesses();
const THarness* FindHarness(std::string_view name);

void RunBlockText(const std::uint8_t* data, std::size_t size);
void RunLmx(const std::uint8_t* data, std::size_t size);
void RunObj(const std::uint8_t* data, std::size_t size);

// What every program that runs the harnesses does first: the services the program installs.
void Setup();

// Reports a finding on stderr (naming the current input, when one was given) and aborts.
[[noreturn]] void Finding(std::string_view harness, std::string_view what);
void SetCurrentInput(std::string name);

// A folder of this process for the files a harness writes; made once, removed at exit.
const std::string& WorkFolder();
// Writes the bytes to the file in the work folder and returns its path.
// The writers' targets are removed before they write (RemoveWorkFile): replacing a file makes some
// file systems flush it, which costs more than a whole run.
std::string WriteWorkFile(std::string_view name, std::string_view bytes);
// Removes the file (path relative to the work folder) and returns its full path.
std::string RemoveWorkFile(std::string_view name);
std::string ReadWholeFile(const std::string& path);
// Where two texts first differ: the line number and both lines (cut short), for a finding.
std::string FirstDifference(std::string_view a, std::string_view b);

// The counts a round trip must keep. Records in the skip set are not counted.
struct TSceneCounts {
    int elements = 0, objects = 0, materials = 0, pictures = 0;
    long long submeshes = 0, vertices = 0, uvPoints = 0, edges = 0, uvEdges = 0, polygons = 0;
    bool operator==(const TSceneCounts&) const = default;
};
TSceneCounts CountScene(TObject3DList& scene);
std::string Describe(const TSceneCounts& counts);

// The first unsound mesh of the scene as text ("object \"name\": problem"); empty when all are.
std::string UnsoundMesh(TObject3DList& scene);

// Live bytes allocated through operator new, tracked by the replacement operators linked into
// every program that runs the harnesses (fuzz/allocations.cpp). Peak() is the most in use at
// once since Reset(), beyond what was in use then.
struct TAllocationWatch {
    static void Reset();
    static std::size_t Peak();
};

// The most memory a harness run may hold at once for an input of that size: 32 MB for the
// readers' and writers' buffers (the OBJ reader reads the file and its material library in 4 MB
// blocks; a run reads, writes and reads again, about 10 MB at most for the seeds) plus 512 bytes
// per input byte, several times what the records of a line take. An allocation sized by a count
// in the file instead of by the bytes behind it breaks this at once.
std::size_t AllocationBound(std::size_t inputSize);
// Checks the peak against the bound; a finding when it is exceeded.
void CheckAllocations(std::string_view harness, std::size_t inputSize);

} // namespace fuzz
