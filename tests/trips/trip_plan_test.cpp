// Putting recordings on one timeline: trips split at long gaps, recordings made before the
// clock was set, overlapping moments taken once, and the stretch a clip cuts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "export/overlay.h"
#include "export/trip.h"

namespace {

using qrexport::Range;
using qrexport::TripRecording;
using Use = qrexport::MontageRecord::Use;

// Milliseconds on a whole second, so the expected times below read as plain offsets. The braces
// make the product 64-bit; in 32 bits it would overflow.
constexpr int64_t kSetClock = int64_t{1236262029} * 1000;  // 5 March 2009, 14:07:09

// Pictures every 100 ms from `first_ms`, a key picture every 10th counted from `key_phase`,
// sequences from `first_sequence`; offsets count the pictures.
TripRecording recording(std::string name, int64_t first_ms, int count, uint32_t first_sequence, int key_phase = 0)
{
    TripRecording r;
    r.name = std::move(name);
    // With the default phase, pictures 0, 10, 20 and so on are key pictures, one at each full
    // second after `first_ms`. The last picture lies at `first_ms` + (count - 1) * 100, so 50
    // pictures end at 4.9 s, not at 5 s.
    for (int i = 0; i < count; ++i)
        r.pictures.push_back({static_cast<uint64_t>(i), first_ms + i * 100, first_sequence + static_cast<uint32_t>(i),
                              (i + key_phase) % 10 == 0});
    return r;
}

// Both sides of the limit are tried: a gap of exactly kTripGapMs still joins and one millisecond
// more splits, so the comparison has to be strict.
TEST(TripGroups, AGapAboveTheLimitEndsATripAndOnlyThen)
{
    struct Case {
        const char* what;
        int64_t gap_ms;  // from the last picture of one recording to the first of the next
        std::size_t trips;
    };
    const Case cases[] = {
        {"a split", 100, 1},
        {"a power dip", 6000, 1},
        {"the gap at the limit", qrexport::kTripGapMs, 1},
        {"a night", 10 * 3600 * 1000, 2},
        {"just above the limit", qrexport::kTripGapMs + 1, 2},
    };
    for (const auto& c : cases) {
        std::vector<TripRecording> r{recording("a", kSetClock, 50, 1)};
        // The gap counts from the last picture of "a", which therefore has to be in the vector
        // before "b" can be placed.
        r.push_back(recording("b", r[0].last_ms() + c.gap_ms, 50, 1));
        EXPECT_EQ(qrexport::group_trips(r, qrexport::kTripGapMs).size(), c.trips) << c.what;
    }
}

// The result holds indexes into `r` in order of start, whatever order they came in. Here "a"
// covers 0 to 9.9 s, the event 5 to 24.9 s, and "c" starts at 20 s. From "a" to "c" is 10.1 s, far
// above the limit of 1 s, so only the event file between them keeps the trip whole.
TEST(TripGroups, AnEventFileInsideTheDriveAndRecordingsGivenOutOfOrderStayOneTrip)
{
    std::vector<TripRecording> r{recording("c", kSetClock + 20000, 100, 201), recording("a", kSetClock, 100, 1),
                                 recording("event", kSetClock + 5000, 200, 51)};
    const auto trips = qrexport::group_trips(r, 1000);
    ASSERT_EQ(trips.size(), 1U);
    EXPECT_EQ(trips[0], (std::vector<std::size_t>{1, 2, 0}));
}

// The sequence numbers tie the two recordings together. A small step past 100 counts as carrying
// on; a restart at 1 or a leap to 5000 leaves the first recording on its own clock.
TEST(TripClock, ARecordingBeforeTheClockWasSetTakesTheClockOfTheOneThatCarriesOn)
{
    struct Case {
        const char* what;
        uint32_t next_sequence;  // of the first picture after the last one (sequence 100)
        bool shifted;
    };
    const Case cases[] = {
        {"the next record", 101, true},
        {"after the control record and a GPS record", 103, true},
        {"a new start of recording (numbers from 1)", 1, false},
        {"far beyond", 5000, false},
    };
    for (const auto& c : cases) {
        // 1970: 00:00:05.000 to 00:00:14.900; the clock set at 14:07:09 moved the ring by
        // whole seconds, so the next picture keeps its .000 phase.
        std::vector<TripRecording> r{recording("unset", 5000, 100, 1), recording("set", kSetClock, 100, c.next_sequence)};
        qrexport::align_clocks(r);
        if (c.shifted) {
            // The last picture stood at 14.900 s, so the shift is kSetClock - 15000 ms: whole
            // seconds that put it 100 ms before the set clock. Sequence 103 expects the same
            // value, so the skipped numbers add no time.
            EXPECT_EQ(r[0].last_ms(), kSetClock - 100) << c.what;
            EXPECT_EQ(qrexport::group_trips(r, qrexport::kTripGapMs).size(), 1U) << c.what;
        } else {
            EXPECT_EQ(r[0].shift_ms, 0) << c.what;
        }
        // The recording with the set clock is the reference and must not move.
        EXPECT_EQ(r[1].shift_ms, 0) << c.what;
    }
}

TEST(TripPlan, OverlappingMomentsAreTakenOnceAndAStreamThatCarriesOnNeedsNoKeyPicture)
{
    // "a" holds 0..4.4 s; the event file "b" repeats 3.0..4.4 s (its history, the same
    // pictures) and goes on to 9.9 s; "c" follows after a gap of 2 s, at a key picture.
    std::vector<TripRecording> r{recording("a", kSetClock, 45, 1), recording("b", kSetClock + 3000, 70, 31),
                                 recording("c", kSetClock + 12000, 30, 200)};
    r[1].scan.info = FILEINFO{};
    r[1].scan.info->event = 1;
    // In whole seconds on the unit's clock, 4 s into the trip; the chapter expected at 4000 ms
    // comes from it.
    r[1].scan.info->eventTime = static_cast<uint32_t>(kSetClock / 1000 + 4);
    const std::vector<std::istream*> streams(3, nullptr);
    const auto plan = qrexport::plan_trip(r, {0, 1, 2}, streams, std::nullopt, false);

    // "b" gives 55 of its 70 pictures, since its first 15, from 3.0 to 4.4 s, are taken from "a".
    // ASSERT ends the test here on a wrong count because fixed indexes follow.
    ASSERT_EQ(plan.montage.pictures.size(), 45U + 55U + 30U);
    for (std::size_t i = 1; i < plan.unit_ms.size(); ++i) ASSERT_GT(plan.unit_ms[i], plan.unit_ms[i - 1]);
    EXPECT_EQ(plan.montage.pictures[45].source, 1U);
    EXPECT_EQ(plan.montage.pictures[45].offset, 15U) << "b's picture at 4.5 s, a P picture following a's last";
    EXPECT_EQ(plan.montage.pictures[100].at_ms, 12000) << "the gap stays";
    EXPECT_EQ(plan.montage.pictures[99].at_ms, 9900);
    std::vector<std::pair<int64_t, std::string>> chapters;
    // "b" has its chapter at its own start, 3 s, although the pictures up to 4.4 s come from "a".
    for (const auto& c : plan.montage.chapters) chapters.emplace_back(c.at_ms, c.title);
    EXPECT_EQ(chapters, (std::vector<std::pair<int64_t, std::string>>{
                            {0, "a"}, {3000, "b"}, {4000, "event (b)"}, {12000, "c"}}));

    // A later recording that does not carry on the stream joins at its next key picture.
    r[1].pictures[14].sequence = 9999;
    // Picture 14 of "b", at 4.4 s, no longer has the number of the last picture of "a". Pictures
    // 15 to 19 are therefore left out, and "b" joins at picture 20, its key picture at 5.0 s.
    const auto broken = qrexport::plan_trip(r, {0, 1, 2}, streams, std::nullopt, false);
    EXPECT_EQ(broken.montage.pictures[45].offset, 20U);
}

TEST(TripPlan, AClipBeginsAtTheKeyPictureBeforeOrExactlyWithReencodingUpToTheNextKey)
{
    struct Case {
        const char* what;
        int64_t from_ms;
        int64_t to_ms;
        bool exact;
        int64_t first_ms;  // of the first picture shown
        int64_t last_ms;
        std::size_t decoded_only;
        std::size_t reencoded;
    };
    // Key pictures lie at 0, 1, 2, 3 and 4 s. An exact start at 2350 decodes 2000 to 2300 without
    // showing them (4), encodes 2400 to 2900 anew (6) and copies from the key at 3000. The end is
    // inclusive, and limits outside the recording shrink to its pictures.
    const Case cases[] = {
        {"copied, inside a group", 2350, 4000, false, 2000, 4000, 0, 0},
        {"exact, inside a group", 2350, 4000, true, 2400, 4000, 4, 6},
        {"exact, on a key picture", 3000, 4050, true, 3000, 4000, 0, 0},
        {"before the first picture", -500, 1000, true, 0, 1000, 0, 0},
        {"past the end", 4000, 99000, false, 4000, 4900, 0, 0},
    };
    std::vector<TripRecording> r{recording("a", kSetClock, 50, 1)};
    for (const auto& c : cases) {
        const auto plan = qrexport::plan_trip(r, {0}, {nullptr}, Range{kSetClock + c.from_ms, kSetClock + c.to_ms, c.exact},
                                              false);
        ASSERT_FALSE(plan.montage.pictures.empty()) << c.what;
        std::size_t decoded_only = 0;
        std::size_t reencoded = 0;
        for (const auto& p : plan.montage.pictures) {
            decoded_only += p.use == Use::DecodeOnly;
            reencoded += p.use == Use::Reencode;
        }
        EXPECT_EQ(plan.origin_ms - kSetClock, c.first_ms) << c.what;
        EXPECT_EQ(plan.unit_ms.back() - kSetClock, c.last_ms) << c.what;
        EXPECT_EQ(decoded_only, c.decoded_only) << c.what;
        EXPECT_EQ(reencoded, c.reencoded) << c.what;
        // Pictures that are only decoded come before the first one shown, so their count is its
        // index, and the clip's time starts there.
        EXPECT_EQ(plan.montage.pictures[decoded_only].at_ms, 0) << c.what;
    }
    // The last picture is at 4.9 s, so this range holds none and the plan comes back empty.
    const auto none = qrexport::plan_trip(r, {0}, {nullptr}, Range{kSetClock + 6000, kSetClock + 7000, false}, false);
    EXPECT_TRUE(none.montage.pictures.empty());
}

TEST(OverlayTemplate, FieldsAreCheckedAndEmptyOnesLeaveNoBlanks)
{
    EXPECT_EQ(qrexport::overlay_template_error(qrexport::kDefaultOverlayTemplate), std::nullopt);
    EXPECT_EQ(qrexport::overlay_template_error("{time} {sped}"), "unknown field {sped}");
    EXPECT_EQ(qrexport::overlay_template_error("{time"), "a '{' without its '}'");

    qrexport::GpsRecord g{};
    g.fix.valid = 1;
    g.fix.speed = 5234;           // 52.34 km/h
    g.fix.latitude = 48070379;    // 48 07.0379' N
    g.fix.longitude = -113110000;  // 113 11.0000' W
    g.accel.data[2][7] = 1020;
    g.accel.data[0][3] = -2510;
    // The 999 ms must not round the shown time up to 14:07:10.
    const int64_t ms = kSetClock + 999;
    EXPECT_EQ(qrexport::overlay_text(qrexport::kDefaultOverlayTemplate, ms, &g, false),
              "2009-03-05 14:07:09  52 km/h\n48.11730 N  113.18333 W  x-2.51 y+0.00 z+1.02 g");
    // 52.34 km/h is 32.52 mph, so the fraction is dropped, not rounded.
    EXPECT_EQ(qrexport::overlay_text("{speed}", ms, &g, true), "32 mph");
    // Without a fix the position vanishes together with its blanks, while the acceleration, which
    // needs no fix, stays.
    g.fix.valid = 0;
    EXPECT_EQ(qrexport::overlay_text(qrexport::kDefaultOverlayTemplate, ms, &g, false),
              "2009-03-05 14:07:09  no GPS\nx-2.51 y+0.00 z+1.02 g");
    EXPECT_EQ(qrexport::overlay_text("{time}|{position}|", 0, nullptr, false), "00:00:00||");
}

}  // namespace
