// Telemetry burnt into the pictures: a template of fields filled from the recording for every
// second, and libavfilter's drawtext writing it in a band at the foot of the picture, where a
// recorder sees its own bonnet rather than the road.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "codec/av.h"
#include "export/scan.h"

namespace qrexport {

// Fields in braces, "\n" (backslash, n) for a new line. {date} {time} of the unit's clock,
// {speed} in the unit's speed unit, {lat} {lon} {position} in decimal degrees, {alt} in metres,
// {accel} the largest reading of the second on each axis, in g.
inline constexpr std::string_view kDefaultOverlayTemplate = "{date} {time}  {speed}\\n{position}  {accel}";

// Why a template cannot be used (an unknown field, an unclosed brace); none when it can.
std::optional<std::string> overlay_template_error(std::string_view tmpl);

// The values of one second: the unit's clock time and the newest GPS record of that second
// (none before the first); speeds in miles per hour when `miles`.
std::string overlay_text(std::string_view tmpl, int64_t unit_ms, const GpsRecord* gps, bool miles);

// A font of the Debian package fonts-dejavu-core.
std::filesystem::path default_overlay_font();

// Draws text on pictures of one size through a drawtext filter graph.
class TextOverlay {
public:
    TextOverlay(int width, int height, int pixel_format, const std::filesystem::path& font);
    ~TextOverlay();
    TextOverlay(const TextOverlay&) = delete;
    TextOverlay& operator=(const TextOverlay&) = delete;

    // `picture` with `text` written on it.
    qrcodec::av::Frame draw(const AVFrame& picture, const std::string& text);

private:
    struct Graph;
    std::unique_ptr<Graph> graph_;
};

}  // namespace qrexport
