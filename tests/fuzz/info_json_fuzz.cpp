// Any bytes as a recording under `qrtool info --json`: one valid JSON object, exit status 0
// or 1.
#include "fuzz_input.h"
#include "json_check.h"
#include "tool_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::ScratchFile file(data, size, ".qr");
    const auto r = fuzz::run_tool(qrtool::add_info_command, {"info", file.path().string(), "--json"});
    fuzz::require(r.status == qrtool::kExitOk || r.status == qrtool::kExitBadInput, "exit status 0 or 1");
    fuzz::require(fuzz::JsonCheck::valid(r.out), "valid JSON");
    return 0;
}
