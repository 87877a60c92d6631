/*
 * Turns TOML text into a Scenario or throws a ScenarioError. parse_scenario lets toml++ build the
 * tree, then Parser::scenario walks the top-level keys and hands each table to the method for its
 * section, which checks values as it stores them. Keys that no method knows are errors at every
 * level, so a misspelt key cannot pass for a default. Timeline entries go through Parser::entry,
 * where a table of small parsers picks the action by its key. The one thing a Parser holds is the
 * file name, used in messages and to find the GPX route.
 */
#include "world/scenario.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <span>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <toml++/toml.h>

#include "world/gpx.h"

namespace sim {
namespace {

// Each reader either returns a value or throws through fail, so callers use results without
// testing them. The first failure ends the parse, and no half-filled Scenario gets out.
class Parser {
public:
    explicit Parser(std::string file) : file_(std::move(file)) {}

    // Marked noreturn because callers go on to dereference what they have just tested. If it could
    // return, a null pointer or an empty optional would get past those tests.
    [[noreturn]] void fail(int line, const std::string& message) const
    {
        throw ScenarioError("scenario " + file_ + ":" + std::to_string(line) + ": " + message);
    }

    // A wrong value is reported at the line of its node, an unknown or misplaced name at the line
    // of its key.
    static int line_of(const toml::node& node) { return static_cast<int>(node.source().begin.line); }
    static int line_of(const toml::key& key) { return static_cast<int>(key.source().begin.line); }

    // TOML keeps integers and floats apart; both are taken here, so 90 and 90.5 work alike. The
    // bound is inclusive: with a min of 0, 0 passes and -0.5 fails.
    double number(const toml::key& key, const toml::node& node, double min) const
    {
        std::optional<double> v;
        if (const auto* i = node.as_integer()) v = static_cast<double>(i->get());
        if (const auto* f = node.as_floating_point()) v = f->get();
        if (!v) fail(line_of(node), "'" + std::string(key.str()) + "' must be a number");
        if (*v < min) fail(line_of(node), std::string("'").append(key.str()).append("' must not be below ").append(format(min)));
        return *v;
    }

    // Takes TOML integers only, so 2.0 is refused. Both bounds are inclusive and tested on the
    // 64-bit value; a caller that casts the result to a narrower type must pass limits that fit
    // it.
    int64_t integer(const toml::key& key, const toml::node& node, int64_t min, int64_t max) const
    {
        const auto* i = node.as_integer();
        if (!i) fail(line_of(node), "'" + std::string(key.str()) + "' must be an integer");
        if (i->get() < min || i->get() > max)
            fail(line_of(node), std::string("'").append(key.str()).append("' must be from ").append(std::to_string(min))
                                    .append(" to ").append(std::to_string(max)));
        return i->get();
    }

    bool boolean(const toml::key& key, const toml::node& node) const
    {
        const auto* b = node.as_boolean();
        if (!b) fail(line_of(node), "'" + std::string(key.str()) + "' must be true or false");
        return b->get();
    }

    std::string string(const toml::key& key, const toml::node& node) const
    {
        const auto* s = node.as_string();
        if (!s) fail(line_of(node), "'" + std::string(key.str()) + "' must be a string");
        return s->get();
    }

    const toml::table& table(const toml::key& key, const toml::node& node) const
    {
        const auto* t = node.as_table();
        if (!t) fail(line_of(node), "'" + std::string(key.str()) + "' must be a table");
        return *t;
    }

    // Stream output prints 5 as "5", where std::to_string would give "5.000000". It keeps six
    // significant digits.
    static std::string format(double v)
    {
        std::ostringstream s;
        s << v;
        return s.str();
    }

    // Overwrites only what the table names; the rest of `card` keeps the defaults it came with.
    // The gps and sensor tables work the same way.
    void card(const toml::table& t, CardOptions& card) const
    {
        for (const auto& [key, node] : t) {
            // Widened to 64 bits before the multiplication, since the largest size allowed comes
            // to 2^50 bytes. A size of 1024 gives 1073741824 bytes.
            if (key == "size_mb")
                card.size_bytes = static_cast<uint64_t>(integer(key, node, 1, 1 << 30)) * 1024 * 1024;
            else if (key == "write_protected")
                card.write_protected = boolean(key, node);
            else
                fail(line_of(key), "unknown key 'card." + std::string(key.str()) + "'");
        }
    }

