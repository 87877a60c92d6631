// The records' bytes on the card, pinned against images written out by hand from the layout
// tables, and read back to the same values.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "qrformat/records.h"

namespace {

// "00 20 ff" -> {0x00, 0x20, 0xFF}; "z12" stands for twelve zero bytes.
std::vector<uint8_t> image(const std::string& text)
{
    std::vector<uint8_t> out;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        if (word[0] == 'z')
            out.insert(out.end(), std::stoul(word.substr(1)), 0);
        else
            out.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
    }
    return out;
}

template <std::size_t N>
std::vector<uint8_t> bytes_of(const std::array<uint8_t, N>& a)
{
    return {a.begin(), a.end()};
}

TEST(ByteImage, FrameInfo)
{
    FRAMEINFO h{};
    h.size = 8192;
    h.type = 4;
    h.time_sec = 1236264365;
    h.time_msec = 345000;
    h.sequence = 7;
    h.pPrevFrame = 0xFFFFFFFF;
    h.checksum = qrf::kMarkerAudio;
    const auto expected = image("00 20 00 00  04 00  00 00  AD E5 AF 49  A8 43 05 00  07 00 00 00  FF FF FF FF  57 53 4B 02");
    std::array<uint8_t, qrf::kFrameInfoSize> out{};
    qrf::encode(h, out);
    EXPECT_EQ(bytes_of(out), expected);
    const FRAMEINFO back = qrf::decode_frameinfo(out);
    EXPECT_EQ(std::memcmp(&back, &h, sizeof h), 0);
    // The marker reads "WSK" in memory order.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()) + 24, 3), "WSK");
}

TEST(ByteImage, FileInfo)
{
    FILEINFO fi{};
    std::memcpy(fi.magic, "Tramelok", 8);
    fi.model_id = 4;
    fi.sys_serial = 19283;
    fi.hw_version = 2;
    fi.sw_version = 0x0101014B;
    fi.sys_lang = 0x55;
    fi.video_res = 1;
    fi.time_zone = -5;
    fi.sys_carType = 3;
    fi.sys_speedType = 1;
    fi.stime = 0x01020304;
    fi.etime = 0x01020310;
    fi.size = 0x00A0B0C0;
    fi.event = 1;
    fi.pPrevGFrame = 0x1234;
    fi.pPrevVFrame = 0xFFFFFFFF;
    fi.eventTime = 1236264365;
    std::memcpy(fi.pass, "secret", 6);
    std::memcpy(fi.memo, "memo!", 5);
    fi.checksum = -3;
    const auto expected = image(
        "54 72 61 6D 65 6C 6F 6B  04 00  53 4B  02 00  00 00  4B 01 01 01  55  01  FB FF  03  01  00 00 "
        "04 03 02 01  10 03 02 01  C0 B0 A0 00  01 00  00 00  34 12 00 00  FF FF FF FF  AD E5 AF 49 "
        "73 65 63 72 65 74 z14  6D 65 6D 6F 21 z27  FD FF FF FF");
    ASSERT_EQ(expected.size(), qrf::kFileInfoSize);
    std::array<uint8_t, qrf::kFileInfoSize> out{};
    qrf::encode(fi, out);
    EXPECT_EQ(bytes_of(out), expected);
    const FILEINFO back = qrf::decode_fileinfo(out);
    EXPECT_EQ(std::memcmp(&back, &fi, sizeof fi), 0);
}

TEST(ByteImage, Gps)
{
    GPS g{};
    g.time = 12345678;
    g.latitude = -2;
    g.longitude = 0x07654321;
    g.altitude = -1;
    g.speed = 100;
    g.course = 256;
    g.geoid = -20;
    g.hdop = 9;
    g.satellites = 7;
    g.quality = 1;
    g.valid = 1;
    g.system = 2;
    const auto expected = image(
        "4E 61 BC 00  FE FF FF FF  21 43 65 07  FF FF FF FF  64 00 00 00  00 01 00 00  EC FF FF FF  09 00 00 00  "
        "07 01 01 02");
    std::array<uint8_t, qrf::kGpsSize> out{};
    qrf::encode(g, out);
    EXPECT_EQ(bytes_of(out), expected);
    const GPS back = qrf::decode_gps(out);
    EXPECT_EQ(std::memcmp(&back, &g, sizeof g), 0);
}

TEST(ByteImage, GDataIsAxisMajorWithSumsBehind)
{
    GDATA d{};
    d.data[0][0] = 1;
    d.data[0][39] = -1;
    d.data[1][0] = 0x100;
    d.data[2][39] = 0x7FFFFFFF;
    d.sum[0] = 10;
    d.sum[1] = -10;
    d.sum[2] = 0x01020304;
    const auto expected = image(
        "01 00 00 00  z152  FF FF FF FF  00 01 00 00  z312  FF FF FF 7F  0A 00 00 00  F6 FF FF FF  04 03 02 01");
    ASSERT_EQ(expected.size(), qrf::kGDataSize);
    std::array<uint8_t, qrf::kGDataSize> out{};
    qrf::encode(d, out);
    EXPECT_EQ(bytes_of(out), expected);
    const GDATA back = qrf::decode_gdata(out);
    EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0);
}

TEST(ByteImage, SysCfg)
{
    SYSCFG c{};
    c.videoRes = 1;
    c.PostEventTime = 2;
    c.GSX = 0x0304;
    c.GSY = 5;
    c.GSZ = 6;
    c.alarm_speed = 120;
    c.sndFlag = 1;
    c.sndVolume = -1;
    c.EventVolume = 3;
    c.timezone = 21;
    c.unitType = 1;
    c.carType = 2;
    c.default_lcd_on = 1;
    c.options = 0x11223344;
    std::memcpy(c.pass, "pw", 2);
    std::memcpy(c.memo, "m", 1);
    c.reserved_4 = 0xBEEF;
    const auto expected = image(
        "01 00  02 00  04 03  05 00  06 00  78 00  01 00  FF FF  03 00  15 00  00 00  01 00  02 00  01 00  "
        "44 33 22 11  z6  70 77 z18  6D z31  EF BE");
    ASSERT_EQ(expected.size(), qrf::kSysCfgSize);
    std::array<uint8_t, qrf::kSysCfgSize> out{};
    qrf::encode(c, out);
    EXPECT_EQ(bytes_of(out), expected);
    const SYSCFG back = qrf::decode_syscfg(out);
    EXPECT_EQ(std::memcmp(&back, &c, sizeof c), 0);
}

}  // namespace
