// A small writer of JSON objects for the tool's --json outputs: fields in the order given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qrtool {

class JsonWriter {
public:
    JsonWriter();
    JsonWriter& begin(std::string_view key);  // a nested object
    JsonWriter& end();
    // A list: begin_list, then item() (an object, closed by end()) or item(text), then end_list.
    JsonWriter& begin_list(std::string_view key);
    JsonWriter& item();
    JsonWriter& item(std::string_view text);
    JsonWriter& end_list();
    JsonWriter& field(std::string_view key, int64_t v);
    JsonWriter& field(std::string_view key, uint64_t v);
    JsonWriter& field(std::string_view key, uint32_t v) { return field(key, uint64_t{v}); }
    JsonWriter& field(std::string_view key, int v) { return field(key, int64_t{v}); }
    JsonWriter& field(std::string_view key, double v);
    JsonWriter& field(std::string_view key, bool v);
    JsonWriter& field(std::string_view key, std::string_view v);
    JsonWriter& field(std::string_view key, const char* v) { return field(key, std::string_view(v)); }
    JsonWriter& null(std::string_view key);
    // The document, once every begin() has its end().
    std::string str() const { return out_ + "\n}\n"; }

private:
    void key(std::string_view k);
    void next_item();
    JsonWriter& open(char bracket);
    std::string out_;
    int depth_ = 1;
    bool first_ = true;
};

// A JSON string of `s`; bytes outside printable ASCII are escaped as the code points 0 to
// 255, so any bytes from a card give valid JSON.
std::string json_quote(std::string_view s);

}  // namespace qrtool
