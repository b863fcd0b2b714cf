#include <gtest/gtest.h>

#include <string>

#include "platform/sound_channel.h"
#include "platform/sound_system.h"
#include "support/scoped_global.h"
#include "support/script_fixture.h"

namespace me {
namespace {

class SoundChannelNativesTest : public test::ScriptFixture {};

TEST_F(SoundChannelNativesTest, SoundChannelSettingsFreezeOncePlayed) {
    SoundSystem sound;
    test::ScopedGlobal<SoundSystem> use_sound(g_sound, &sound);
    ok("ch <- SoundChannel(); ch.set_category(3); ch.set_looping(1); ch.set_volume(2); ch.set_panning(-0.5)");
    SoundChannel* ch = native<SoundChannel>("ch");
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->category, 3);
    EXPECT_EQ(ch->looping, 1);
    EXPECT_EQ(ch->volume, 1.0f);  // clamped
    EXPECT_EQ(ch->panning, -0.5f);
    // A name that cannot be had leaves the channel without a sound (the
    // resource registry logs why once the "sound" kind is linked in).
    ok("ch.set_sound(\"ghost\")");
    EXPECT_EQ(new_log().find("SoundChannel"), std::string::npos);
    EXPECT_FALSE(ch->sound);
    log_start_ = log_text().size();
    ok("ch.play()");
    EXPECT_FALSE(run_bool("return ch.is_playing()"));
    EXPECT_EQ(ch->state, SoundChannel::NOT_PLAYED);  // no output device
    ok("ch.set_category(2); ch.set_looping(0); ch.stop_on_release(); ch.set_sound(null); ch.play()");
    EXPECT_EQ(ch->category, 3);
    EXPECT_EQ(ch->looping, 1);
    EXPECT_FALSE(ch->stop_on_release);
    EXPECT_EQ(new_log(),
              "error: SoundChannel: Can't set sound category once played.\n"
              "error: SoundChannel: Can't set sound channel looping once played.\n"
              "error: SoundChannel: Can't set sound channel behavior once played.\n"
              "error: SoundChannel: Can't set sound to sound channel once played.\n"
              "error: SoundChannel: Can't play sound channel twice.\n");
    // Volume and panning still apply after play.
    ok("ch.set_volume(0.25); ch.set_panning(7)");
    EXPECT_EQ(ch->volume, 0.25f);
    EXPECT_EQ(ch->panning, 1.0f);
}

}  // namespace
}  // namespace me
