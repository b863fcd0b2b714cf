// Vsync through the swap interval, with a stand-in for the driver.
#include "platform/gl_context.h"

#include <gtest/gtest.h>

#include "core/cvar.h"
#include "support/script_fixture.h"

namespace me {
namespace {

// Last interval passed to the set function; the get function reads it back.
int g_interval = 0;
// Interval that apply_vsync last asked for.
int g_wanted = -1;
// When 0 or more, the get function returns this instead, so the read-back can differ from the
// request.
int g_readback_override = -1;

int fake_set(int interval) {
    g_wanted = interval;
    g_interval = interval;
    return 0;
}
int fake_get() { return g_readback_override >= 0 ? g_readback_override : g_interval; }
// Returns -1, which apply_vsync reports as no swap control.
int unsupported_set(int) { return -1; }

const SwapIntervalControl k_fake = {fake_set, fake_get};
const SwapIntervalControl k_unsupported = {unsupported_set, fake_get};

class Vsync : public test::ScriptFixture {
protected:
    // Removes the installed control and the override, so the next test starts without them.
    void TearDown() override {
        set_swap_interval_control(nullptr);
        g_readback_override = -1;
        ScriptFixture::TearDown();
    }
};

TEST_F(Vsync, AppliesTheSettingAndLogsIt) {
    set_swap_interval_control(&k_fake);
    g_cvars->set_text("system::vsync", "1");
    apply_vsync();
    EXPECT_EQ(g_wanted, 1);
    // Applying clears the cvar's changed flag.
    EXPECT_FALSE(cvars::system_vsync.changed());
    g_cvars->set_text("system::vsync", "0");
    apply_vsync();
    EXPECT_EQ(g_wanted, 0);
    const std::string log = log_text();
    EXPECT_NE(log.find("Vsync enabled."), std::string::npos) << log;
    EXPECT_NE(log.find("Vsync disabled."), std::string::npos) << log;
}

// A read-back that differs from the request only logs a warning; both read-backs here are nonzero,
// so both warnings say vsync stays enabled.
TEST_F(Vsync, IntervalThatReadsBackDifferentlyIsOnlyWarnedAbout) {
    set_swap_interval_control(&k_fake);
    g_cvars->set_text("system::vsync", "1");
    g_readback_override = 2;
    apply_vsync();
    g_cvars->set_text("system::vsync", "0");
    g_readback_override = 1;
    apply_vsync();
    const std::string log = log_text();
    EXPECT_NE(log.find("Enabling vsync had no effect, vsync stays enabled."), std::string::npos) << log;
    EXPECT_NE(log.find("Disabling vsync had no effect, vsync stays enabled."), std::string::npos) << log;
}

TEST_F(Vsync, NoSwapControlIsReported) {
    set_swap_interval_control(&k_unsupported);
    g_cvars->set_text("system::vsync", "1");
    apply_vsync();
    EXPECT_NE(log_text().find("VSync support not available."), std::string::npos);
    // The changed flag is cleared even though the request failed.
    EXPECT_FALSE(cvars::system_vsync.changed());
}

}  // namespace
}  // namespace me
