// Sounds and sound channels on an offline audio layer: loading, every branch
// of play, volumes and pan, fades, music and orphaned channels, the System
// sound natives, and the output they produce.
#include <SDL.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/cvar.h"
#include "core/resource.h"
#include "platform/sound.h"
#include "platform/sound_channel.h"
#include "platform/sound_system.h"
#include "core/binding.h"
#include "sound_test_support.h"
#include "support/script_fixture.h"

namespace me {
namespace {

using audio::k_mix_rate;
using test::dc;
using test::wav_file;

// Installs sound_ as g_sound on an offline audio layer that only advances when render is called.
// It also writes constant-level WAV files and registers three definitions. The log is marked last,
// so each test sees only its own lines.
class SoundTest : public test::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        g_sound = &sound_;
        ASSERT_TRUE(sound_.init_offline());
        // dc50 holds 4000 mono frames at 0.5, long50 two seconds at 0.5, and short 100 frames.
        // music25 holds one second of stereo at 0.25. junk has a RIFF/WAVE header and nothing the
        // decoder can use.
        dir().write("data/dc50.wav", wav_file(k_mix_rate, 1, dc(4000, 0.5f)));
        dir().write("data/long50.wav", wav_file(k_mix_rate, 1, dc(k_mix_rate * 2, 0.5f)));
        dir().write("data/short.wav", wav_file(k_mix_rate, 1, dc(100, 0.5f)));
        dir().write("data/music25.wav", wav_file(k_mix_rate, 2, dc(k_mix_rate, 0.25f, 2)));
        dir().write("data/junk.wav", "RIFF....WAVEnothing here");
        ok("g_sound_defs.fx <- { files = [\"dc50.wav\"] };"
           "g_sound_defs.long <- { files = [\"long50.wav\"] };"
           "g_sound_defs.music <- { streaming = true, category = 1, files = [\"music25.wav\"] };");
        mark_log();
    }
    void TearDown() override {
        // Reverses SetUp: the system is shut down before g_sound is cleared and before the script
        // fixture goes.
        sound_.shutdown();
        g_sound = nullptr;
        ScriptFixture::TearDown();
    }

    // Looks the sound up through the resource registry by its script name; yields null when no
    // resource comes back.
    Sound* sound(const char* name) {
        Ref<ResourceObject> r = get_sound_by_script_name(make_script_string(name));
        return r ? static_cast<Sound*>(r.get()) : nullptr;
    }
    // The output is interleaved stereo: out[2f] is the left sample of frame f and out[2f+1] the
    // right.
    std::vector<float> render(int frames) {
        std::vector<float> out(static_cast<size_t>(frames) * 2);
        sound_.audio.render(out.data(), frames);
        return out;
    }
    float attribute(const SoundChannel* c, int which) {
        // -99 makes a failed read stand out, while the EXPECT reports the false return itself.
        float v = -99.0f;
        EXPECT_TRUE(sound_.audio.channel_get_attribute(c->handle, which, &v));
        return v;
    }

    SoundSystem sound_;
};

