// A booted virtual unit with the control device open and the GPS, sensor and LED state of the
// firmware as a fresh start leaves it.
#pragma once

#include <string>
#include <string_view>

#include "sim_fixture.h"

namespace sensorstest {

class SensorsFixture : public simtest::SimFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Feeds the bytes to the sentence assembler as one chunk.
    static void feed(std::string_view bytes);
    // The sensor's next reading at rest, as raw 10-bit fields.
    void rest(int x, int y, int z);
    // Levels of a GPIO line as the event log recorded its changes: (sim time, value).
    std::vector<std::pair<double, int>> line_changes(int line) const;
};

// "$" + body + "*hh\r\n" with the body's checksum.
std::string sentence(std::string_view body);

}  // namespace sensorstest
