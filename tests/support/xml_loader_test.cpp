#include "support/xml_loader.h"

#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "scratch_dir.h"
#include "xml_text.h"

namespace {

class XmlLoaderTest : public testing::Test {
protected:
    std::string Load(const std::string& name)
    {
        return LoadXMLDocument(&document, (folder.path() / name).string());
    }
    std::string Path(const std::string& name) const { return (folder.path() / name).string(); }

    TempDir folder;
    pugi::xml_document document;
};

TEST_F(XmlLoaderTest, LoadsAWellFormedFileAndDropsDeclarationAndComments)
{
    WriteFile(folder.path() / "a.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<!-- note -->
<Catalog>
    <CUnit id="x"/>
</Catalog>
)");
    EXPECT_EQ(Load("a.xml"), "");
    EXPECT_EQ(Compact(document), R"(<Catalog><CUnit id="x"/></Catalog>)");
}

TEST_F(XmlLoaderTest, FilesWithoutAnElementLoadAsEmptyDocuments)
{
    for (const std::string content : {"", "<?xml version=\"1.0\"?>\n", "  \n<!-- only a comment -->\n"}) {
        SCOPED_TRACE("content \"" + content + "\"");
        WriteFile(folder.path() / "empty.xml", content);
        EXPECT_EQ(Load("empty.xml"), "");
        EXPECT_FALSE(document.first_child());
    }
}

TEST_F(XmlLoaderTest, MissingFileFolderAndNamedPipeAreReportedAsNotFound)
{
    boost::filesystem::create_directory(folder.path() / "folder.xml");
    // Opening a named pipe would wait for a writer.
    ASSERT_EQ(mkfifo(Path("pipe.xml").c_str(), 0600), 0);
    for (const std::string name : {"missing.xml", "folder.xml", "pipe.xml"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Load(name), "XML [" + Path(name) +
                                  "] parsed with errors.\n"
                                  "Error description: File was not found\n"
                                  "Error offset: 0 (error at [......]\n\n");
    }
}

TEST_F(XmlLoaderTest, MalformedFileReportsOffsetAndTheRestOfTheLine)
{
    WriteFile(folder.path() / "bad.xml", R"(<Catalog>
  <CUnit id="x"></CUnitt> tail
</Catalog>
)");
    EXPECT_EQ(Load("bad.xml"), "XML [" + Path("bad.xml") +
                                   "] parsed with errors.\n"
                                   "Error description: Start-end tags mismatch\n"
                                   "Error offset: 28 (error at [...CUnitt> tail...]\n\n");
}

TEST_F(XmlLoaderTest, ContextIsTheRestOfTheLineFromTheOffsetWithoutItsLineEnd)
{
    const struct {
        const char* name;
        const char* content;
        const char* offset;
        const char* context;
    } cases[] = {
        // A carriage return before the line feed belongs to the line end.
        {"crlf.xml", "<Catalog>\r\n  <CUnit id=\"x\"></CUnitt> tail\r\n</Catalog>\r\n", "29", "CUnitt> tail"},
        // No line end after the error: up to the end of the file.
        {"open.xml", "<Catalog>", "8", ">"},
        // A carriage return that ends the file without a line feed is text.
        {"cr.xml", "<Catalog></CUnitt> tail\r", "11", "CUnitt> tail\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(folder.path() / c.name, c.content);
        EXPECT_EQ(Load(c.name), "XML [" + Path(c.name) +
                                    "] parsed with errors.\n"
                                    "Error description: Start-end tags mismatch\n"
                                    "Error offset: " +
                                    c.offset + " (error at [..." + c.context + "...]\n\n");
    }
}

TEST_F(XmlLoaderTest, SecondLoadReplacesTheFirst)
{
    WriteFile(folder.path() / "a.xml", "<Catalog><A/></Catalog>");
    WriteFile(folder.path() / "b.xml", "<Catalog><B/></Catalog>");
    ASSERT_EQ(Load("a.xml"), "");
    ASSERT_EQ(Load("b.xml"), "");
    EXPECT_EQ(Compact(document), "<Catalog><B/></Catalog>");
}

}  // namespace
