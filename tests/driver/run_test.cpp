#include "driver/run.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "console_capture.h"
#include "scratch_dir.h"

namespace {

// Every large memory request of pugixml fails, so that only the long value
// of an item finds no memory, the way a huge item exhausts it.
class FailingLargeXmlAllocations {
public:
    FailingLargeXmlAllocations() { pugi::set_memory_management_functions(Allocate, std::free); }
    ~FailingLargeXmlAllocations() { pugi::set_memory_management_functions(std::malloc, std::free); }
    FailingLargeXmlAllocations(const FailingLargeXmlAllocations&) = delete;
    FailingLargeXmlAllocations& operator=(const FailingLargeXmlAllocations&) = delete;

private:
    static void* Allocate(std::size_t size) { return size > 150000 ? nullptr : std::malloc(size); }
};

TEST(RunStepsTest, ErrorThatNoStepAnswersFailsTheRun)
{
    ScratchDir scratch;
    WriteFile("Templates/Units/UnitData.xml", R"(<Catalog><CUnit id="#id#" name="#name#"/></Catalog>)");
    WriteFile("Custom Items/Units.csv", "id,name\na," + std::string(200000, 'n') + "\n");
    ConsoleCapture console;
    bool succeeded = true;
    {
        FailingLargeXmlAllocations failing;
        succeeded = ::Run();
    }
    EXPECT_FALSE(succeeded);
    EXPECT_NE(console.Stderr().find("ERROR: Run: "), std::string::npos) << console.Stderr();
}

}  // namespace
