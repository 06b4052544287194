// The libFuzzer entry of one harness, chosen when the program is built (LUMARIND_FUZZ_HARNESS).

#include <cstdio>
#include <cstdlib>

#include "fuzz/harness.h"

namespace {
const fuzz::THarness* g_harness = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Setup();
    g_harness = fuzz::FindHarness(LUMARIND_FUZZ_HARNESS);
    if (!g_harness) {
        std::fprintf(stderr, "no harness named %s\n", LUMARIND_FUZZ_HARNESS);
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    g_harness->run(data, size);
    return 0;
}
