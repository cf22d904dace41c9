// Times one whole run on a large generated working folder: a map whose unit
// catalog holds 20,000 objects shaped like real ones, a csv of 5,000 rows (a
// tenth of them modify existing units), and a template of two catalogs with a
// repetition. Prints the time of each step, with the merge apart from the rest
// of the batch.
//
// With --save it times instead MapManager::Save alone, on a map of 1,000 and
// on one of 8,000 tiny catalogs, every one of them marked as changed. It
// prints both times, their ratio and whether 8,000 catalogs cost at most 20
// times as much as 1,000: eight times the work, so a save that grows with the
// square of the number of catalogs shows as a ratio far above that.
//
//   run_bench [--save] [working-folder]    (default: a new folder under /tmp)
//
// A working folder given must be empty or not exist yet.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "driver/backup.h"
#include "driver/output_folder.h"
#include "driver/parameters.h"
#include "map/map_manager.h"
#include "support/constants.h"
#include "support/log.h"
#include "support/xml_memory.h"
#include "templates/custom_item_reader.h"
#include "templates/item_data.h"
#include "templates/item_output.h"

namespace fs = boost::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int SmallSave = 1000;
constexpr int LargeSave = 8000;
constexpr double MostSaveRatio = 20.0;

constexpr int MapUnits = 20000;
constexpr int Rows = 5000;
// Every tenth row names a unit that the map already has.
constexpr int ModifyingRowEvery = 10;

void Write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file.string(), std::ios::binary) << text;
}

std::string UnitId(int i)
{
    char id[16];
    std::snprintf(id, sizeof id, "Unit%05d", i);
    return id;
}

std::string MapUnitCatalog()
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Catalog>\n";
    for (int i = 0; i < MapUnits; ++i) {
        out << "    <CUnit id=\"" << UnitId(i) << "\" parent=\"StandardUnit\">\n"
            << "        <!-- unit " << i << " -->\n"
            << "        <LifeMax value=\"" << 40 + i % 400 << "\"/>\n"
            << "        <Speed value=\"2.25\"/>\n"
            << "        <CostResource index=\"Minerals\" value=\"" << 50 + i % 7 * 25 << "\"/>\n"
            << "        <CostResource index=\"Vespene\" value=\"" << i % 5 * 25 << "\"/>\n"
            << "        <AbilArray Link=\"stop\"/>\n"
            << "        <AbilArray Link=\"attack\"/>\n"
            << "        <AbilArray Link=\"move\"/>\n"
            << "        <PlaneArray index=\"Ground\" value=\"1\"/>\n"
            << "        <CardLayouts index=\"0\">\n"
            << "            <LayoutButtons Face=\"Move\" Type=\"AbilCmd\" AbilCmd=\"move,Move\" Row=\"0\" Column=\"0\"/>\n"
            << "            <LayoutButtons Face=\"Stop\" Type=\"AbilCmd\" AbilCmd=\"stop,Stop\" Row=\"0\" Column=\"1\"/>\n"
            << "        </CardLayouts>\n"
            << "        <GlossaryStrongArray value=\"Marine\"/>\n"
            << "    </CUnit>\n";
    }
    out << "</Catalog>\n";
    return out.str();
}

std::string MapButtonCatalog()
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Catalog>\n";
    for (int i = 0; i < MapUnits / 10; ++i) {
        out << "    <CButton id=\"Button" << i << "\">\n"
            << "        <Icon value=\"Assets\\Textures\\btn-unit-" << i << ".dds\"/>\n"
            << "    </CButton>\n";
    }
    out << "</Catalog>\n";
    return out.str();
}

const char* const UnitTemplate =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<Catalog>\n"
    "    <CUnit id=\"#id#\" parent=\"#parent=StandardUnit#\" QOLT_shouldAlreadyExist=\"idc\" "
    "QOLT_whatToDoIfExists=\"modify\">\n"
    "        <LifeMax value=\"#life#\"/>\n"
    "        <LifeArmor value=\"=#life#/100=\"/>\n"
    "        <Speed value=\"#speed=2.25#\"/>\n"
    "        <CostResource index=\"Minerals\" value=\"=#life#/4=\"/>\n"
    "        <AbilArray Link=\"attack\"/>\n"
    "        <QOLT_foreach varName=\"rank\" from=\"1\" to=\"#ranks#\">\n"
    "            <RankLife index=\"#rank#\" value=\"=#life#*(1+#rank#/10)=\"/>\n"
    "        </QOLT_foreach>\n"
    "        <CardLayouts index=\"0\">\n"
    "            <LayoutButtons Face=\"Attack\" Type=\"AbilCmd\" AbilCmd=\"attack,Execute\" Row=\"0\" Column=\"2\"/>\n"
    "        </CardLayouts>\n"
    "    </CUnit>\n"
    "</Catalog>\n";

