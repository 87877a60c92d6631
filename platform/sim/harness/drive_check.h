// The invariants of a drive, checked on what a run of qr5150-sim left in ROOT (the card and the
// event log) against its scenario:
// - the run ended with status 0;
// - the watchdog never expired, unless the card had been removed;
// - every recording verifies and is closed, and every picture in it decodes (a recording left
//   open by a card removal is only checked as far as it goes);
// - no recording spans more than its rules allow (an ordinary one 300 s and the key picture
//   that ends it, an event one its history and at most 300 s of event), and no ordinary one
//   holds a key picture taken after its split was due;
// - whenever an ordinary file was opened, both directories were within their quotas;
// - while the unit had power and recorded, no two recorded pictures lie more than two seconds
//   apart (playback, power loss, write failures and files the quotas removed excepted).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace harness {

// The length rules' faults for one recording (its name under the card, as "data/event/..."),
// from the capture times in seconds of its pictures and of its key pictures.
std::vector<std::string> length_faults(const std::string& name, const std::vector<double>& captured,
                                       const std::vector<double>& keys);

std::vector<std::string> check_drive(const std::filesystem::path& root, const std::filesystem::path& scenario,
                                     int exit_status);

}  // namespace harness