TEST_F(SoundTest, DefinitionErrors) {
    const struct {
        // lines is compared only as a prefix of the new log, so later lines may follow it.
        const char* def;  // null: no definition
        bool loads;
        const char* lines;
    } cases[] = {
        {nullptr, false, "error: Can't load sound 's', def not found.\n"},
        {"{}", false, "error: No files for sound.\n"},
        {"{ files = [] }", false, "error: No files for sound.\n"},
        {"{ files = \"dc50.wav\" }", false, "error: No files for sound.\n"},
        {"{ streaming = true, files = [] }", false, "error: No files for sound.\n"},
        {"{ category = 8, files = [\"dc50.wav\"] }", true, "error: Invalid category 8 for sound 's'.\n"},
        {"{ category = -1, files = [\"dc50.wav\"] }", true, "error: Invalid category -1 for sound 's'.\n"},
        {"{ pitch_variation = 101, files = [\"dc50.wav\"] }", true, "error: Invalid pitch_variation 101 for sound 's'.\n"},
        {"{ pitch_variation = -1, files = [\"dc50.wav\"] }", true, "error: Invalid pitch_variation -1 for sound 's'.\n"},
        {"{ files = [\"junk.wav\", \"dc50.wav\"] }", true, "error: Error loading Bass sample (error code 6).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.def ? c.def : "(none)");
        // Removes any earlier "s" and then defines it again, except in the first case, which tests
        // a sound with no definition.
        ok(std::string("if (\"s\" in g_sound_defs) delete g_sound_defs.s;") +
           (c.def ? std::string("g_sound_defs.s <- ") + c.def : std::string()));
        mark_log();
        Sound* s = sound("s");
        EXPECT_EQ(s != nullptr, c.loads);
        EXPECT_EQ(new_log().substr(0, std::string(c.lines).size()), c.lines);
        // A sound that loads despite a bad category or pitch_variation falls back to 0 for both.
        if (s) {
            EXPECT_EQ(s->category, 0);
            EXPECT_EQ(s->pitch_variation, 0);
            EXPECT_EQ(s->kind, Sound::SAMPLE);
        }
        // Clearing the cache makes the next case load "s" again instead of reusing this one.
        g_resource_cache->clear();
        // Iterates over a clone, so the delete does not change the table being walked.
        ok("foreach (k, v in clone g_sound_defs) if (k == \"s\") delete g_sound_defs.s");
    }
}

// The second of three files is missing: the file layer says so, only the
// first sample loads, and a play that picks slot 2 or 3 finishes at once.
TEST_F(SoundTest, MissingFileLeavesTheRemainingSlotsEmpty) {
    ok("g_sound_defs.three <- { files = [\"dc50.wav\", \"missing.wav\", \"dc50.wav\"] }");
    Sound* s = sound("three");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(new_log(),
              "error: Can't open file 'data/missing.wav' for reading.\n"
              "error: Can't read file 'data/missing.wav'.\n");
    mark_log();
    // All three slots are kept, but loading stops at the missing file, so the third stays empty
    // even though its file exists.
    ASSERT_EQ(s->samples.count(), 3);
    EXPECT_NE(s->samples[0], 0u);
    EXPECT_EQ(s->samples[1], 0u);
    EXPECT_EQ(s->samples[2], 0u);
    // A fixed seed: from a clock seed, 16 plays miss a slot about one run in
    // 200; from this one they pick all three.
    g_app->random.seed_from_clock(12345);
    std::set<int> slots_seen;
    for (int i = 0; i < 16; ++i) {
        // A copy of the generator predicts the play's pick: (3 × draw) >> 32 maps a 32-bit draw to
        // 0, 1 or 2. For example, a draw of 2^31 gives 1, the empty second slot.
        Xorshift128 next = g_app->random;
        const int slot = static_cast<int>((3ull * next.next()) >> 32);
        slots_seen.insert(slot);
        ok("local c = SoundChannel(); c.set_sound(\"three\"); c.play(); last <- c");
        SoundChannel* c = native<SoundChannel>("last");
        EXPECT_EQ(c->state, slot == 0 ? SoundChannel::PLAYING : SoundChannel::FINISHED) << "slot " << slot;
        // Stopping and reaping each channel keeps earlier plays from piling up against the
        // per-sample play limit.
        if (c->handle) sound_.audio.channel_stop(c->handle);
        sound_.update();
    }
    EXPECT_EQ(slots_seen.size(), 3u);
    EXPECT_EQ(new_log(), "");
}

// A file that can't be read ends the loading loop with the file layer's
// lines; an empty file is read and handed to the decoder, whose refusal
// ends the loop. Either way the sound loads with the samples before it.
TEST_F(SoundTest, UnreadableAndEmptyFilesAreReportedAndEndTheLoop) {
    // Writing a file inside data/folder.wav makes that path a directory.
    dir().write("data/folder.wav/inside", "");
    dir().write("data/empty.wav", "");
    const struct {
        const char* file;
        const char* lines;
    } cases[] = {
        {"missing.wav",
         "error: Can't open file 'data/missing.wav' for reading.\nerror: Can't read file 'data/missing.wav'.\n"},
        {"folder.wav",
         "error: 'data/folder.wav' is a folder, not a file.\nerror: Can't open file 'data/folder.wav' for "
         "reading.\nerror: Can't read file 'data/folder.wav'.\n"},
        {"empty.wav", "error: Error loading Bass sample (error code 20).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        g_resource_cache->clear();
        ok(std::string("g_sound_defs.s <- { files = [\"dc50.wav\", \"") + c.file + "\", \"dc50.wav\"] }");
        mark_log();
        Sound* s = sound("s");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(new_log(), c.lines);
        ASSERT_EQ(s->samples.count(), 3);
        EXPECT_NE(s->samples[0], 0u);
        // The third file is readable, but the loop ended at the bad second one.
        EXPECT_EQ(s->samples[1], 0u);
        EXPECT_EQ(s->samples[2], 0u);
    }
    g_resource_cache->clear();
}

TEST_F(SoundTest, PanBeforePlayIsNotAppliedButWhilePlayingIs) {
    // The pan of 1.0 is stored but not applied before play. Both sides read 0.5 × 0.5 = 0.25; if
    // the pan had been applied, the left side would be silent.
    ok("ch <- SoundChannel(); ch.set_sound(\"long\"); ch.set_panning(1.0); ch.set_volume(0.5); ch.play()");
    SoundChannel* c = native<SoundChannel>("ch");
    ASSERT_EQ(c->state, SoundChannel::PLAYING);
    EXPECT_FLOAT_EQ(c->panning, 1.0f);
    std::vector<float> out = render(100);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[1], 0.25f);
    ok("ch.set_panning(-0.5)");
    out = render(100);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    // A pan of -0.5 halves the right side, 0.25 × 0.5 = 0.125, and leaves the left at 0.25.
    EXPECT_FLOAT_EQ(out[1], 0.125f);
    // Volume while playing: category volume x channel volume.
    ok("ch.set_volume(1.0)");
    // 0.5 sample × channel volume 1 × category volume 1 = 0.5; halving the category gives 0.25.
    EXPECT_FLOAT_EQ(render(10)[0], 0.5f);
    ok("System.set_sound_category_volume(0, 0.5)");
    EXPECT_FLOAT_EQ(render(10)[0], 0.25f);
    ok("ch.set_volume(3)");  // clamped
    // set_volume(3) clamps to 1, so the output stays 0.5 × 1 × 0.5 = 0.25.
    EXPECT_FLOAT_EQ(render(10)[0], 0.25f);
    ok("System.set_sound_category_volume(0, 0.005)");  // below 0.01 counts as 0
    EXPECT_FLOAT_EQ(render(10)[0], 0.0f);
    ok("System.set_sound_category_volume(0, 1.0)");
    // Panning also applies while fading.
    c->fade_out();
    ok("ch.set_panning(1.0)");
    EXPECT_FLOAT_EQ(attribute(c, audio::ATTRIB_PAN), 1.0f);
}

TEST_F(SoundTest, CategoryOfTheChannelOrOfTheSound) {
    ok("System.set_sound_category_volume(1, 0.5); System.set_sound_category_volume(2, 0.25);"
       "g_sound_defs.cat1 <- { category = 1, files = [\"long50.wav\"] };"
       "a <- SoundChannel(); a.set_sound(\"cat1\"); a.play();"
       "b <- SoundChannel(); b.set_sound(\"cat1\"); b.set_category(2); b.play()");
    // a takes its category from the sound, while b's set_category overrides it.
    EXPECT_EQ(native<SoundChannel>("a")->category, 1);
    EXPECT_EQ(native<SoundChannel>("b")->category, 2);
    EXPECT_FLOAT_EQ(attribute(native<SoundChannel>("a"), audio::ATTRIB_VOL), 0.5f);
    EXPECT_FLOAT_EQ(attribute(native<SoundChannel>("b"), audio::ATTRIB_VOL), 0.25f);
    // Both channels mix by summing: 0.5 × 0.5 = 0.25 for a plus 0.5 × 0.25 = 0.125 for b.
    EXPECT_FLOAT_EQ(render(10)[0], 0.5f * 0.5f + 0.5f * 0.25f);
}

TEST_F(SoundTest, NinthPlayIsLoggedAndMinimumGapIsSilent) {
    // Eight plays of fx succeed without a log line; a ninth fails, logs the audio layer's error
    // and stays NOT_PLAYED.
    for (int i = 0; i < 8; ++i) ok("local c = SoundChannel(); c.set_sound(\"fx\"); c.play(); last <- c");
    EXPECT_EQ(new_log(), "");
    ok("local c = SoundChannel(); c.set_sound(\"fx\"); c.play(); last <- c");
    EXPECT_EQ(native<SoundChannel>("last")->state, SoundChannel::NOT_PLAYED);
    EXPECT_EQ(new_log(), "error: SoundChannel: Can't get Bass channel to play sound 'fx', error 18.\n");

    ok("g_sound_defs.gap <- { mingap = 0.1, files = [\"short.wav\"] }");
    mark_log();
    ok("local c = SoundChannel(); c.set_sound(\"gap\"); c.play(); last <- c");
    EXPECT_EQ(native<SoundChannel>("last")->state, SoundChannel::PLAYING);
    ok("local c = SoundChannel(); c.set_sound(\"gap\"); c.play(); last <- c");
    // A second play of "gap" within 0.1 s of the first is refused silently and stays NOT_PLAYED.
    EXPECT_EQ(native<SoundChannel>("last")->state, SoundChannel::NOT_PLAYED);
    EXPECT_EQ(new_log(), "");
    // Time passes only through rendering: just over a tenth of a second of output lets the next
    // play through.
    render(k_mix_rate / 10 + 1);
    ok("local c = SoundChannel(); c.set_sound(\"gap\"); c.play(); last <- c");
    EXPECT_EQ(native<SoundChannel>("last")->state, SoundChannel::PLAYING);
}

// pitch_variation 10: each play takes a whole percent in [-5, +5], drawn
// from the engine's generator after the sample pick.
TEST_F(SoundTest, PitchVariationInWholePercents) {
    ok("g_sound_defs.pitched <- { pitch_variation = 10, files = [\"short.wav\"] }");
    g_app->random.seed_from_clock(12345);  // so that 120 plays reach all 11
    std::set<int> percents;
    for (int i = 0; i < 120; ++i) {
        // The copy skips the draw used for the sample pick, so its next draw is the one the play
        // uses for pitch.
        Xorshift128 next = g_app->random;
        next.next();  // the sample pick
        const int r = next.int_in_range(-5, 5);
        ok("local c = SoundChannel(); c.set_sound(\"pitched\"); c.play(); last <- c");
        SoundChannel* c = native<SoundChannel>("last");
        ASSERT_EQ(c->state, SoundChannel::PLAYING);
        const float frequency = attribute(c, audio::ATTRIB_FREQ);
        // Integer arithmetic: r = -5 gives k_mix_rate × 95 / 100.
        EXPECT_EQ(frequency, static_cast<float>(k_mix_rate * (100 + r) / 100));
        const int percent = static_cast<int>(frequency * 100 / k_mix_rate + 0.5f);
        EXPECT_GE(percent, 95);
        EXPECT_LE(percent, 105);
        percents.insert(r);
        // Freeing each channel keeps 120 plays clear of the per-sample play limit.
        sound_.audio.channel_stop(c->handle);
        sound_.update();
    }
    // All eleven percents from -5 to +5 were drawn.
    EXPECT_EQ(percents.size(), 11u);
    // Without variation the sample keeps its own rate.
    ok("local c = SoundChannel(); c.set_sound(\"fx\"); c.play(); last <- c");
    EXPECT_EQ(attribute(native<SoundChannel>("last"), audio::ATTRIB_FREQ), static_cast<float>(k_mix_rate));
}

TEST_F(SoundTest, PlayingInTheMusicCategoryFadesTheMusic) {
    // Category 1 becomes the music category, and "music" is defined in it.
    ok("System.set_music_sound_category(1);"
       "a <- SoundChannel(); a.set_sound(\"music\"); a.set_looping(1); a.play()");
    SoundChannel* a = native<SoundChannel>("a");
    ASSERT_EQ(a->state, SoundChannel::PLAYING);
    EXPECT_TRUE(run_bool("return System.is_music_playing()"));
    EXPECT_FLOAT_EQ(render(100)[0], 0.25f);
    ok("b <- SoundChannel(); b.set_sound(\"music\"); b.play()");
    SoundChannel* b = native<SoundChannel>("b");
    // Playing b in the music category sends the music already playing, a, into a fade-out.
    EXPECT_EQ(a->state, SoundChannel::FADING_OUT);
    EXPECT_EQ(b->state, SoundChannel::PLAYING);
    std::vector<float> out = render(k_mix_rate / 4);
    // A quarter second in, a is at half its level: 0.25 × 0.5 + 0.25 from b = 0.375.
    EXPECT_NEAR(out[2 * (k_mix_rate / 4 - 1)], 0.25f + 0.125f, 0.001f);  // a half way down
    sound_.update();
    EXPECT_EQ(a->state, SoundChannel::FADING_OUT);
    out = render(k_mix_rate / 4 + 1);
    // Once the fade is over, update reaps a, clearing its handle and dropping it from the channel
    // list.
    sound_.update();
    EXPECT_EQ(a->state, SoundChannel::FINISHED);
    EXPECT_EQ(a->handle, 0u);
    EXPECT_EQ(sound_.channels.count(), 1);
    EXPECT_FLOAT_EQ(render(10)[0], 0.25f);  // b alone
    EXPECT_TRUE(run_bool("return System.is_music_playing()"));
    ok("System.stop_music()");
    EXPECT_EQ(b->state, SoundChannel::FADING_OUT);
    // A fading channel no longer counts as playing music.
    EXPECT_FALSE(run_bool("return System.is_music_playing()"));
    // Stopping the music does not mute it; only a category volume of 0 does.
    EXPECT_FALSE(run_bool("return System.is_music_muted()"));
    ok("System.set_sound_category_volume(1, 0.0)");
    EXPECT_TRUE(run_bool("return System.is_music_muted()"));
}

// What happens to a playing channel once no script value refers to it.
TEST_F(SoundTest, OrphanRules) {
    const struct {
        int looping;
        bool stop_on_release;
        bool music;
        int expected;
    } cases[] = {
        {0, false, false, SoundChannel::PLAYING},   {0, true, false, SoundChannel::FADING_OUT},
        {1, false, false, SoundChannel::FADING_OUT}, {1, true, false, SoundChannel::FADING_OUT},
        {1, false, true, SoundChannel::PLAYING},    {0, true, true, SoundChannel::FADING_OUT},
        {-1, false, false, SoundChannel::PLAYING},  // the sample's own setting: no loop
    };
    ok("System.set_music_sound_category(3)");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "looping " << c.looping << " stop_on_release " << c.stop_on_release
                                        << " music " << c.music);
        const std::string setup = "c.set_sound(\"long\"); c.set_looping(" + std::to_string(c.looping) + ");" +
                                  (c.stop_on_release ? "c.stop_on_release();" : "") +
                                  (c.music ? "c.set_category(3);" : "") + "c.play();";
        // Held by a script value: nothing happens.
        ok("held <- SoundChannel(); local c = held; " + setup);
        sound_.update();
        EXPECT_EQ(native<SoundChannel>("held")->state, SoundChannel::PLAYING);
        // Orphaned once the script lets go.
        ok("held = null");
        // update is where the channel is noticed as orphaned; the system's list still holds it.
        sound_.update();
        ASSERT_EQ(sound_.channels.count(), 1);
        EXPECT_EQ(sound_.channels[0]->state, c.expected);
        // Stops every handle and reaps, so each case starts with an empty channel list.
        for (const Ref<SoundChannel>& playing : sound_.channels) sound_.audio.channel_stop(playing->handle);
        sound_.update();
        ASSERT_EQ(sound_.channels.count(), 0);
    }
}

