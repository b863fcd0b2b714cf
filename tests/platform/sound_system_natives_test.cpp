/*
 * Tests the System sound natives (category volumes and the music category) against a real
 * SoundSystem that the fixture installs as g_sound. Each test drives the natives through script
 * strings, then reads the results back from script, from the SoundSystem's fields and from the
 * cvar registry. The fixture declares use_sound_ after sound_, so g_sound is pointed at an object
 * that already exists and the pointer holder is destroyed before that object is.
 */
#include <gtest/gtest.h>

#include "core/cvar.h"
#include "platform/sound_system.h"
#include "support/scoped_global.h"
#include "support/script_fixture.h"

namespace me {
namespace {

class SoundSystemNativesTest : public test::ScriptFixture {
protected:
    SoundSystem sound_;
    test::ScopedGlobal<SoundSystem> use_sound_{g_sound, &sound_};
};

TEST_F(SoundSystemNativesTest, CategoryVolumes) {
    ok("System.set_sound_category_volume(2, 0.5)");
    EXPECT_FLOAT_EQ(run_float("return System.get_sound_category_volume(2)"), 0.5f);
    const CVar* var = g_cvars->find("sound_volume_2");
    ASSERT_NE(var, nullptr);
    // A value set through the native must carry all three flags, not just one of them.
    EXPECT_EQ(var->flags & (CVAR_SET | CVAR_SAVED | CVAR_CHANGED), CVAR_SET | CVAR_SAVED | CVAR_CHANGED);
    ok("System.set_sound_category_volume(3, 2)");
    EXPECT_FLOAT_EQ(run_float("return System.get_sound_category_volume(3)"), 1.0f);  // clamped
    ok("System.set_sound_category_volume(4, 0.005)");
    // 0.005 reads back as 0 because volumes below 0.01 count as silence.
    EXPECT_FLOAT_EQ(run_float("return System.get_sound_category_volume(4)"), 0.0f);
    // Category 8 is outside the accepted range, so no cvar is made and it reads as the default
    // 1.0, as -1 does.
    ok("System.set_sound_category_volume(8, 0.5)");  // ignored
    EXPECT_EQ(g_cvars->find("sound_volume_8"), nullptr);
    EXPECT_FLOAT_EQ(run_float("return System.get_sound_category_volume(8)"), 1.0f);
    EXPECT_FLOAT_EQ(run_float("return System.get_sound_category_volume(-1)"), 1.0f);
    // Out-of-range categories are ignored without any log line.
    EXPECT_EQ(new_log(), "");
}

TEST_F(SoundSystemNativesTest, MusicCategoryTakesAnyValue) {
    EXPECT_FALSE(run_bool("return System.is_music_muted()"));  // no music category yet
    ok("System.set_music_sound_category(1); System.set_sound_category_volume(1, 0.0)");
    EXPECT_EQ(sound_.music_category, 1);
    // Muted because the music category's volume is now 0.
    EXPECT_TRUE(run_bool("return System.is_music_muted()"));
    EXPECT_FALSE(run_bool("return System.is_music_playing()"));
    ok("System.stop_music()");
    // No range check: 8 is a category of volume 1.0, -2 none.
    ok("System.set_music_sound_category(8)");
    EXPECT_EQ(sound_.music_category, 8);
    EXPECT_FALSE(run_bool("return System.is_music_muted()"));
    ok("System.set_music_sound_category(-2)");
    EXPECT_EQ(sound_.music_category, -2);
    EXPECT_FALSE(run_bool("return System.is_music_muted()"));
    EXPECT_EQ(new_log(), "");
    ok("System.set_music_sound_category(-1)");
    EXPECT_EQ(sound_.music_category, -1);
    EXPECT_FALSE(run_bool("return System.is_music_muted()"));
}

}  // namespace
}  // namespace me
