/*
 * Turns the lines from CheckMeshInvariants into a GoogleTest result that fails with the mesh name
 * and one indented line per problem.
 */
#include "testsupport/invariants.h"

::testing::AssertionResult MeshIsValid(TMeshObj& mesh) {
    auto lines = CheckMeshInvariants(mesh);
    if (lines.empty()) return ::testing::AssertionSuccess();
    auto result = ::testing::AssertionFailure() << "mesh \"" << mesh.Name << "\" breaks its invariants:";
    for (const auto& l : lines) result << "\n  " << l;
    return result;
}
