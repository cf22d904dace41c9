// The backup of the target map as a run makes it: names that must not clash,
// names as long as a folder name can be, entries that cannot be copied, the
// modes of the files, maps on another file system, and the swap that puts
// the new backup in the earlier one's place.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "e2e.h"
#include "umask_guard.h"

namespace fs = boost::filesystem;

namespace {

using BackupRunTest = EndToEndTest;

const std::string CatalogFile = "Base.SC2Data/GameData/UnitData.xml";

// Returns the permission bits of file. The 07777 mask drops the file-type bits and keeps the
// setuid, setgid and sticky bits. A failed stat is reported as a test failure and yields 0 from
// the zeroed struct.
mode_t ModeOf(const fs::path& file)
{
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return info.st_mode & 07777;
}

// A successful run writes nothing to stderr, and its stdout ends in the 10 characters newline,
// "Success!", newline. The ASSERT returns only from this helper, so the caller goes on.
void ExpectSuccess(const ToolRun& run)
{
    ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.substr(run.out.size() - 10), "\nSuccess!\n") << run.out;
}

TEST_F(BackupRunTest, BackupOfAFolderNamedLikeTheMapPlusSuffixSurvivesTheMapsBackup)
{
    LayOut("transcript");
    // The sibling folder carries the map's name with a suffix appended. Its backup and the map's
    // backup sit side by side in Backup Files, and neither may overwrite the other.
    CopyTree(work.path() / "Maps/X.SC2Map", work.path() / "Maps/X.SC2Map.partial");
    Write("Maps/X.SC2Map.partial/notes.txt", "not a map, backed up before it is refused\n");
    Write("parameters.txt", "MapPath=X.SC2Map.partial\n");
    // This run backs up the .partial folder before refusing it. That leaves a backup for the
    // second run to keep.
    const ToolRun refused = Run();
    ASSERT_TRUE(refused.verdictSeen) << refused.out << refused.err;
    EXPECT_EQ(refused.out.substr(refused.out.size() - 9), "\nFailed.\n");

    Write("parameters.txt", "MapPath=X.SC2Map\n");
    const ToolRun run = Run();
    ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
    EXPECT_EQ(run.out.substr(run.out.size() - 10), "\nSuccess!\n");
    EXPECT_EQ(run.err, "");
    // Both backups exist afterwards, so the second run neither removed nor replaced the first
    // run's backup.
    EXPECT_EQ(EntryNames(work.path() / "Backup Files"), (std::set<std::string>{"X.SC2Map", "X.SC2Map.partial"}));
    EXPECT_EQ(Read("Backup Files/X.SC2Map.partial/notes.txt"), "not a map, backed up before it is refused\n");
    EXPECT_TRUE(Exists("Backup Files/X.SC2Map/" + CatalogFile));
}

TEST_F(BackupRunTest, MapNamesUpToTheLongestFolderNameAreBackedUp)
{
    // Both lengths include the 7 bytes of ".SC2Map", so 248 gives 241 'm' characters and 255 gives
    // 248. 255 bytes is the common limit for a single name on Linux file systems.
    for (const std::size_t length : {248u, 255u}) {
        SCOPED_TRACE(testing::Message() << "name of " << length << " bytes");
        // Each length gets its own fresh folder instead of the fixture's work folder, so the two
        // runs never share a backup.
        TempDir folder;
        CopyTree(FixturePath("transcript"), folder.path());
        const std::string name = std::string(length - 7, 'm') + ".SC2Map";
        fs::rename(folder.path() / "Maps/X.SC2Map", folder.path() / "Maps" / name);
        WriteFile(folder.path() / "parameters.txt", "MapPath=" + name + "\n");
        const std::string original = ReadFile(folder.path() / "Maps" / name / CatalogFile);
        const ToolRun run = RunTool(CATALOG_FORGE_EXE, folder.path());
        ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
        EXPECT_EQ(run.out.substr(run.out.size() - 10), "\nSuccess!\n");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(EntryNames(folder.path() / "Backup Files"), std::set<std::string>{name});
        EXPECT_EQ(ReadFile(folder.path() / "Backup Files" / name / CatalogFile), original);
    }
}

