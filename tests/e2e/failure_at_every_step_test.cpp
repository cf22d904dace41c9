// A failure or an end of the process at any file-system call of the backup
// and the save loses nothing. A preloaded library counts every call that
// changes something in the map, the folder a linked catalog leads to and
// "Backup Files"; the real program is run once per call, with that call
// failing, and once more ended just before it and run again. The same
// recorded sequence shows whether each new file reaches the disk before it
// takes the place of the old one.
#include <signal.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "e2e.h"

namespace fs = boost::filesystem;

namespace {

const std::string MapName = "X.SC2Map";
const std::string MapFolder = "Maps/" + MapName;
const std::string GameData = MapFolder + "/Base.SC2Data/GameData";
const std::string BackupFolder = "Backup Files";
const std::string MapBackup = BackupFolder + "/" + MapName;
const std::string OtherBackup = BackupFolder + "/Other.SC2Map";
const std::string StagingPrefix = BackupFolder + "/unfinished backup ";
// Long enough that the save's working names beside it must be shortened.
const std::string LongCatalog = std::string(246, 'L') + ".xml";

bool StartsWith(const std::string& text, const std::string& start)
{
    return text.rfind(start, 0) == 0;
}

bool IsUnder(const std::string& path, const std::string& folder)
{
    return path == folder || StartsWith(path, folder + "/");
}

// A tree of files as a map of relative path to type and bytes, so that no
// comparison depends on the order of a listing.
struct Entry {
    char type;            // 'f' file, 'd' folder, 'l' link, '?' anything else
    std::string content;  // a file's bytes, a link's target
    bool operator==(const Entry& other) const { return type == other.type && content == other.content; }
};
using Tree = std::map<std::string, Entry>;

// With followLinks, a link counts as what it leads to, as in a backup's copy.
Tree Snapshot(const fs::path& root, bool followLinks = false)
{
    Tree tree;
    if (!fs::exists(fs::symlink_status(root))) {
        return tree;
    }
    const std::size_t skip = root.string().size() + 1;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        const fs::path& path = it->path();
        const std::string relative = path.string().substr(skip);
        const fs::file_status status = followLinks ? fs::status(path) : fs::symlink_status(path);
        if (fs::is_symlink(status)) {
            tree[relative] = {'l', fs::read_symlink(path).string()};
        } else if (fs::is_regular_file(status)) {
            tree[relative] = {'f', ReadFile(path)};
        } else if (fs::is_directory(status)) {
            tree[relative] = {'d', ""};
        } else {
            tree[relative] = {'?', ""};
        }
    }
    return tree;
}

Tree Without(Tree tree, const std::vector<std::string>& tops)
{
    for (auto it = tree.begin(); it != tree.end();) {
        const bool drop =
            std::any_of(tops.begin(), tops.end(), [&](const std::string& top) { return IsUnder(it->first, top); });
        it = drop ? tree.erase(it) : std::next(it);
    }
    return tree;
}

// Names in messages stay readable.
std::string Shown(std::string text)
{
    const std::string longName = LongCatalog.substr(0, LongCatalog.size() - 4);
    for (std::size_t at; (at = text.find(longName)) != std::string::npos;) {
        text.replace(at, longName.size(), "L*246");
    }
    return text;
}

using ExtraAllowed = std::function<bool(const std::string&)>;

// One line per entry that is missing, extra (unless allowed) or different;
// empty when the trees are equal.
std::string Differences(const Tree& expected, const Tree& actual, const ExtraAllowed& allowed = nullptr)
{
    std::string lines;
    for (const auto& [path, entry] : expected) {
        const auto found = actual.find(path);
        if (found == actual.end()) {
            lines += "  missing: " + Shown(path) + "\n";
        } else if (found->second.type != entry.type) {
            lines += "  differs: " + Shown(path) + " is of type '" + found->second.type + "', not '" + entry.type + "'\n";
        } else if (found->second.content != entry.content) {
            lines += "  differs: " + Shown(path) + " holds " + std::to_string(found->second.content.size()) +
                     " bytes that are not the " + std::to_string(entry.content.size()) + " expected\n";
        }
    }
    for (const auto& [path, entry] : actual) {
        if (expected.count(path) == 0 && !(allowed && allowed(path))) {
            lines += "  extra: " + Shown(path) + "\n";
        }
    }
    return lines;
}