TEST_F(SoundTest, ChannelEndsWhenItsSampleEnds) {
    ok("ch <- SoundChannel(); ch.set_sound(\"fx\"); ch.play()");
    EXPECT_TRUE(run_bool("return ch.is_playing()"));
    sound_.update();
    EXPECT_EQ(sound_.channels.count(), 1);
    // The 4000-frame sample is over after 4001 rendered frames, and update then reaps the channel.
    render(4001);
    sound_.update();
    EXPECT_FALSE(run_bool("return ch.is_playing()"));
    EXPECT_EQ(native<SoundChannel>("ch")->state, SoundChannel::FINISHED);
    EXPECT_EQ(sound_.channels.count(), 0);
    // A finished channel cannot be played again and keeps its FINISHED state.
    ok("ch.play()");
    EXPECT_EQ(new_log(), "error: SoundChannel: Can't play sound channel twice.\n");
    EXPECT_EQ(native<SoundChannel>("ch")->state, SoundChannel::FINISHED);
}

TEST_F(SoundTest, StreamsPlayAndReportTheirErrors) {
    ok("ch <- SoundChannel(); ch.set_sound(\"music\"); ch.set_volume(0.5); ch.play()");
    EXPECT_EQ(native<SoundChannel>("ch")->state, SoundChannel::PLAYING);
    // Right side: 0.25 stereo sample × volume 0.5 = 0.125.
    EXPECT_FLOAT_EQ(render(10)[1], 0.125f);
    // One second of output reaches the end of the one-second stream.
    render(k_mix_rate);
    sound_.update();
    EXPECT_EQ(native<SoundChannel>("ch")->state, SoundChannel::FINISHED);

    ok("g_sound_defs.gone <- { streaming = true, files = [\"nowhere.ogg\"] };"
       "g_sound_defs.bad <- { streaming = true, files = [\"junk.wav\"] };"
       "g_sound_defs.holes <- { streaming = true, files = [null] };");
    mark_log();
    ok("a <- SoundChannel(); a.set_sound(\"gone\"); a.play();"
       "b <- SoundChannel(); b.set_sound(\"bad\"); b.play();"
       "c <- SoundChannel(); c.set_sound(\"holes\"); c.play()");
    EXPECT_EQ(new_log(),
              "error: SoundChannel: Error creating Bass stream from file 'data/nowhere.ogg' (error code 2).\n"
              "error: SoundChannel: Error creating Bass stream from file 'data/junk.wav' (error code 6).\n");
    EXPECT_EQ(native<SoundChannel>("a")->state, SoundChannel::NOT_PLAYED);
    EXPECT_EQ(native<SoundChannel>("b")->state, SoundChannel::NOT_PLAYED);
    // A null file entry finishes the play at once without a log line, unlike the two files that
    // fail to open.
    EXPECT_EQ(native<SoundChannel>("c")->state, SoundChannel::FINISHED);
}