const char* const ButtonTemplate =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<Catalog>\n"
    "    <CButton id=\"#id#Button\" QOLT_shouldAlreadyExist=\"idc\" QOLT_whatToDoIfExists=\"overwrite\">\n"
    "        <Icon value=\"Assets\\Textures\\btn-#id#.dds\"/>\n"
    "    </CButton>\n"
    "</Catalog>\n";

std::string Csv()
{
    std::ostringstream out;
    out << "id,life,speed,ranks\n";
    for (int row = 0; row < Rows; ++row) {
        const std::string id = row % ModifyingRowEvery == 0 ? UnitId(row * 3 % MapUnits) : "Custom" + std::to_string(row);
        out << id << "," << 100 + row % 900 << "," << (row % 3 == 0 ? "" : "2.75") << "," << 1 + row % 4 << "\n";
    }
    return out.str();
}

void Generate(const fs::path& work)
{
    const fs::path data = work / "Maps" / "Bench.SC2Map" / GameDataFolder;
    Write(data / "UnitData.xml", MapUnitCatalog());
    Write(data / "ButtonData.xml", MapButtonCatalog());
    Write(work / "Templates" / "Units" / "UnitData.xml", UnitTemplate);
    Write(work / "Templates" / "Units" / "ButtonData.xml", ButtonTemplate);
    Write(work / "Custom Items" / "Units.csv", Csv());
    Write(work / "parameters.txt", "MapPath=Bench.SC2Map\n");
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

struct Timer {
    Clock::duration& total;
    Clock::time_point start = Clock::now();
    ~Timer() { total += Clock::now() - start; }
};

// Progress lines of thousands of items or catalogs would drown the figures:
// while the object lives, standard output goes nowhere.
class QuietConsole {
public:
    QuietConsole() : console_(std::cout.rdbuf(sink_.rdbuf())) {}
    ~QuietConsole() { std::cout.rdbuf(console_); }
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;

private:
    std::ostringstream sink_;
    std::streambuf* console_;
};

// The bench fills the folder and removes only its own Output files: a folder
// that holds anything of the user's, or that cannot be listed, is refused.
bool UsableWorkFolder(const fs::path& work)
{
    boost::system::error_code error;
    const fs::file_status status = fs::symlink_status(work, error);
    if (status.type() == fs::file_not_found) {
        return true;
    }
    return !error && fs::is_directory(status) && fs::is_empty(work, error) && !error;
}

}  // namespace

// Writes a map of that many tiny catalogs, loads it, marks every catalog
// and times the save alone.
bool TimeSave(const fs::path& work, int catalogs, Clock::duration& save)
{
    const fs::path mapPath = work / MapsFolder / ("Save" + std::to_string(catalogs) + MapExtension);
    for (int i = 0; i < catalogs; ++i) {
        const std::string id = "Unit" + std::to_string(i);
        Write(mapPath / GameDataFolder / (id + ".xml"), "<Catalog>\n    <CUnit id=\"" + id + "\"/>\n</Catalog>\n");
    }
    MapManager map;
    if (!map.Create(mapPath)) {
        return false;
    }
    for (const auto& catalog : map.catalogDocuments) {
        map.modifiedCatalogs[catalog.first] = true;
    }
    Timer t{save};
    return map.Save();
}

