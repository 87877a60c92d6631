// The order of the 40 acceleration samples in a GPS record.
//
// Each axis is a ring whose next write position, the oldest sample, is not stored. The
// baselines are: every sample replaces a baseline b by (b + sample) / 2, so a baseline is the
// ring's samples weighted by halves from the newest back. Replaying that from each possible
// oldest position and comparing with the stored baselines finds the position; where several
// fit as well (a steady signal, in which the order hardly matters), the stored order is
// taken, oldest at index 0.
#pragma once

#include "qrformat/records.h"

namespace qrexport {

inline constexpr int kAccelSamples = 40;
inline constexpr int kAccelPeriodMs = 25;

// Index (0 to 39) of the oldest sample of every axis.
int oldest_sample_index(const GDATA& g);

}  // namespace qrexport