TEST_F(SoundTest, NoSoundToPlay) {
    ok("ch <- SoundChannel(); ch.play()");
    EXPECT_EQ(new_log(), "error: SoundChannel: No sound to play.\n");
    EXPECT_EQ(native<SoundChannel>("ch")->state, SoundChannel::NOT_PLAYED);
}

// Sounds and channels that outlive the sound system make harmless calls.
TEST_F(SoundTest, ObjectsOutlivingShutdown) {
    ok("ch <- SoundChannel(); ch.set_sound(\"long\"); ch.play(); idle <- SoundChannel(); idle.set_sound(\"fx\")");
    sound_.shutdown();
    // After shutdown these calls only return, and dropping the script values releases both
    // channels.
    ok("ch.set_volume(0.2); ch.set_panning(0.3); idle.play(); ch = null; idle = null");
    EXPECT_EQ(native<SoundChannel>("idle"), nullptr);
    g_resource_cache->clear();
}

TEST_F(SoundTest, ChannelNativeArgumentErrors) {
    const struct {
        const char* call;
        // When error is null, the test only checks that some error is raised.
        const char* error;  // null: the VM's own parameter-check error
    } cases[] = {
        {"SoundChannel.set_volume.call(File(), 1.0)", "Expecting SoundChannel"},
        {"SoundChannel.is_playing.call(View2d())", "Expecting SoundChannel"},
        {"SoundChannel.stop_on_release.call(Camera())", "Expecting SoundChannel"},
        {"SoundChannel().set_sound(1.5)", "Expecting resource name or null."},
        {"SoundChannel().set_sound({})", "Expecting resource name or null."},
        {"SoundChannel().set_panning(null)", nullptr},
        {"SoundChannel().set_panning([0.5])", nullptr},
        {"SoundChannel().set_looping(\"1\")", nullptr},
        {"SoundChannel().set_category(1, 2)", nullptr},
        {"SoundChannel().stop_on_release(true)", nullptr},
        {"SoundChannel().is_playing(1)", nullptr},
        {"System.set_sound_category_volume(0)", "Expecting float."},
        {"System.set_sound_category_volume()", "Expecting integer."},
    };
    for (const auto& c : cases) {
        const std::string error = run_error(c.call);
        if (c.error) EXPECT_EQ(error, c.error) << c.call;
        else EXPECT_FALSE(error.empty()) << c.call;
    }
}

