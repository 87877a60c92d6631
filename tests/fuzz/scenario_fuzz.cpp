// Any bytes as a scenario file of the virtual unit: a scenario, or one message naming the line.
#include "fuzz_input.h"
#include "world/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A route named in the scenario is looked for beside it, in a folder that does not exist.
    try {
        sim::parse_scenario(std::string_view(reinterpret_cast<const char*>(data), size), "/nonexistent/fuzz.toml");
    } catch (const sim::ScenarioError& e) {
        const std::string what = e.what();
        fuzz::require(what.rfind("scenario /nonexistent/fuzz.toml", 0) == 0, "the message names the file");
    }
    return 0;
}
