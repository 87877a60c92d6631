/*
 * Renders events as JSON lines and writes them to a file that is emptied on opening. The field
 * helpers turn a name and a value into finished JSON text, which log joins without checking, so a
 * Field built by hand must already hold valid JSON. The mutex keeps lines from different threads
 * whole.
 */
#include "unit/event_log.h"

#include <cmath>
#include <stdexcept>

namespace sim {

std::string json_quote(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

Field num(std::string name, double v)
{
    char buf[40];
    // JSON has no NaN or infinity, so both become null; finite values keep six significant digits.
    std::snprintf(buf, sizeof buf, std::isfinite(v) ? "%.6g" : "null", v);
    return {std::move(name), buf};
}

Field num_int(std::string name, int64_t v) { return {std::move(name), std::to_string(v)}; }

Field str(std::string name, std::string_view v) { return {std::move(name), json_quote(v)}; }

Field boolean(std::string name, bool v) { return {std::move(name), v ? "true" : "false"}; }

EventLog::EventLog(const std::filesystem::path& file, std::function<double()> now_s)
    : file_(std::fopen(file.c_str(), "w")), now_s_(std::move(now_s))
{
    if (!file_) throw std::runtime_error("cannot write " + file.string());
}

void EventLog::log(std::string_view kind, const std::vector<Field>& fields)
{
    std::string line;
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "{\"t\":%.3f,\"kind\":", now_s_());
    line += stamp;
    line += json_quote(kind);
    for (const auto& f : fields) {
        line += ',';
        line += json_quote(f.name);
        line += ':';
        line += f.json;
    }
    line += "}\n";
    std::lock_guard lock(mutex_);
    std::fputs(line.c_str(), file_.get());
    // Each line reaches the file at once, so a crash of the firmware loses no event.
    std::fflush(file_.get());
}

void EventLog::flush()
{
    std::lock_guard lock(mutex_);
    std::fflush(file_.get());
}

}  // namespace sim