int SaveBench(const fs::path& work)
{
    Clock::duration small{}, large{};
    bool ok = false;
    {
        const QuietConsole quiet;
        ok = TimeSave(work, SmallSave, small) && TimeSave(work, LargeSave, large);
    }
    const double ratio = Seconds(large) / Seconds(small);
    std::printf("working folder: %s\n", work.string().c_str());
    std::printf("result: %s\n", ok ? "success" : "FAILED");
    std::printf("%-28s %8.3f s\n", ("save " + std::to_string(SmallSave) + " catalogs").c_str(), Seconds(small));
    std::printf("%-28s %8.3f s\n", ("save " + std::to_string(LargeSave) + " catalogs").c_str(), Seconds(large));
    std::printf("%-28s %8.1f   (%s: at most %.0f)\n", "ratio", ratio, ratio <= MostSaveRatio ? "within" : "OVER",
                MostSaveRatio);
    return ok ? 0 : 1;
}

int WholeRunBench(const fs::path& work)
{
    Generate(work);
    std::optional<QuietConsole> quiet(std::in_place);

    Clock::duration backup{}, load{}, templates{}, create{}, merge{}, output{}, save{};
    bool ok = Template::InitTemplates();
    fs::path mapPath;
    ok = ok && ReadArgs(mapPath);
    MapManager map;
    { Timer t{backup}; ok = ok && BackupMap(mapPath); }
    { Timer t{load}; ok = ok && map.Create(mapPath); }
    ok = ok && ClearOutputDirectory();

    CustomItemReader reader;
    std::vector<CustomItemRow> rows;
    ok = ok && reader.ReadCustomItems(CustomItemsFolder / "Units.csv", rows);
    Template unitTemplate;
    { Timer t{templates}; ok = ok && unitTemplate.Create(TemplatesFolder / "Units"); }
    std::size_t items = 0;
    // As the batch does, the Output files stay open from item to item.
    const HeldOutputFiles heldOutputFiles;
    // As in the batch: each catalog's index is made once for all items.
    const CatalogIndexScope keptIndexes(&map);
    for (const CustomItemRow& row : rows) {
        if (!ok) break;
        CustomItem item;
        { Timer t{create}; ok = unitTemplate.CreateCustomItem(row, item); }
        { Timer t{merge}; ok = ok && item.AddToMap(&map); }
        { Timer t{output}; ok = ok && item.Output(); }
        items += ok ? 1 : 0;
    }
    { Timer t{save}; ok = ok && map.Save(); }

    quiet.reset();
    const Clock::duration batch = templates + create + merge + output;
    const Clock::duration whole = backup + load + batch + save;
    std::printf("working folder: %s\n", work.string().c_str());
    std::printf("result: %s, %zu items, %d map units\n", ok ? "success" : "FAILED", items, MapUnits);
    std::printf("%-28s %8.3f s\n", "backup", Seconds(backup));
    std::printf("%-28s %8.3f s\n", "load map", Seconds(load));
    std::printf("%-28s %8.3f s\n", "load template", Seconds(templates));
    std::printf("%-28s %8.3f s\n", "create items", Seconds(create));
    std::printf("%-28s %8.3f s  (%.1f%% of the run)\n", "merge into map", Seconds(merge),
                100.0 * Seconds(merge) / Seconds(whole));
    std::printf("%-28s %8.3f s\n", "output", Seconds(output));
    std::printf("%-28s %8.3f s\n", "save map", Seconds(save));
    std::printf("%-28s %8.3f s\n", "whole run", Seconds(whole));
    return ok ? 0 : 1;
}

int main(int argc, char** argv)
{
    // As the tool's own main does, before any document holds memory.
    UseXmlMemory();
    const bool saveBench = argc > 1 && std::string(argv[1]) == "--save";
    const int folderArgument = saveBench ? 2 : 1;
    const fs::path work = argc > folderArgument ? fs::path(argv[folderArgument])
                                                : fs::temp_directory_path() / fs::unique_path("catalog-forge-bench-%%%%");
    if (!UsableWorkFolder(work)) {
        std::fprintf(stderr, "run_bench: %s is not an empty folder; give an empty or a new one. Nothing was changed.\n",
                     work.string().c_str());
        return 2;
    }
    fs::create_directories(work);
    // The runs below take their relative folders from the working folder.
    const fs::path absoluteWork = fs::absolute(work);
    fs::current_path(absoluteWork);
    OpenErrorLog(ErrorLogFile);
    return saveBench ? SaveBench(absoluteWork) : WholeRunBench(absoluteWork);
}
