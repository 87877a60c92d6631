// What one export of one recording came to.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qrexport {

struct Outcome {
    enum class Kind {
        Written,
        Nothing,  // the recording holds nothing for this format; no file was written
        Failed,   // no file was left behind
    };
    Kind kind;
    std::string note;  // why, for Nothing and Failed

    static Outcome written() { return {Kind::Written, {}}; }
    static Outcome nothing(std::string why) { return {Kind::Nothing, std::move(why)}; }
    static Outcome failed(std::string why) { return {Kind::Failed, std::move(why)}; }
};

// Writes a text export in one piece; a file that could not be written whole is removed.
Outcome write_text(const std::filesystem::path& out, std::string_view text);
// After a failed write to `out` (errno tells why): removes what was written of it.
Outcome write_failed(const std::filesystem::path& out);

}  // namespace qrexport
