#pragma once
// Seeds made from the test fixtures, in the form each harness takes: documents holding every kind
// of data the formats carry, and the shared corpus's OBJ files joined with the material library
// they name.

#include <string>
#include <vector>

namespace fuzz {

struct TSeed {
    std::string harness; // the harness that takes it
    std::string name;
    std::string bytes;
};

// Written through the program's own writers into the work folder and read back as bytes. The
// corpus folder may be empty (no corpus seeds then).
std::vector<TSeed> FixtureSeeds(const std::string& corpusFolder);

} // namespace fuzz
