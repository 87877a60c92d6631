// The event log: ROOT/events.jsonl, one JSON object a line, each stamped with sim time.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "unit/unit.h"

namespace sim {

class EventLog {
public:
    EventLog(const std::filesystem::path& file, std::function<double()> now_s);
    void log(std::string_view kind, const std::vector<Field>& fields);
    void flush();

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::mutex mutex_;
    std::unique_ptr<std::FILE, Closer> file_;
    std::function<double()> now_s_;
};

std::string json_quote(std::string_view text);

}  // namespace sim
