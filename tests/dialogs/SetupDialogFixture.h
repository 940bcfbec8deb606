/*
 * Gives each settings-dialog test its own temporary directory and points the journal and the
 * settings file into it. TearDown clears both paths and deletes the directory. Helpers write the
 * settings file whole, read any file back as raw bytes, and read single keys through the settings
 * API.
 */
#pragma once
// A temporary directory with the settings file and the error journal for the
// settings dialogs' tests.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "monitor/Settings.h"
#include "platform/XH.h"
#include "support/test_shell_app.h"

namespace tavrel::test {

class SetupDialogTest : public ::testing::Test {
  protected:
    ApplicationFirst application;
    std::filesystem::path dir;

    void SetUp() override {
        char tmpl[] = "/tmp/tavrel-setupdlg-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        XH_SetDirectory(dir.string());
        SetTavrelIniPath(path("Tavrel.ini"));
    }
    void TearDown() override {
        SetTavrelIniPath("");
        XH_SetDirectory("");
        std::filesystem::remove_all(dir);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    void writeIni(const std::string& text) const {
        // The stream truncates, so each call replaces the whole file.
        std::ofstream(path("Tavrel.ini"), std::ios::binary) << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        // An absent file reads as an empty string, so journal() == "" means nothing was journaled
        // since the file was last removed.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string ini() const { return read("Tavrel.ini"); }
    std::string journal() const { return read("xh_log.txt"); }
    uint32_t iniInt(const char* section, const char* key) const {
        // A missing key reads as 0xFFFF, so an absent key can be told apart from a stored 0.
        return IniGetInt(path("Tavrel.ini"), section, key, 0xFFFF);
    }
    std::string iniString(const char* section, const char* key) const {
        return IniGetString(path("Tavrel.ini"), section, key, "<none>", 200);
    }
};

}  // namespace tavrel::test
