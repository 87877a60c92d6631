// Any bytes exported as the acceleration CSV, in memory: forty rows per GPS record.
#include <algorithm>

#include "export/accel_csv.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto in = fuzz::stream(data, size);
    const auto scan = qrexport::scan_recording(in, size);
    const std::string text = qrexport::accel_csv_text(scan);
    const auto rows = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    fuzz::require(rows == 1 + 40 * scan.gps.size(), "a header and forty rows per GPS record");
    fuzz::require(text.size() <= 128 * rows, "bounded rows");
    return 0;
}