TEST_F(SoundTest, LoopingFromScript) {
    // Both channels play fx at 0.5, and a's pan of 0.0 leaves it centred.
    ok("a <- SoundChannel(); a.set_sound(\"fx\"); a.set_looping(1); a.set_panning(0.0); a.play();"
       "b <- SoundChannel(); b.set_sound(\"fx\"); b.set_looping(0); b.play()");
    std::vector<float> out = render(9000);
    // Frame 3999 is the last of the 4000-frame sample, so both channels sum to 1.0; by frame 8999
    // only the looping one remains.
    EXPECT_FLOAT_EQ(out[2 * 3999], 1.0f);  // both
    EXPECT_FLOAT_EQ(out[2 * 8999], 0.5f);  // the looping one alone
    sound_.update();
    EXPECT_TRUE(run_bool("return a.is_playing()"));
    EXPECT_FALSE(run_bool("return b.is_playing()"));
}

TEST_F(SoundTest, MusicQueriesWithoutAMusicCategory) {
    ok("a <- SoundChannel(); a.set_sound(\"music\"); a.play()");
    // With no music category set, the music queries answer false and stop_music leaves a playing.
    EXPECT_FALSE(run_bool("return System.is_music_playing()"));
    EXPECT_FALSE(run_bool("return System.is_music_muted()"));
    ok("System.stop_music()");
    EXPECT_EQ(native<SoundChannel>("a")->state, SoundChannel::PLAYING);
    ok("System.set_music_sound_category(1)");
    // The category is looked up at query time, so a channel already playing in category 1 now
    // counts as music.
    EXPECT_TRUE(run_bool("return System.is_music_playing()"));
    EXPECT_FLOAT_EQ(static_cast<float>(run_float("return System.get_sound_category_volume(1)")), 1.0f);
}