struct Call {
    long number = 0;
    std::string kind;
    std::string function;
    std::string path;    // relative to the working folder where it lies in it
    std::string second;  // "-" when the call has one path
    std::string act;     // "fail" or "kill" for the call acted on
};

std::string Describe(const Call& call)
{
    std::string text = "call " + std::to_string(call.number) + " (" + call.kind + ", " + call.function + " " + call.path;
    if (call.second != "-") {
        text += " -> " + call.second;
    }
    return Shown(text + ")");
}

std::vector<Call> ReadCalls(const fs::path& file, const fs::path& folder)
{
    std::vector<Call> calls;
    if (!fs::exists(file)) {
        return calls;
    }
    const std::string base = folder.string() + "/";
    const auto relative = [&](const std::string& path) { return StartsWith(path, base) ? path.substr(base.size()) : path; };
    std::istringstream lines(ReadFile(file));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');) {
            fields.push_back(field);
        }
        if (fields.size() < 5) {
            continue;
        }
        Call call;
        call.number = std::stol(fields[0]);
        call.kind = fields[1];
        call.function = fields[2];
        call.path = relative(fields[3]);
        call.second = relative(fields[4]);
        call.act = fields.size() > 5 ? fields[5] : "";
        calls.push_back(call);
    }
    return calls;
}

bool Touches(const Call& call, const std::string& folder)
{
    return IsUnder(call.path, folder) || IsUnder(call.second, folder);
}

bool IsDurableFlush(const Call& call)
{
    return call.kind == "flush" && (call.function == "fsync" || call.function == "fdatasync");
}

// The rename, or the exchange, that puts the backup's copy in place.
bool PutsTheCopyInPlace(const Call& call)
{
    return call.kind == "rename" && (call.path == MapBackup || call.second == MapBackup);
}

// The fixture, with the two entries that git does not keep as they must be:
// a catalog name too long for the save's working names, and a catalog that
// is a link leading out of the map.
void LayOutFolder(const fs::path& folder)
{
    CopyTree(fs::path(E2E_FIXTURES_DIR) / "faults", folder);
    fs::rename(folder / "Templates/Units/Long.xml", folder / "Templates/Units" / LongCatalog);
    fs::rename(folder / GameData / "Long.xml", folder / GameData / LongCatalog);
    fs::create_symlink("../../../../Shared/UnitData.xml", folder / GameData / "UnitData.xml");
    // A file its owner may not read: its copy is flushed while it is written,
    // since it could not be opened again for the flush of the tree.
    fs::permissions(folder / MapFolder / "notes.txt", fs::owner_write);
}

struct Outcome {
    ToolRun run;
    std::vector<Call> calls;
};

// A run that exits right after its verdict; with a mode, call `at` is
// failed or the process is ended before it. The calls counted are those in
// the map, "Backup Files" and "Shared", unless other folders are given.
Outcome RunCounted(const fs::path& folder, const fs::path& record, long at = 0, const std::string& mode = "",
                   std::string paths = "")
{
    RunOptions options;
    options.timeout = std::chrono::seconds(30);
    options.fastSleepLibrary = FAST_SLEEP_LIB;
    options.preloadLibraries = {FAULT_INJECTION_LIB};
    if (paths.empty()) {
        paths = (folder / "Maps").string() + ":" + (folder / BackupFolder).string() + ":" +
                (folder / "Shared").string();
    }
    options.environment = {{"CF_FAULT_PATHS", paths},
                           {"CF_FAULT_RECORD", record.string()},
                           {"CF_FAULT_AT", std::to_string(at)},
                           {"CF_FAULT_MODE", mode}};
    Outcome outcome;
    outcome.run = RunTool(CATALOG_FORGE_EXE, folder, options);
    outcome.calls = ReadCalls(record, folder);
    return outcome;
}

ToolRun RunPlain(const fs::path& folder)
{
    RunOptions options;
    options.timeout = std::chrono::seconds(30);
    options.fastSleepLibrary = FAST_SLEEP_LIB;
    return RunTool(CATALOG_FORGE_EXE, folder, options);
}

