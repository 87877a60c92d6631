// The fixed parts of the page: its styles, its markup and its script. The page writer
// (page.h) puts them together with the card's data.
#pragma once

#include <string_view>

namespace qrview {

extern const std::string_view kPageStyle;
// The body's sections, empty until the script fills them.
extern const std::string_view kPageBody;
extern const std::string_view kPageScript;

}  // namespace qrview
