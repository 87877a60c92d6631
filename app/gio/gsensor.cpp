// The acceleration history and the impact detector that starts and extends event recordings.
#include "gio/gsensor.h"

#include <cstdlib>
#include <cstring>

#include "video/capture.h"
#include "plat/board.h"
#include "plat/plat.h"
#include "vorn.h"

GDATA g_GData{};
std::mutex gdata_lock;
BMA150_DATA BMA150_data{};
std::atomic<int> nRecStatus{0};

namespace {

int nIndex = 0;
uint8_t bFirst = 1;
int sx = 0;
int sy = 0;
int sz = 0;

// Thresholds of the smoothed deviation while parked, whatever the settings.
constexpr int kParkLimitX = 80;
constexpr int kParkLimitY = 80;
constexpr int kParkLimitZ = 700;
// A sensitivity of 10 on all three axes switches detection off.
constexpr int kDetectionOff = 10;

// The driver leaves a 10-bit two's-complement sample in the low bits; the firmware keeps the
// field cut to those bits and works in steps of 8.
int sample_value(int16_t& field)
{
    field = static_cast<int16_t>(field & 0x3FF);
    return (field & 0x200) != 0 ? 8 * (field - 1024) : 8 * field;
}

// Request 42 into the last sample; a failed request leaves the previous one. The recorder reads
// the temperature from its own thread without the lock, so that one field is an atomic word.
void read_sample()
{
    BMA150_DATA sample = BMA150_data;
    plat::ioctl(gVornDev, board::kReqSensor, static_cast<void*>(&sample));
    BMA150_data.acc_x = sample.acc_x;
    BMA150_data.acc_y = sample.acc_y;
    BMA150_data.acc_z = sample.acc_z;
    std::atomic_ref(BMA150_data.temperature).store(sample.temperature);
}

bool triggered()
{
    if (g_system.nModePark != 0) return sx > kParkLimitX || sy > kParkLimitY || sz > kParkLimitZ;
    const SYSCFG& c = g_system.config;
    return sx > 100 * c.GSX || sy > 100 * c.GSY || sz > 100 * c.GSZ;
}

void on_trigger()
{
    if (g_system.bEvent != 0)
        SetRecordStartTime();
    else if (gVornPower == 0)
        g_system.bEvent = 1;
}

}  // namespace

void gsensor_clear_history()
{
    std::lock_guard lock(gdata_lock);
    std::memset(&g_GData, 0, sizeof g_GData);
    nIndex = 0;
}

void gsensor_reset()
{
    gsensor_clear_history();
    std::lock_guard lock(gdata_lock);
    BMA150_data.acc_x = BMA150_data.acc_y = BMA150_data.acc_z = 0;
    std::atomic_ref(BMA150_data.temperature).store(0);
    bFirst = 1;
    sx = sy = sz = 0;
    nRecStatus = 0;
}

void SetGData()
{
    read_sample();
    std::lock_guard lock(gdata_lock);
    int32_t* sum = g_GData.sum;
    const int v[3] = {sample_value(BMA150_data.acc_x), sample_value(BMA150_data.acc_y),
                      sample_value(BMA150_data.acc_z)};
    for (int k = 0; k < 3; ++k) g_GData.data[k][nIndex] = v[k];
    if (bFirst != 0) {
        for (int k = 0; k < 3; ++k) sum[k] = v[k];
        bFirst = 0;
    } else {
        sx = (sx + std::abs(v[0] - sum[0])) / 2;
        sy = (sy + std::abs(v[1] - sum[1])) / 2;
        sz = (sz + std::abs(v[2] - sum[2])) / 2;
        const SYSCFG& c = g_system.config;
        const bool off = c.GSX == kDetectionOff && c.GSY == kDetectionOff && c.GSZ == kDetectionOff;
        if (!off && triggered()) on_trigger();
        for (int k = 0; k < 3; ++k) sum[k] = (sum[k] + v[k]) / 2;
    }
    nIndex = (nIndex + 1) % 40;
}

void GetGData(GDATA* pGData)
{
    std::lock_guard lock(gdata_lock);
    *pGData = g_GData;
    ++nRecStatus;
}

void GetGDataSingle(int* xg, int* yg, int* zg, int* te)
{
    read_sample();
    *xg = sample_value(BMA150_data.acc_x);
    *yg = sample_value(BMA150_data.acc_y);
    *zg = sample_value(BMA150_data.acc_z);
    *te = GetTempData();
}

int GetTempData() { return std::atomic_ref(BMA150_data.temperature).load() / 2 - 30; }