std::string Verdict(const ToolRun& run)
{
    if (!run.verdictSeen) {
        return "none";
    }
    return run.out.find("\nSuccess!\n") != std::string::npos || StartsWith(run.out, "Success!\n") ? "Success!"
                                                                                                    : "Failed.";
}

// What a normal run does on each of the two states a map may be in.
struct Reference {
    ToolRun run;
    Tree after;   // the whole working folder after the run, but "Backup Files"
    Tree backup;  // "Backup Files/X.SC2Map" after the run: the state it started from
};

struct References {
    Tree fixture;         // the whole working folder as laid out
    Tree earlierBackup;   // "Backup Files/X.SC2Map" as laid out
    Tree otherBackup;     // "Backup Files/Other.SC2Map" as laid out
    Tree oldMapFollowed;  // the map as laid out, links followed
    Tree newMapFollowed;  // the map after the first run, links followed
    Reference onOld;      // a run on the fixture: state OLD, success, gives NEW
    Reference onNew;      // a run on NEW: the objects exist, so it fails
    std::vector<Call> sequence;
    std::size_t firstSaveCall = 0;  // number of the first call of the save, after the backup
};

Reference Observe(const ToolRun& run, const fs::path& folder)
{
    return {run, Without(Snapshot(folder), {BackupFolder}), Snapshot(folder / MapBackup)};
}

References MakeReferences()
{
    References refs;
    TempDir folder;
    TempDir records;
    LayOutFolder(folder.path());
    refs.fixture = Snapshot(folder.path());
    refs.earlierBackup = Snapshot(folder.path() / MapBackup);
    refs.otherBackup = Snapshot(folder.path() / OtherBackup);
    refs.oldMapFollowed = Snapshot(folder.path() / MapFolder, true);
    const Outcome first = RunCounted(folder.path(), records.path() / "sequence.txt");
    refs.onOld = Observe(first.run, folder.path());
    refs.sequence = first.calls;
    refs.newMapFollowed = Snapshot(folder.path() / MapFolder, true);
    refs.onNew = Observe(RunPlain(folder.path()), folder.path());
    bool backedUp = false;
    for (const Call& call : refs.sequence) {
        backedUp = backedUp || Touches(call, BackupFolder);
        if (backedUp && !Touches(call, BackupFolder)) {
            refs.firstSaveCall = static_cast<std::size_t>(call.number);
            break;
        }
    }
    return refs;
}

// A whole state that a backup may hold, with the name a message gives it.
struct State {
    const char* name;
    const Tree* tree;
};

class FailureAtEveryStepTest : public testing::Test {
protected:
    static void SetUpTestSuite() { refs = new References(MakeReferences()); }
    static void TearDownTestSuite()
    {
        delete refs;
        refs = nullptr;
    }

    static State EarlierState() { return {"the earlier backup", &refs->earlierBackup}; }
    static State OldState() { return {"the map before the run (OLD)", &refs->oldMapFollowed}; }
    static State NewState() { return {"the map after the run (NEW)", &refs->newMapFollowed}; }

    static References* refs;
};

References* FailureAtEveryStepTest::refs = nullptr;

// The runs of every call are shared out among a few tests, so that the
// tests can run side by side: the parameter is the first call of a test,
// which then takes every CallShares-th call from there.
constexpr int CallShares = 4;
class EveryCallTest : public FailureAtEveryStepTest, public testing::WithParamInterface<int> {
protected:
    std::vector<std::size_t> Calls() const
    {
        std::vector<std::size_t> calls;
        for (std::size_t n = static_cast<std::size_t>(GetParam()); n <= refs->sequence.size(); n += CallShares) {
            calls.push_back(n);
        }
        return calls;
    }
};

// A failed removal may leave behind what it could not remove: the entry
// itself or, inside a backup's staging folder, whatever of that folder is
// left.
ExtraAllowed LeftoverOf(const Call& call)
{
    if (call.kind != "remove") {
        return nullptr;
    }
    if (StartsWith(call.path, StagingPrefix)) {
        const std::string staging = call.path.substr(0, call.path.find('/', StagingPrefix.size()));
        return [staging](const std::string& path) { return IsUnder(path, staging); };
    }
    const std::string leftover = call.path;
    return [leftover](const std::string& path) { return path == leftover; };
}

