/*
 * Builds an indented JSON document by appending to one string. The opening brace is written at
 * construction and the last one by str(), so depth_ starts at 1. Each value goes through
 * next_item(), which uses first_ to choose between a plain line break and a comma. Calls that open
 * an object or list must be paired with the call that closes it, or the indentation and brackets
 * no longer match.
 */
#include "json.h"

#include <cstdio>

namespace qrtool {

std::string json_quote(std::string_view s)
{
    std::string q = "\"";
    for (const char c : s) {
        switch (c) {
        case '"': q += "\\\""; break;
        case '\\': q += "\\\\"; break;
        case '\n': q += "\\n"; break;
        case '\r': q += "\\r"; break;
        case '\t': q += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                q += esc;
            } else {
                q += c;
            }
        }
    }
    return q + "\"";
}

JsonWriter::JsonWriter() : out_("{") {}

void JsonWriter::key(std::string_view k)
{
    next_item();
    out_ += json_quote(k) + ": ";
}

JsonWriter& JsonWriter::open(char bracket)
{
    out_ += bracket;
    ++depth_;
    first_ = true;
    return *this;
}

JsonWriter& JsonWriter::begin(std::string_view k)
{
    key(k);
    return open('{');
}

JsonWriter& JsonWriter::end()
{
    --depth_;
    // An empty object or list closes on the same line, as {}.
    if (!first_) {
        out_ += "\n";
        out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
    }
    out_ += "}";
    // The object just closed is itself an item of its parent, so the next one there needs a comma.
    first_ = false;
    return *this;
}

JsonWriter& JsonWriter::begin_list(std::string_view k)
{
    key(k);
    return open('[');
}

void JsonWriter::next_item()
{
    out_ += first_ ? "\n" : ",\n";
    out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
    first_ = false;
}

JsonWriter& JsonWriter::item()
{
    next_item();
    return open('{');
}

JsonWriter& JsonWriter::item(std::string_view text)
{
    next_item();
    out_ += json_quote(text);
    return *this;
}

JsonWriter& JsonWriter::end_list()
{
    // Closes like an object, then swaps the brace that end() has just written for a bracket.
    end();
    out_.back() = ']';
    return *this;
}

JsonWriter& JsonWriter::field(std::string_view k, int64_t v)
{
    key(k);
    out_ += std::to_string(v);
    return *this;
}

JsonWriter& JsonWriter::field(std::string_view k, uint64_t v)
{
    key(k);
    out_ += std::to_string(v);
    return *this;
}

JsonWriter& JsonWriter::field(std::string_view k, double v)
{
    key(k);
    char num[32];
    std::snprintf(num, sizeof num, "%.3f", v);
    out_ += num;
    return *this;
}

JsonWriter& JsonWriter::field(std::string_view k, bool v)
{
    key(k);
    out_ += v ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::field(std::string_view k, std::string_view v)
{
    key(k);
    out_ += json_quote(v);
    return *this;
}

JsonWriter& JsonWriter::null(std::string_view k)
{
    key(k);
    out_ += "null";
    return *this;
}

}  // namespace qrtool
