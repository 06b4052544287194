#pragma once
// Record-by-record comparison of two meshes: list lengths, then every vertex, UV vertex, edge and
// polygon field that belongs to the record's value (the ring-tail hint, the undo mark and the
// scratch numbers are not compared). Used to prove that an operation undone and redone, or a mesh
// written and read back, gives the same records.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/meshobj.h"

std::vector<std::string> CompareMeshes(TMeshObj& a, TMeshObj& b, size_t limit = 20);
::testing::AssertionResult MeshesEqual(TMeshObj& a, TMeshObj& b);

#define EXPECT_MESHES_EQUAL(a, b) EXPECT_TRUE(MeshesEqual(a, b))