// "Backup Files" holds the map's backup as one of the given whole states,
// the other map's backup as it was, and nothing else but what is allowed.
void ExpectBackups(const fs::path& folder, const References& refs, const std::vector<State>& wholeStates,
                   const ExtraAllowed& allowed, const std::string& when)
{
    const Tree backup = Snapshot(folder / MapBackup);
    bool whole = false;
    std::string diff;
    for (const State& state : wholeStates) {
        whole = whole || *state.tree == backup;
        diff += std::string("  against ") + state.name + ":\n" + Differences(*state.tree, backup);
    }
    EXPECT_TRUE(whole) << when << ": \"" << MapBackup << "\" is not a whole map state\n" << diff;
    EXPECT_EQ(Differences(refs.otherBackup, Snapshot(folder / OtherBackup)), "")
        << when << ": another map's backup changed";
    for (const std::string& name : EntryNames(folder / BackupFolder)) {
        const std::string path = BackupFolder + "/" + name;
        EXPECT_TRUE(path == MapBackup || path == OtherBackup || (allowed && allowed(path)))
            << when << ": \"" << path << "\" is left in \"" << BackupFolder << "\"";
    }
}

// The run's standard output without the one line that reports a recovered
// save. That line's verb ("undone" or "finished") goes to `recovery`, and
// whatever is wrong with it to `problem`: it has one of two forms, comes at
// most once, and comes before the map is read.
std::string WithoutRecoveryLine(const std::string& out, std::string& recovery, std::string& problem)
{
    const std::string start = "Warning: the interrupted save of map(" + MapName + ") was ";
    const std::vector<std::pair<std::string, std::string>> forms = {
        {"undone", " are as they were before it."}, {"undone", " is as it was before it."},
        {"finished", " are as it wrote them."}, {"finished", " is as it wrote it."}};
    std::string kept;
    bool mapRead = false;
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = std::min(out.find('\n', at), out.size());
        const std::string line = out.substr(at, end - at);
        const std::string withEnd = out.substr(at, end + 1 - at);
        at = end + 1;
        mapRead = mapRead || StartsWith(line, "Reading from map ");
        if (!StartsWith(line, "Warning: the interrupted save")) {
            kept += withEnd;
            continue;
        }
        if (!recovery.empty()) {
            problem += "more than one recovery line; ";
        }
        if (mapRead) {
            problem += "a recovery line after the map was read; ";
        }
        recovery = "?";
        for (const auto& [verb, tail] : forms) {
            const std::string head = start + verb + ": ";
            if (StartsWith(line, head) && line.size() > head.size() + tail.size() &&
                line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
                recovery = verb;
            }
        }
        if (recovery == "?") {
            problem += "a recovery line of an unknown form: " + line + "; ";
        }
    }
    return kept;
}