    // Three integers from `min` to `max`.
    std::array<int, 3> axes(const toml::key& key, const toml::node& node, int min, int max) const
    {
        const auto* a = node.as_array();
        if (!a || a->size() != 3) fail(line_of(node), "'" + std::string(key.str()) + "' must be [x, y, z]");
        std::array<int, 3> v{};
        // The elements are read under the list's key, so a message names the list but gives the
        // line of the element.
        for (size_t k = 0; k < 3; ++k) v[k] = static_cast<int>(integer(key, *a->get(k), min, max));
        return v;
    }

    void gps(const toml::table& t, GpsOptions& gps) const;

    void sensor(const toml::table& t, int& noise) const
    {
        for (const auto& [key, node] : t) {
            if (key == "noise")
                noise = static_cast<int>(integer(key, node, 0, 4096));
            else
                fail(line_of(key), "unknown key 'sensor." + std::string(key.str()) + "'");
        }
    }

    void config(const toml::table& t, SYSCFG& c) const;
    TimelineEntry entry(const toml::table& t, int line) const;

    // The sections do not depend on one another, so the order in which the tree yields them does
    // not matter. An empty document gives the defaults: 600 s, no configuration and an empty
    // timeline.
    Scenario scenario(const toml::table& root) const
    {
        Scenario s;
        s.config.reset();
        for (const auto& [key, node] : root) {
            if (key == "duration") {
                s.duration_s = number(key, node, 0);
            } else if (key == "speed") {
                s.speed = number(key, node, 0);
            } else if (key == "card") {
                card(table(key, node), s.card);
            } else if (key == "gps") {
                gps(table(key, node), s.gps);
            } else if (key == "sensor") {
                sensor(table(key, node), s.sensor_noise);
            } else if (key == "config") {
                // Without a [config] table s.config stays empty; with one, even an empty one, it
                // holds a SYSCFG whose unnamed fields are as SYSCFG{} leaves them.
                SYSCFG c{};
                config(table(key, node), c);
                s.config = c;
            } else if (key == "at") {
                const auto* entries = node.as_array();
                if (!entries) fail(line_of(node), "'at' must be an array of tables ([[at]])");
                // Times may repeat but not fall: 5, 5, 8 passes, while 5, 3 fails with "3 after
                // 5". Nothing is sorted, so this check is what makes the timeline ascending. The
                // first entry cannot fail it, as negative times are refused when `t` is read.
                double last = 0;
                for (const auto& e : *entries) {
                    const auto* t = e.as_table();
                    if (!t) fail(line_of(e), "every 'at' entry must be a table");
                    auto parsed = entry(*t, line_of(e));
                    if (parsed.t_s < last)
                        fail(parsed.line, "time going backwards (" + format(parsed.t_s) + " after " + format(last) + ")");
                    last = parsed.t_s;
                    s.timeline.push_back(std::move(parsed));
                }
            } else {
                fail(line_of(key), "unknown key '" + std::string(key.str()) + "'");
            }
        }
        return s;
    }

private:
    std::string file_;
};

// The GPS receiver: a GPX route relative to the scenario file, the UTC at sim time 0, the time
// of the fix and the optional sentences.
void Parser::gps(const toml::table& t, GpsOptions& gps) const
{
    // Gathered in the loop and settled after it: toml++ yields keys in sorted order, not in the
    // file's, and `start` must win over the route's time wherever it comes. With neither,
    // gps.start_utc keeps its default.
    std::optional<int64_t> start;
    std::optional<int64_t> route_start;
    for (const auto& [key, node] : t) {
        if (key == "route") {
            const std::string name = string(key, node);
            // For a scenario named drives/a.toml, the route "r.gpx" means drives/r.gpx. An
            // absolute route replaces the folder, as operator/ does for paths.
            const std::filesystem::path file = std::filesystem::path(file_).parent_path() / name;
            try {
                auto track = load_gpx(file);
                gps.route = std::move(track.points);
                route_start = track.start_utc;
            } catch (const std::runtime_error& e) {
                // The reason from load_gpx gets the scenario's line that names the route.
                // ScenarioError is a runtime_error too, but one thrown inside this handler is not
                // caught here again.
                fail(line_of(node), "route '" + name + "': " + e.what());
            }
        } else if (key == "fix_at") {
            gps.fix_at_s = number(key, node, 0);
        } else if (key == "start") {
            start = parse_utc(string(key, node));
            if (!start) fail(line_of(node), "'start' must be a UTC time such as \"2009-03-05T14:07:09Z\"");
        } else if (key == "extra_sentences") {
            gps.extra_sentences = boolean(key, node);
        } else if (key == "stray_bytes") {
            gps.stray_bytes = boolean(key, node);
        } else if (key == "talker") {
            gps.talker = string(key, node);
            // all_of alone would accept an empty string or one of another length, hence the size
            // test.
            if (gps.talker.size() != 2 || !std::ranges::all_of(gps.talker, [](char c) { return c >= 'A' && c <= 'Z'; }))
                fail(line_of(node), "'talker' must be two capital letters such as \"GN\"");
        } else if (key == "nmea") {
            gps.nmea = string(key, node);
            if (gps.nmea != "2.2" && gps.nmea != "2.3" && gps.nmea != "4.1")
                fail(line_of(node), "'nmea' must be \"2.2\", \"2.3\" or \"4.1\"");
        } else if (key == "corrupt_every") {
            gps.corrupt_every = static_cast<int>(number(key, node, 0));
        } else if (key == "flip_every") {
            gps.flip_every = static_cast<int>(integer(key, node, 0, 1000000));
        } else if (key == "truncate_every") {
            gps.truncate_every = static_cast<int>(integer(key, node, 0, 1000000));
        } else if (key == "jump_every") {
            gps.jump_every = static_cast<int>(integer(key, node, 0, 1000000));
        } else if (key == "silent") {
            const auto* spans = node.as_array();
            if (!spans) fail(line_of(node), "'silent' must be a list of [from, to] sim times");
            for (const auto& span : *spans) {
                const auto* pair = span.as_array();
                if (!pair || pair->size() != 2)
                    fail(line_of(span), "every 'silent' span must be [from, to] in sim seconds");
                const double from = number(key, *pair->get(0), 0);
                // The span's start is the lower bound for its end: [10, 5] is refused, [10, 10]
                // accepted. Spans are stored as listed, neither sorted nor merged.
                const double to = number(key, *pair->get(1), from);
                gps.silent.push_back({from, to});
            }
        } else {
            fail(line_of(key), "unknown key 'gps." + std::string(key.str()) + "'");
        }
    }
    // A timed route starts at its first point's time unless a start is given.
    if (start)
        gps.start_utc = *start;
    else if (route_start)
        gps.start_utc = *route_start;
}

// The configuration file's fields by name; pass and memo are text.
void Parser::config(const toml::table& t, SYSCFG& c) const
{
    // A name with a pointer to member lets one assignment serve every field of that type. U16 and
    // S16 stay apart because the field's type is part of the pointer's type, and because their
    // ranges differ.
    struct U16 {
        const char* name;
        uint16_t SYSCFG::*field;
    };
    struct S16 {
        const char* name;
        int16_t SYSCFG::*field;
    };
    static const U16 u16s[] = {
        {"videoRes", &SYSCFG::videoRes},     {"PostEventTime", &SYSCFG::PostEventTime},
        {"GSX", &SYSCFG::GSX},               {"GSY", &SYSCFG::GSY},
        {"GSZ", &SYSCFG::GSZ},               {"alarm_speed", &SYSCFG::alarm_speed},
        {"sndFlag", &SYSCFG::sndFlag},       {"summerTime", &SYSCFG::summerTime},
        {"unitType", &SYSCFG::unitType},     {"carType", &SYSCFG::carType},
        {"default_lcd_on", &SYSCFG::default_lcd_on}, {"reserved_1", &SYSCFG::reserved_1},
        {"reserved_2", &SYSCFG::reserved_2}, {"reserved_3", &SYSCFG::reserved_3},
        {"reserved_4", &SYSCFG::reserved_4},
    };
    static const S16 s16s[] = {
        {"sndVolume", &SYSCFG::sndVolume}, {"EventVolume", &SYSCFG::EventVolume}, {"timezone", &SYSCFG::timezone}};
    for (const auto& [key, node] : t) {
        const std::string_view name = key.str();
        // The unsigned table is searched first, then the signed one, then come the fields with
        // rules of their own. Another 16-bit field needs only a row in the table of its type.
        if (const auto* u = std::find_if(std::begin(u16s), std::end(u16s), [&](const U16& f) { return name == f.name; });
            u != std::end(u16s)) {
            c.*(u->field) = static_cast<uint16_t>(integer(key, node, 0, 0xFFFF));
        } else if (const auto* s = std::find_if(std::begin(s16s), std::end(s16s),
                                                [&](const S16& f) { return name == f.name; });
                   s != std::end(s16s)) {
            c.*(s->field) = static_cast<int16_t>(integer(key, node, -32768, 32767));
        } else if (name == "options") {
            // The limit is beyond int but within the int64_t that integer works in, so the full
            // unsigned range can be written.
            c.options = static_cast<uint32_t>(integer(key, node, 0, 0xFFFFFFFF));
        } else if (name == "pass" || name == "memo") {
            const std::string text = string(key, node);
            // The span carries the array's own length, so the check and its message follow the
            // field if its size changes.
            const std::span<uint8_t> bytes = name == "pass" ? std::span<uint8_t>(c.pass) : std::span<uint8_t>(c.memo);
            // Counts bytes, not characters: an accented letter may take two in UTF-8. Text that
            // fills the field exactly is accepted and gets no terminating zero; after shorter text
            // the remaining bytes stay as they were in `c`.
            if (text.size() > bytes.size())
                fail(line_of(node), "'" + std::string(name) + "' holds at most " + std::to_string(bytes.size()) + " bytes");
            std::memcpy(bytes.data(), text.data(), text.size());
        } else {
            fail(line_of(key), "unknown configuration field '" + std::string(name) + "'");
        }
    }
}

// Each [[at]] entry: a time `t` and exactly one action, with the action's own modifiers.
TimelineEntry Parser::entry(const toml::table& t, int line) const
{
    using ActionParser = std::function<Action(const Parser&, const toml::key&, const toml::node&, const toml::table&)>;
    // Built once and shared by all Parser objects, so the lambdas take the Parser as an argument;
    // a captured `this` would tie them to the first one. The last argument is the whole entry,
    // where an action finds its modifiers. A new action needs a row here, and a new modifier a row
    // in `modifiers`.
    static const std::map<std::string, ActionParser, std::less<>> actions{
        {"key",
         [](const Parser& p, const toml::key& key, const toml::node& node, const toml::table& entry) -> Action {
             KeyPress press{p.string(key, node)};
             // "card" has no key bits, so it must be let through by name.
             if (press.key != "card" && key_bits(press.key) == 0)
                 p.fail(line_of(node), "unknown key name '" + press.key + "' (event, play, preview, sound, park, card)");
             // Other keys are passed over, because the loop in entry has checked them all before
             // this runs. Without `hold` the 0.2 s of KeyPress stands.
             for (const auto& [k, n] : entry)
                 if (k == "hold") press.hold_s = p.number(k, n, 0);
             return press;
         }},
        {"power",
         [](const Parser& p, const toml::key& key, const toml::node& node, const toml::table&) -> Action {
             return PowerChange{p.boolean(key, node)};
         }},
        {"card",
         [](const Parser& p, const toml::key& key, const toml::node& node, const toml::table&) -> Action {
             if (p.string(key, node) != "removed") p.fail(line_of(node), "'card' must be \"removed\"");
             return CardRemoval{};
         }},
        {"shock",
         [](const Parser& p, const toml::key& key, const toml::node& node, const toml::table& entry) -> Action {
             const auto v = p.axes(key, node, -8192, 8192);
             Shock shock{v[0], v[1], v[2]};
             for (const auto& [k, n] : entry)
                 if (k == "samples") shock.samples = static_cast<int>(p.integer(k, n, 1, 100000));
             return shock;
         }},
        {"tilt",
         [](const Parser& p, const toml::key& key, const toml::node& node, const toml::table& entry) -> Action {
             // With 8 units to a sensor step this is -512 to 511 steps (4088 = 511 * 8), a
             // narrower range than a shock may use.
             const auto v = p.axes(key, node, -4096, 4088);
             Tilt tilt{v[0], v[1], v[2]};
             for (const auto& [k, n] : entry)
                 if (k == "hold") tilt.hold_s = p.number(k, n, 0);
             return tilt;
         }},
        {"fail",
         [](const Parser& p, const toml::key& key, const toml::node& node, const toml::table&) -> Action {
             // The file names the error and the platform's headers supply its number.
             static const std::map<std::string, int, std::less<>> errors{{"EIO", EIO}, {"ENOSPC", ENOSPC}};
             CardWriteFault fault;
             // Tracks `errno` because it is required, while `writes` has a default: { errno =
             // "EIO" } means one failing write, and { writes = 3 } is refused.
             bool has_errno = false;
             for (const auto& [k, n] : p.table(key, node)) {
                 if (k == "errno") {
                     const std::string name = p.string(k, n);
                     const auto e = errors.find(name);
                     if (e == errors.end()) p.fail(line_of(n), "'errno' must be \"EIO\" or \"ENOSPC\"");
                     fault.error = e->second;
                     has_errno = true;
                 } else if (k == "writes") {
                     fault.writes = static_cast<int>(p.integer(k, n, 1, 1000000));
                 } else {
                     p.fail(line_of(k), "unknown key 'fail." + std::string(k.str()) + "' (errno, writes)");
                 }
             }
             if (!has_errno) p.fail(line_of(node), "'fail' needs an errno (\"EIO\" or \"ENOSPC\")");
             return fault;
         }},
        {"kill",
         [](const Parser& p, const toml::key& key, const toml::node& node, const toml::table&) -> Action {
             // `kill = false` would be an entry that does nothing, so it is refused rather than
             // ignored.
             if (!p.boolean(key, node)) p.fail(line_of(node), "'kill' must be true");
             return Kill{};
         }},
        {"powercut",
         [](const Parser& p, const toml::key& key, const toml::node& node, const toml::table&) -> Action {
             const toml::table& cut_table = p.table(key, node);
             // Fetched ahead of the loop because parse_keep needs the write number, and `keep`
             // sorts before `write`. This lookup yields only the node, so the call below makes a
             // key for its messages.
             const auto* write = cut_table.get("write");
             if (!write) p.fail(line_of(node), "'powercut' needs the number of the card write it tears ('write')");
             const auto n = static_cast<uint64_t>(p.integer(toml::key("write"), *write, 1, int64_t{1} << 40));
             // Leaving out `keep` means the same as "half", for which parse_keep also returns a
             // PowerCut with nothing but the write number set.
             std::optional<PowerCut> cut = PowerCut{n};
             for (const auto& [k, v] : cut_table) {
                 if (k == "write") continue;
                 if (k != "keep") p.fail(line_of(k), "unknown key 'powercut." + std::string(k.str()) + "' (write, keep)");
                 // An integer is turned back into text so that one parser serves both spellings:
                 // -100 and "-100" each give AllBut with 100 bytes. Values of other types empty
                 // `cut` and so reach the same error.
                 if (const auto* i = v.as_integer())
                     cut = parse_keep(std::to_string(i->get()), n);
                 else if (const auto* text = v.as_string())
                     cut = parse_keep(text->get(), n);
                 else
                     cut.reset();
                 if (!cut) p.fail(line_of(v), "'keep' must be a byte count, -K for all but K bytes, or \"half\"");
             }
             return *cut;
         }},
        {"gps",
         [](const Parser& p, const toml::key& key, const toml::node& node, const toml::table&) -> Action {
             const std::string state = p.string(key, node);
             if (state != "fix" && state != "nofix") p.fail(line_of(node), "'gps' must be \"fix\" or \"nofix\"");
             return GpsFix{state == "fix"};
         }},
    };
    // Keys that modify an action, with the actions they go with.
    static const std::map<std::string, std::vector<std::string>, std::less<>> modifiers{
        {"hold", {"key", "tilt"}}, {"samples", {"shock"}}};

    // PowerChange only fills the variant until the last step replaces it. The line is kept for
    // complaints about the entry as a whole, such as time going backwards.
    TimelineEntry e{0, line, PowerChange{}};
    bool has_t = false;
    // Points at the key stored in `t`, which outlives the loop. The action is parsed only after
    // the loop, when every key of the entry has been checked.
    const toml::key* action_key = nullptr;
    for (const auto& [key, node] : t) {
        if (key == "t") {
            e.t_s = number(key, node, 0);
            has_t = true;
        } else if (actions.contains(key.str())) {
            if (action_key) fail(line_of(key), "one action per entry ('" + std::string(action_key->str()) + "' and '" +
                                                   std::string(key.str()) + "')");
            action_key = &key;
        } else if (const auto m = modifiers.find(key.str()); m != modifiers.end()) {
            // Asks the whole entry rather than action_key, since the action may not have been met
            // yet: `hold` sorts before `key`. A `hold` beside `shock` fails with "'hold' goes with
            // 'key' or 'tilt'".
            if (std::none_of(m->second.begin(), m->second.end(), [&t](const std::string& a) { return t.contains(a); })) {
                std::string with;
                for (const auto& a : m->second) with += (with.empty() ? "'" : " or '") + a + "'";
                fail(line_of(key), "'" + m->first + "' goes with " + with);
            }
        } else {
            fail(line_of(key), "unknown key '" + std::string(key.str()) + "' in [[at]]");
        }
    }
    if (!has_t) fail(line, "[[at]] entry without 't'");
    if (!action_key) fail(line, "[[at]] entry without an action (key, power, card, shock, tilt, gps, fail, kill, powercut)");
    // Neither lookup can miss: action_key is set only for a name found in `actions`, and the key
    // comes from `t` itself.
    e.action = actions.find(action_key->str())->second(*this, *action_key, *t.get(action_key->str()), t);
    return e;
}

}  // namespace

// The sign picks the mode and the digits the amount: "100" gives Bytes with 100, "-100" gives
// AllBut with 100. The count is not compared with the length of the write, which is not known
// here.
std::optional<PowerCut> parse_keep(std::string_view text, uint64_t write)
{
    PowerCut cut{write};
    if (text == "half") return cut;
    const bool all_but = text.starts_with('-');
    if (all_but) text.remove_prefix(1);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), cut.bytes);
    // from_chars stops at the first character it cannot use, so the end is compared too and "12k"
    // is refused. An empty text, a lone "-", "+5" and a number too large for cut.bytes are refused
    // as well.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    cut.keep = all_but ? PowerCut::Keep::AllBut : PowerCut::Keep::Bytes;
    return cut;
}

