// CPU time the device models take. In a lockstep drive the models run on the firmware's own
// threads (reading the picture counter renders the picture), so per-thread totals cannot tell
// the two apart: each call from the backend into a model adds the calling thread's CPU time
// (CLOCK_THREAD_CPUTIME_ID) over the call to that model's account, but for the requests the
// firmware polls and for seeks, which cost less than the metering; the camera meters the drawing
// of a new picture, which such a poll sets off, itself.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace sim {

enum class Model { Camera, Audio, Gps, Card, Other };
inline constexpr size_t kModels = 5;

class CpuMeter {
public:
    class Scope {
    public:
        Scope(CpuMeter& meter, Model model);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        CpuMeter& meter_;
        Model model_;
        int64_t start_ns_;
    };

    double seconds(Model model) const;
    double models_seconds() const;
    // "camera 0.512 s, audio 0.101 s, ..."
    std::string breakdown() const;

    // CPU time of the calling thread, and of the whole process, in nanoseconds.
    static int64_t thread_ns();
    static int64_t process_ns();

private:
    std::array<std::atomic<int64_t>, kModels> ns_{};
};

}  // namespace sim
