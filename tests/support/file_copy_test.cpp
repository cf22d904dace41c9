#include "support/file_copy.h"

#include <functional>
#include <memory>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "file_size_limit.h"
#include "scratch_dir.h"

namespace fs = boost::filesystem;

namespace {

// What one copy left: its failure text and error, the target's kind, content
// and permission bits.
struct Outcome {
    std::string what;
    int error = 0;
    std::string target;

    bool operator==(const Outcome& other) const
    {
        return what == other.what && error == other.error && target == other.target;
    }
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome)
{
    return out << "{" << outcome.what << " | " << outcome.error << " | " << outcome.target << "}";
}

std::string Target(const fs::path& to)
{
    boost::system::error_code error;
    const fs::file_status status = fs::symlink_status(to, error);
    if (status.type() == fs::file_not_found) {
        return "none";
    }
    if (status.type() != fs::regular_file) {
        return "kind " + std::to_string(status.type());
    }
    return "mode " + std::to_string(status.permissions()) + ": " + ReadFile(to);
}

Outcome Copy(const std::function<void()>& copy, const fs::path& to, rlim_t limitBytes)
{
    Outcome outcome;
    try {
        std::unique_ptr<FileSizeLimit> limit;
        if (limitBytes != 0) {
            limit = std::make_unique<FileSizeLimit>(limitBytes);
        }
        copy();
    } catch (const fs::filesystem_error& error) {
        outcome.what = error.what();
        outcome.error = error.code().value();
    }
    outcome.target = Target(to);
    return outcome;
}

struct Case {
    const char* name;
    const char* from;
    const char* to;
    std::function<void()> setUp;
    rlim_t limitBytes = 0;  // a file-size limit during the copy; 0: none
};

// Each case runs in a fresh folder, once with the library's copy and once
// with ours: both must end alike, texts of the failures included.
class FileCopyTest : public testing::Test {
protected:
    static std::pair<Outcome, Outcome> BothCopies(const Case& each)
    {
        Outcome library;
        {
            ScratchDir scratch;
            each.setUp();
            library = Copy([&] { fs::copy_file(each.from, each.to); }, each.to, each.limitBytes);
        }
        ScratchDir scratch;
        each.setUp();
        return {library, Copy([&] { CopyFileToNewFile(each.from, each.to); }, each.to, each.limitBytes)};
    }
};

TEST_F(FileCopyTest, EndsAsTheLibrarysCopyDoes)
{
    const auto source = [] {
        WriteFile("source.xml", std::string(300000, 'x') + "<Catalog/>\n");
        fs::permissions("source.xml", fs::owner_read | fs::owner_write | fs::group_read);
    };
    const Case cases[] = {
        {"a new file", "source.xml", "copy.xml", source},
        {"an empty file", "empty.xml", "copy.xml", [] { WriteFile("empty.xml", ""); }},
        {"the target exists", "source.xml", "copy.xml",
         [&] {
             source();
             WriteFile("copy.xml", "old");
         }},
        {"the target is a link that leads nowhere", "source.xml", "copy.xml",
         [&] {
             source();
             fs::create_symlink("nowhere.xml", "copy.xml");
         }},
        {"the target's folder is missing", "source.xml", "missing/copy.xml", source},
        {"the source is missing", "missing.xml", "copy.xml", [] {}},
        {"the source is a link that leads nowhere", "link.xml", "copy.xml",
         [] { fs::create_symlink("nowhere.xml", "link.xml"); }},
        {"the source is a folder", "folder.xml", "copy.xml", [] { fs::create_directory("folder.xml"); }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const auto outcomes = BothCopies(each);
        EXPECT_EQ(outcomes.second, outcomes.first);
    }
}

TEST_F(FileCopyTest, AWriteThatFailsPartWayEndsAsTheLibrarysCopy)
{
    const Case limited{"beyond the file-size limit", "source.xml", "copy.xml",
                       [] { WriteFile("source.xml", std::string(100000, 'y')); }, 40960};
    const auto outcomes = BothCopies(limited);
    EXPECT_EQ(outcomes.second, outcomes.first);
    EXPECT_NE(outcomes.first.what, "");
}

}  // namespace

TEST(FlushCopiesToDiskTest, AFolderThatCannotBeOpenedRaisesAFileSystemError)
{
    TempDir work;
    EXPECT_NO_THROW(FlushCopiesToDisk(work.path()));
    try {
        FlushCopiesToDisk(work.path() / "missing");
        ADD_FAILURE() << "no error raised";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
        EXPECT_EQ(error.path1(), work.path() / "missing");
    }
}