TEST_F(FailureAtEveryStepTest, HarnessCountsTheSaveAndTheBackupAndItsFaultsChangeTheRun)
{
    ASSERT_EQ(Verdict(refs->onOld.run), "Success!") << refs->onOld.run.out << refs->onOld.run.err;
    ASSERT_EQ(Verdict(refs->onNew.run), "Failed.") << refs->onNew.run.out;
    EXPECT_NE(refs->onNew.run.err, "");
    EXPECT_EQ(Differences(refs->oldMapFollowed, refs->onOld.backup), "");
    EXPECT_EQ(Differences(refs->newMapFollowed, refs->onNew.backup), "");
    EXPECT_FALSE(refs->oldMapFollowed == refs->newMapFollowed);
    EXPECT_FALSE(refs->earlierBackup == refs->oldMapFollowed);

    // Every kind of call of both steps is seen, with its paths.
    std::set<std::string> saveKinds;
    std::set<std::string> backupKinds;
    for (const Call& call : refs->sequence) {
        (Touches(call, BackupFolder) ? backupKinds : saveKinds).insert(call.kind);
        EXPECT_TRUE(Touches(call, MapFolder) || Touches(call, "Shared") || Touches(call, BackupFolder) ||
                    call.path == "-")
            << Describe(call);
    }
    for (const char* kind : {"create", "write", "flush", "rename"}) {
        EXPECT_EQ(saveKinds.count(kind), 1u) << "no " << kind << " in the save";
        EXPECT_EQ(backupKinds.count(kind), 1u) << "no " << kind << " in the backup";
    }
    EXPECT_EQ(backupKinds.count("make-folder"), 1u);
    EXPECT_GT(refs->firstSaveCall, 1u);

    // A failed call changes the run, and an ended one ends it.
    TempDir folder;
    TempDir records;
    LayOutFolder(folder.path());
    const Outcome failed = RunCounted(folder.path(), records.path() / "failed.txt",
                                      static_cast<long>(refs->firstSaveCall), "fail");
    EXPECT_EQ(Verdict(failed.run), "Failed.") << failed.run.out;
    EXPECT_NE(failed.run.err, "");
    ASSERT_GE(failed.calls.size(), refs->firstSaveCall);
    EXPECT_EQ(failed.calls[refs->firstSaveCall - 1].act, "fail");
    TempDir killedFolder;
    LayOutFolder(killedFolder.path());
    const Outcome killed = RunCounted(killedFolder.path(), records.path() / "killed.txt", 1, "kill");
    EXPECT_EQ(killed.run.signal, SIGKILL);
    ASSERT_EQ(killed.calls.size(), 1u);
    EXPECT_EQ(killed.calls[0].act, "kill");
}

TEST_F(FailureAtEveryStepTest, EachNewCatalogIsFlushedBeforeItReplacesTheCatalog)
{
    const std::set<std::string> catalogs = {GameData + "/AbilData.xml", GameData + "/" + LongCatalog,
                                            "Shared/UnitData.xml"};
    const std::vector<Call>& calls = refs->sequence;
    std::set<std::string> replaced;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& rename = calls[i];
        if (rename.kind != "rename" || catalogs.count(rename.second) == 0) {
            continue;
        }
        replaced.insert(rename.second);
        bool written = false;
        bool flushed = false;
        for (std::size_t j = 0; j < i; ++j) {
            if (calls[j].path != rename.path) {
                continue;
            }
            if (calls[j].kind == "write" || calls[j].kind == "create") {
                written = true;
                flushed = false;
            } else if (IsDurableFlush(calls[j])) {
                flushed = true;
            }
        }
        EXPECT_TRUE(written && flushed) << Describe(rename) << " puts in place a file not flushed (fsync) "
                                        << "after its last write";
    }
    EXPECT_EQ(replaced, catalogs) << "not every catalog was put in place by a rename";
}

TEST_F(FailureAtEveryStepTest, BackupCopyIsFlushedEntryByEntryBeforeItReplacesTheEarlierOne)
{
    const std::vector<Call>& calls = refs->sequence;
    const auto replacing = std::find_if(calls.begin(), calls.end(), PutsTheCopyInPlace);
    ASSERT_NE(replacing, calls.end()) << "no rename puts the copy in place of the earlier backup";
    const std::size_t end = static_cast<std::size_t>(replacing - calls.begin());
    // Each file and folder of the copy, with the last call that changed it:
    // its own writes, or the entries made in a folder.
    std::map<std::string, std::size_t> lastChange;
    std::map<std::string, bool> flushed;
    for (std::size_t i = 0; i < end; ++i) {
        const Call& call = calls[i];
        if (!StartsWith(call.path, StagingPrefix)) {
            continue;
        }
        const std::string parent = fs::path(call.path).parent_path().string();
        const bool inCopy = call.path.find("/" + MapName, StagingPrefix.size()) != std::string::npos;
        if (inCopy && (call.kind == "create" || call.kind == "make-folder")) {
            lastChange[call.path] = i;
            flushed[call.path] = false;
        }
        if (call.kind == "write" && lastChange.count(call.path) != 0) {
            lastChange[call.path] = i;
            flushed[call.path] = false;
        }
        if ((call.kind == "create" || call.kind == "make-folder") && lastChange.count(parent) != 0) {
            lastChange[parent] = i;
            flushed[parent] = false;
        }
        if (IsDurableFlush(call) && flushed.count(call.path) != 0) {
            flushed[call.path] = true;
        }
    }
    EXPECT_GE(lastChange.size(), 6u) << "the copy's files and folders were not seen";
    for (const auto& [path, done] : flushed) {
        EXPECT_TRUE(done) << "\"" << Shown(path) << "\" of the backup's copy is not flushed (fsync) after "
                          << Describe(calls[lastChange[path]]) << " and before " << Describe(*replacing);
    }
}

