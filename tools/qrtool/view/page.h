// The page of a card: one HTML file with its styles, its script and the card's data inside.
//
// Everything that comes from a card or a command line (names, notes, the tile address) goes
// into the page only as JSON in a data block, with every character that could end the block
// or start markup escaped; the script puts it into the document as text, never as markup.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "view/model.h"

namespace qrview {

struct CardPage {
    std::vector<RecordingView> recordings;  // in the order of their start
    std::optional<Thresholds> thresholds;   // none when the card has no configuration
    std::string tiles;                      // a tile address with {z}, {x} and {y}, or empty
};

// A JSON string of `s` that is also safe inside an HTML script element: quotes, backslashes,
// control characters, "<", ">", "&" and the two JavaScript line separators are escaped, and
// bytes that are not UTF-8 become U+FFFD.
std::string page_json_string(std::string_view s);

// Whether `url` may be used as the tile address: http or https, with {z}, {x} and {y}, and
// no quotes, spaces, backslashes or angle brackets.
bool valid_tile_url(std::string_view url);

std::string page_data_json(const CardPage& card);
std::string page_html(const CardPage& card);

}  // namespace qrview
