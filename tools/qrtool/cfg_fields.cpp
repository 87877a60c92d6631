/*
 * Keeps one table of the configuration fields and lets it drive lookup by name, checking and
 * writing. The templates make a plain function per member, so rows hold function pointers of the
 * same type whatever type the member has. assign_cfg finds the row and then either copies bytes
 * through a span into the struct or parses a number, checks it against the row's range and calls
 * the row's set function.
 */
#include "cfg_fields.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace qrtool {

namespace {

template <auto Member>
int64_t get_number(const SYSCFG& c)
{
    return static_cast<int64_t>(c.*Member);
}

// The cast cuts a value that does not fit the member without any error, so the range must be
// checked before the call, as assign_cfg does.
template <auto Member>
void set_number(SYSCFG& c, int64_t v)
{
    using T = std::remove_reference_t<decltype(c.*Member)>;
    c.*Member = static_cast<T>(v);
}

// The span points into the caller's struct, so it must not outlive c.
template <auto Member>
std::span<uint8_t> text_bytes(SYSCFG& c)
{
    return c.*Member;
}

template <auto Member>
CfgField number(std::string_view name, int64_t min, int64_t max, std::string_view meaning)
{
    return CfgField{name, meaning, min, max, &get_number<Member>, &set_number<Member>, nullptr};
}

template <auto Member>
CfgField text(std::string_view name, std::string_view meaning)
{
    // SYSCFG{} stands inside decltype and is never evaluated; only the member's array type is
    // used, and its length becomes the field's max.
    constexpr auto capacity = std::extent_v<std::remove_reference_t<decltype(SYSCFG{}.*Member)>>;
    return CfgField{name, meaning, 0, capacity, nullptr, nullptr, &text_bytes<Member>};
}

constexpr int64_t kU16 = 65535;

}  // namespace

const std::vector<CfgField>& cfg_fields()
{
    // Built once, on the first call, and never changed, so the pointers find_cfg_field hands out
    // stay valid while the program runs.
    static const std::vector<CfgField> fields{
        number<&SYSCFG::videoRes>("videoRes", 0, 5, "quality: even 640 x 480, odd 1280 x 960; 0-1 high, 2-3 middle, 4-5 low bit rate"),
        number<&SYSCFG::PostEventTime>("PostEventTime", 0, 19, "an event ends 15 x (value + 1) s after the last shock; 19 reaches the 300 s limit"),
        number<&SYSCFG::GSX>("GSX", 1, 40, "x-axis shock threshold in hundreds of sample units; 10 on all three axes turns detection off"),
        number<&SYSCFG::GSY>("GSY", 1, 40, "y-axis shock threshold, as GSX"),
        number<&SYSCFG::GSZ>("GSZ", 1, 40, "z-axis shock threshold, as GSX"),
        number<&SYSCFG::alarm_speed>("alarm_speed", 0, 300, "speed alarm above this speed (km/h or mph); 0 off"),
        number<&SYSCFG::sndFlag>("sndFlag", 0, 1, "1 records sound with the video"),
        number<&SYSCFG::sndVolume>("sndVolume", 0, 15, "event beep level; the beep plays above 1"),
        number<&SYSCFG::EventVolume>("EventVolume", 0, 3, "share of the card kept for event recordings (index)"),
        number<&SYSCFG::timezone>("timezone", 0, 26, "time zone as hours + 12 (12 is UTC)"),
        number<&SYSCFG::summerTime>("summerTime", 0, 1, "1 when summer time is in force"),
        number<&SYSCFG::unitType>("unitType", 0, 1, "speed unit: 0 km/h, 1 mph"),
        number<&SYSCFG::carType>("carType", 0, 255, "vehicle type, written into every recording"),
        number<&SYSCFG::default_lcd_on>("default_lcd_on", 0, 1, "LCD state to restore"),
        number<&SYSCFG::options>("options", 0, 4294967295, "not read by the unit"),
        number<&SYSCFG::reserved_1>("reserved_1", 0, kU16, "reserved"),
        number<&SYSCFG::reserved_2>("reserved_2", 0, kU16, "reserved"),
        number<&SYSCFG::reserved_3>("reserved_3", 0, kU16, "reserved"),
        text<&SYSCFG::pass>("pass", "text; recordings carry its first 17 bytes"),
        text<&SYSCFG::memo>("memo", "free text, copied into every recording"),
        number<&SYSCFG::reserved_4>("reserved_4", 0, kU16, "reserved"),
    };
    return fields;
}

const CfgField* find_cfg_field(std::string_view name)
{
    const auto& fields = cfg_fields();
    const auto it = std::find_if(fields.begin(), fields.end(), [name](const CfgField& f) { return f.name == name; });
    return it == fields.end() ? nullptr : &*it;
}

SYSCFG default_cfg()
{
    SYSCFG c{};
    c.videoRes = 1;        // 1280 x 960 at the highest bit rate
    c.PostEventTime = 1;   // 30 s after the last shock
    c.GSX = 10;            // detection off until the sensor's scale is set for the car
    c.GSY = 10;
    c.GSZ = 10;
    c.alarm_speed = 0;     // no speed alarm
    c.sndFlag = 1;
    c.sndVolume = 3;
    c.EventVolume = 1;
    c.timezone = 12;       // UTC
    c.summerTime = 0;
    c.unitType = 0;        // km/h
    c.default_lcd_on = 1;
    return c;
}

std::string assign_cfg(SYSCFG& cfg, std::string_view assignment)
{
    // Only the first = splits, so a text may hold more of them: memo=a=b sets memo to a=b.
    const auto eq = assignment.find('=');
    if (eq == std::string_view::npos) return std::string(assignment) + ": not KEY=VALUE";
    const std::string_view name = assignment.substr(0, eq);
    const std::string_view value = assignment.substr(eq + 1);
    const CfgField* field = find_cfg_field(name);
    if (field == nullptr) return std::string(name) + ": no such field";
    if (field->is_text()) {
        const auto bytes = field->text(cfg);
        // A text may fill the field to its last byte, which leaves no closing zero; cfg_text then
        // stops at the field's end.
        if (value.size() > bytes.size())
            return std::string(name) + ": text of " + std::to_string(value.size()) + " bytes is longer than " +
                   std::to_string(bytes.size());
        // Clears the whole field first, so that no tail of a longer old text stays behind the new
        // one.
        std::fill(bytes.begin(), bytes.end(), 0);
        std::memcpy(bytes.data(), value.data(), value.size());
        return {};
    }
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    const std::string range = " (" + std::to_string(field->min) + " to " + std::to_string(field->max) + ")";
    // from_chars stops at the first character it cannot use: 12x gives 12 with end before the x,
    // and the comparison refuses it. Leading spaces, a plus sign and numbers beyond 64 bits are
    // refused here too.
    if (ec != std::errc{} || end != value.data() + value.size() || value.empty())
        return std::string(name) + ": \"" + std::string(value) + "\" is not a whole number" + range;
    if (v < field->min || v > field->max)
        return std::string(name) + ": " + std::string(value) + " is out of range" + range;
    field->set(cfg, v);
    return {};
}

// Takes the configuration by value because the field's text function needs a struct it may write
// to; the copy lives until the string has been built.
std::string cfg_text(const CfgField& field, SYSCFG cfg)
{
    const auto bytes = field.text(cfg);
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    return std::string(bytes.begin(), end);
}

}  // namespace qrtool