TEST_F(FailureAtEveryStepTest, BackupFlushWaitsForTheBackupAlone)
{
    for (const Call& call : refs->sequence) {
        EXPECT_TRUE(call.function != "syncfs" && call.function != "sync")
            << Describe(call) << " waits for a whole file system";
    }
}

TEST_F(FailureAtEveryStepTest, BackupSwapIsFlushedBeforeTheSaveBegins)
{
    const std::vector<Call>& calls = refs->sequence;
    const auto swap = std::find_if(calls.begin(), calls.end(), PutsTheCopyInPlace);
    ASSERT_NE(swap, calls.end()) << "no rename puts the copy in place of the earlier backup";
    // The map's catalogs may change only once the new backup's name is on the
    // disk: a power cut must not leave new catalogs beside the old backup.
    const auto flush = std::find_if(swap + 1, calls.end(), [](const Call& call) {
        return IsDurableFlush(call) && call.path == BackupFolder;
    });
    ASSERT_NE(flush, calls.end()) << "\"" << BackupFolder << "\" is never flushed (fsync) after " << Describe(*swap);
    EXPECT_LT(static_cast<std::size_t>(flush->number), refs->firstSaveCall)
        << Describe(*flush) << " comes after the save began";
}

TEST_F(FailureAtEveryStepTest, ANewBackupFolderReachesTheDiskBeforeTheBackupInIt)
{
    TempDir scratch;
    TempDir records;
    LayOutFolder(scratch.path());
    fs::remove_all(scratch.path() / BackupFolder);
    // The working folder itself is watched, so that the flush of its entry
    // for "Backup Files" is seen.
    const fs::path folder = fs::canonical(scratch.path());
    const Outcome outcome = RunCounted(folder, records.path() / "sequence.txt", 0, "", folder.string());
    ASSERT_EQ(Verdict(outcome.run), "Success!") << outcome.run.out << outcome.run.err;
    const std::vector<Call>& calls = outcome.calls;
    const auto made = std::find_if(calls.begin(), calls.end(), [](const Call& call) {
        return call.kind == "make-folder" && call.path == BackupFolder;
    });
    ASSERT_NE(made, calls.end()) << "\"" << BackupFolder << "\" was not made";
    const auto placed = std::find_if(made, calls.end(), PutsTheCopyInPlace);
    ASSERT_NE(placed, calls.end()) << "no rename puts the copy in place";
    const auto flushed = std::find_if(made, placed, [&folder](const Call& call) {
        return IsDurableFlush(call) && call.path == folder.string();
    });
    EXPECT_NE(flushed, placed) << "the working folder is not flushed (fsync) after " << Describe(*made)
                               << " and before " << Describe(*placed);
}

