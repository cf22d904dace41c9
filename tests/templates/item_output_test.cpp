/*
 * Checks CustomItem::Output, which appends the objects of each catalog document to the file of the
 * same name in the Output folder, printed with tab indentation and without the keyword attributes
 * on each top-level object. Each test runs in a ScratchDir and reads the written files back. While
 * a HeldOutputFiles object lives, the files are held across items, and the tests check that the
 * bytes and the failure messages are the same as when each item opens its file itself. fork, pipe,
 * setrlimit, mkfifo and symbolic links build the failure cases.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <optional>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "console_capture.h"
#include "scratch_dir.h"
#include "templates/item_data.h"
#include "templates/item_output.h"
#include "xml_text.h"

namespace fs = boost::filesystem;

namespace {

class ItemOutputTest : public testing::Test {
protected:
    // Runs after the scratch member is built, so the Output folder is made inside the scratch
    // directory.
    ItemOutputTest() { fs::create_directory("Output"); }

    static void AddDocument(CustomItem& item, const std::string& fileName, const std::string& text)
    {
        // An empty text stands for a document with no nodes at all, which is made directly instead
        // of parsed.
        item.catalogDocuments.emplace(fileName,
                                      text.empty() ? std::make_unique<pugi::xml_document>() : ParseDocument(text));
    }

    // Outputs an item of one document; the output must succeed silently.
    static void Output(const std::string& fileName, const std::string& text)
    {
        CustomItem item;
        AddDocument(item, fileName, text);
        ConsoleCapture console;
        // A successful output is expected to print nothing to either stream.
        EXPECT_TRUE(item.Output());
        EXPECT_EQ(console.Stdout(), "");
        EXPECT_EQ(console.Stderr(), "");
    }

    // Each item writes "<CUnit id=\"n\" />\n" (17 bytes) under a file-size
    // limit of 40 bytes: the third item is the one whose write fails
    // part-way, and the file keeps what fitted. Run in a child, since the
    // limit binds the process; its standard error goes to a pipe, which the
    // limit does not bind.
    static void ExpectThirdItemFailsUnderAFileSizeLimit(bool holding)
    {
        int errPipe[2];
        ASSERT_EQ(pipe(errPipe), 0);
        // The limit and the ignored signal apply only to the child, so the test process itself can
        // keep writing files.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Any pending error output is flushed before standard error is redirected to the pipe.
            std::cerr.flush();
            dup2(errPipe[1], STDERR_FILENO);
            // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending
            // the child, so Output can report it.
            std::signal(SIGXFSZ, SIG_IGN);
            // 40 bytes: the first two items take 34 bytes, so only the six bytes "<CUnit" of the
            // third one fit before the write fails.
            const rlimit limit{40, 40};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::optional<HeldOutputFiles> held;
            if (holding) {
                held.emplace();
            }
            for (int i = 1; i <= 4; ++i) {
                CustomItem item;
                AddDocument(item, "UnitData.xml", R"(<Catalog><CUnit id=")" + std::to_string(i) + R"("/></Catalog>)");
                if (!item.Output()) {
                    // The exit code tells the parent which item failed; _exit skips the child's
                    // copies of the parent's atexit handlers and stream flushing.
                    _exit(i);
                }
            }
            _exit(0);
        }
        // The parent's copy of the write end must be closed, or the read loop would never see the
        // end of the pipe.
        close(errPipe[1]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        std::string err;
        char buffer[512];
        for (ssize_t n; (n = read(errPipe[0], buffer, sizeof buffer)) > 0;) {
            err.append(buffer, static_cast<std::size_t>(n));
        }
        close(errPipe[0]);
        ASSERT_TRUE(WIFEXITED(status));
        // Status 3 means the first two items succeeded and the third one failed.
        EXPECT_EQ(WEXITSTATUS(status), 3);
        EXPECT_EQ(err, "ERROR: CustomItem::Output: could not write to \"Output/UnitData.xml\".\n");
        // The file keeps both whole items and the part of the third item that fitted.
        EXPECT_EQ(ReadFile("Output/UnitData.xml"), "<CUnit id=\"1\" />\n<CUnit id=\"2\" />\n<CUnit");
    }

    ScratchDir scratch;
};

TEST_F(ItemOutputTest, ObjectsArePrintedWithTabsAndWithoutTheirKeywords)
{
    // The keyword attributes are removed from the top-level object only; the nested LifeMax keeps
    // them, and the Catalog wrapper itself is not written.
    Output("UnitData.xml",
           "<Catalog>"
           R"(<CUnit id="a" QOLT_shouldAlreadyExist="no" QOLT_whatToDoIfExists="modify">)"
           R"(<LifeMax value="5" QOLT_shouldAlreadyExist="yes" QOLT_whatToDoIfExists="overwrite"/>)"
           "<Name>Unit A</Name>"
           "</CUnit>"
           R"(<CUnit id="b" QOLT_whatToDoIfExists="doNothing"/>)"
           "</Catalog>");
    EXPECT_EQ(ReadFile("Output/UnitData.xml"),
              "<CUnit id=\"a\">\n"
              "\t<LifeMax value=\"5\" QOLT_shouldAlreadyExist=\"yes\" QOLT_whatToDoIfExists=\"overwrite\" />\n"
              "\t<Name>Unit A</Name>\n"
              "</CUnit>\n"
              "<CUnit id=\"b\" />\n");
}

TEST_F(ItemOutputTest, ItemsAppendToOneFileInTheirOrder)
{
    // Existing content stays at the start; each item's objects are appended after it.
    WriteFile("Output/UnitData.xml", "<Earlier />\n");
    Output("UnitData.xml", R"(<Catalog><CUnit id="a"/><CUnit id="b"/></Catalog>)");
    Output("UnitData.xml", R"(<Catalog><CUnit id="c"><Cost value="1"/></CUnit></Catalog>)");
    EXPECT_EQ(ReadFile("Output/UnitData.xml"),
              "<Earlier />\n"
              "<CUnit id=\"a\" />\n"
              "<CUnit id=\"b\" />\n"
              "<CUnit id=\"c\">\n"
              "\t<Cost value=\"1\" />\n"
              "</CUnit>\n");
}

TEST_F(ItemOutputTest, EachDocumentGoesToTheFileOfItsName)
{
    CustomItem item;
    AddDocument(item, "UnitData.xml", R"(<Catalog><CUnit id="a"/></Catalog>)");
    AddDocument(item, "ActorData.xml", R"(<Catalog><CActorUnit id="a"/></Catalog>)");
    // One Output call writes each document to its own file, named by the document's key.
    EXPECT_TRUE(item.Output());
    EXPECT_EQ(ReadFile("Output/UnitData.xml"), "<CUnit id=\"a\" />\n");
    EXPECT_EQ(ReadFile("Output/ActorData.xml"), "<CActorUnit id=\"a\" />\n");
}

TEST_F(ItemOutputTest, EmptyCatalogCreatesOrKeepsTheFileAndNoCatalogCreatesNothing)
{
    WriteFile("Output/Kept.xml", "<Earlier />\n");
    // An empty Catalog adds no bytes but still creates the file; a root other than Catalog, or an
    // empty document, creates no file at all.
    Output("Kept.xml", "<Catalog/>");
    Output("New.xml", "<Catalog/>");
    Output("NoCatalog.xml", R"(<Other><CUnit id="a"/></Other>)");
    Output("Empty.xml", "");
    EXPECT_EQ(ReadFile("Output/Kept.xml"), "<Earlier />\n");
    EXPECT_EQ(ReadFile("Output/New.xml"), "");
    EXPECT_FALSE(fs::exists("Output/NoCatalog.xml"));
    EXPECT_FALSE(fs::exists("Output/Empty.xml"));
}

TEST_F(ItemOutputTest, FileThatCannotBeOpenedOrWrittenFailsTheItem)
{
    const struct {
        std::string what;
        void (*prepare)();
        std::string message;
    } cases[] = {
        {"no Output folder", [] { fs::remove("Output"); },
         "ERROR: CustomItem::Output: could not open \"Output/UnitData.xml\".\n"},
        {"a folder in the file's place", [] { fs::create_directory("Output/UnitData.xml"); },
         "ERROR: CustomItem::Output: could not open \"Output/UnitData.xml\".\n"},
        // Opening a named pipe would wait for a reader; a device is no file either.
        {"a named pipe", [] { ASSERT_EQ(mkfifo("Output/UnitData.xml", 0600), 0); },
         "ERROR: CustomItem::Output: could not open \"Output/UnitData.xml\".\n"},
        {"a device", [] { fs::create_symlink("/dev/full", "Output/UnitData.xml"); },
         "ERROR: CustomItem::Output: could not open \"Output/UnitData.xml\".\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A nested scratch directory gives each case a fresh tree, so the folder, pipe or link of
        // one case cannot reach the next.
        ScratchDir caseScratch;
        fs::create_directory("Output");
        c.prepare();
        CustomItem item;
        AddDocument(item, "UnitData.xml", R"(<Catalog><CUnit id="a"/></Catalog>)");
        ConsoleCapture console;
        const bool written = item.Output();
        EXPECT_EQ(console.Stdout(), "");
        EXPECT_EQ(console.Stderr(), c.message);
        EXPECT_FALSE(written);
    }
}

TEST_F(ItemOutputTest, HeldFilesGetTheSameBytesAndEachItemIsInTheFileWhenItsOutputReturns)
{
    WriteFile("Output/UnitData.xml", "<Earlier />\n");
    // Held for the whole test; the file is read back after each Output, so each item's bytes must
    // be in the file by the time Output returns.
    const HeldOutputFiles held;
    CustomItem first;
    AddDocument(first, "UnitData.xml", R"(<Catalog><CUnit id="a" QOLT_shouldAlreadyExist="no"/></Catalog>)");
    AddDocument(first, "WeaponData.xml", R"(<Catalog><CWeapon id="a"/></Catalog>)");
    EXPECT_TRUE(first.Output());
    EXPECT_EQ(ReadFile("Output/UnitData.xml"), "<Earlier />\n<CUnit id=\"a\" />\n");
    EXPECT_EQ(ReadFile("Output/WeaponData.xml"), "<CWeapon id=\"a\" />\n");
    // Another template's item with a catalog of the same name follows in the
    // same file.
    CustomItem second;
    AddDocument(second, "UnitData.xml", R"(<Catalog><CUnit id="b"><Cost value="1"/></CUnit></Catalog>)");
    // The second item goes to the same held file after the first item's content.
    EXPECT_TRUE(second.Output());
    EXPECT_EQ(ReadFile("Output/UnitData.xml"),
              "<Earlier />\n<CUnit id=\"a\" />\n<CUnit id=\"b\">\n\t<Cost value=\"1\" />\n</CUnit>\n");
}

TEST_F(ItemOutputTest, HeldFileThatCannotBeOpenedFailsTheItemThatUsesIt)
{
    const HeldOutputFiles held;
    CustomItem first;
    AddDocument(first, "UnitData.xml", R"(<Catalog><CUnit id="a"/></Catalog>)");
    EXPECT_TRUE(first.Output());
    // The first item holds UnitData.xml before the pipe and the folder are made, so the later
    // failures meet a held file that is still open.
    ASSERT_EQ(mkfifo("Output/Pipe.xml", 0600), 0);
    fs::create_directory("Output/Folder.xml");
    for (const std::string name : {"Pipe.xml", "Folder.xml"}) {
        SCOPED_TRACE(name);
        CustomItem item;
        AddDocument(item, name, R"(<Catalog><CUnit id="b"/></Catalog>)");
        ConsoleCapture console;
        const bool written = item.Output();
        EXPECT_EQ(console.Stderr(), "ERROR: CustomItem::Output: could not open \"Output/" + name + "\".\n");
        EXPECT_FALSE(written);
    }
    // The failures leave the held file's content as the first item wrote it.
    EXPECT_EQ(ReadFile("Output/UnitData.xml"), "<CUnit id=\"a\" />\n");
}

// The items after a held file was removed or replaced go to the file at its
// path, as they would if each item opened the file itself.
TEST_F(ItemOutputTest, HeldFileRemovedOrReplacedIsOpenedAnewAtItsPath)
{
    const struct {
        std::string what;
        void (*change)();
        std::string content;
    } cases[] = {
        {"removed", [] { fs::remove("Output/UnitData.xml"); }, "<CUnit id=\"2\" />\n"},
        {"replaced", [] { WriteFile("Output/UnitData.xml.new", "<New />\n");
                          fs::rename("Output/UnitData.xml.new", "Output/UnitData.xml"); },
         "<New />\n<CUnit id=\"2\" />\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir caseScratch;
        fs::create_directory("Output");
        const HeldOutputFiles held;
        for (const char* id : {"1", "2"}) {
            CustomItem item;
            AddDocument(item, "UnitData.xml", std::string(R"(<Catalog><CUnit id=")") + id + R"("/></Catalog>)");
            EXPECT_TRUE(item.Output());
            // The change happens between the two items, while the files are still held.
            if (id == std::string("1")) {
                c.change();
            }
        }
        EXPECT_EQ(ReadFile("Output/UnitData.xml"), c.content);
    }
}

TEST_F(ItemOutputTest, FileThatFillsUpFailsTheItemThatCrossesTheLimit)
{
    // Both modes must end with the same exit status, message and file bytes.
    for (const bool holding : {true, false}) {
        SCOPED_TRACE(holding ? "held" : "opened per item");
        ScratchDir caseScratch;
        fs::create_directory("Output");
        ExpectThirdItemFailsUnderAFileSizeLimit(holding);
    }
}

}  // namespace
