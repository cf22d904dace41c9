#include "support/xml_loader.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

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

    // The report of a file that failed to load.
    std::string Report(const std::string& name, const std::string& description, std::size_t offset,
                       const std::string& context) const
    {
        return "XML [" + Path(name) + "] parsed with errors.\nError description: " + description +
               "\nError offset: " + std::to_string(offset) + " (error at [..." + context + "...]\n\n";
    }

    TempDir folder;
    pugi::xml_document document;
};

// The text in code units of the given width and byte order, each character
// of the Latin-1 text one unit.
std::string Wide(const std::string& latin1, std::size_t width, bool bigEndian)
{
    std::string wide;
    for (const char c : latin1) {
        std::string unit(width, '\0');
        unit[bigEndian ? width - 1 : 0] = c;
        wide += unit;
    }
    return wide;
}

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
    for (const std::string& content :
         {std::string(), std::string("<?xml version=\"1.0\"?>\n"), std::string("  \n<!-- only a comment -->\n"),
          std::string("\xEF\xBB\xBF<?xml version=\"1.0\"?><?editor keep?>\r\n"),
          "\xFF\xFE" + Wide("<?xml version=\"1.0\"?>\n<!-- c -->", 2, false)}) {
        SCOPED_TRACE("content \"" + content + "\"");
        WriteFile(folder.path() / "empty.xml", content);
        EXPECT_EQ(Load("empty.xml"), "");
        EXPECT_FALSE(document.first_child());
    }
}

