// The backup of the target map as a run makes it.
#include <sys/stat.h>

#include <set>

#include <boost/filesystem/operations.hpp>

#include "e2e.h"

namespace fs = boost::filesystem;

namespace {

using BackupRunTest = EndToEndTest;

TEST_F(BackupRunTest, NamedPipeInTheMapFailsTheBackupAndKeepsTheEarlierOne)
{
    LayOut("transcript");
    ASSERT_EQ(mkfifo((work.path() / "Maps/X.SC2Map/pipe").c_str(), 0600), 0);
    Write("Backup Files/X.SC2Map/earlier.txt", "earlier backup\n");
    const ToolRun run = Run();
    ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
    EXPECT_EQ(run.out.substr(run.out.size() - 9), "\nFailed.\n");
    const std::string prefix = "ERROR: CopyDirectoryAndContents: ";
    const std::string last = "ERROR: BackupMap: could not backup map.\n";
    EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
    EXPECT_NE(run.err.find("Maps/X.SC2Map/pipe"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n') + 1, run.err.size() - last.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - last.size()), last) << run.err;
    EXPECT_EQ(EntryNames(work.path() / "Backup Files"), std::set<std::string>{"X.SC2Map"});
    EXPECT_EQ(EntryNames(work.path() / "Backup Files/X.SC2Map"), std::set<std::string>{"earlier.txt"});
}

}  // namespace
