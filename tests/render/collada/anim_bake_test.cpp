/*
 * Builds small COLLADA documents with the Dae helpers, loads each one with animations read, and
 * bakes it with bake_animation into an AnimTable of tracks, columns and sampled values. The tests
 * fix the frame count and sample times, and the linear interpolation and holding rules. They also
 * check how channels group into tracks and columns, and which components become rest values rather
 * than columns. Each warning and error is checked word for word, and mark_log and new_log keep
 * every case to its own log lines.
 */
#include "render/collada/anim_bake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "dae.h"
#include "render/collada/collada_document.h"
#include "support/script_fixture.h"

namespace me {
namespace {

using test::Dae;

class AnimBakeTest : public test::ScriptFixture {
protected:
    // Reads the document and bakes it; false when either fails.
    bool bake(const Dae& dae) {
        // A new document for each bake, so nothing read in an earlier case carries over.
        doc_ = std::make_unique<ColladaDocument>();
        const std::string text = dae.text();
        if (!doc_->load_text(String(text.c_str(), static_cast<int>(text.size())), true)) return false;
        return bake_animation(*doc_, table_);
    }
    // values is row-major, one row per sample and column_count floats wide, so value(29, 0) is the
    // last sample of a one-second clip.
    float value(int row, int column) const { return table_.values[row * table_.column_count + column]; }

