#pragma once
// GoogleTest assertions over the mesh invariant checker.

#include <gtest/gtest.h>

#include "geometry/meshcheck.h"

::testing::AssertionResult MeshIsValid(TMeshObj& mesh);

#define EXPECT_MESH_VALID(mesh) EXPECT_TRUE(MeshIsValid(mesh))
#define ASSERT_MESH_VALID(mesh) ASSERT_TRUE(MeshIsValid(mesh))
