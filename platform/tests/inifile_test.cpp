/*
 * Checks the settings file class: case-blind section and key lookup, value replacement and
 * removal, the text it writes back, and saving to disk through a temporary file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/inifile.h"

TEST(IniFile, KeysMatchWithoutCaseAndKeepOrderAndValues) {
    TIniFile ini;
    // The comment line and the line without '=' are expected to be ignored; the value's trailing
    // space is dropped but its leading space is kept.
    ini.Parse("[AutoSave]\nLastBackUP= /tmp/a b.lmx \n[View]\nZoom=1.5\nzoom=2,5\n;comment\nbroken line\n");
    EXPECT_EQ(ini.ReadString("autosave", "lastbackup"), " /tmp/a b.lmx") << "values kept as written";
    EXPECT_EQ(ini.ReadString("VIEW", "ZOOM"), "2,5") << "a repeated key replaces the value";
    EXPECT_EQ(ini.ReadInteger("View", "Zoom", 7), 7) << "not an integer: fallback";
    ini.WriteInteger("View", "Count", 12);
    ini.WriteBool("New", "On", true);
    EXPECT_EQ(ini.ReadInteger("view", "count", 0), 12);
    EXPECT_TRUE(ini.ReadBool("new", "on", false));
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"AutoSave", "View", "New"}));
    // Key names keep the spelling first written: "zoom" replaced the value of "Zoom" but not its
    // name.
    EXPECT_EQ(ini.Keys("View"), (std::vector<std::string>{"Zoom", "Count"}));
    ini.DeleteKey("view", "zoom");
    ini.EraseSection("new");
    EXPECT_EQ(ini.Text(), "[AutoSave]\nLastBackUP= /tmp/a b.lmx\n\n[View]\nCount=12\n\n");
}

TEST(IniFile, SavesAtomicallyAndLoadsBack) {
    const auto dir = std::filesystem::temp_directory_path() / ("lumarind-ini-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    TIniFile ini((dir / "settings.ini").string());
    EXPECT_TRUE(ini.Load()) << "a missing file is an empty ini";
    ini.WriteString("AutoSave", "Backup0", "x");
    ASSERT_TRUE(ini.Save());
    // Save must not leave its temporary file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.ini.tmp"));
    TIniFile back((dir / "settings.ini").string());
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(back.ReadString("autosave", "backup0"), "x");
    TIniFile nowhere((dir / "missing-folder" / "x.ini").string());
    nowhere.WriteString("a", "b", "c");
    // Saving into a folder that does not exist fails rather than creating it.
    EXPECT_FALSE(nowhere.Save());
    std::filesystem::remove_all(dir);
}