    std::unique_ptr<ColladaDocument> doc_;
    AnimTable table_;
};

// A Z-up document with a node "box" (translate sid "t", rotate sid "r" about z).
Dae box(const std::string& animations, const std::string& extra_nodes = "") {
    // Z_UP keeps document axes as engine axes, so baked values equal the keyed ones; channel
    // targets use the id box, while the track is named after the name Box.
    Dae dae;
    dae.up_axis = "Z_UP";
    dae.animations = animations;
    dae.scenes = test::visual_scene(
        test::node("box", "Box", "<translate sid=\"t\">1 2 3</translate><rotate sid=\"r\">0 0 1 0</rotate>") +
        extra_nodes);
    return dae;
}

TEST_F(AnimBakeTest, FrameCountIsTheDurationTimesJustUnderThirty) {
    uint32_t bits;
    std::memcpy(&bits, &k_anim_sample_rate, sizeof bits);
    EXPECT_EQ(bits, 0x41EFFFFFu);  // the largest float below 30
    struct Case {
        double duration;
        int32_t frames;
    } cases[] = {{1.0, 29}, {2.0, 59}, {0.5, 14}, {0.0, 0}, {0.01, 0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(bake(box(test::animation("a", "box/t.X", {0, c.duration}, {0, 29})))) << new_log();
        EXPECT_EQ(table_.frame_count, c.frames) << c.duration;
        EXPECT_FLOAT_EQ(table_.duration, float(c.duration));
        ASSERT_EQ(table_.tracks.count(), 1);
        // Both ends are sampled, so there is one more row than frames.
        EXPECT_EQ(table_.values.count(), (c.frames + 1) * table_.column_count);
    }
    // One second: samples at steps of 1/29 s; translate.X goes 0 to 29, so sample k holds k.
    ASSERT_TRUE(bake(box(test::animation("a", "box/t.X", {0, 1}, {0, 29}))));
    ASSERT_EQ(table_.column_count, 1);
    EXPECT_EQ(table_.tracks[0].varying_mask, uint32_t(ANIM_TRANSLATION_X));
    for (int k = 0; k <= 29; ++k) EXPECT_NEAR(value(k, 0), float(k), 1e-4) << k;
    // X is animated, so its rest value comes from the animation (0), not from the document's 1; y
    // and z keep 2 and 3.
    EXPECT_EQ(table_.tracks[0].rest_translation, Vec3(0, 2, 3));
    EXPECT_EQ(new_log(), "");
}

TEST_F(AnimBakeTest, KeysAreInterpolatedLinearlyAndHeldBeyondTheEnds) {
    // Keys at 0.5 and 1.0 over a 2-second second channel: before the first key the first value, after the
    // last the last value.
    ASSERT_TRUE(bake(box(test::animation("a", "box/t.Y", {0.5, 1.0}, {10, 20}) +
                         test::animation("b", "box/t.Z", {0, 2}, {0, 0}))));
    // The Z channel only stretches the clip to 2 s, 59 frames; its constant 0 takes no column.
    ASSERT_EQ(table_.frame_count, 59);
    ASSERT_EQ(table_.column_count, 1);
    const float step = 2.0f / 59.0f;
    for (int k = 0; k <= 59; ++k) {
        const float x = k * step;
        // Sample k sits at k·2/59 s; between the keys at 0.5 and 1.0 the value climbs from 10 to
        // 20.
        const float expected = x < 0.5f ? 10.0f : (x >= 1.0f ? 20.0f : 10.0f + (x - 0.5f) / 0.5f * 10.0f);
        EXPECT_NEAR(value(k, 0), expected, 1e-4) << k;
    }
}

TEST_F(AnimBakeTest, ConstantComponentsKeepTheirRestValue) {
    ASSERT_TRUE(bake(box(test::animation("a", "box/t.X", {0, 1}, {7, 7}) +
                         test::animation("b", "box/r.ANGLE", {0, 1}, {0, 90}))));
    // Only the rotation's z (about z) varies, so a single column.
    EXPECT_EQ(table_.tracks[0].varying_mask, uint32_t(ANIM_ROTATION_Z));
    // The constant 7 replaces the document's 1 as rest x but gets no column.
    EXPECT_EQ(table_.tracks[0].rest_translation, Vec3(7, 2, 3));
    EXPECT_EQ(table_.column_count, 1);
    // The last sample is 90 degrees about z, a half angle of 45 degrees, so z = sin 45° ≈ 0.7071.
    EXPECT_NEAR(value(29, 0), 0.70710677f, 1e-5);
    // At time 0 the angle is 0, so the rest rotation is the identity.
    EXPECT_EQ(table_.tracks[0].rest_rotation, Quaternion(0, 0, 0, 1));
}

TEST_F(AnimBakeTest, RotationsAreStoredWithNonNegativeW) {
    // 360 degrees about z: w goes from 1 through 0 to -1, stored negated past 180.
    ASSERT_TRUE(bake(box(test::animation("a", "box/r.ANGLE", {0, 1}, {0, 360}))));
    // Only z gets a column though w changes too; with w kept non-negative it follows from x, y and
    // z of the unit quaternion.
    ASSERT_EQ(table_.column_count, 1);
    for (int k = 0; k <= table_.frame_count; ++k) {
        const float turns = float(k) / 29.0f;
        const float z = std::sin(turns * k_pi);  // sin of the half angle
        // The half angle is k/29 × 180°; from k = 15 it passes 90°, cos turns negative and the
        // quaternion is negated, so the stored z is −sin.
        EXPECT_NEAR(value(k, 0), std::cos(turns * k_pi) >= 0 ? z : -z, 1e-4) << k;
    }
}

TEST_F(AnimBakeTest, ChannelsOfOneNodeShareATrackAndTracksTakeConsecutiveColumns) {
    const std::string other = test::node("arm", "Arm", "<translate sid=\"t\">0 0 0</translate>");
    ASSERT_TRUE(bake(box(test::animation("a", "box/t.X", {0, 1}, {0, 1}) +
                             test::animation("b", "arm/t.Z", {0, 1}, {0, 5}) +
                             test::animation("c", "box/t.Y", {0, 1}, {0, 1}),
                         other)));
    // Tracks follow the order in which their nodes first appear in channels: a makes Box track 0,
    // b makes Arm track 1, and c joins Box.
    ASSERT_EQ(table_.tracks.count(), 2);
    EXPECT_EQ(table_.track_names[0], "Box");
    EXPECT_EQ(table_.track_names[1], "Arm");
    EXPECT_EQ(table_.tracks[0].varying_mask, uint32_t(ANIM_TRANSLATION_X | ANIM_TRANSLATION_Y));
    // A track's columns start at first_column in component order: Box's X and Y take 0 and 1, so
    // Arm's Z starts at 2.
    EXPECT_EQ(table_.tracks[0].first_column, 0);
    EXPECT_EQ(table_.tracks[1].varying_mask, uint32_t(ANIM_TRANSLATION_Z));
    EXPECT_EQ(table_.tracks[1].first_column, 2);
    EXPECT_EQ(table_.column_count, 3);
    EXPECT_NEAR(value(29, 0), 1.0f, 1e-5);
    EXPECT_NEAR(value(29, 1), 1.0f, 1e-5);
    EXPECT_NEAR(value(29, 2), 5.0f, 1e-5);
}

TEST_F(AnimBakeTest, NestedAnimationsComeAfterTheirParentsChannels) {
    // The outer animation holds an inner one for the arm and, after it, its own channel for the
    // box; Box still becomes track 0, so an animation's own channels are taken before its
    // children's.
    ASSERT_TRUE(bake(box("<animation id=\"outer\">" + test::animation("in", "arm/t.X", {0, 1}, {0, 1}) +
                             test::float_source("o-in", {0, 1}, 1) + test::float_source("o-out", {0, 1}, 1) +
                             test::name_source("o-i", {"LINEAR", "LINEAR"}) +
                             "<sampler id=\"o-s\"><input semantic=\"INPUT\" source=\"#o-in\"/><input "
                             "semantic=\"OUTPUT\" source=\"#o-out\"/><input semantic=\"INTERPOLATION\" "
                             "source=\"#o-i\"/></sampler><channel source=\"#o-s\" target=\"box/t.X\"/></animation>",
                         test::node("arm", "Arm", "<translate sid=\"t\">0 0 0</translate>"))))
        << new_log();
    ASSERT_EQ(table_.track_names.count(), 2);
    EXPECT_EQ(table_.track_names[0], "Box");
    EXPECT_EQ(table_.track_names[1], "Arm");
}

TEST_F(AnimBakeTest, AnUnnamedAnimatedNodeIsWarnedAboutAndDropped) {
    ASSERT_TRUE(bake(box(test::animation("a", "anon/t.X", {0, 1}, {0, 1}),
                         test::node("anon", "", "<translate sid=\"t\">0 0 0</translate>"))));
    EXPECT_EQ(new_log(),
              "warning: Found animated COLLADA node 'anon' without name assigned. All animated nodes must have valid "
              "name assigned. This animation channel will be ignored.\n");
    // With the only channel dropped, nothing is baked: no tracks, columns or values.
    EXPECT_EQ(table_.tracks.count(), 0);
    EXPECT_EQ(table_.column_count, 0);
    EXPECT_EQ(table_.values.count(), 0);
    // No channel left: the duration is 0.
    EXPECT_EQ(table_.frame_count, 0);
}

TEST_F(AnimBakeTest, OtherInterpolationsWarnOncePerChannelAndAreLinear) {
    std::string a = test::animation("a", "box/t.X", {0, 0.5, 1}, {0, 1, 2});
    const std::string from = "LINEAR LINEAR LINEAR";
    // Channel a's keys become BEZIER, STEP, BEZIER; its warning names only the first unsupported
    // kind.
    a.replace(a.find(from), from.size(), "BEZIER STEP BEZIER");
    ASSERT_TRUE(bake(box(a + test::animation("b", "box/t.Y", {0, 1}, {0, 2}, "HERMITE"))));
    EXPECT_EQ(new_log(),
              "warning: Unsupported interpolation BEZIER for animation channel 'a-sampler'.\n"
              "warning: Unsupported interpolation HERMITE for animation channel 'b-sampler'.\n");
    // Baked as linear, the last sample reaches the final key's 2.
    EXPECT_NEAR(value(29, 0), 2.0f, 1e-5);
}

TEST_F(AnimBakeTest, ASamplerSharedByChannelsIsCheckedOnce) {
    std::string a = test::animation("a", "box/t.X", {0, 1}, {0, 4}, "STEP");
    // A second channel, driven by the same sampler, targets the arm.
    a.insert(a.find("</animation>"), "<channel source=\"#a-sampler\" target=\"arm/t.Y\"/>");
    ASSERT_TRUE(bake(box(a, test::node("arm", "Arm", "<translate sid=\"t\">0 0 0</translate>")))) << new_log();
    // One warning for the shared sampler although two channels use it.
    EXPECT_EQ(new_log(), "warning: Unsupported interpolation STEP for animation channel 'a-sampler'.\n");
    ASSERT_EQ(table_.tracks.count(), 2);
    EXPECT_EQ(table_.column_count, 2);
    EXPECT_NEAR(value(29, 0), 4.0f, 1e-5);
    EXPECT_NEAR(value(29, 1), 4.0f, 1e-5);
}

TEST_F(AnimBakeTest, ScaleTransformationsAreWarnedAboutOncePerTrack) {
    Dae dae = box(test::animation("a", "s/t.X", {0, 1}, {0, 1}),
                  test::node("s", "S", "<scale>2 2 2</scale><translate sid=\"t\">0 0 0</translate><scale>1 1 1</scale>"));
    ASSERT_TRUE(bake(dae));
    EXPECT_EQ(new_log(), "warning: Anim: Ignoring unsupported transformations from COLLADA node 's'.\n");
}

// Returns n nodes N0, N1, … and appends to animations one 0.1-second channel per node, with node i
// keyed from 0 to i.
std::string animated_nodes(int n, std::string& animations) {
    std::string nodes;
    for (int i = 0; i < n; ++i) {
        const std::string id = "n" + std::to_string(i);
        nodes += test::node(id, "N" + std::to_string(i), "<translate sid=\"t\">0 0 0</translate>");
        animations += test::animation("a" + std::to_string(i), id + "/t.X", {0, 0.1}, {0, double(i)});
    }
    return nodes;
}

TEST_F(AnimBakeTest, TwoHundredFiftySixTracksLoadAndOneMoreFails) {
    for (int n : {256, 257}) {
        std::string animations;
        const std::string nodes = animated_nodes(n, animations);
        // Marks the log so that each round sees only its own lines.
        mark_log();
        if (n == 256) {
            ASSERT_TRUE(bake(box(animations, nodes))) << new_log();
            EXPECT_EQ(table_.tracks.count(), 256);
        } else {
            EXPECT_FALSE(bake(box(animations, nodes)));
            EXPECT_EQ(new_log(), "error: Too many animation tracks, only 256 allowed at maximum.\n");
        }
    }
}

TEST_F(AnimBakeTest, ChannelErrorsFailTheBake) {
    const std::string in = test::float_source("in", {0, 1}, 1);
    const std::string out = test::float_source("out", {0, 1}, 1);
    const std::string interp = test::name_source("ip", {"LINEAR", "LINEAR"});
    auto sampler = [](const std::string& inputs) { return "<sampler id=\"s\">" + inputs + "</sampler>"; };
    auto input = [](const std::string& semantic, const std::string& source) {
        return "<input semantic=\"" + semantic + "\" source=\"#" + source + "\"/>";
    };
    const std::string all = input("INPUT", "in") + input("OUTPUT", "out") + input("INTERPOLATION", "ip");
    const std::string channel = "<channel source=\"#s\" target=\"box/t.X\"/>";
    // Each case breaks one thing in a single animation: a missing sampler or target node, a
    // missing or wrongly typed source, a bad stride, missing semantics, key counts that disagree,
    // or a duration that is negative, overflows float (1e39), is NaN, or needs more than 65536
    // samples. An unknown semantic such as WEIGHT only warns; the missing INTERPOLATION after it
    // is the error.
    struct Case {
        std::string body;
        std::string log;
    } cases[] = {
        {in + out + interp + sampler(all) + "<channel source=\"#other\" target=\"box/t.X\"/>",
         "error: Can't find animation channel sampler 'other'.\n"},
        {in + out + interp + sampler(all) + "<channel source=\"#s\" target=\"ghost/t.X\"/>",
         "error: Can't find animation channel target node 'ghost'.\n"},
        {out + interp + sampler(all) + channel,
         "error: Can't find input source 'in' for animation channel 's'.\n"},
        {test::float_source("in", {0, 1}, 2) + out + interp + sampler(all) + channel,
         "error: Unsupported stride '2' of input source 'in' for animation channel 's'.\n"},
        {in + out + interp + sampler(input("INPUT", "ip") + input("OUTPUT", "out") + input("INTERPOLATION", "ip")) +
             channel,
         "error: Invalid/unsupported type of input source 'ip' for animation channel 's'.\n"},
        {in + out + interp + sampler(input("INPUT", "in") + input("OUTPUT", "out") + input("INTERPOLATION", "in")) +
             channel,
         "error: Invalid/unsupported type of input source 'in' for animation channel 's'.\n"},
        {in + out + interp + sampler(input("INPUT", "in") + input("INTERPOLATION", "ip")) + channel,
         "error: Missing INPUT and/or OUTPUT source for animation channel 's'.\n"},
        {in + out + interp + sampler(input("INPUT", "in") + input("OUTPUT", "out") + input("WEIGHT", "out")) + channel,
         "warning: Unsupported semantic 'WEIGHT' of input source 'out' for animation channel 's'.\n"
         "error: Missing INTERPOLATION source for animation channel 's'.\n"},
        {test::float_source("in", {0, 1, 2}, 1) + out + interp + sampler(all) + channel,
         "error: Invalid number of OUTPUT source values for animation channel 's'.\n"},
        {in + out + test::name_source("ip", {"LINEAR"}) + sampler(all) + channel,
         "error: Invalid number of INTERPOLATION source values for animation channel 's'.\n"},
        {test::float_source("in", {-2, -1}, 1) + out + interp + sampler(all) + channel,
         "error: Negative duration for animation channel 's'.\n"},
        {test::float_source("in", {0, 1e39}, 1) + out + interp + sampler(all) + channel,
         "error: Invalid duration for animation channel 's'.\n"},
        {"<source id=\"in\"><float_array count=\"2\">0 nan</float_array><technique_common><accessor "
         "stride=\"1\"/></technique_common></source>" +
             out + interp + sampler(all) + channel,
         "error: Invalid duration for animation channel 's'.\n"},
        // Days of animation at 30 samples a second.
        {test::float_source("in", {0, 1e6}, 1) + out + interp + sampler(all) + channel,
         "error: Animation is too long, only 65536 samples allowed at maximum.\n"},
    };
    for (const Case& c : cases) {
        mark_log();
        // Each case must fail the bake and log exactly its lines.
        EXPECT_FALSE(bake(box("<animation id=\"a\">" + c.body + "</animation>"))) << c.body;
        EXPECT_EQ(new_log(), c.log) << c.body;
    }
}

TEST_F(AnimBakeTest, ADocumentWithoutAVisualSceneHasNothingToAnimate) {
    Dae dae = box(test::animation("a", "box/t.X", {0, 1}, {0, 1}));
    // An empty scene drops the scene element, so no visual scene is instanced to find nodes in.
    dae.scene = "";
    EXPECT_FALSE(bake(dae));
    EXPECT_EQ(new_log(), "error: No visual scene found in COLLADA file.\n");
}

TEST_F(AnimBakeTest, UnsortedKeyTimesAreSampledAsTheFirstKeyAboveTheTime) {
    // Keys 0, 1, 0.5 (values 0, 10, 100): from time 1 on, the last key (0.5, 100) is never "above" the time.
    ASSERT_TRUE(bake(box(test::animation("a", "box/t.X", {0, 1, 0.5}, {0, 10, 100}) +
                         test::animation("b", "box/t.Z", {0, 2}, {3, 3}))));
    // The constant Z channel, at the rest value 3, only stretches the clip to 2 s.
    ASSERT_EQ(table_.frame_count, 59);
    const float step = 2.0f / 59.0f;
    for (int k = 0; k <= 59; ++k) {
        const float x = k * step;
        // Before 1 s the keys 0 and 1 bound the time, giving 10·x; from 1 s on the value holds at
        // the last key's 100.
        const float expected = x < 1.0f ? x * 10.0f : 100.0f;
        EXPECT_NEAR(value(k, 0), expected, 1e-3) << k;
    }
}

}  // namespace
}  // namespace me
