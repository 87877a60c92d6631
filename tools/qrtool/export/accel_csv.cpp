/*
 * Turns the GPS records of a scan into CSV text, unrolling each record's ring of samples from
 * oldest to newest and dating every sample back from the record's own time.
 */
#include "export/accel_csv.h"

#include <cstdio>

#include "export/accel_order.h"
#include "export/gps_units.h"

namespace qrexport {

std::string accel_csv_text(const Scan& scan)
{
    std::string csv = "video_time_s,gps_time_utc,x_mg,y_mg,z_mg,ring_index\n";
    for (const auto& r : scan.gps) {
        const int oldest = oldest_sample_index(r.accel);
        for (int j = 0; j < kAccelSamples; ++j) {
            // With the oldest sample at 38 the order is 38, 39, 0, 1 and so on. The first row lies
            // 39 x 25 = 975 ms before the record, the last one 0 ms.
            const int index = (oldest + j) % kAccelSamples;
            const int64_t before_ms = int64_t{kAccelSamples - 1 - j} * kAccelPeriodMs;
            char video[32] = "";
            // Samples from before the first picture get a negative time.
            if (scan.pictures > 0)
                std::snprintf(video, sizeof video, "%.3f",
                              static_cast<double>(r.record_ms - before_ms - scan.first_picture_ms) / 1000.0);
            const std::string gps_time =
                r.fix.valid != 1 ? "" : iso_utc(utc_seconds(r.fix.time, scan.time_zone()) * 1000 - before_ms, true);
            char row[160];
            std::snprintf(row, sizeof row, "%s,%s,%d,%d,%d,%d\n", video, gps_time.c_str(), r.accel.data[0][index],
                          r.accel.data[1][index], r.accel.data[2][index], index);
            csv += row;
        }
    }
    return csv;
}

Outcome write_accel_csv(const Scan& scan, const std::filesystem::path& out)
{
    if (scan.gps.empty()) return Outcome::nothing("no GPS records");
    return write_text(out, accel_csv_text(scan));
}

}  // namespace qrexport