TEST_F(XmlLoaderTest, FilesWithOtherContentButNoElementAreDamaged)
{
    // pugixml passes over all of these at the top level and finds no
    // element; a save would write the catalog back with the run's objects
    // alone.
    const struct {
        std::string content;
        std::size_t offset;
        std::string context;
    } cases[] = {
        {"text that lost its markup", 0, "text that lost its markup"},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE Catalog>\n", 22, "<!DOCTYPE Catalog>"},
        {"<!-- c --><![CDATA[<CUnit/>]]>", 10, "<![CDATA[<CUnit/>]]>"},
        {"\xEF\xBB\xBF  stray", 5, "stray"},
        // The context quotes raw bytes, up to the first NUL byte.
        {"\xFF\xFE" + Wide(" x", 2, false), 4, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        WriteFile(folder.path() / "stray.xml", c.content);
        EXPECT_EQ(Load("stray.xml"), Report("stray.xml", "No document element found", c.offset, c.context));
    }
}

TEST_F(XmlLoaderTest, ANulCharacterAnywhereIsDamage)
{
    // pugixml ends the text at the first NUL: leading ones made the catalog
    // below load as an empty one, and a tail after the root was dropped.
    const std::string catalog = R"(<?xml version="1.0"?><Catalog><CUnit id="A"/><CUnit id="B"/></Catalog>)";
    const struct {
        std::string content;
        std::size_t offset;
    } cases[] = {
        {std::string(4, '\0') + catalog, 0},
        {std::string("<Catalog/>\0<x/>", 15), 10},
        {std::string("<Catalog a=\"x\0y\"/>", 18), 13},
        // In UTF-16 and UTF-32 only a zero code unit is a NUL; the offset
        // counts bytes, a byte order mark included.
        {Wide(std::string("<Catalog/>\0<x/>", 15), 2, false), 20},
        {"\xFE\xFF" + Wide(std::string("<Catalog>\0</Catalog>", 20), 2, true), 20},
        {Wide(std::string("<Catalog/>\0", 11), 4, false), 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        WriteFile(folder.path() / "nul.xml", c.content);
        // The context stops before the NUL byte.
        EXPECT_EQ(Load("nul.xml"), Report("nul.xml", "Null character found: the file is damaged", c.offset, ""));
        EXPECT_FALSE(document.first_child());
    }
}

TEST_F(XmlLoaderTest, ALargeFileOfZerosIsRefused)
{
    WriteFile(folder.path() / "zeros.xml", "");
    boost::filesystem::resize_file(folder.path() / "zeros.xml", std::uintmax_t(64) << 20);
    EXPECT_EQ(Load("zeros.xml"), Report("zeros.xml", "Null character found: the file is damaged", 0, ""));
}

TEST_F(XmlLoaderTest, ADeclaredEncodingIsKeptTrue)
{
    // Each catalog holds "caf\xE9" (e acute) in the encoding it declares;
    // what loads holds it in UTF-8, and what pugixml would read as UTF-8
    // without converting it is refused at the encoding's name.
    const std::string utf8Body = "\n<Catalog><CUnit id=\"caf\xC3\xA9\"/></Catalog>\n";
    const std::string latin1Body = "\n<Catalog><CUnit id=\"caf\xE9\"/></Catalog>\n";
    const auto declaration = [](const std::string& name) {
        return "<?xml version=\"1.0\" encoding=\"" + name + "\"?>";
    };
    const struct {
        std::string name;
        std::string content;
        std::size_t refusedAt;  // 0: loads
    } cases[] = {
        {"UTF-8", declaration("UTF-8") + utf8Body, 0},
        {"utf8", declaration("utf8") + utf8Body, 0},
        {"US-ASCII", declaration("US-ASCII") + utf8Body, 0},
        {"ascii", declaration("ascii") + utf8Body, 0},
        // In single bytes a Unicode name is wrong, and the bytes are UTF-8.
        {"UTF-16 in bytes", declaration("UTF-16") + utf8Body, 0},
        {"UTF-16 with its mark", "\xFF\xFE" + Wide(declaration("UTF-16") + latin1Body, 2, false), 0},
        {"utf-16BE", Wide(declaration("utf-16BE") + latin1Body, 2, true), 0},
        {"UTF-32", Wide(declaration("UTF-32") + latin1Body, 4, false), 0},
        // pugixml decodes UTF-16 whatever the declaration says.
        {"windows-1252 in UTF-16", Wide(declaration("windows-1252") + latin1Body, 2, false), 0},
        {"ISO-8859-1", declaration("ISO-8859-1") + latin1Body, 0},
        {"Iso-8859-1", declaration("Iso-8859-1") + latin1Body, 0},
        {"latin1", declaration("latin1") + latin1Body, 0},
        {"LATIN1", "<?xml version='1.0' encoding = 'LATIN1'?>" + latin1Body, 0},
        {"windows-1252", declaration("windows-1252") + latin1Body, 30},
        {"ISO-8859-15", declaration("ISO-8859-15") + latin1Body, 30},
        {"latin-1", declaration("latin-1") + latin1Body, 30},
        {"cp1252", "<?xml version='1.0' encoding = 'cp1252'?>" + latin1Body, 32},
        // pugixml converts Latin-1 only from a declaration at the very start.
        {"ISO-8859-1", "\xEF\xBB\xBF" + declaration("ISO-8859-1") + latin1Body, 33},
        {"latin1", "\n" + declaration("latin1") + latin1Body, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + (c.refusedAt == 0 ? " loads" : " is refused"));
        WriteFile(folder.path() / "encoded.xml", c.content);
        if (c.refusedAt == 0) {
            EXPECT_EQ(Load("encoded.xml"), "");
            EXPECT_EQ(Compact(document), "<Catalog><CUnit id=\"caf\xC3\xA9\"/></Catalog>");
            continue;
        }
        const std::string name = c.content.substr(c.refusedAt, c.name.size());
        const std::string context = c.content.substr(c.refusedAt, c.content.find('\n', c.refusedAt) - c.refusedAt);
        EXPECT_EQ(Load("encoded.xml"),
                  Report("encoded.xml", "Unsupported encoding \"" + name + "\": save the file as UTF-8", c.refusedAt,
                         context));
        EXPECT_FALSE(document.first_child());
    }
}

TEST_F(XmlLoaderTest, AFileThatReadsShorterThanItsSizeIsAnIOError)
{
    // Files of the kernel's sysfs say 4096 bytes and hold a few.
    const std::string file = "/sys/devices/system/cpu/online";
    std::ifstream in(file, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    boost::system::error_code error;
    const std::uintmax_t size = boost::filesystem::file_size(file, error);
    if (error || content.empty() || content.size() >= size) {
        GTEST_SKIP() << file << " does not read shorter than its size here";
    }
    EXPECT_EQ(LoadXMLDocument(&document, file),
              "XML [" + file +
                  "] parsed with errors.\n"
                  "Error description: Error reading from file/stream\n"
                  "Error offset: 0 (error at [..." +
                  content.substr(0, content.find('\n')) + "...]\n\n");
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

TEST_F(XmlLoaderTest, ALongContextIsCutAtACharacterAndMarked)
{
    // The parse stops at offset 11, at the end tag that does not match.
    const std::string tag = "CUnitt>";
    const std::string pad200 = tag + std::string(200 - tag.size(), 'a');
    const std::string pad199 = pad200.substr(0, 199);
    const std::string pad198 = pad200.substr(0, 198);
    const struct {
        std::string rest;
        std::string context;
    } cases[] = {
        {pad200 + "\nnext line", pad200},
        {pad200 + "\r\nnext line", pad200},
        {pad200 + "b", pad200 + "..."},
        // Never inside a character: e acute, then a four-byte one.
        {pad199 + "\xC3\xA9 tail", pad199 + "..."},
        {pad198 + "\xF0\x9F\x98\x80 tail", pad198 + "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.context.size());
        WriteFile(folder.path() / "long.xml", "<Catalog></" + c.rest);
        EXPECT_EQ(Load("long.xml"), Report("long.xml", "Start-end tags mismatch", 11, c.context));
    }
}

TEST_F(XmlLoaderTest, AOneLineCatalogOfMegabytesGivesAShortReport)
{
    std::string catalog = "<Catalog></CUnitt>";
    while (catalog.size() < (std::size_t(4) << 20)) {
        catalog += "<CUnit id=\"u\"><LifeMax value=\"10\"/></CUnit>";
    }
    WriteFile(folder.path() / "line.xml", catalog);
    EXPECT_EQ(Load("line.xml"), Report("line.xml", "Start-end tags mismatch", 11, catalog.substr(11, 200) + "..."));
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
