/*
 * Converts the format's records between structs and their byte images. One template, fields, names
 * each record's members in file order; run with a Writer it encodes, with a Reader it decodes, so
 * the two directions cannot drift apart. Numbers are stored low byte first whatever the machine's
 * own order. The public functions at the end fix the record type and the image size for each
 * conversion.
 */
#include "qrformat/records.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

// These checks tie the structs to the image sizes and to the offsets of chosen fields; padding or
// a moved member stops the build. FRAMEINFO, for one, ends with a 4-byte checksum at 24, which
// makes 28 bytes.
static_assert(sizeof(FRAMEINFO) == qrf::kFrameInfoSize);
static_assert(offsetof(FRAMEINFO, type) == 4 && offsetof(FRAMEINFO, event) == 6);
static_assert(offsetof(FRAMEINFO, time_sec) == 8 && offsetof(FRAMEINFO, checksum) == 24);
static_assert(sizeof(FILEINFO) == qrf::kFileInfoSize);
static_assert(offsetof(FILEINFO, stime) == 28 && offsetof(FILEINFO, pPrevGFrame) == 44);
static_assert(offsetof(FILEINFO, pass) == 56 && offsetof(FILEINFO, memo) == 76);
static_assert(offsetof(FILEINFO, checksum) == 108);
static_assert(sizeof(GPS) == qrf::kGpsSize);
static_assert(sizeof(GDATA) == qrf::kGDataSize);
static_assert(sizeof(SYSCFG) == qrf::kSysCfgSize);
// Fourteen 2-byte fields put options at 28; its 4 bytes and three reserved fields of 2 put pass at
// 38.
static_assert(offsetof(SYSCFG, options) == 28 && offsetof(SYSCFG, pass) == 38);
static_assert(offsetof(SYSCFG, memo) == 58 && offsetof(SYSCFG, reserved_4) == 90);

