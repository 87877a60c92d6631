// Any 92 bytes as a configuration file under `qrtool cfg show`, as text and as JSON.
#include "fuzz_input.h"
#include "json_check.h"
#include "qrformat/records.h"
#include "tool_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size != qrf::kSysCfgSize) return -1;
    const fuzz::ScratchFile file(data, size, ".cfg");
    fuzz::require(fuzz::run_tool(qrtool::add_cfg_command, {"cfg", "show", file.path().string()}).status == qrtool::kExitOk,
                  "any 92 bytes show");
    const auto r = fuzz::run_tool(qrtool::add_cfg_command, {"cfg", "show", file.path().string(), "--json"});
    fuzz::require(r.status == qrtool::kExitOk, "any 92 bytes show as JSON");
    fuzz::require(fuzz::JsonCheck::valid(r.out), "valid JSON");
    return 0;
}
