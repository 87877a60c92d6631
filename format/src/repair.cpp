#include "qrformat/repair.h"

#include <algorithm>
#include <istream>
#include <streambuf>
#include <variant>
#include <vector>

#include "qrformat/picture_size.h"
#include "qrformat/record_reader.h"
#include "qrformat/verify.h"

namespace qrf {

namespace {

// A read-only stream over a RepairFile, for the format's readers.
class RepairStreamBuf : public std::streambuf {
public:
    RepairStreamBuf(RepairFile& file, uint64_t length) : file_(file), length_(length) {}
    // A read before the end gave nothing: what lies behind is unknown, not missing.
    bool read_failed() const { return read_failed_; }

protected:
    int_type underflow() override
    {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const std::size_t n = file_.read_at(next_, std::span(reinterpret_cast<uint8_t*>(buffer_.data()), buffer_.size()));
        if (n == 0) {
            read_failed_ = read_failed_ || next_ < length_;
            return traits_type::eof();
        }
        setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
        next_ += n;
        return traits_type::to_int_type(*gptr());
    }

    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override
    {
        const auto here = static_cast<off_type>(next_) - (egptr() - gptr());
        const off_type base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? here : static_cast<off_type>(length_);
        const off_type target = base + off;
        if (target < 0) return pos_type(off_type(-1));
        setg(nullptr, nullptr, nullptr);
        next_ = static_cast<uint64_t>(target);
        return pos_type(target);
    }

    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override
    {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }

private:
    RepairFile& file_;
    uint64_t length_;
    uint64_t next_ = 0;
    bool read_failed_ = false;
    std::array<char, 64 * 1024> buffer_{};
};

bool closed(std::istream& in, uint64_t length)
{
    const auto tail = read_fileinfo(in, length);
    const auto* fi = std::get_if<FILEINFO>(&tail);
    return fi != nullptr && fi->size == length;
}

}  // namespace

RepairSettings repair_settings(const SYSCFG& config)
{
    RepairSettings s;
    s.video_res = static_cast<uint8_t>(config.videoRes);
    s.time_zone = static_cast<int16_t>(time_zone_of(config));
    s.car_type = static_cast<uint8_t>(config.carType);
    s.speed_type = static_cast<uint8_t>(config.unitType);
    std::copy_n(config.memo, s.memo.size(), s.memo.begin());
    std::copy_n(config.pass, s.pass.size(), s.pass.begin());
    return s;
}

RepairReport repair_recording(RepairFile& file, const NameInfo& name, const RepairSettings& settings, bool dry_run)
{
    RepairReport report;
    const auto length = file.length();
    if (!length) {
        report.state = RepairState::Unrepairable;
        return report;
    }
    RepairStreamBuf buffer(file, *length);
    std::istream in(&buffer);
    if (closed(in, *length) && !buffer.read_failed()) return report;

    // Walk the records as the recorder wrote them: the first one it could not have written
    // there (torn, or bytes that are no record) ends the part that is kept.
    RecordReader reader(in, *length);
    RecordRules rules;
    uint64_t kept_end = 0;
    uint32_t first_time = 0;
    uint32_t last_time = 0;
    std::optional<VideoSize> pictures;
    while (auto r = reader.next()) {
        RecordRules before = rules;
        if (!rules.check(*r).empty()) {
            rules = before;
            break;
        }
        if (report.records == 0) first_time = r->info.time_sec;
        last_time = r->info.time_sec;
        if (!pictures && r->info.type == kTypeIFrame) pictures = picture_size(r->payload);
        ++report.records;
        kept_end = r->offset + kFrameInfoSize + r->info.size;
    }
    if (buffer.read_failed()) {
        report.state = RepairState::Unrepairable;
        return report;
    }

    // With no key picture to tell the size, a setting that names none left the unit at its
    // default size, and the file information says so as the recorder's own would.
    if (!pictures && !video_size(settings.video_res)) pictures = kDefaultVideoSize;
    FILEINFO fi = opened_fileinfo(video_res_for(pictures, settings.video_res), name.event, name.event_time);
    fi.time_zone = settings.time_zone;
    fi.sys_carType = settings.car_type;
    fi.sys_speedType = settings.speed_type;
    std::copy(settings.memo.begin(), settings.memo.end(), fi.memo);
    std::copy(settings.pass.begin(), settings.pass.end(), fi.pass);
    fi.stime = first_time;
    fi.etime = last_time;
    fi.size = static_cast<uint32_t>(kept_end + kFileInfoSize);
    fi.pPrevVFrame = rules.vframe_pt();
    fi.pPrevGFrame = rules.gframe_pt();
    fi.checksum = 0;  // no temperature reading belongs to a file closed after the fact

    report.state = RepairState::Repaired;
    report.cut = *length - kept_end;
    report.info = fi;
    if (dry_run) return report;

    std::array<uint8_t, kFileInfoSize> bytes{};
    encode(fi, bytes);
    if (!file.write_at(kept_end, bytes) || !file.truncate(kept_end + kFileInfoSize))
        report.state = RepairState::Unrepairable;
    return report;
}

}  // namespace qrf