namespace qrf {

uint16_t get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get_u32(const uint8_t* p)
{
    // Each byte is widened before the shift: as a plain int, a top byte of 0x80 or more shifted by
    // 24 would not fit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void put_u16(uint8_t* p, uint16_t v)
{
    // 0x1234 is stored as 34 12.
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

namespace {

// Walks a byte image field by field in one direction or the other, so that each record's
// layout is written down once and serves both encoding and decoding.
class Writer {
public:
    // Neither this class nor Reader checks for the end of the image; the caller's buffer must hold
    // the whole record.
    explicit Writer(uint8_t* p) : p_(p) {}
    void u8(uint8_t v) { *p_++ = v; }
    void u16(uint16_t v) { put_u16(p_, v); p_ += 2; }
    void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
    void u32(uint32_t v) { put_u32(p_, v); p_ += 4; }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void bytes(const void* v, std::size_t n) { std::memcpy(p_, v, n); p_ += n; }
private:
    uint8_t* p_;
};

// Has the same method names as Writer but takes references, which is what lets one call in fields
// either store a member or fill it.
class Reader {
public:
    explicit Reader(const uint8_t* p) : p_(p) {}
    void u8(uint8_t& v) { v = *p_++; }
    void u16(uint16_t& v) { v = get_u16(p_); p_ += 2; }
    // The bits are kept and read as signed, so FF FF becomes -1.
    void i16(int16_t& v) { v = static_cast<int16_t>(get_u16(p_)); p_ += 2; }
    void u32(uint32_t& v) { v = get_u32(p_); p_ += 4; }
    void i32(int32_t& v) { v = static_cast<int32_t>(get_u32(p_)); p_ += 4; }
    void bytes(void* v, std::size_t n) { std::memcpy(v, p_, n); p_ += n; }
private:
    const uint8_t* p_;
};

// The order and width of the calls are the file layout: swapping two, or changing a width, makes
// existing recordings unreadable. A new field also needs the size constant and the checks above to
// follow.
template <class IO, class R>
void fields(IO& io, R& r)
{
    if constexpr (std::is_same_v<std::remove_const_t<R>, FRAMEINFO>) {
        io.u32(r.size); io.u16(r.type); io.u16(r.event); io.u32(r.time_sec); io.u32(r.time_msec);
        io.u32(r.sequence); io.u32(r.pPrevFrame); io.u32(r.checksum);
    } else if constexpr (std::is_same_v<std::remove_const_t<R>, FILEINFO>) {
        io.bytes(r.magic, sizeof r.magic);
        // After the magic, the fields up to reserved_2 take 20 bytes; with stime at 28, that
        // leaves 8 for the magic.
        io.u16(r.model_id); io.u16(r.sys_serial); io.u16(r.hw_version); io.u16(r.reserved_1);
        io.u32(r.sw_version); io.u8(r.sys_lang); io.u8(r.video_res); io.i16(r.time_zone);
        io.u8(r.sys_carType); io.u8(r.sys_speedType); io.u16(r.reserved_2);
        io.u32(r.stime); io.u32(r.etime); io.u32(r.size); io.u16(r.event); io.u16(r.reserved_3);
        // The GPS offset comes before the picture offset, at 44 and 48.
        io.u32(r.pPrevGFrame); io.u32(r.pPrevVFrame); io.u32(r.eventTime);
        io.bytes(r.pass, sizeof r.pass); io.bytes(r.memo, sizeof r.memo); io.i32(r.checksum);
    } else if constexpr (std::is_same_v<std::remove_const_t<R>, GPS>) {
        io.u32(r.time); io.i32(r.latitude); io.i32(r.longitude); io.i32(r.altitude);
        io.u32(r.speed); io.u32(r.course); io.i32(r.geoid); io.u32(r.hdop);
        io.u8(r.satellites); io.u8(r.quality); io.u8(r.valid); io.u8(r.system);
    } else if constexpr (std::is_same_v<std::remove_const_t<R>, GDATA>) {
        // All values of one entry of data are stored together before the next entry, and the sums
        // follow them.
        for (auto& axis : r.data)
            for (auto& v : axis) io.i32(v);
        for (auto& v : r.sum) io.i32(v);
    } else {
        // Any other type fails to compile here instead of being laid out as a SYSCFG.
        static_assert(std::is_same_v<std::remove_const_t<R>, SYSCFG>);
        io.u16(r.videoRes); io.u16(r.PostEventTime); io.u16(r.GSX); io.u16(r.GSY); io.u16(r.GSZ);
        io.u16(r.alarm_speed); io.u16(r.sndFlag); io.i16(r.sndVolume); io.i16(r.EventVolume);
        io.i16(r.timezone); io.u16(r.summerTime); io.u16(r.unitType); io.u16(r.carType);
        io.u16(r.default_lcd_on); io.u32(r.options); io.u16(r.reserved_1); io.u16(r.reserved_2);
        io.u16(r.reserved_3); io.bytes(r.pass, sizeof r.pass); io.bytes(r.memo, sizeof r.memo);
        io.u16(r.reserved_4);
    }
}

// The writer takes values, so const records pass through a copy.
template <class R, std::size_t N>
void encode_record(const R& in, std::span<uint8_t, N> out)
{
    R copy = in;
    Writer w(out.data());
    fields(w, copy);
}

// R cannot be deduced from the bytes, so callers name it.
template <class R, std::size_t N>
R decode_record(std::span<const uint8_t, N> in)
{
    R r{};
    Reader rd(in.data());
    fields(rd, r);
    return r;
}

}  // namespace

// The spans have a fixed length, so a buffer array of the wrong size is refused at compile time.
// encode is chosen by the type of its record; the decoders differ only in what they return, which
// cannot select an overload, so each has its own name.
void encode(const FRAMEINFO& in, std::span<uint8_t, kFrameInfoSize> out) { encode_record(in, out); }
FRAMEINFO decode_frameinfo(std::span<const uint8_t, kFrameInfoSize> in) { return decode_record<FRAMEINFO>(in); }
void encode(const FILEINFO& in, std::span<uint8_t, kFileInfoSize> out) { encode_record(in, out); }
FILEINFO decode_fileinfo(std::span<const uint8_t, kFileInfoSize> in) { return decode_record<FILEINFO>(in); }
void encode(const GPS& in, std::span<uint8_t, kGpsSize> out) { encode_record(in, out); }
GPS decode_gps(std::span<const uint8_t, kGpsSize> in) { return decode_record<GPS>(in); }
void encode(const GDATA& in, std::span<uint8_t, kGDataSize> out) { encode_record(in, out); }
GDATA decode_gdata(std::span<const uint8_t, kGDataSize> in) { return decode_record<GDATA>(in); }
void encode(const SYSCFG& in, std::span<uint8_t, kSysCfgSize> out) { encode_record(in, out); }
SYSCFG decode_syscfg(std::span<const uint8_t, kSysCfgSize> in) { return decode_record<SYSCFG>(in); }

}  // namespace qrf
