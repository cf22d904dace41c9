#include "support/file_copy.h"

#include <cerrno>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "file_size_limit.h"
#include "scratch_dir.h"
#include "umask_guard.h"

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
    // A large target's content would bury the difference.
    return out << "{" << outcome.what << " | " << outcome.error << " | " << outcome.target.substr(0, 80) << "}";
}

std::string Target(const fs::path& to)
{
    boost::system::error_code ignored;
    const fs::file_status status = fs::symlink_status(to, ignored);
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

TEST_F(FileCopyTest, KeepsEveryPermissionBitWhateverTheUmask)
{
    // The set-user-ID, set-group-ID and sticky bits too; and a copy that its
    // owner may not read, which the copy flushes on its own.
    const fs::perms modes[] = {fs::perms(0666), fs::perms(0664), fs::perms(04755), fs::perms(02755),
                               fs::perms(01644), fs::perms(07777), fs::perms(0044), fs::perms(0)};
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        const UmaskGuard umask(mask);
        for (const fs::perms mode : modes) {
            SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask << ", mode " << mode);
            const Case each{"a mode", "source.xml", "copy.xml", [mode] {
                                WriteFile("source.xml", "<Catalog/>");
                                fs::permissions("source.xml", mode);
                            }};
            const auto outcomes = BothCopies(each);
            EXPECT_EQ(outcomes.second, outcomes.first);
            EXPECT_EQ(outcomes.second.target, "mode " + std::to_string(mode) + ": <Catalog/>");
        }
    }
}

TEST_F(FileCopyTest, CopiesAcrossFileSystems)
{
    // The kernel copies no pair of files on different file systems here
    // (EXDEV), so these copies go through the process: beyond one buffer,
    // both ways, and a write that fails part-way: once with more to read
    // after the short write, once with the whole file in the first buffer,
    // where the short write alone tells that the copy is incomplete. The
    // library's copy fails on such a pair with EXDEV, so it is no measure
    // here.
    const TempDir other("/dev/shm");
    const std::string far = (other.path() / "file.xml").string();
    const std::string content(300001, 'z');
    const std::string oneBuffer(100000, 'w');
    const std::string tooLarge = "boost::filesystem::copy_file: File too large: \"" + far + "\", \"copy.xml\"";
    const struct {
        const char* from;
        const char* to;
        const std::string& source;
        rlim_t limitBytes;
        Outcome expected;
    } cases[] = {
        {far.c_str(), "copy.xml", content, 0, {"", 0, "mode " + std::to_string(0664) + ": " + content}},
        {"source.xml", far.c_str(), content, 0, {"", 0, "mode " + std::to_string(0664) + ": " + content}},
        {far.c_str(), "copy.xml", content, 40960,
         {tooLarge, EFBIG, "mode " + std::to_string(0644) + ": " + content.substr(0, 40960)}},
        {far.c_str(), "copy.xml", oneBuffer, 40960,
         {tooLarge, EFBIG, "mode " + std::to_string(0644) + ": " + oneBuffer.substr(0, 40960)}},
    };
    const UmaskGuard umask(022);
    for (const auto& each : cases) {
        SCOPED_TRACE(testing::Message() << each.from << " to " << each.to);
        ScratchDir scratch;
        boost::system::error_code ignored;
        fs::remove(far, ignored);
        WriteFile(each.from, each.source);
        fs::permissions(each.from, fs::perms(0664));
        EXPECT_EQ(Copy([&] { CopyFileToNewFile(each.from, each.to); }, each.to, each.limitBytes), each.expected);
    }
}

}  // namespace

TEST(FlushTreeToDiskTest, AFolderThatCannotBeOpenedRaisesAFileSystemError)
{
    TempDir work;
    WriteFile(work.path() / "Sub/Deeper/file.xml", "x");
    WriteFile(work.path() / "file.xml", "x");
    EXPECT_NO_THROW(FlushTreeToDisk(work.path()));
    try {
        FlushTreeToDisk(work.path() / "missing");
        ADD_FAILURE() << "no error raised";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
        EXPECT_EQ(error.path1(), work.path() / "missing");
    }
}

TEST(ExchangeEntriesTest, SwapsTwoFoldersOrChangesNothing)
{
    TempDir work;
    WriteFile(work.path() / "first/name", "first");
    WriteFile(work.path() / "second/name", "second");
    ASSERT_TRUE(ExchangeEntries(work.path() / "first", work.path() / "second"));
    EXPECT_EQ(ReadFile(work.path() / "first/name"), "second");
    EXPECT_EQ(ReadFile(work.path() / "second/name"), "first");
    try {
        ExchangeEntries(work.path() / "first", work.path() / "missing");
        ADD_FAILURE() << "no error raised";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
        EXPECT_EQ(error.path1(), work.path() / "first");
        EXPECT_EQ(error.path2(), work.path() / "missing");
    }
    EXPECT_EQ(EntryNames(work.path()), (std::set<std::string>{"first", "second"}));
    EXPECT_EQ(ReadFile(work.path() / "first/name"), "second");
}
