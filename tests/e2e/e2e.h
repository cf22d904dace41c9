#pragma once

#include <string>

#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>

#include "scratch_dir.h"
#include "tool_runner.h"

// The map catalog of the fixture "transcript" once a run has merged its two
// items and saved it.
inline const char* const MergedUnitData =
    R"(<?xml version="1.0"?>
<Catalog>
    <CUnit id="Existing">
        <LifeMax value="10" />
    </CUnit>
    <CUnit id="a" parent="Existing">
        <LifeMax value="10" />
    </CUnit>
    <CUnit id="b" parent="Existing">
        <LifeMax value="10" />
    </CUnit>
</Catalog>
)";

// A scratch working folder, optionally laid out from a fixture under
// tests/e2e/fixtures, in which the real executable runs.
class EndToEndTest : public testing::Test {
protected:
    void LayOut(const std::string& fixture) { CopyTree(FixturePath(fixture), work.path()); }

    static boost::filesystem::path FixturePath(const std::string& fixture)
    {
        return boost::filesystem::path(E2E_FIXTURES_DIR) / fixture;
    }

    // The run as a user sees it: stops reading at the verdict, then ends the
    // pausing process.
    ToolRun Run() { return RunTool(CATALOG_FORGE_EXE, work.path()); }

    // A run whose final pause returns at once, so that it exits by itself.
    ToolRun RunToExit()
    {
        RunOptions options;
        options.fastSleepLibrary = FAST_SLEEP_LIB;
        options.sleepRecordFile = (sleepRecord.path() / "sleeps.txt").string();
        return RunTool(CATALOG_FORGE_EXE, work.path(), options);
    }

    std::string Sleeps() const
    {
        const boost::filesystem::path file = sleepRecord.path() / "sleeps.txt";
        return boost::filesystem::exists(file) ? ReadFile(file) : std::string();
    }

    std::string Read(const std::string& relative) const { return ReadFile(work.path() / relative); }
    void Write(const std::string& relative, const std::string& content) { WriteFile(work.path() / relative, content); }
    bool Exists(const std::string& relative) const { return boost::filesystem::exists(work.path() / relative); }

    TempDir work;
    TempDir sleepRecord;
};