// Names must match exactly, in lower case. An unknown name also gives 0, so a caller that has to
// tell it from "card" must test for that name itself.
uint32_t key_bits(std::string_view key)
{
    if (key == "event") return board::kKeyEvent;
    if (key == "sound") return board::kKeySound;
    if (key == "play") return board::kKeyPlay;
    if (key == "park") return board::kKeyPark;
    if (key == "preview") return board::kKeyPreview;
    return 0;
}

// Does not open file_name: it serves in messages and as the base for a relative GPX route, so text
// from memory still needs a name in the right folder. The Scenario holds copies, and toml_text
// need not outlive the call.
Scenario parse_scenario(std::string_view toml_text, const std::string& file_name)
{
    const Parser parser(file_name);
    toml::table root;
    try {
        root = toml::parse(toml_text, file_name);
    } catch (const toml::parse_error& e) {
        // Syntax errors get the same form and type as the Parser's own. They include a key defined
        // twice, so the methods above meet a key at most once per table.
        parser.fail(static_cast<int>(e.source().begin.line), std::string(e.description()));
    }
    return parser.scenario(root);
}

Scenario load_scenario(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // There is no text to point into yet, so this message has no line number.
    if (!in) throw ScenarioError("scenario " + file.string() + ": cannot be read");
    std::ostringstream text;
    // An empty file sets failbit on `text`, but str() still returns an empty string, which parses
    // to a Scenario of defaults.
    text << in.rdbuf();
    return parse_scenario(text.str(), file.string());
}

Scenario default_drive()
{
    Scenario s;
    s.duration_s = 600;
    SYSCFG c{};
    c.videoRes = 0;
    c.sndFlag = 1;
    // Setting this makes the drive differ from an empty scenario file, which leaves the
    // configuration out.
    s.config = c;
    s.timeline.push_back({200, 0, KeyPress{"event"}});
    return s;
}

}  // namespace sim
