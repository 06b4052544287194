// Tests of the stored-path helpers.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/paths.h"
#include "document/tests/tempfiles.h"

namespace {

TEST(StoredPaths, SeparatorsDrivesAndAbsolutePaths) {
    EXPECT_EQ(NormalizeStoredPath("tex\\sub/a.bmp"), "tex/sub/a.bmp");
    struct TCase {
        std::string path;
        bool absolute;
        bool drive;
    };
    const std::vector<TCase> cases = {
        {"/home/a.bmp", true, false},    {"\\maps\\a.bmp", true, false},
        {"C:\\maps\\a.bmp", true, true}, {"c:/maps", true, true},
        {"C:a.bmp", false, true},        {"maps\\a.bmp", false, false},
        {"../a.bmp", false, false},      {"", false, false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(IsAbsoluteStoredPath(c.path), c.absolute) << c.path;
        EXPECT_EQ(HasDrive(c.path), c.drive) << c.path;
    }
    EXPECT_EQ(FolderOf("/p/m/doc.lmx"), "/p/m");
    EXPECT_EQ(FolderOf("m\\doc.lmx"), "m");
}

TEST(StoredPaths, RelativeForms) {
    struct TCase {
        std::string path, folder, relative;
        std::optional<std::string> inside;
    };
    const std::vector<TCase> cases = {
        {"/p/models/tex/a.bmp", "/p/models", "tex/a.bmp", "tex/a.bmp"},
        {"/p/models/tex/a.bmp", "/p/models/", "tex/a.bmp", "tex/a.bmp"},
        {"/p/tex/a.bmp", "/p/models", "../tex/a.bmp", std::nullopt},
        {"/q/a.bmp", "/p/m/n", "../../../q/a.bmp", std::nullopt},
        {"\\p\\tex\\a.bmp", "/p/models", "../tex/a.bmp", std::nullopt},
        {"/p/m/../models/a.bmp", "/p/models", "a.bmp", "a.bmp"},
        // Names differ by case on this file system: not the same folder.
        {"/p/Models/a.bmp", "/p/models", "../Models/a.bmp", std::nullopt},
        // A folder whose name only starts like the other is not inside it.
        {"/p/models2/a.bmp", "/p/models", "../models2/a.bmp", std::nullopt},
        {"/p/models", "/p/models", ".", std::nullopt},
        // A relative path has no relative form: it stays as it is.
        {"tex\\a.bmp", "/p/models", "tex/a.bmp", std::nullopt},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(MakeRelativePath(c.path, c.folder), c.relative) << c.path << " in " << c.folder;
        EXPECT_EQ(PathInsideFolder(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
    }
}

TEST(StoredPaths, JoinWithoutLookingAtTheDisk) {
    struct TCase {
        std::string stored, joined;
    };
    const std::vector<TCase> cases = {
        {"tex\\a.bmp", "/p/m/tex/a.bmp"}, {"..\\tex\\a.bmp", "/p/tex/a.bmp"},
        {"./a.bmp", "/p/m/a.bmp"},        {"/abs/a.bmp", "/abs/a.bmp"},
        {"\\abs\\a.bmp", "/abs/a.bmp"},   {"C:\\maps\\a.bmp", "/p/m/maps/a.bmp"},
    };
    for (const TCase& c : cases) EXPECT_EQ(JoinStoredPath("/p/m/doc.lmx", c.stored), c.joined) << c.stored;
}

TEST(StoredPaths, ResolveAgainstTheReferringFile) {
    TTempDir dir;
    const std::string root = dir.Path().string();
    const std::string doc = dir.Write("models/sub/doc.lmx", "");
    const std::string tex = dir.Write("tex/a.bmp", "");
    const std::string mixed = dir.Write("models/Tex2/B.bmp", "");
    const std::string lower = dir.Write("models/pics/x.bmp", "");
    const std::string upper = dir.Write("models/pics/X.bmp", "");

    struct TCase {
        std::string stored;
        bool searchParents;
        std::optional<std::string> found;
    };
    const std::vector<TCase> cases = {
        {"..\\..\\tex\\a.bmp", false, tex},
        {"tex\\a.bmp", false, std::nullopt},
        {"tex\\a.bmp", true, tex},       // found two folders up
        {"C:\\tex\\a.bmp", true, tex},   // the drive is dropped, the rest searched for
        {"\\tex\\a.bmp", true, tex},     // not at the root of this system: searched for as well
        {tex, false, tex},               // an existing absolute path
        {"../tex2/b.bmp", false, mixed}, // the exact name is missing: a match ignoring case
        {"../pics/x.bmp", false, lower}, // the exact name wins when it exists
        {"../pics/X.bmp", false, upper},
        {"../pics/none.bmp", true, std::nullopt},
        {"", true, std::nullopt},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ResolveStoredPath(c.stored, doc, c.searchParents), c.found) << c.stored;
    EXPECT_EQ(FindExistingFile(root + "/MODELS/tex2/b.BMP"), mixed);
    EXPECT_EQ(FindExistingFile(root + "/models"), std::nullopt); // a folder is not a file
}

} // namespace
