#pragma once

#include <cstdlib>

#include <pugixml.hpp>

// While it lives, every memory request of pugixml fails, the way it does
// when a huge repetition exhausts the memory.
class FailingXmlAllocations {
public:
    FailingXmlAllocations()
    {
        pugi::set_memory_management_functions(Allocate, std::free);
        Failing() = true;
    }
    ~FailingXmlAllocations()
    {
        Failing() = false;
        pugi::set_memory_management_functions(std::malloc, std::free);
    }
    FailingXmlAllocations(const FailingXmlAllocations&) = delete;
    FailingXmlAllocations& operator=(const FailingXmlAllocations&) = delete;

private:
    static bool& Failing()
    {
        static bool failing = false;
        return failing;
    }
    static void* Allocate(std::size_t size) { return Failing() ? nullptr : std::malloc(size); }
};
