/*
 * Builds the page of a card as one HTML string with styles, script and data inline. page_html
 * joins the fixed texts and asks page_data_json for the data block, which is nested from
 * recording_json and impact_json through the array helper; free text such as names, notes and the
 * tile address passes through page_json_string on its way. The keys, and the order inside the
 * short arrays, are a contract with the page's script, which reads them by name and by index, so
 * both sides have to change together. The policy in the head carries hashes of the same style and
 * script texts that are inserted after it.
 */
#include "view/page.h"

#include <cstdio>
#include <memory>

extern "C" {
#include <libavutil/base64.h>
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

#include "view/page_assets.h"

namespace qrview {

namespace {

// The length of the UTF-8 sequence at `s[i]`, or 0 when the bytes there are not one.
std::size_t utf8_length(std::string_view s, std::size_t i)
{
    // The caller must pass an index inside the string. The cast matters because char may be
    // signed, and bytes from 0x80 up would then compare as negative.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t n = 0;
    uint32_t cp = 0;
    // The lead byte gives the length and the top bits. C0 and C1 are left out since they could
    // only begin overlong forms, and F5 and above since they lie past U+10FFFF; a lone
    // continuation byte ends in the last branch too.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1FU;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0FU;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07U;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the string is refused here, before the loop reads its
    // bytes.
    if (i + n > s.size()) return 0;
    // Each further byte must look like 10xxxxxx and adds six bits. E2 82 AC starts with 2, becomes
    // 0x82 and then 0x20AC, the euro sign.
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0U) != 0x80U) return 0;
        cp = (cp << 6U) | (b(i + k) & 0x3FU);
    }
    // The least code point that needs n bytes, indexed by n. It refuses overlong forms: E0 80 80
    // decodes to 0, which is below 0x800. The surrogates are refused as well, so ED A0 80, which
    // decodes to 0xD800, gives 0.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

std::string hex_escape(unsigned code)
{
    // Six characters and the closing zero fit in the eight bytes. The callers pass codes below
    // 0x80, so four hex digits are enough; "<" becomes the escape with 003c.
    char esc[8];
    std::snprintf(esc, sizeof esc, "\\u%04x", code);
    return esc;
}

std::string number(double v, int decimals)
{
    // Fixed notation with the given number of decimals: 1.23456 with 3 gives 1.235. The value has
    // to be finite, as JSON has no form for infinity or NaN. The times, degrees and speeds written
    // here are far shorter than the buffer.
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// The content security policy's source for exactly this inline text: its SHA-256 in base64.
std::string hash_source(std::string_view text)
{
    // The pointer frees the context with av_free, the partner of av_sha_alloc, on each way out of
    // the function.
    const std::unique_ptr<AVSHA, decltype(&av_free)> sha(av_sha_alloc(), &av_free);
    uint8_t digest[32] = {};
    if (sha) {
        av_sha_init(sha.get(), 256);
        av_sha_update(sha.get(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
        av_sha_final(sha.get(), digest);
    }
    // The 32 bytes of the digest make 44 base64 characters, and the macro adds one for the closing
    // zero. The single quotes put round the result are part of the policy's syntax.
    char b64[AV_BASE64_SIZE(sizeof digest)] = {};
    av_base64_encode(b64, sizeof b64, digest, sizeof digest);
    return "'sha256-" + std::string(b64) + "'";
}

const char* kind_name(Kind k)
{
    // The script uses these words as they are, for CSS classes and for choosing a timeline lane,
    // so a new kind needs a word here, a style and a lane. A value that matches no case falls
    // through to "ordinary".
    switch (k) {
    case Kind::Event: return "event";
    case Kind::Park: return "park";
    case Kind::Ordinary: break;
    }
    return "ordinary";
}

// A JSON array of `items`, each written by `put`.
template <typename Range, typename Put>
std::string array(const Range& items, Put put)
{
    // The comma goes before each item but the first, so an empty range gives "[]". What put
    // returns is inserted unchanged and must itself be valid JSON.
    std::string out = "[";
    bool first = true;
    for (const auto& item : items) {
        if (!first) out += ',';
        first = false;
        out += put(item);
    }
    return out + "]";
}

std::string triple(const std::array<int, 3>& v)
{
    return array(v, [](int x) { return std::to_string(x); });
}

std::string impact_json(const Impact& m)
{
    // The times and the six value arrays run side by side: entry i of each belongs to the same
    // sample, and the script relies on this when it draws them.
    std::string out = "{\"t\":" + array(m.t, [](double t) { return number(t, 3); });
    const char* names[] = {"x", "y", "z"};
    for (int k = 0; k < 3; ++k) {
        // Samples go under x, y and z, and their measures under mx, my and mz. The name is made a
        // std::string first because two C strings cannot be joined with +.
        out += ",\"" + std::string(names[k]) + "\":" + array(m.axis[k], [](int v) { return std::to_string(v); });
        out += ",\"m" + std::string(names[k]) + "\":" + array(m.measure[k], [](int v) { return std::to_string(v); });
    }
    out += ",\"thresholds\":" + array(m.thresholds, [](const ThresholdStep& s) {
        return "{\"t\":" + number(s.t, 3) + ",\"v\":" + triple(s.value) + "}";
    });
    out += ",\"shocks\":" + array(m.shocks, [](const Shock& s) {
        return "{\"t\":" + number(s.t, 3) + ",\"axis\":" + std::to_string(s.axis) + "}";
    });
    return out + "}";
}

std::string recording_json(const RecordingView& r)
{
    // The opening brace is written alone and each key after the first brings its own comma, so a
    // new key can be added anywhere below "name" without touching its neighbours.
    std::string out = "{";
    out += "\"name\":" + page_json_string(r.name);
    out += ",\"video\":" + page_json_string(r.video);
    out += ",\"kind\":\"" + std::string(kind_name(r.kind)) + "\"";
    // Written as a plain number, which the script reads as a double. Milliseconds of a clock are
    // far below 2^53, so they stay exact.
    out += ",\"start_ms\":" + std::to_string(r.start_ms);
    out += ",\"time_zone\":" + std::to_string(r.time_zone);
    out += ",\"speed_unit\":\"" + std::string(r.miles ? "mph" : "km/h") + "\"";
    out += ",\"duration\":" + number(r.duration_s, 3);
    out += ",\"pictures\":" + std::to_string(r.pictures);
    out += ",\"notes\":" + array(r.notes, [](const std::string& n) { return page_json_string(n); });
    // The arrays are appended piece by piece: GCC 12 at -O3 falsely reports an overlap in
    // "literal" + string.
    out += ",\"park\":" + array(r.park, [](const Span& s) {
        return std::string("[").append(number(s.from, 3)).append(",").append(number(s.to, 3)).append("]");
    });
    // A row is time, fix flag, latitude, longitude, speed, and the script picks them by index 0 to
    // 4, so new values belong at the end. Seven decimals of a degree are about 1 cm of latitude.
    out += ",\"gps\":" + array(r.gps, [](const GpsPoint& p) {
        return std::string("[")
            .append(number(p.t, 3))
            .append(p.valid ? ",1," : ",0,")
            .append(number(p.lat, 7))
            .append(",")
            .append(number(p.lon, 7))
            .append(",")
            .append(number(p.speed, 2))
            .append("]");
    });
    out += ",\"impact\":" + impact_json(r.impact);
    // A missing event is written as null, which the script tests to hide its button and to leave
    // out the marks.
    if (r.event)
        out += ",\"event\":{\"t\":" + number(r.event->t, 3) + ",\"shock\":" + (r.event->shock ? "true" : "false") + "}";
    else
        out += ",\"event\":null";
    return out + "}";
}

}  // namespace

std::string page_json_string(std::string_view s)
{
    std::string q = "\"";
    for (std::size_t i = 0; i < s.size();) {
        // Unsigned again, so that the comparison with 0x80 splits ASCII from the bytes of longer
        // sequences.
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
            case '"': q += "\\\""; break;
            case '\\': q += "\\\\"; break;
            case '<':
            case '>':
            case '&':
            // The single quote is escaped as well. JSON accepts any character in this form, so
            // parsing gives the original text back.
            case '\'': q += hex_escape(c); break;
            // DEL is escaped along with the control characters, though JSON would allow it bare.
            // Both arms of the choice have to be strings, hence the one-character std::string.
            default: q += c < 0x20 || c == 0x7F ? hex_escape(c) : std::string(1, static_cast<char>(c));
            }
            ++i;
            continue;
        }
        // From here on the byte is 0x80 or above, and the sequence is either copied whole or not
        // at all.
        const std::size_t n = utf8_length(s, i);
        if (n == 0) {
            // Only one byte is skipped, so that reading finds the next good character at once. A
            // broken sequence may therefore give several replacement marks: ED A0 80 gives three.
            q += "\\ufffd";
            ++i;
            continue;
        }
        const std::string_view seq = s.substr(i, n);
        // These are the bytes of U+2028 and U+2029. JSON allows them bare, but older JavaScript
        // took them for line ends inside a string literal.
        if (seq == "\xE2\x80\xA8") q += "\\u2028";
        else if (seq == "\xE2\x80\xA9") q += "\\u2029";
        else q += seq;
        i += n;
    }
    return q + "\"";
}

bool valid_tile_url(std::string_view url)
{
    if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
    // Control characters and the backtick are refused too. Bytes from 0x80 up pass, because the
    // cast keeps them from counting as negative. page_html does not call this check, so its caller
    // has to make it before setting the tile address.
    for (const char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '\\' || c == '<' ||
            c == '>' || c == '`')
            return false;
    // The three marks may stand in any order, but each must be there in lower case, as the script
    // replaces exactly these.
    return url.find("{z}") != std::string_view::npos && url.find("{x}") != std::string_view::npos &&
           url.find("{y}") != std::string_view::npos;
}

std::string page_data_json(const CardPage& card)
{
    // No tile address and no configuration are both written as null, which the script tests: the
    // first leaves the map background out, the second changes the caption of the impact chart.
    std::string out = "{\"recordings\":" + array(card.recordings, recording_json);
    out += ",\"tiles\":" + (card.tiles.empty() ? std::string("null") : page_json_string(card.tiles));
    if (card.thresholds)
        out += ",\"config\":{\"thresholds\":" + triple(card.thresholds->normal) +
               ",\"park_thresholds\":" + triple(kParkThresholds) +
               ",\"detection\":" + (card.thresholds->detection ? "true" : "false") + "}";
    else
        out += ",\"config\":null";
    return out + "}";
}

std::string page_html(const CardPage& card)
{
    // Only the page's own script and styles run; videos come from beside the page, and
    // nothing else is fetched unless a tile server was named.
    const std::string policy = "default-src 'none'; script-src " + hash_source(kPageScript) +
                               "; style-src " + hash_source(kPageStyle) + "; media-src 'self' file:; img-src data:" +
                               (card.tiles.empty() ? "" : " http: https:");
    // The charset comes first, so the browser knows the encoding before it meets names and notes
    // in other scripts.
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    // The policy applies to what follows it in the document, so it must stay ahead of the style
    // and script elements. Its sources use single quotes and base64, which cannot end the
    // double-quoted attribute.
    html += "<meta http-equiv=\"Content-Security-Policy\" content=\"" + policy + "\">\n";
    html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    // The empty data icon keeps the browser from asking for a favicon, and the policy's img-src
    // allows data addresses.
    html += "<link rel=\"icon\" href=\"data:,\">\n<title>Recordings</title>\n<style>";
    // The hash covers the exact text between the tags. A line break or space added between the
    // opening tag and the text would change it, and the browser would refuse the styles; the same
    // holds for the script below.
    html += kPageStyle;
    html += "</style>\n</head>\n<body>";
    html += kPageBody;
    // A block of this type is data and is not run, so it needs no hash of its own in the policy.
    html += "<script type=\"application/json\" id=\"card-data\">";
    html += page_data_json(card);
    // The data block and the body have to stand before the script, which runs as soon as it is
    // read and looks up their elements by id at once.
    html += "</script>\n<script>";
    html += kPageScript;
    html += "</script>\n</body>\n</html>\n";
    return html;
}

}  // namespace qrview