// sound_device 0: nothing opens, nothing is logged, sounds load empty and
// every play ends unplayed without a word.
TEST(SoundDevice, ZeroMeansNoSound) {
    test::ScriptEnv env;
    SoundSystem sound;
    g_sound = &sound;
    const size_t mark = env.log_text().size();
    // Device 0 makes init open nothing, so the sound system stays disabled.
    g_cvars->set_int("sound_device", 0);
    sound.init();
    EXPECT_FALSE(sound.enabled);
    EXPECT_FALSE(sound.audio.is_open());
    ASSERT_TRUE(env.run("g_sound_defs.fx <- { files = [\"nothing.wav\"] };"
                        "ch <- SoundChannel(); ch.set_sound(\"fx\"); ch.play(); return ch.is_playing()")
                    .ok);
    EXPECT_EQ(env.log_text().substr(mark), "");
    Ref<ResourceObject> fx = get_sound_by_script_name(make_script_string("fx"));
    ASSERT_TRUE(fx);
    // With the device off, sounds still resolve, but as empty NONE resources, and play leaves them
    // silent.
    EXPECT_EQ(static_cast<Sound*>(fx.get())->kind, Sound::NONE);
    sound.shutdown();
    g_sound = nullptr;
}

TEST(SoundDevice, MissingDeviceIsLoggedAndTheGameGoesOn) {
    test::ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    test::ScriptEnv env;
    SoundSystem sound;
    g_sound = &sound;
    const size_t mark = env.log_text().size();
    // Device 99 makes init fail with a logged error, yet scripts can still create and play
    // channels.
    g_cvars->set_int("sound_device", 99);
    sound.init();
    EXPECT_FALSE(sound.enabled);
    EXPECT_EQ(env.log_text().substr(mark), "error: Unable to initialize Bass audio (error code 23)\n");
    const test::RunResult r = env.run("ch <- SoundChannel(); ch.set_sound(\"x\"); ch.play(); return 1");
    EXPECT_TRUE(r.ok) << r.error;
    sound.shutdown();
    g_sound = nullptr;
}

