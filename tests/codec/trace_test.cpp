// The layer's trace masks as "CE_DEBUG" and "CE_TRACE" set them, and the trace lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "codec/ce.h"
#include "codec/trace.h"

namespace {

struct Expect {
    const char* module;
    int level;
    bool enabled;
};

// A null variable is removed from the environment, which is a different case from one set to some
// text.
struct Case {
    const char* name;
    const char* debug;  // nullptr: not set
    const char* trace;
    std::vector<Expect> expect;
};

// Items apply from left to right: "+" adds a level, "-" removes it and "=" replaces the mask. In
// "VE+2,*-2,VD+6,*+5" VE gains 2, loses it to the star and ends with 5. An unreadable item such as
// "VE+9" is skipped without stopping those after it.
const Case cases[] = {
    {"NothingSet", nullptr, nullptr, {{"VE", 7, false}, {"CE", 0, false}}},
    {"DebugOne", "1", nullptr, {{"VE", 6, true}, {"VE", 7, true}, {"VE", 3, false}, {"CE", 6, true}, {"CE", 3, false}}},
    {"DebugTwo", "2", nullptr,
     {{"VE", 0, true}, {"VE", 3, true}, {"CE", 3, false}, {"CE", 2, true}, {"OM", 3, false}, {"OM", 4, true}}},
    {"DebugOther", "yes", nullptr, {{"VD", 0, true}, {"VD", 5, true}, {"CE", 3, false}, {"CE", 4, true}}},
    {"TraceAfterDebug", "1", "VE+3", {{"VE", 3, true}, {"VD", 3, false}, {"VE", 6, true}}},
    {"TraceExactAndRemove", nullptr, "*=7,VD-7", {{"VE", 7, true}, {"VE", 6, false}, {"VD", 7, false}}},
    {"UnreadableItemsSkipped", nullptr, "VE+9,,=3,VD+2,OM", {{"VE", 2, false}, {"VD", 2, true}, {"OM", 2, false}}},
    {"StarReachesNamedModules", nullptr, "VE+2,*-2,VD+6,*+5", {{"VE", 2, false}, {"VE", 5, true}, {"VD", 6, true}}},
};

class TraceMasks : public testing::TestWithParam<Case> {
protected:
    static void put(const char* name, const char* value)
    {
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            // Clears a value inherited from the shell, which would otherwise change the case.
            unsetenv(name);
        }
    }
    // Environment and masks belong to the whole process, so both are restored before the next
    // test.
    void TearDown() override
    {
        unsetenv("CE_DEBUG");
        unsetenv("CE_TRACE");
        qrcodec::trace::reset();
    }
};

TEST_P(TraceMasks, RuntimeInitAppliesDebugThenTrace)
{
    put("CE_DEBUG", GetParam().debug);
    put("CE_TRACE", GetParam().trace);
    // The masks under test may make initialisation itself print; that output is captured and
    // dropped.
    testing::internal::CaptureStderr();
    // Must follow both put calls, as the variables are applied here, and again on each later call.
    CERuntime_init();
    testing::internal::GetCapturedStderr();
    for (const auto& e : GetParam().expect) {
        EXPECT_EQ(qrcodec::trace::enabled(e.module, e.level), e.enabled) << e.module << " level " << e.level;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TraceMasks, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& p) { return p.param.name; });

TEST(TraceLines, PrefixFieldsAndDisabledLevels)
{
    qrcodec::trace::reset();
    GT_set("VE+7,GT_prefix=12");
    testing::internal::CaptureStderr();
    qrcodec::trace::print("VE", 7, "picture %d refused", 5);
    qrcodec::trace::print("VE", 6, "not shown");
    qrcodec::trace::print("VD", 7, "not shown");
    // Only level 7 of VE is on, so the exact match also proves that the other two lines were
    // dropped.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[VE] 7 picture 5 refused\n");

    // VE+7 is not repeated: the earlier mask survives a call that changes only the prefix
    // settings.
    GT_set("GT_prefix=5,GT_time=1");
    testing::internal::CaptureStderr();
    qrcodec::trace::print("VE", 7, "x");
    const std::string timed = testing::internal::GetCapturedStderr();
    // The time itself varies between runs, so only the text around it is checked.
    EXPECT_EQ(timed.front(), '@');
    EXPECT_NE(timed.find("ms x\n"), std::string::npos) << timed;
    qrcodec::trace::reset();
}

}  // namespace
