/*
 * Drives the engine's frame timing, update, render and input handling on a fake millisecond clock,
 * with a script ::game table that logs each callback it gets into ::calls. Each fake_clock read
 * moves time forward by g_fake_tick, so a capped frame's busy wait ends after about one frame
 * period of reads, and counting reads shows whether any wait happened. SetUp installs the clock
 * and zeroes g_app->clock_ms before any timing call, so the first step is measured from 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/dispatcher.h"
#include "app/engine.h"
#include "core/app_state.h"
#include "core/clock.h"
#include "core/cvar.h"
#include "platform/platform.h"
#include "render/renderer.h"
#include "core/binding.h"
#include "support/script_fixture.h"

namespace {

uint32_t g_fake_now = 0;
uint32_t g_fake_tick = 1;
uint32_t g_clock_reads = 0;
// Time passes only when the code under test reads the clock, by g_fake_tick milliseconds per read.
uint32_t fake_clock() {
    ++g_clock_reads;
    g_fake_now += g_fake_tick;
    return g_fake_now;
}

// The frame loop's pieces on an injected clock, with a game object that
// records its callbacks in ::calls.
class FrameLoopTest : public me::test::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        platform_ = new me::Platform();
        me::g_renderer = new me::Renderer();
        g_fake_now = 0;
        g_fake_tick = 1;
        g_clock_reads = 0;
        me::set_clock(fake_clock);
        me::g_app->clock_ms = 0;
        run(R"(
            ::calls <- [];
            ::game <- {
                function update(step) { ::calls.append("update " + step); }
                function render() { ::calls.append("render"); }
                function key_down(code) { ::calls.append("down " + code); }
                function key_up(code) { ::calls.append("up " + code); }
            };)");
        // The dispatcher's callbacks then go to the ::game table defined above.
        me::g_dispatcher->script_object = me::root_table().get_named_slot("game");
    }
    void TearDown() override {
        me::set_clock(nullptr);
        delete me::g_renderer;
        me::g_renderer = nullptr;
        delete platform_;
        me::g_platform = nullptr;
        ScriptFixture::TearDown();
    }
    // Joins the logged callbacks with ";" and empties ::calls, so each check sees only the calls
    // since the previous one.
    std::string calls() { return run_string("local s = \"\"; foreach (c in ::calls) s += c + \";\"; ::calls.clear(); return s;"); }
    me::Platform* platform_ = nullptr;
};

TEST_F(FrameLoopTest, MaximumFpsHoldsTheLoopToTheCap) {
    me::g_cvars->set_float("system::maximum_fps", 50);
    const uint32_t start = g_fake_now;
    // At 50 fps each frame waits out 20 ms of 1 ms reads, so 100 frames take 2.0 to 2.2 s, with
    // the slack left for overshoot.
    for (int i = 0; i < 100; ++i) {
        me::update_frame_timing();
        EXPECT_GE(me::g_dispatcher->step, 0.0199f);
        EXPECT_LT(me::g_dispatcher->step, 0.0225f);
    }
    const double seconds = (g_fake_now - start) / 1000.0;
    EXPECT_GE(seconds, 2.0);
    EXPECT_LE(seconds, 2.2);
    EXPECT_NEAR(me::g_dispatcher->fps, 50.0, 2.5);
}

TEST_F(FrameLoopTest, InactiveWindowUsesTheInactiveCap) {
    me::g_cvars->set_float("system::inactive_fps", 10);
    // An inactive window and a minimised one both use system::inactive_fps, where 10 fps gives a
    // step of at least 0.1 s.
    platform_->active = false;
    me::update_frame_timing();
    EXPECT_GE(me::g_dispatcher->step, 0.0999f);
    platform_->active = true;
    platform_->minimized = true;
    me::update_frame_timing();
    EXPECT_GE(me::g_dispatcher->step, 0.0999f);
}

TEST_F(FrameLoopTest, CapOfZeroOrBelowOrNotFiniteMeansNoCap) {
    for (const char* cap : {"0", "-5", "nan", "inf"}) {
        me::g_cvars->set_text("system::maximum_fps", cap);
        g_clock_reads = 0;
        me::update_frame_timing();
        // A single clock read means the step was measured with no wait loop.
        EXPECT_EQ(g_clock_reads, 1u) << cap << ": no busy wait";
    }
}

TEST_F(FrameLoopTest, LongFrameIsClampedButCountedInTheAverage) {
    me::g_cvars->set_float("system::maximum_frame_duration", 0.1f);
    // A 500 ms frame gives a step clamped to 0.1 s while seconds keeps 0.5 s. After a further 20
    // ms frame, the average is 2 frames over 0.52 s, about 3.85 fps.
    g_fake_tick = 500;
    me::update_frame_timing();
    EXPECT_FLOAT_EQ(me::g_dispatcher->step, 0.1f);
    EXPECT_FLOAT_EQ(me::g_dispatcher->seconds, 0.5f);
    EXPECT_EQ(me::g_dispatcher->fps, 0.0f) << "the average needs more than half a second";
    g_fake_tick = 20;
    me::update_frame_timing();
    EXPECT_NEAR(me::g_dispatcher->fps, 2.0f / 0.52f, 0.01f);
}

TEST_F(FrameLoopTest, MaximumFrameDurationThatIsNoNumberOrNegativeCountsAsTheDefault) {
    struct Case {
        const char* value;
        float step;  // of a 0.5 s frame
    } cases[] = {{"nan", 0.1f}, {"-1", 0.1f}, {"-inf", 0.1f}, {"0.25", 0.25f}, {"0", 0.0f}, {"inf", 0.5f},
                   // Text that is no number once parsed as 0 and froze every update.
                   {"abc", 0.1f}, {"", 0.1f}, {"0.3x", 0.1f}, {" 0.3 ", 0.3f}};
    // With no FPS cap, each update's only time is the one 500 ms tick.
    me::g_cvars->set_float("system::maximum_fps", 0);
    for (const Case& c : cases) {
        me::g_cvars->set_text("system::maximum_frame_duration", c.value);
        g_fake_tick = 500;
        me::update_frame_timing();
        EXPECT_FLOAT_EQ(me::g_dispatcher->step, c.step) << c.value;
    }
}

// (Far smaller caps are run in a subprocess: before the bound they hung.)
TEST_F(FrameLoopTest, CapsBelowOneFrameASecondWaitOneSecond) {
    for (const char* cap : {"0.5", "0.01"}) {
        me::g_cvars->set_text("system::maximum_fps", cap);
        // The duration limit is raised to 10 s so the one-second wait isn't clamped, and 7 ms
        // reads let it overshoot by under 7 ms.
        me::g_cvars->set_float("system::maximum_frame_duration", 10.0f);
        g_fake_tick = 7;
        me::update_frame_timing();
        EXPECT_GE(me::g_dispatcher->step, 1.0f) << cap;
        EXPECT_LT(me::g_dispatcher->step, 1.007f) << cap;
    }
}

TEST_F(FrameLoopTest, ClockWrapGivesASmallStep) {
    me::g_cvars->set_float("system::maximum_fps", 0);
    // The previous time is 0xFFFFFFF0 and the next read returns 0x10, so unsigned subtraction
    // gives 0x20, a 32 ms step.
    me::g_app->clock_ms = 0xFFFFFFF0u;
    g_fake_now = 0x10u - 1;
    me::update_frame_timing();
    EXPECT_NEAR(me::g_dispatcher->step, 0.032f, 1e-6);
}

TEST_F(FrameLoopTest, UpdateGetsTheStepAndRenderClearsPerFrameInput) {
    me::g_dispatcher->step = 0.25f;
    me::g_app->key_states[97] = me::KEY_HELD | me::KEY_PRESSED;
    me::g_app->key_states[98] = me::KEY_RELEASED;
    me::g_app->mouse_dx = 3;
    me::g_dispatcher->update();
    // Rendering drops the per-frame bits, so key 97 keeps only KEY_HELD, key 98 falls to 0 and
    // mouse_dx resets.
    me::render_pass(false);
    EXPECT_EQ(calls(), "update 0.25;render;");
    EXPECT_EQ(me::g_app->key_states[97], me::KEY_HELD);
    EXPECT_EQ(me::g_app->key_states[98], 0);
    EXPECT_EQ(me::g_app->mouse_dx, 0.0f);
}

TEST_F(FrameLoopTest, MinimisedFramesSkipRenderAndKeepPressedBits) {
    platform_->minimized = true;
    me::g_app->key_states[120] = me::KEY_HELD | me::KEY_PRESSED;
    // A minimised frame neither calls render nor clears KEY_PRESSED, so the press is kept.
    me::render_pass(false);
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(me::g_app->key_states[120] & me::KEY_PRESSED, me::KEY_PRESSED);
}

TEST_F(FrameLoopTest, HeldKeysAreReleasedWhileInactive) {
    me::g_app->key_states[97] = me::KEY_HELD;
    me::release_held_keys();
    EXPECT_EQ(calls(), "") << "active window: nothing released";
    platform_->active = false;
    // The second call finds no held key, so key_up runs once.
    me::release_held_keys();
    me::release_held_keys();
    EXPECT_EQ(calls(), "up 97;") << "one key_up, once";
    EXPECT_EQ(me::g_app->key_states[97], me::KEY_RELEASED);
}

TEST_F(FrameLoopTest, WheelStepsPressAndReleaseAtOnce) {
    // Wheel up is key 183 and wheel down is key 184, each pressed and released in one call, while
    // a zero delta sends nothing.
    me::handle_mouse_wheel(120);
    me::handle_mouse_wheel(-120);
    me::handle_mouse_wheel(0);
    EXPECT_EQ(calls(), "down 183;up 183;down 184;up 184;");
    EXPECT_EQ(me::g_app->key_states[183], me::KEY_PRESSED | me::KEY_RELEASED);
    EXPECT_EQ(me::g_app->key_states[184], me::KEY_PRESSED | me::KEY_RELEASED);
}

}  // namespace
