// The acceleration history as CSV: one row per sample, with the GPS time and the video time it
// belongs to. The 40 samples of a GPS record are the second before the record, 25 ms apart,
// the newest at the record's time; their order comes from accel_order.h, and ring_index gives
// each sample's place in the stored ring.
#pragma once

#include <filesystem>
#include <string>

#include "export/outcome.h"
#include "export/scan.h"

namespace qrexport {

// Columns: video_time_s (from the first picture; empty without pictures), gps_time_utc (empty
// when the record holds no valid fix: the receiver's time without one is not to be trusted),
// x_mg, y_mg, z_mg (the sensor's sample values: thousandths of gravity), ring_index.
std::string accel_csv_text(const Scan& scan);
Outcome write_accel_csv(const Scan& scan, const std::filesystem::path& out);

}  // namespace qrexport