TEST_F(BackupRunTest, NamedPipeInTheMapFailsTheBackupAndKeepsTheEarlierOne)
{
    LayOut("transcript");
    // Opening a named pipe for reading would block until a writer appears, so the pipe has to be
    // refused rather than copied like a file.
    ASSERT_EQ(mkfifo((work.path() / "Maps/X.SC2Map/pipe").c_str(), 0600), 0);
    Write("Backup Files/X.SC2Map/earlier.txt", "earlier backup\n");
    const ToolRun run = Run();
    ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
    EXPECT_EQ(run.out.substr(run.out.size() - 9), "\nFailed.\n");
    const std::string prefix = "ERROR: CopyDirectoryAndContents: ";
    const std::string last = "ERROR: BackupMap: could not backup map.\n";
    EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
    EXPECT_NE(run.err.find("Maps/X.SC2Map/pipe"), std::string::npos) << run.err;
    // The first newline ends the first error line and the BackupMap line follows it directly. This
    // proves the pipe yields exactly one CopyDirectoryAndContents error.
    EXPECT_EQ(run.err.find('\n') + 1, run.err.size() - last.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - last.size()), last) << run.err;
    // The earlier backup survives unchanged, and no partial copy or staging folder is left in
    // Backup Files.
    EXPECT_EQ(EntryNames(work.path() / "Backup Files"), std::set<std::string>{"X.SC2Map"});
    EXPECT_EQ(EntryNames(work.path() / "Backup Files/X.SC2Map"), std::set<std::string>{"earlier.txt"});
}

TEST_F(BackupRunTest, BackupKeepsEveryPermissionBitWhateverTheUser)
{
    // A write by a user other than root clears the set-user-ID and
    // set-group-ID bits, and the umask takes the group's and others' write.
    // The files belong to root; the user reads 0044 as one of the others.
    const mode_t modes[] = {0666, 0664, 04755, 02755, 01755, 0044};
    // With umask 022, a plain create drops group and others' write from 0666 and 0664. Those two
    // modes come out right only if the backup sets each mode after creating the file.
    const UmaskGuard umask(022);
    for (const bool asNobody : {false, true}) {
        SCOPED_TRACE(asNobody ? "as an unprivileged user" : "as root");
        TempDir folder;
        CopyTree(FixturePath("transcript"), folder.path());
        if (asNobody) {
            // The same value serves as both uid and gid in the lchown calls below.
            const uid_t nobody = 65534;
            // lchown hands over links themselves rather than their targets. The folder is handed
            // over after its contents, so the unprivileged run can write its backup there.
            for (fs::recursive_directory_iterator entry(folder.path()), end; entry != end; ++entry) {
                ASSERT_EQ(::lchown(entry->path().c_str(), nobody, nobody), 0) << entry->path();
            }
            ASSERT_EQ(::lchown(folder.path().c_str(), nobody, nobody), 0);
        }
        for (const mode_t mode : modes) {
            const fs::path file = folder.path() / "Maps/X.SC2Map/modes" / std::to_string(mode);
            WriteFile(file, "mode");
            ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        }
        RunOptions options;
        options.asNobody = asNobody;
        ExpectSuccess(RunTool(CATALOG_FORGE_EXE, folder.path(), options));
        for (const mode_t mode : modes) {
            const fs::path copy = folder.path() / "Backup Files/X.SC2Map/modes" / std::to_string(mode);
            // std::oct prints the expected mode in octal in a failure message, for example 4755
            // rather than its decimal 2541.
            EXPECT_EQ(ModeOf(copy), mode) << std::oct << mode;
            EXPECT_EQ(ReadFile(copy), "mode");
        }
    }
}

TEST_F(BackupRunTest, MapOnAnotherFileSystemIsBackedUp)
{
    // /dev/shm is another file system than the scratch folders, so the files
    // go through the tool's own copy, the kernel refusing the pair; the swap
    // over an earlier backup then happens on either file system.
    const std::string original = ReadFile(FixturePath("transcript/Maps/X.SC2Map") / CatalogFile);
    // A 300001-byte file, far larger than the catalog, checks that the tool's own copy moves every
    // byte and keeps the 0664 mode.
    const std::string large(300001, 'l');
    // Either the working folder, which holds Backup Files, or the map lies in /dev/shm. The copy
    // therefore crosses file systems in both directions.
    for (const bool workOnShm : {false, true}) {
        SCOPED_TRACE(workOnShm ? "working folder in /dev/shm" : "map in /dev/shm");
        const TempDir shm("/dev/shm");
        const TempDir local;
        const fs::path folder = (workOnShm ? shm : local).path();
        const fs::path map = (workOnShm ? local : shm).path() / "X.SC2Map";
        for (const char* file : {"Templates/Units/UnitData.xml", "Custom Items/Units.csv"}) {
            WriteFile(folder / file, ReadFile(FixturePath("transcript") / file));
        }
        // The map path is absolute, so the map is found outside the working folder.
        WriteFile(folder / "parameters.txt", "MapPath=" + map.string() + "\n");
        WriteFile(folder / "Backup Files/X.SC2Map/earlier.txt", "earlier backup\n");
        WriteFile(map / CatalogFile, original);
        WriteFile(map / "large.bin", large);
        ASSERT_EQ(::chmod((map / "large.bin").c_str(), 0664), 0);
        ExpectSuccess(RunTool(CATALOG_FORGE_EXE, folder));
        const fs::path backup = folder / "Backup Files/X.SC2Map";
        EXPECT_EQ(EntryNames(folder / "Backup Files"), std::set<std::string>{"X.SC2Map"});
        EXPECT_EQ(EntryNames(backup), (std::set<std::string>{"Base.SC2Data", "large.bin"}));
        EXPECT_EQ(ReadFile(backup / CatalogFile), original);
        EXPECT_EQ(ReadFile(backup / "large.bin"), large);
        EXPECT_EQ(ModeOf(backup / "large.bin"), mode_t(0664));
        // After the cross-file-system backup, the map itself still receives the merged catalog.
        EXPECT_EQ(ReadFile(map / CatalogFile), MergedUnitData);
    }
}