// The default device through SDL's dummy driver: the figures are logged and
// a sound plays to its end on the device's own thread.
TEST(SoundDevice, DefaultDeviceOpensAndPlays) {
    test::ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    test::ScriptEnv env;
    SoundSystem sound;
    g_sound = &sound;
    env.dir().write("data/short.wav", wav_file(k_mix_rate, 1, dc(2000, 0.5f)));
    const size_t mark = env.log_text().size();
    // With no sound_device set, init uses the default device, here SDL's dummy driver.
    sound.init();  // sound_device -1
    ASSERT_TRUE(sound.enabled);
    const std::string log = env.log_text().substr(mark);
    // The device list is logged first, starting with the "No sound" entry for device 0.
    EXPECT_EQ(log.rfind("Sound device 0: No sound\n", 0), 0u) << log;
    EXPECT_NE(log.find("Sound device count: "), std::string::npos) << log;
    EXPECT_NE(log.find("\n..playback buffer length: 23\n..playback update period: 23\n..playback threads: 1\n"
                       "..playback minimum buffer length: 23\nBass audio successfully opened.\n"
                       "..mixing frequency 22050\n"),
              std::string::npos)
        << log;
    ASSERT_TRUE(env.run("g_sound_defs.fx <- { files = [\"short.wav\"] };"
                        "ch <- SoundChannel(); ch.set_sound(\"fx\"); ch.play();"
                        "for (local i = 0; i < 8; ++i) { local c = SoundChannel(); c.set_sound(\"fx\"); c.play() }")
                    .ok);
    EXPECT_TRUE(env.run_bool("return ch.is_playing()"));
    // Control calls race the callback thread while it mixes.
    for (int i = 0; i < 2000 && env.run_bool("return ch.is_playing()"); ++i) {
        ASSERT_TRUE(env.run("ch.set_volume(" + std::to_string((i % 10) / 10.0) + "); ch.set_panning(0.5)").ok);
        sound.update();
        SDL_Delay(1);
    }
    EXPECT_FALSE(env.run_bool("return ch.is_playing()"));
    // Every channel, the eight extra plays included, has been reaped by the time ch ends.
    EXPECT_EQ(sound.channels.count(), 0);
    sound.shutdown();
    g_sound = nullptr;
}

}  // namespace
}  // namespace me
