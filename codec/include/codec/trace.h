// Trace output of the codec layer, selected by masks of the form the runtime takes from
// "CE_DEBUG" and "CE_TRACE":
//
//   item[,item...]   item = MODULE OP LEVELS | GT_prefix=DIGITS | GT_time=DIGIT
//
// MODULE is a module name or "*" (every module, and the default for modules not named yet);
// OP is '+' (enable the levels), '-' (disable them) or '=' (exactly these); LEVELS are digits
// 0 to 7: 0 entry of a call, 1 to 5 detail, 6 warnings, 7 errors. GT_prefix picks the fields
// in front of each line (1 module, 2 level, 3 thread, 4 process, 5 time); GT_time picks the
// time unit (0 microseconds, 1 milliseconds, 2 seconds, 3 none). Items the parser cannot read
// are skipped. Lines go to standard error.
#pragma once

#include <string_view>

namespace qrcodec::trace {

// Module names of the layer's own trace lines.
inline constexpr std::string_view kEngine = "CE";
inline constexpr std::string_view kMemory = "OM";
inline constexpr std::string_view kEncoder = "VE";
inline constexpr std::string_view kDecoder = "VD";
inline constexpr std::string_view kLibav = "AV";  // libavcodec's own messages: 6 warnings, 7 errors

// Every level of every module off, prefix "module and level".
void reset();
// Applies a mask on top of the current settings.
void set(std::string_view mask);
bool enabled(std::string_view module, int level);
// Prints one line (printf format, no newline needed) when the module has the level enabled.
void print(std::string_view module, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace qrcodec::trace

// The runtime's name for set().
void GT_set(const char* mask);