// Call N fails: the run says so, and the catalogs, the backups and the
// user's files are as they were; a failed removal may still give a complete
// run, and a failed hard link, for which a copy stands in, must.
TEST_P(EveryCallTest, FailureOfTheCallLosesNothing)
{
    const Tree fixtureFiles = Without(refs->fixture, {BackupFolder, "Output", "errorLog.txt"});
    for (const std::size_t n : Calls()) {
        TempDir folder;
        TempDir records;
        LayOutFolder(folder.path());
        const Outcome outcome = RunCounted(folder.path(), records.path() / "calls.txt", static_cast<long>(n), "fail");
        if (outcome.calls.size() < n || outcome.calls[n - 1].act != "fail") {
            ADD_FAILURE() << "call " << n << " was never reached in the run that was to fail it";
            continue;
        }
        const Call& call = outcome.calls[n - 1];
        SCOPED_TRACE("failing " + Describe(call));
        const ToolRun& run = outcome.run;
        const ExtraAllowed leftover = LeftoverOf(call);
        const std::string verdict = Verdict(run);
        EXPECT_TRUE(call.kind != "link" || verdict == "Success!") << "a failed hard link failed the run";
        const Tree after = Without(Snapshot(folder.path()), {BackupFolder});
        if (verdict == "Success!") {
            // The owner and the mode of a new catalog are kept where the system
            // allows it, and a copy stands in for a hard link.
            const bool harmless =
                call.kind == "remove" || call.kind == "link" || call.kind == "mode" || call.kind == "owner";
            EXPECT_TRUE(harmless) << "the failure still gave \"Success!\"";
            EXPECT_EQ(Differences(refs->onOld.after, after, leftover), "")
                << "\"Success!\", but the working folder is not as after a complete run";
            EXPECT_EQ(run.out, refs->onOld.run.out);
            EXPECT_EQ(run.err, refs->onOld.run.err);
            ExpectBackups(folder.path(), *refs, {OldState()}, leftover, "after \"Success!\"");
            continue;
        }
        if (verdict != "Failed.") {
            ADD_FAILURE() << "no verdict" << (run.signal != 0 ? ", ended by a signal" : "") << "\n"
                          << run.out << run.err;
            continue;
        }
        EXPECT_NE(run.err, "") << "\"Failed.\" without an error on standard error";
        EXPECT_EQ(Differences(fixtureFiles, Without(after, {"Output", "errorLog.txt"}), leftover), "")
            << "the map, the linked catalog or the user's files are not as they were";
        ExpectBackups(folder.path(), *refs, {EarlierState(), OldState()}, leftover, "after \"Failed.\"");
    }
}

// The process ends just before call N, and runs again: the backup is whole
// at every moment, and the second run finds one whole state, OLD or NEW, and
// does what a run on that state does.
TEST_P(EveryCallTest, EndAtTheCallLeavesWholeStatesForTheNextRun)
{
    const ExtraAllowed staging = [](const std::string& path) { return StartsWith(path, StagingPrefix); };
    for (const std::size_t n : Calls()) {
        TempDir folder;
        TempDir records;
        LayOutFolder(folder.path());
        const Outcome outcome = RunCounted(folder.path(), records.path() / "calls.txt", static_cast<long>(n), "kill");
        if (outcome.run.signal != SIGKILL || outcome.calls.size() != n || outcome.calls[n - 1].act != "kill") {
            ADD_FAILURE() << "the run to be ended at call " << n << " was not ended there";
            continue;
        }
        SCOPED_TRACE("ending the run before " + Describe(outcome.calls[n - 1]));
        ExpectBackups(folder.path(), *refs, {EarlierState(), OldState()}, staging, "right after the end");

        const ToolRun second = RunPlain(folder.path());
        ExpectBackups(folder.path(), *refs, {OldState(), NewState()}, staging, "after the next run");
        const Tree backup = Snapshot(folder.path() / MapBackup);
        const bool onOld = backup == refs->oldMapFollowed;
        if (!onOld && !(backup == refs->newMapFollowed)) {
            continue;
        }
        const Reference& reference = onOld ? refs->onOld : refs->onNew;
        const std::string state = std::string("the next run found the map ") + (onOld ? "OLD" : "NEW");
        std::string recovery;
        std::string problem;
        const std::string out = WithoutRecoveryLine(second.out, recovery, problem);
        EXPECT_EQ(problem, "") << second.out;
        EXPECT_TRUE(recovery.empty() || n > refs->firstSaveCall) << "a save was recovered that never began";
        EXPECT_TRUE(recovery.empty() || recovery == (onOld ? "undone" : "finished"))
            << "the save was reported " << recovery << ", but " << state;
        EXPECT_EQ(Verdict(second), Verdict(reference.run)) << state;
        EXPECT_EQ(out, reference.run.out) << state;
        EXPECT_EQ(second.err, reference.run.err) << state;
        EXPECT_EQ(Differences(reference.after, Without(Snapshot(folder.path()), {BackupFolder})), "")
            << state << ", but the working folder is not as after a run on it";
    }
}

INSTANTIATE_TEST_SUITE_P(FromCall, EveryCallTest, testing::Range(1, CallShares + 1),
                         [](const testing::TestParamInfo<int>& call) { return std::to_string(call.param); });

}  // namespace
