// The harnesses save several files for every input; the disk sync that ends each save costs more
// than all the rest of a run, and durability is not what they test. Programs that run the
// harnesses link this no-op in place of the C library's fsync.

#include <unistd.h>

extern "C" int fsync(int) { return 0; }
