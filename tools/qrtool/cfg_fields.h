// The fields of the 92-byte configuration file by name, with the values the tool accepts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qrformat/records.h"

namespace qrtool {

struct CfgField {
    std::string_view name;
    std::string_view meaning;
    // A number: its range and access. A text: its capacity in bytes and access.
    int64_t min = 0;
    int64_t max = 0;
    int64_t (*get)(const SYSCFG&) = nullptr;
    void (*set)(SYSCFG&, int64_t) = nullptr;
    std::span<uint8_t> (*text)(SYSCFG&) = nullptr;

    bool is_text() const { return text != nullptr; }
};

// In file order.
const std::vector<CfgField>& cfg_fields();
const CfgField* find_cfg_field(std::string_view name);

// A configuration file of exactly 92 bytes; nothing, with the one-line reason, otherwise.
std::optional<SYSCFG> read_cfg(const std::filesystem::path& file, std::string& error);

// The configuration `qrtool cfg new` writes.
SYSCFG default_cfg();

// Applies NAME=VALUE to `cfg`; on a bad assignment, returns the one-line reason and leaves
// `cfg` alone.
std::string assign_cfg(SYSCFG& cfg, std::string_view assignment);

// A text field up to its first zero byte.
std::string cfg_text(const CfgField& field, SYSCFG cfg);

}  // namespace qrtool
