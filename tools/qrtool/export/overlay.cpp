/*
 * Fills overlay templates with the clock, GPS and acceleration values of a moment, and draws the
 * resulting text into pictures with libavfilter. Checking and filling a template share
 * walk_template(), so they agree on what parses. TextOverlay builds its filter graph once, buffer
 * to drawtext to buffersink, and draw() then sends pictures through it one at a time, each with
 * its text attached as metadata. Errors from libavfilter are thrown as std::runtime_error.
 */
#include "export/overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include "export/accel_order.h"
#include "export/gps_units.h"

namespace qrexport {

namespace {

constexpr std::string_view kFields[] = {"date", "time", "speed", "lat", "lon", "position", "alt", "accel"};

// Holds at most 255 characters; longer text is cut off.
std::string format(const char* fmt, auto... args)
{
    char text[256];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

// The letter carries the sign, so the number is printed without one: -33.5 as a latitude gives
// "33.50000 S".
std::string degrees(int32_t ddmm, char positive, char negative)
{
    const double d = decimal_degrees(ddmm);
    return format("%.5f %c", std::fabs(d), d < 0 ? negative : positive);
}

// Per axis, the reading furthest from zero in the second, in g (1000 sample units).
std::string peak_accel(const GDATA& g)
{
    std::string text;
    const char* names[] = {"x", "y", "z"};
    for (int axis = 0; axis < 3; ++axis) {
        // Compared by size but kept with its sign: of 900 and -1250 the second stays and prints as
        // -1.25. Of equal sizes the earlier one stays.
        int32_t peak = 0;
        for (int i = 0; i < kAccelSamples; ++i)
            if (std::abs(g.data[axis][i]) > std::abs(peak)) peak = g.data[axis][i];
        text += format("%s%s%+.2f", axis == 0 ? "" : " ", names[axis], peak / 1000.0);
    }
    return text + " g";
}

std::string field_value(std::string_view field, int64_t unit_ms, const GpsRecord* gps, bool miles)
{
    // Rounds down before 1970 too: -1 ms belongs to second -1, while plain division would give 0.
    const auto t = static_cast<std::time_t>(unit_ms >= 0 ? unit_ms / 1000 : (unit_ms - 999) / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);  // the unit's clock already runs in local time
    char text[32];
    if (field == "date") return std::strftime(text, sizeof text, "%Y-%m-%d", &tm) > 0 ? text : "";
    if (field == "time") return std::strftime(text, sizeof text, "%H:%M:%S", &tm) > 0 ? text : "";
    // Answered before the test for a fix, because acceleration needs a GPS record but no valid
    // position.
    if (field == "accel") return gps != nullptr ? peak_accel(gps->accel) : "";
    const bool fix = gps != nullptr && gps->fix.valid == 1;
    // Without a fix only the speed says so; the other fields stay empty, and a line of several
    // does not repeat the message.
    if (!fix) return field == "speed" ? "no GPS" : "";
    const GPS& f = gps->fix;
    if (field == "speed") return format("%u %s", display_speed(f.speed, miles), miles ? "mph" : "km/h");
    if (field == "lat") return degrees(f.latitude, 'N', 'S');
    if (field == "lon") return degrees(f.longitude, 'E', 'W');
    if (field == "position") return degrees(f.latitude, 'N', 'S') + "  " + degrees(f.longitude, 'E', 'W');
    if (field == "alt") return format("%.0f m", tenths(f.altitude));
    return "";
}

// Calls `field` for every {name} and `literal` for the text between; "\n" is a new line.
// Returns the error of a template that does not parse.
std::optional<std::string> walk_template(std::string_view tmpl, const auto& literal, const auto& field)
{
    // Text in front of an error has already been handed to the callbacks when the error is
    // returned. A '}' without a '{' is ordinary text.
    std::size_t i = 0;
    while (i < tmpl.size()) {
        if (tmpl[i] == '{') {
            const std::size_t close = tmpl.find('}', i);
            if (close == std::string_view::npos) return "a '{' without its '}'";
            const std::string_view name = tmpl.substr(i + 1, close - i - 1);
            if (std::find(std::begin(kFields), std::end(kFields), name) == std::end(kFields))
                return "unknown field {" + std::string(name) + "}";
            field(name);
            i = close + 1;
        } else if (tmpl.substr(i, 2) == "\\n") {
            literal("\n");
            i += 2;
        } else {
            // One byte at a time; a character of several bytes comes out whole again because the
            // pieces are joined in order.
            literal(tmpl.substr(i, 1));
            ++i;
        }
    }
    return std::nullopt;
}

std::string av_text(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

void check(int result, const char* what)
{
    if (result < 0) throw std::runtime_error(std::string(what) + ": " + av_text(result));
}

// A value for libavfilter's option strings, where ':', '=', quotes and backslashes separate
// or quote.
std::string option_escaped(std::string_view text)
{
    // Puts a backslash in front of each special character, so a font path with a ':' does not end
    // the option early.
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '\'' || c == ':' || c == '=' || c == ',' || c == ';' || c == '[' || c == ']') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::optional<std::string> overlay_template_error(std::string_view tmpl)
{
    // Callbacks that do nothing: only the parse result is wanted.
    return walk_template(tmpl, [](std::string_view) {}, [](std::string_view) {});
}

std::string overlay_text(std::string_view tmpl, int64_t unit_ms, const GpsRecord* gps, bool miles)
{
    std::string text;
    walk_template(
        tmpl, [&](std::string_view s) { text += s; },
        [&](std::string_view name) { text += field_value(name, unit_ms, gps, miles); });
    // Fields left empty (no fix) leave no blanks at the ends of a line.
    std::string trimmed;
    // `begin` may equal the size, so text ending in a new line keeps its empty last line, and
    // empty text passes through once and stays empty.
    std::size_t begin = 0;
    while (begin <= text.size()) {
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        const std::string_view line = std::string_view(text).substr(begin, end - begin);
        const std::size_t a = line.find_first_not_of(' ');
        // A new line goes in front of each line but the first; `begin > 0` keeps it even when the
        // lines so far were empty. " a \n b" becomes "a", new line, "b".
        if (!trimmed.empty() || begin > 0) trimmed += '\n';
        if (a != std::string_view::npos) trimmed += line.substr(a, line.find_last_not_of(' ') - a + 1);
        begin = end + 1;
    }
    return trimmed;
}

std::filesystem::path default_overlay_font() { return "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"; }

namespace {
// draw() stores the text under this key and the drawtext option looks it up there, so both must
// use the same one.
constexpr const char* kTextKey = "qr.overlay";
}  // namespace

// Freeing the graph frees its filters too, so `source` and `sink` are plain pointers into it.
struct TextOverlay::Graph {
    ~Graph() { avfilter_graph_free(&graph); }
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
};

// Pictures given to draw() must have this size and pixel format, which the graph is configured
// for.
TextOverlay::TextOverlay(int width, int height, int pixel_format, const std::filesystem::path& font)
    : graph_(std::make_unique<Graph>())
{
    graph_->graph = avfilter_graph_alloc();
    if (graph_->graph == nullptr) throw std::runtime_error("out of memory");
    graph_->graph->nb_threads = 1;
    const std::string source_args = format("video_size=%dx%d:pix_fmt=%d:time_base=1/90000:pixel_aspect=1/1", width,
                                           height, pixel_format);
    check(avfilter_graph_create_filter(&graph_->source, avfilter_get_by_name("buffer"), "in", source_args.c_str(),
                                       nullptr, graph_->graph),
          "overlay source");
    check(avfilter_graph_create_filter(&graph_->sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                       graph_->graph),
          "overlay sink");
    // Two lines fill about a ninth of the height at the foot of the picture, on a dark box that
    // keeps them legible over a bright road.
    const int size = std::max(12, height / 24);
    // Each picture brings its own text as frame metadata, which drawtext puts in unexpanded.
    const std::string text_args = "fontfile=" + option_escaped(font.string()) + ":expansion=normal:text=%{metadata\\:" +
                                  kTextKey + "}" + format(":fontsize=%d:fontcolor=white:line_spacing=%d:box=1:boxcolor=black@0.6:boxborderw=%d"
        ":x=%d:y=h-text_h-%d", size, size / 4, size / 4, size / 2, size / 2);
    AVFilterContext* draw = nullptr;
    // Names the font in the error, as a font that cannot be loaded makes this step fail.
    const std::string what = "drawtext with the font " + font.string();
    check(avfilter_graph_create_filter(&draw, avfilter_get_by_name("drawtext"), "text", text_args.c_str(), nullptr,
                                       graph_->graph),
          what.c_str());
    check(avfilter_link(graph_->source, 0, draw, 0), "overlay link");
    check(avfilter_link(draw, 0, graph_->sink, 0), "overlay link");
    // Comes last: it checks the links and settles the formats between the finished filters.
    check(avfilter_graph_config(graph_->graph, nullptr), "overlay graph");
}

// Defined here, where Graph is a complete type, as unique_ptr needs to delete it.
TextOverlay::~TextOverlay() = default;

qrcodec::av::Frame TextOverlay::draw(const AVFrame& picture, const std::string& text)
{
    // Shares the pixels but has metadata of its own, so the text does not end up on the caller's
    // picture.
    qrcodec::av::Frame in(av_frame_clone(&picture));
    if (!in) throw std::runtime_error("out of memory");
    check(av_dict_set(&in->metadata, kTextKey, text.c_str(), 0), "overlay text");
    check(av_buffersrc_add_frame(graph_->source, in.get()), "overlay input");
    qrcodec::av::Frame out(av_frame_alloc());
    if (!out) throw std::runtime_error("out of memory");
    // drawtext gives one picture out for each one in, so the result is ready at once and an empty
    // sink counts as an error.
    check(av_buffersink_get_frame(graph_->sink, out.get()), "overlay output");
    return out;
}

}  // namespace qrexport