// The text with the staging folder's random name as "*".
std::string WithoutStagingName(const std::string& text)
{
    // The staging name ends in eight hex digits that change from run to run. Masking them lets
    // rename records and messages be compared with fixed strings.
    return std::regex_replace(text, std::regex("unfinished backup [0-9a-f]{8}"), "unfinished backup *");
}

// Runs with every rename of the tool recorded, and steered, by a preloaded
// library.
class BackupSwapTest : public EndToEndTest {
protected:
    // Each test starts from the fixture plus an earlier backup that holds only earlier.txt. A test
    // can then tell the old backup from a new one.
    void SetUp() override
    {
        LayOut("transcript");
        Write("Backup Files/X.SC2Map/earlier.txt", "earlier backup\n");
    }

    // Adds RENAME_CONTROL_RECORD so the preloaded library writes its log into this test's record
    // folder. The caller's pairs pass any further settings to the library.
    ToolRun RunWith(std::vector<std::pair<std::string, std::string>> environment)
    {
        RunOptions options;
        options.preloadLibraries = {RENAME_CONTROL_LIB};
        environment.emplace_back("RENAME_CONTROL_RECORD", (record.path() / "renames.txt").string());
        options.environment = environment;
        return RunTool(CATALOG_FORGE_EXE, work.path(), options);
    }

    // The renames that touched "Backup Files", in order.
    std::vector<std::string> Renames() const
    {
        std::vector<std::string> lines;
        // A missing record file yields an empty list, because getline on an unopened stream reads
        // nothing.
        std::ifstream in((record.path() / "renames.txt").string());
        for (std::string line; std::getline(in, line);) {
            lines.push_back(WithoutStagingName(line));
        }
        return lines;
    }

    // This is the state a failed swap must leave: Backup Files holds only X.SC2Map, and that holds
    // only earlier.txt.
    void ExpectTheEarlierBackupAlone() const
    {
        EXPECT_EQ(EntryNames(work.path() / "Backup Files"), std::set<std::string>{"X.SC2Map"});
        EXPECT_EQ(EntryNames(work.path() / "Backup Files/X.SC2Map"), std::set<std::string>{"earlier.txt"});
    }

    // The record folder is kept apart from work, so renames.txt never appears among the entries
    // the tests list.
    TempDir record;
};

// Record lines give paths relative to the working folder, with "*" for the staging name. Copy is
// the new backup in staging, Earlier is where the old backup is moved aside, and Backup is the
// final place.
const std::string Copy = "Backup Files/unfinished backup */X.SC2Map";
const std::string Earlier = "Backup Files/unfinished backup */replaced";
const std::string Backup = "Backup Files/X.SC2Map";

TEST_F(BackupSwapTest, TheNewCopyTakesTheEarlierBackupsPlaceInOneExchange)
{
    const ToolRun run = RunWith({});
    ExpectSuccess(run);
    // A single exchange swaps the two folders at once. At no moment is Backup Files without a
    // complete backup.
    EXPECT_EQ(Renames(), std::vector<std::string>{"exchange " + Copy + " " + Backup});
    EXPECT_EQ(EntryNames(work.path() / "Backup Files"), std::set<std::string>{"X.SC2Map"});
    EXPECT_EQ(EntryNames(work.path() / "Backup Files/X.SC2Map"), std::set<std::string>{"Base.SC2Data"});
}

TEST_F(BackupSwapTest, WithoutAnEarlierBackupTheCopyIsRenamed)
{
    // With no backup to swap with, a plain rename is expected instead of an exchange.
    fs::remove_all(work.path() / "Backup Files/X.SC2Map");
    ExpectSuccess(RunWith({}));
    EXPECT_EQ(Renames(), std::vector<std::string>{"rename " + Copy + " " + Backup});
    EXPECT_EQ(EntryNames(work.path() / "Backup Files/X.SC2Map"), std::set<std::string>{"Base.SC2Data"});
}

