// A failure or an end of the process at any file-system call of the backup,
// the save and the recovery of an interrupted save loses nothing. The
// preloaded fault library counts the calls in the map, the folder a linked
// catalog leads to and "Backup Files"; the real program is run once per
// call, with that call failing, or ended just before it, and then run again.
// Each test runs both where hard links work and where every one is refused,
// as on FAT and exFAT drives and many network shares. The same recorded
// sequence shows whether each file reaches the disk before it is relied on.
#include <signal.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "e2e.h"
#include "fault_runs.h"
#include "folder_snapshot.h"

namespace fs = boost::filesystem;

namespace {

const std::string MapName = "X.SC2Map";
const std::string MapFolder = "Maps/" + MapName;
const std::string GameData = MapFolder + "/Base.SC2Data/GameData";
const std::string BackupFolder = "Backup Files";
const std::string MapBackup = BackupFolder + "/" + MapName;
const std::string OtherBackup = BackupFolder + "/Other.SC2Map";
const std::string StagingPrefix = BackupFolder + "/unfinished backup ";
const std::string Journal = GameData + "/catalog-forge.journal";
// Long enough that the save's working names beside it must be shortened.
const std::string LongCatalog = std::string(246, 'L') + ".xml";
// What every hard link of a run meets where the file system has none.
const std::string NoHardLinks = "link:EPERM";

// Names in messages stay readable.
std::string Shown(std::string text)
{
    const std::string longName = LongCatalog.substr(0, LongCatalog.size() - 4);
    for (std::size_t at; (at = text.find(longName)) != std::string::npos;) {
        text.replace(at, longName.size(), "L*246");
    }
    return text;
}

std::string Differ(const FolderSnapshot& expected, const FolderSnapshot& actual, const ExtraAllowed& allowed = nullptr)
{
    return Differences(expected, actual, allowed, Shown);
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

// The rename that puts the journal, first or committed, in place.
bool PlacesTheJournal(const Call& call)
{
    return call.kind == "rename" && call.second == Journal;
}

// The fixture, with the two entries that git does not keep as they must be:
// a catalog name too long for the save's working names, and a catalog that
// is a link leading out of the map. The save writes three catalogs: that
// one, the long one, and AbilData.xml, which the map lacks.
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

// What a normal run does on each of the two states a map may be in.
struct Reference {
    ToolRun run;
    FolderSnapshot after;   // the whole working folder after the run, but "Backup Files"
    FolderSnapshot backup;  // "Backup Files/X.SC2Map" after the run: the state it started from
};

struct References {
    std::string standing;            // the standing fault of every run, or none
    FolderSnapshot fixture;          // the whole working folder as laid out
    FolderSnapshot earlierBackup;    // "Backup Files/X.SC2Map" as laid out
    FolderSnapshot otherBackup;      // "Backup Files/Other.SC2Map" as laid out
    FolderSnapshot oldMapFollowed;   // the map as laid out, links followed
    FolderSnapshot newMapFollowed;   // the map after the first run, links followed
    Reference onOld;                 // a run on the fixture: state OLD, success, gives NEW
    Reference onNew;                 // a run on NEW: the objects exist, so it fails
    std::vector<Call> sequence;
    long firstSaveCall = 0;  // the first call of the save, after the backup
};

Reference Observe(const ToolRun& run, const fs::path& folder)
{
    return {run, Without(Snapshot(folder), {BackupFolder}), Snapshot(folder / MapBackup)};
}

FaultOptions Faults(const std::string& standing, std::vector<std::string> actions = {})
{
    FaultOptions faults;
    faults.standing = standing;
    faults.actions = std::move(actions);
    return faults;
}

References MakeReferences(const std::string& standing)
{
    References refs;
    refs.standing = standing;
    TempDir folder;
    LayOutFolder(folder.path());
    refs.fixture = Snapshot(folder.path());
    refs.earlierBackup = Snapshot(folder.path() / MapBackup);
    refs.otherBackup = Snapshot(folder.path() / OtherBackup);
    refs.oldMapFollowed = Snapshot(folder.path() / MapFolder, true);
    const FaultRun first = RunWithFaults(folder.path(), Faults(standing));
    refs.onOld = Observe(first.run, folder.path());
    refs.sequence = first.calls;
    refs.newMapFollowed = Snapshot(folder.path() / MapFolder, true);
    refs.onNew = Observe(RunToItsEnd(folder.path()), folder.path());
    bool backedUp = false;
    for (const Call& call : refs.sequence) {
        backedUp = backedUp || Touches(call, BackupFolder);
        if (backedUp && !Touches(call, BackupFolder)) {
            refs.firstSaveCall = call.number;
            break;
        }
    }
    return refs;
}

// The references of each standing fault, made once.
const References& ReferencesFor(const std::string& standing)
{
    static std::map<std::string, std::unique_ptr<References>> made;
    std::unique_ptr<References>& refs = made[standing];
    if (!refs) {
        refs = std::make_unique<References>(MakeReferences(standing));
    }
    return *refs;
}

// A whole state that a backup may hold, with the name a message gives it.
struct State {
    const char* name;
    const FolderSnapshot* tree;
};

State EarlierState(const References& refs) { return {"the earlier backup", &refs.earlierBackup}; }
State OldState(const References& refs) { return {"the map before the run (OLD)", &refs.oldMapFollowed}; }
State NewState(const References& refs) { return {"the map after the run (NEW)", &refs.newMapFollowed}; }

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

// The files that a save's journal names, and the journal: what a save whose
// end could not remove them leaves for the next run.
bool IsSaveFile(const std::string& path)
{
    for (const char* mark : {".saving~", ".kept~", ".keeping~", "catalog-forge.journal"}) {
        if (path.find(mark) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// "Backup Files" holds the map's backup as one of the given whole states,
// the other map's backup as it was, and nothing else but what is allowed.
void ExpectBackups(const fs::path& folder, const References& refs, const std::vector<State>& wholeStates,
                   const ExtraAllowed& allowed, const std::string& when)
{
    const FolderSnapshot backup = Snapshot(folder / MapBackup);
    bool whole = false;
    std::string diff;
    for (const State& state : wholeStates) {
        whole = whole || *state.tree == backup;
        diff += std::string("  against ") + state.name + ":\n" + Differ(*state.tree, backup);
    }
    EXPECT_TRUE(whole) << when << ": \"" << MapBackup << "\" is not a whole map state\n" << diff;
    EXPECT_EQ(Differ(refs.otherBackup, Snapshot(folder / OtherBackup)), "") << when << ": another map's backup changed";
    for (const std::string& name : EntryNames(folder / BackupFolder)) {
        const std::string path = BackupFolder + "/" + name;
        EXPECT_TRUE(path == MapBackup || path == OtherBackup || (allowed && allowed(path)))
            << when << ": \"" << path << "\" is left in \"" << BackupFolder << "\"";
    }
}

// The one line that reports a recovered save: its verb ("undone" or
// "finished"), or empty.
struct RecoveryReport {
    std::string verb;
    std::string problem;  // whatever is wrong with the line
};

// The run's standard output without the line that reports a recovered save,
// which must have one of its forms, name the save's three catalogs, come at
// most once, and come before the map is read.
std::string WithoutRecoveryLine(const std::string& out, RecoveryReport& report)
{
    const std::string start = "Warning: the interrupted save of map(" + MapName + ") was ";
    const std::string catalogs = "AbilData.xml, " + LongCatalog + ", UnitData.xml";
    const std::vector<std::pair<std::string, std::string>> forms = {
        {"undone", ": " + catalogs + " are as they were before it."},
        {"finished", ": " + catalogs + " are as it wrote them."}};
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
        if (!report.verb.empty()) {
            report.problem += "more than one recovery line; ";
        }
        if (mapRead) {
            report.problem += "a recovery line after the map was read; ";
        }
        report.verb = "?";
        for (const auto& [verb, tail] : forms) {
            if (line == start + verb + tail) {
                report.verb = verb;
            }
        }
        if (report.verb == "?") {
            report.problem += "a recovery line of another form: " + Shown(line) + "; ";
        }
    }
    return kept;
}

// A run on a folder that a failure or an end may have left part-way: the
// backup is one whole state, the map either OLD or NEW, and the run does
// what a run on that state does, saying truly what it recovered first.
void ExpectARunFindsAWholeState(const fs::path& folder, const References& refs, bool saveMayHaveBegun)
{
    const ExtraAllowed staging = [](const std::string& path) { return StartsWith(path, StagingPrefix); };
    const ToolRun next = RunToItsEnd(folder);
    ExpectBackups(folder, refs, {OldState(refs), NewState(refs)}, staging, "after the next run");
    const FolderSnapshot backup = Snapshot(folder / MapBackup);
    const bool onOld = backup == refs.oldMapFollowed;
    if (!onOld && !(backup == refs.newMapFollowed)) {
        return;
    }
    const Reference& reference = onOld ? refs.onOld : refs.onNew;
    const std::string state = std::string("the next run found the map ") + (onOld ? "OLD" : "NEW");
    RecoveryReport recovery;
    const std::string out = WithoutRecoveryLine(next.out, recovery);
    EXPECT_EQ(recovery.problem, "") << Shown(next.out);
    EXPECT_TRUE(recovery.verb.empty() || saveMayHaveBegun) << "a save was recovered that never began";
    EXPECT_TRUE(recovery.verb.empty() || recovery.verb == (onOld ? "undone" : "finished"))
        << "the save was reported " << recovery.verb << ", but " << state;
    EXPECT_EQ(Verdict(next), Verdict(reference.run)) << state;
    EXPECT_EQ(Shown(out), Shown(reference.run.out)) << state;
    EXPECT_EQ(Shown(next.err), Shown(reference.run.err)) << state;
    EXPECT_EQ(Differ(reference.after, Without(Snapshot(folder), {BackupFolder})), "")
        << state << ", but the working folder is not as after a run on it";
}

// A run whose recovery said what it did, and then went on to the backup:
// the backup shows what the map really was.
void ExpectTheRecoveryLineTrue(const fs::path& folder, const References& refs, const ToolRun& run)
{
    RecoveryReport recovery;
    WithoutRecoveryLine(run.out, recovery);
    if (recovery.verb.empty() || recovery.verb == "?" || !fs::exists(folder / MapBackup)) {
        return;
    }
    const FolderSnapshot backup = Snapshot(folder / MapBackup);
    if (backup == refs.earlierBackup) {
        return;  // the recovering run did not reach its backup
    }
    EXPECT_TRUE(backup == (recovery.verb == "undone" ? refs.oldMapFollowed : refs.newMapFollowed))
        << "the run said the save was " << recovery.verb << ", but backed up another state";
}

// What a failed call may leave: "Success!" only where the call changes
// nothing that the save relies on (a hard link, for which a copy stands in;
// the owner and the mode, which are kept where the system allows; a removal
// or a flush once every catalog is new), with the working folder as after a
// complete run; else "Failed." with every user file as it was.
void ExpectTheFailureLosesNothing(const fs::path& folder, const References& refs, const Call& call, const ToolRun& run)
{
    const FolderSnapshot fixtureFiles = Without(refs.fixture, {BackupFolder, "Output", "errorLog.txt"});
    const ExtraAllowed leftover = LeftoverOf(call);
    const std::string verdict = Verdict(run);
    EXPECT_TRUE(call.kind != "link" || verdict == "Success!") << "a failed hard link failed the run";
    const FolderSnapshot after = Without(Snapshot(folder), {BackupFolder});
    if (verdict == "Success!") {
        const bool harmless = call.kind == "remove" || call.kind == "link" || call.kind == "mode" ||
                              call.kind == "owner" || call.kind == "flush";
        EXPECT_TRUE(harmless) << "the failure still gave \"Success!\"";
        const ExtraAllowed saveFiles = [&](const std::string& path) {
            return IsSaveFile(path) || (leftover && leftover(path));
        };
        EXPECT_EQ(Differ(refs.onOld.after, after, saveFiles), "")
            << "\"Success!\", but the working folder is not as after a complete run";
        EXPECT_EQ(Shown(run.out), Shown(refs.onOld.run.out));
        EXPECT_EQ(run.err, refs.onOld.run.err);
        ExpectBackups(folder, refs, {OldState(refs)}, leftover, "after \"Success!\"");
        return;
    }
    if (verdict != "Failed.") {
        ADD_FAILURE() << "no verdict" << (run.signal != 0 ? ", ended by a signal" : "") << "\n"
                      << run.out << run.err;
        return;
    }
    EXPECT_NE(run.err, "") << "\"Failed.\" without an error on standard error";
    EXPECT_EQ(Differ(fixtureFiles, Without(after, {"Output", "errorLog.txt"}), leftover), "")
        << "the map, the linked catalog or the user's files are not as they were";
    ExpectBackups(folder, refs, {EarlierState(refs), OldState(refs)}, leftover, "after \"Failed.\"");
}

// The calls of each test are shared out among a few tests, so that the tests
// can run side by side: a test takes every CallShares-th call from its first.
constexpr int CallShares = 4;

std::vector<long> Share(const std::vector<long>& calls, int share)
{
    std::vector<long> mine;
    for (std::size_t i = static_cast<std::size_t>(share); i < calls.size(); i += CallShares) {
        mine.push_back(calls[i]);
    }
    return mine;
}

std::vector<long> Numbers(const std::vector<Call>& calls, const CallTest& test = nullptr)
{
    std::vector<long> numbers;
    for (const Call& call : calls) {
        if (!test || test(call)) {
            numbers.push_back(call.number);
        }
    }
    return numbers;
}

const Call* Acted(const FaultRun& outcome, long n, const std::string& act)
{
    for (const Call& call : outcome.calls) {
        if (call.number == n && call.act == act) {
            return &call;
        }
    }
    return nullptr;
}

// The parameter: which share of the calls, and whether every hard link is
// refused.
using ShareAndLinks = std::tuple<int, bool>;

class EveryCallTest : public testing::TestWithParam<ShareAndLinks> {
protected:
    const References& Refs() const { return ReferencesFor(std::get<1>(GetParam()) ? NoHardLinks : ""); }
    int MyShare() const { return std::get<0>(GetParam()); }
};

std::string ParamName(const testing::TestParamInfo<ShareAndLinks>& info)
{
    return std::to_string(std::get<0>(info.param) + 1) + (std::get<1>(info.param) ? "WithoutHardLinks" : "");
}

// Call N fails: the run says so, and the catalogs, the backups and the
// user's files are as they were, or as after a complete run; and the next
// run finds one whole state.
TEST_P(EveryCallTest, FailureOfTheCallLosesNothing)
{
    const References& refs = Refs();
    for (const long n : Share(Numbers(refs.sequence), MyShare())) {
        TempDir folder;
        LayOutFolder(folder.path());
        const FaultRun outcome = RunWithFaults(folder.path(), Faults(refs.standing, {std::to_string(n) + ":fail"}));
        const Call* call = Acted(outcome, n, "fail");
        if (call == nullptr) {
            ADD_FAILURE() << "call " << n << " was never reached in the run that was to fail it";
            continue;
        }
        SCOPED_TRACE("failing " + Shown(Describe(*call)));
        ExpectTheFailureLosesNothing(folder.path(), refs, *call, outcome.run);
        ExpectARunFindsAWholeState(folder.path(), refs, n >= refs.firstSaveCall);
    }
}

// The process ends just before call N: the backup is whole at every moment,
// and the next run finds one whole state, OLD or NEW, and does what a run on
// that state does.
TEST_P(EveryCallTest, EndAtTheCallLeavesWholeStatesForTheNextRun)
{
    const References& refs = Refs();
    const ExtraAllowed staging = [](const std::string& path) { return StartsWith(path, StagingPrefix); };
    for (const long n : Share(Numbers(refs.sequence), MyShare())) {
        TempDir folder;
        LayOutFolder(folder.path());
        const FaultRun outcome = RunWithFaults(folder.path(), Faults(refs.standing, {std::to_string(n) + ":kill"}));
        const Call* call = Acted(outcome, n, "kill");
        if (outcome.run.signal != SIGKILL || call == nullptr) {
            ADD_FAILURE() << "the run to be ended at call " << n << " was not ended there";
            continue;
        }
        SCOPED_TRACE("ending the run before " + Shown(Describe(*call)));
        ExpectBackups(folder.path(), refs, {EarlierState(refs), OldState(refs)}, staging, "right after the end");
        ExpectARunFindsAWholeState(folder.path(), refs, n > refs.firstSaveCall);
    }
}

// The save fails at its last catalog's rename and goes back; the process
// ends before each call of that going back, and the next run finds one
// whole state and says truly what became of the save.
TEST_P(EveryCallTest, EndWhileTheFailedSaveGoesBackLeavesWholeStates)
{
    const References& refs = Refs();
    long failed = 0;
    for (const Call& call : refs.sequence) {
        failed = PutsACatalogInPlace(call) ? call.number : failed;
    }
    ASSERT_NE(failed, 0) << "no catalog was put in place";
    TempDir rehearsal;
    LayOutFolder(rehearsal.path());
    const FaultRun goingBack =
        RunWithFaults(rehearsal.path(), Faults(refs.standing, {std::to_string(failed) + ":fail"}));
    ASSERT_EQ(Verdict(goingBack.run), "Failed.");
    const std::vector<long> after = Numbers(goingBack.calls, [failed](const Call& call) { return call.number > failed; });
    ASSERT_FALSE(after.empty());
    for (const long n : Share(after, MyShare())) {
        TempDir folder;
        LayOutFolder(folder.path());
        const FaultRun outcome = RunWithFaults(
            folder.path(), Faults(refs.standing, {std::to_string(failed) + ":fail", std::to_string(n) + ":kill"}));
        const Call* call = Acted(outcome, n, "kill");
        if (outcome.run.signal != SIGKILL || call == nullptr) {
            ADD_FAILURE() << "the run to be ended at call " << n << " was not ended there";
            continue;
        }
        SCOPED_TRACE("ending the going back before " + Shown(Describe(*call)));
        ExpectARunFindsAWholeState(folder.path(), refs, true);
    }
}

// The states a save ended part-way leaves, by the call before which it ended
// (and the call that failed first, for a save that was going back).
struct EndedSave {
    const char* name;
    CallTest failAt;  // null: nothing fails
    CallTest endAt;
};

const std::vector<EndedSave>& EndedSaves()
{
    static const std::vector<EndedSave> saves = {
        {"begun", nullptr, WritesANewFile},
        {"committed", nullptr, PutsACatalogInPlace},
        {"committed, a catalog in place", nullptr,
         [](const Call& call) { return PutsACatalogInPlace(call) && call.second.find("AbilData") == std::string::npos &&
                                       call.second.find("UnitData") == std::string::npos; }},
        {"going back", PutsACatalogInPlace, [](const Call& call) {
             return call.kind == "rename" && call.path.find(".kept~") != std::string::npos;
         }}};
    return saves;
}

// The actions that end a run in the state: the whole run's calls are
// recorded once (twice for a save that fails first), and the run is ended
// where the state says. Empty when the state cannot be reached.
std::vector<std::string> ActionsEnding(const References& refs, const EndedSave& save)
{
    std::vector<std::string> actions;
    std::vector<Call> calls = refs.sequence;
    long failed = 0;
    if (save.failAt) {
        // The last catalog's rename fails, so that the others must go back.
        for (const Call& call : calls) {
            failed = save.failAt(call) ? call.number : failed;
        }
        actions.push_back(std::to_string(failed) + ":fail");
        TempDir rehearsal;
        LayOutFolder(rehearsal.path());
        calls = RunWithFaults(rehearsal.path(), Faults(refs.standing, actions)).calls;
    }
    const long end = FirstCall(calls, save.endAt, failed);
    if (end == 0) {
        return {};
    }
    actions.push_back(std::to_string(end) + ":kill");
    return actions;
}

// Lays out a folder in the state; false when the run did not end with a
// journal left.
bool LayOutEndedSave(const fs::path& folder, const References& refs, const std::vector<std::string>& actions)
{
    LayOutFolder(folder);
    const FaultRun ended = RunWithFaults(folder, Faults(refs.standing, actions));
    return !actions.empty() && ended.run.signal == SIGKILL && fs::exists(folder / Journal);
}

// The calls of a run's recovery: those before its backup begins.
std::vector<Call> RecoveryCalls(const std::vector<Call>& calls)
{
    std::vector<Call> recovery;
    for (const Call& call : calls) {
        if (Touches(call, BackupFolder)) {
            break;
        }
        recovery.push_back(call);
    }
    return recovery;
}

// Looks at a file without changing it: a failure of such a call with ENOENT
// is the one that could be taken for the file's absence.
bool OnlyLooks(const Call& call)
{
    return call.kind == "stat" || call.kind == "access" || call.kind == "open" || call.kind == "link-read" ||
           call.kind == "list";
}

using SaveShareAndLinks = std::tuple<int, int, bool>;

class RecoveringRunTest : public testing::TestWithParam<SaveShareAndLinks> {
protected:
    const References& Refs() const { return ReferencesFor(std::get<2>(GetParam()) ? NoHardLinks : ""); }
    const EndedSave& Save() const { return EndedSaves()[static_cast<std::size_t>(std::get<0>(GetParam()))]; }
    int MyShare() const { return std::get<1>(GetParam()); }
};

std::string RecoveringParamName(const testing::TestParamInfo<SaveShareAndLinks>& info)
{
    const std::string names[] = {"Begun", "Committed", "CommittedOneInPlace", "GoingBack"};
    return names[static_cast<std::size_t>(std::get<0>(info.param))] + "_" + std::to_string(std::get<1>(info.param) + 1) +
           (std::get<2>(info.param) ? "WithoutHardLinks" : "");
}

// The run that finds an ended save fails at each call of its recovery (with
// EIO, and with ENOENT where a call only looks), or is itself ended there;
// what it says of the save is true, and a third run finds one whole state.
TEST_P(RecoveringRunTest, FailureOrEndAtEachCallOfTheRecoveryLeavesWholeStates)
{
    const References& refs = Refs();
    const std::vector<std::string> ending = ActionsEnding(refs, Save());
    TempDir rehearsal;
    ASSERT_TRUE(LayOutEndedSave(rehearsal.path(), refs, ending)) << "the save could not be ended as " << Save().name;
    FaultOptions all;
    all.kinds = "all";
    const std::vector<Call> recovery = RecoveryCalls(RunWithFaults(rehearsal.path(), all).calls);
    ASSERT_GT(recovery.size(), 3u);
    for (const long n : Share(Numbers(recovery), MyShare())) {
        const Call& call = recovery[static_cast<std::size_t>(n - recovery.front().number)];
        std::vector<std::string> acts = {std::to_string(n) + ":kill", std::to_string(n) + ":fail:EIO"};
        if (OnlyLooks(call)) {
            acts.push_back(std::to_string(n) + ":fail:ENOENT");
        }
        for (const std::string& act : acts) {
            SCOPED_TRACE(std::string(Save().name) + ", " + act + " at " + Shown(Describe(call)));
            TempDir folder;
            ASSERT_TRUE(LayOutEndedSave(folder.path(), refs, ending));
            FaultOptions faults = Faults(refs.standing, {act});
            faults.kinds = "all";
            const FaultRun second = RunWithFaults(folder.path(), faults);
            ExpectTheRecoveryLineTrue(folder.path(), refs, second.run);
            ExpectARunFindsAWholeState(folder.path(), refs, true);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FromCall, EveryCallTest,
                         testing::Combine(testing::Range(0, CallShares), testing::Bool()), ParamName);
INSTANTIATE_TEST_SUITE_P(OfEndedSave, RecoveringRunTest,
                         testing::Combine(testing::Range(0, 4), testing::Range(0, CallShares), testing::Bool()),
                         RecoveringParamName);

// The save and the map's load get one failed test of a file at each of
// their stats, with each error that a test may give: every outcome is whole,
// and no error is taken for a missing file.
class StatFailureTest : public testing::TestWithParam<std::tuple<int, const char*>> {};

TEST_P(StatFailureTest, FailedStatInTheLoadOrTheSaveLosesNothing)
{
    const References& refs = ReferencesFor("");
    TempDir rehearsal;
    LayOutFolder(rehearsal.path());
    FaultOptions stats;
    stats.kinds = "stat";
    const std::vector<Call> calls = RunWithFaults(rehearsal.path(), stats).calls;
    long backupEnd = 0;
    for (const Call& call : calls) {
        backupEnd = Touches(call, BackupFolder) ? call.number : backupEnd;
    }
    const std::vector<long> loadAndSave = Numbers(calls, [backupEnd](const Call& call) { return call.number > backupEnd; });
    ASSERT_GT(loadAndSave.size(), 5u);
    const std::string error = std::get<1>(GetParam());
    for (const long n : Share(loadAndSave, std::get<0>(GetParam()))) {
        TempDir folder;
        LayOutFolder(folder.path());
        FaultOptions faults = Faults("", {std::to_string(n) + ":fail:" + error});
        faults.kinds = "stat";
        const FaultRun outcome = RunWithFaults(folder.path(), faults);
        const Call* call = Acted(outcome, n, "fail");
        if (call == nullptr) {
            ADD_FAILURE() << "stat " << n << " was never reached";
            continue;
        }
        SCOPED_TRACE(error + " from " + Shown(Describe(*call)));
        const std::string verdict = Verdict(outcome.run);
        const FolderSnapshot after = Without(Snapshot(folder.path()), {BackupFolder, "Output", "errorLog.txt"});
        if (verdict == "Success!") {
            // A save that cannot end its own clean-up leaves the journal,
            // which the next run takes up.
            EXPECT_EQ(Differ(Without(refs.onOld.after, {"Output", "errorLog.txt"}), after, IsSaveFile), "")
                << "\"Success!\", but the map is not as after a complete run";
        } else {
            EXPECT_EQ(verdict, "Failed.");
            EXPECT_EQ(Differ(Without(refs.fixture, {BackupFolder, "Output", "errorLog.txt"}), after), "")
                << "the map or the linked catalog is not as it was";
        }
        ExpectBackups(folder.path(), refs, {OldState(refs)}, nullptr, "after the run");
        ExpectARunFindsAWholeState(folder.path(), refs, true);
    }
}

INSTANTIATE_TEST_SUITE_P(FromStat, StatFailureTest,
                         testing::Combine(testing::Range(0, CallShares), testing::Values("ENOENT", "EACCES", "EIO")),
                         [](const testing::TestParamInfo<std::tuple<int, const char*>>& stat) {
                             return std::string(std::get<1>(stat.param)) + "_" +
                                    std::to_string(std::get<0>(stat.param) + 1);
                         });

class FailureAtEveryStepTest : public testing::TestWithParam<bool> {
protected:
    const References& Refs() const { return ReferencesFor(GetParam() ? NoHardLinks : ""); }
};

TEST_P(FailureAtEveryStepTest, HarnessCountsTheSaveAndTheBackupAndItsFaultsChangeTheRun)
{
    const References& refs = Refs();
    ASSERT_EQ(Verdict(refs.onOld.run), "Success!") << refs.onOld.run.out << refs.onOld.run.err;
    ASSERT_EQ(Verdict(refs.onNew.run), "Failed.") << refs.onNew.run.out;
    EXPECT_NE(refs.onNew.run.err, "");
    EXPECT_EQ(Differ(refs.oldMapFollowed, refs.onOld.backup), "");
    EXPECT_EQ(Differ(refs.newMapFollowed, refs.onNew.backup), "");
    EXPECT_FALSE(refs.oldMapFollowed == refs.newMapFollowed);
    EXPECT_FALSE(refs.earlierBackup == refs.oldMapFollowed);

    // Every kind of call of both steps is seen, with its paths.
    std::set<std::string> saveKinds;
    std::set<std::string> backupKinds;
    for (const Call& call : refs.sequence) {
        (Touches(call, BackupFolder) ? backupKinds : saveKinds).insert(call.kind);
        EXPECT_TRUE(Touches(call, MapFolder) || Touches(call, "Shared") || Touches(call, BackupFolder) ||
                    call.path == "-")
            << Describe(call);
    }
    for (const char* kind : {"create", "write", "flush", "rename", "close", "mode"}) {
        EXPECT_EQ(saveKinds.count(kind), 1u) << "no " << kind << " in the save";
        EXPECT_EQ(backupKinds.count(kind), 1u) << "no " << kind << " in the backup";
    }
    EXPECT_EQ(saveKinds.count("link"), 1u);
    EXPECT_EQ(backupKinds.count("make-folder"), 1u);
    EXPECT_GT(refs.firstSaveCall, 1);
    // Where links are refused, each old file is kept as a copy.
    const bool copies = std::any_of(refs.sequence.begin(), refs.sequence.end(), [](const Call& call) {
        return call.kind == "create" && call.path.find(".keeping~") != std::string::npos;
    });
    EXPECT_EQ(copies, GetParam());
}

TEST_P(FailureAtEveryStepTest, EachNewFileIsFlushedBeforeItIsRenamedIntoPlace)
{
    // The new catalogs, and each kept copy and journal, which must be whole
    // when the next run relies on them.
    const std::vector<Call>& calls = Refs().sequence;
    std::size_t catalogs = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& rename = calls[i];
        if (rename.kind != "rename" || Touches(rename, BackupFolder)) {
            continue;
        }
        catalogs += PutsACatalogInPlace(rename) ? 1u : 0u;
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
        EXPECT_TRUE(written && flushed) << Shown(Describe(rename)) << " puts in place a file not flushed (fsync) "
                                        << "after its last write";
    }
    EXPECT_EQ(catalogs, 3u) << "not every catalog was put in place by a rename";
}

TEST_P(FailureAtEveryStepTest, TheCommitIsOnTheDiskBeforeAnyCatalogIsReplacedAndTheJournalGoesLast)
{
    const std::vector<Call>& calls = Refs().sequence;
    const auto firstPlaced = std::find_if(calls.begin(), calls.end(), PutsACatalogInPlace);
    ASSERT_NE(firstPlaced, calls.end());
    // The commit is the last journal put in place before the first catalog,
    // and the data folder is flushed between the two.
    const auto commit = std::find_if(std::make_reverse_iterator(firstPlaced), calls.rend(), PlacesTheJournal);
    ASSERT_NE(commit, calls.rend()) << "no journal was put in place before the first catalog";
    const bool flushed = std::any_of(commit.base(), firstPlaced, [](const Call& call) {
        return IsDurableFlush(call) && call.path == GameData;
    });
    EXPECT_TRUE(flushed) << "the data folder is not flushed between the commit and the first catalog's rename";
    const auto removed = std::find_if(calls.begin(), calls.end(), [](const Call& call) {
        return call.kind == "remove" && call.path == Journal;
    });
    ASSERT_NE(removed, calls.end()) << "the journal was never removed";
    for (auto call = firstPlaced; call != removed; ++call) {
        EXPECT_FALSE(call->kind == "remove" && call->path.find(".saving~") != std::string::npos)
            << Shown(Describe(*call)) << " removes a new file before the journal is gone";
    }
    const auto lastPlaced = std::find_if(calls.rbegin(), calls.rend(), PutsACatalogInPlace);
    EXPECT_TRUE(std::any_of(lastPlaced.base(), removed,
                            [](const Call& call) { return IsDurableFlush(call) && call.path == GameData; }))
        << "the renames are not flushed before the journal goes";
}

TEST_P(FailureAtEveryStepTest, BackupCopyIsFlushedEntryByEntryBeforeItReplacesTheEarlierOne)
{
    const std::vector<Call>& calls = Refs().sequence;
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
        const bool changes = call.kind == "write" || call.kind == "mode";
        if (inCopy && (call.kind == "create" || call.kind == "make-folder")) {
            lastChange[call.path] = i;
            flushed[call.path] = false;
        }
        if (changes && lastChange.count(call.path) != 0) {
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

TEST_P(FailureAtEveryStepTest, BackupFlushWaitsForTheBackupAlone)
{
    for (const Call& call : Refs().sequence) {
        EXPECT_TRUE(call.function != "syncfs" && call.function != "sync")
            << Describe(call) << " waits for a whole file system";
    }
}

TEST_P(FailureAtEveryStepTest, BackupSwapIsFlushedBeforeTheSaveBegins)
{
    const References& refs = Refs();
    const std::vector<Call>& calls = refs.sequence;
    const auto swap = std::find_if(calls.begin(), calls.end(), PutsTheCopyInPlace);
    ASSERT_NE(swap, calls.end()) << "no rename puts the copy in place of the earlier backup";
    // The map's catalogs may change only once the new backup's name is on the
    // disk: a power cut must not leave new catalogs beside the old backup.
    const auto flush = std::find_if(swap + 1, calls.end(), [](const Call& call) {
        return IsDurableFlush(call) && call.path == BackupFolder;
    });
    ASSERT_NE(flush, calls.end()) << "\"" << BackupFolder << "\" is never flushed (fsync) after " << Describe(*swap);
    EXPECT_LT(flush->number, refs.firstSaveCall) << Describe(*flush) << " comes after the save began";
}

INSTANTIATE_TEST_SUITE_P(Links, FailureAtEveryStepTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& links) {
                             return links.param ? "Refused" : "Made";
                         });

TEST(NewBackupFolderTest, ANewBackupFolderReachesTheDiskBeforeTheBackupInIt)
{
    TempDir scratch;
    LayOutFolder(scratch.path());
    fs::remove_all(scratch.path() / BackupFolder);
    // The working folder itself is watched, so that the flush of its entry
    // for "Backup Files" is seen.
    const fs::path folder = fs::canonical(scratch.path());
    FaultOptions faults;
    faults.paths = folder.string();
    const FaultRun outcome = RunWithFaults(folder, faults);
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

}  // namespace