TEST_F(BackupSwapTest, WhereTheSystemCannotExchangeTwoRenamesReplaceTheEarlierBackup)
{
    // ENOSYS and EINVAL are the two refusals of the exchange tested here. Each must make the tool
    // fall back to two renames.
    for (const int refusal : {ENOSYS, EINVAL}) {
        SCOPED_TRACE(refusal);
        // SetUp runs again because the first case replaced the earlier backup. Removing the record
        // makes Renames show this case alone.
        SetUp();
        fs::remove(record.path() / "renames.txt");
        ExpectSuccess(RunWith({{"RENAME_CONTROL_NO_EXCHANGE", std::to_string(refusal)}}));
        // The exchange is tried first. After it is refused, the old backup moves into staging as
        // replaced, and the copy is renamed into its place.
        EXPECT_EQ(Renames(), (std::vector<std::string>{"exchange " + Copy + " " + Backup,
                                                       "rename " + Backup + " " + Earlier,
                                                       "rename " + Copy + " " + Backup}));
        EXPECT_EQ(EntryNames(work.path() / "Backup Files"), std::set<std::string>{"X.SC2Map"});
        EXPECT_EQ(EntryNames(work.path() / "Backup Files/X.SC2Map"), std::set<std::string>{"Base.SC2Data"});
    }
}

TEST_F(BackupSwapTest, WhenTheCopyCannotTakeItsPlaceTheEarlierBackupStays)
{
    // In each case the first rename into Backup fails. With the exchange available, the exchange
    // itself fails; without it, the copy's rename fails and the earlier backup is renamed back.
    const struct {
        const char* name;
        bool exchange;
        std::vector<std::string> renames;
        std::string message;
    } cases[] = {
        {"exchanged", true, {"exchange " + Copy + " " + Backup},
         "ERROR: BackupMap: renameat2: Input/output error: \"" + Copy + "\", \"" + Backup + "\".\n"},
        {"renamed, then put back", false,
         {"exchange " + Copy + " " + Backup, "rename " + Backup + " " + Earlier, "rename " + Copy + " " + Backup,
          "rename " + Earlier + " " + Backup},
         "ERROR: BackupMap: boost::filesystem::rename: Input/output error: \"" + Copy + "\", \"" + Backup +
             "\".\n"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        fs::remove(record.path() / "renames.txt");
        // FAIL_INTO targets renames into Backup, and FAIL_TIMES of 1 fails only the first one. The
        // putting back in the second case can then succeed.
        std::vector<std::pair<std::string, std::string>> environment = {{"RENAME_CONTROL_FAIL_INTO", Backup},
                                                                        {"RENAME_CONTROL_FAIL_TIMES", "1"}};
        if (!each.exchange) {
            environment.emplace_back("RENAME_CONTROL_NO_EXCHANGE", std::to_string(ENOSYS));
        }
        const ToolRun run = RunWith(environment);
        ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
        EXPECT_EQ(run.out.substr(run.out.size() - 9), "\nFailed.\n");
        // The message names the call that failed, renameat2 or boost::filesystem::rename, and both
        // paths, with the staging name masked.
        EXPECT_EQ(WithoutStagingName(run.err), each.message);
        EXPECT_EQ(Renames(), each.renames);
        ExpectTheEarlierBackupAlone();
    }
}

TEST_F(BackupSwapTest, AnEarlierBackupThatCannotBePutBackStaysInTheStagingFolder)
{
    // Without FAIL_TIMES, every rename into Backup fails, including the putting back. The earlier
    // backup therefore stays in staging as replaced, beside the copy.
    const ToolRun run = RunWith({{"RENAME_CONTROL_NO_EXCHANGE", std::to_string(ENOSYS)},
                                 {"RENAME_CONTROL_FAIL_INTO", Backup}});
    ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
    EXPECT_EQ(run.out.substr(run.out.size() - 9), "\nFailed.\n");
    const std::set<std::string> entries = EntryNames(work.path() / "Backup Files");
    // Only the staging folder remains, and its random name is read from the listing.
    ASSERT_EQ(entries.size(), 1u);
    const fs::path staging = work.path() / "Backup Files" / *entries.begin();
    EXPECT_EQ(WithoutStagingName(staging.filename().string()), "unfinished backup *");
    EXPECT_EQ(EntryNames(staging), (std::set<std::string>{"X.SC2Map", "replaced"}));
    EXPECT_EQ(ReadFile(staging / "replaced/earlier.txt"), "earlier backup\n");
}

}  // namespace
