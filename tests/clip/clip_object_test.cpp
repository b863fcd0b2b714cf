// Clip objects from scripts: the tree, the cached transforms, z-order
// inheritance, every ClipObject, ClipTextObject and Clip native with its
// argument errors, and the CLIP_TICKS_* constants.
#include <gtest/gtest.h>

#include <string>

#include "clip/clip.h"
#include "clip/clip_object.h"
#include "core/name.h"
#include "support/script_fixture.h"

namespace me::clip {
namespace {

using ClipObjectTest = test::ScriptFixture;

TEST_F(ClipObjectTest, Defaults) {
    ok("o <- ClipObject(); c <- Clip(); x <- ClipTextObject();");
    EXPECT_EQ(run_string("local p = o.get_position(), s = o.get_scale(), k = o.get_color();"
                         "return p[0] + \",\" + p[1] + \" \" + o.get_rotation() + \" \" + s[0] + \",\" + s[1] + \" \""
                         " + k[0] + k[1] + k[2] + k[3] + \" \" + o.get_alpha()"),
              "0,0 0 1,1 1111 1");
    EXPECT_EQ(run_int("return o.get_z_order()"), -2147483648LL);
    EXPECT_EQ(run_int("return o.get_real_z_order()"), 0);
    EXPECT_EQ(run_int("return o.get_child_count()"), 0);
    EXPECT_TRUE(run_bool("return o.get_parent() == null"));
    // Clip and ClipTextObject are script subclasses of ClipObject. A plain ClipObject is not a
    // Clip.
    EXPECT_TRUE(run_bool("return c instanceof ClipObject && x instanceof ClipObject && !(o instanceof Clip)"));
    // The native `is_clip` flag is set for Clip instances only. This is the flag the real-z-order
    // search stops on.
    EXPECT_TRUE(native<Clip>("c")->is_clip);
    EXPECT_FALSE(native<ClipObject>("o")->is_clip);
    EXPECT_EQ(run_int("return c.get_clip_time()"), 0);
    EXPECT_FALSE(run_bool("return c.is_at_end()"));
    EXPECT_TRUE(run_bool("return ClipResource() instanceof ResourceObject"));
    EXPECT_TRUE(run_bool("local c = Clip(); return ClipSpriteChannelController(c, c, 0) instanceof ClipController"));
}

// One tick is a hundredth of a millisecond. A minute is 60 × 100000 = 6000000 ticks, and an hour
// is 60 × 6000000 = 360000000.
TEST_F(ClipObjectTest, TickConstants) {
    EXPECT_EQ(run_int("return CLIP_TICKS_PER_SECOND"), 100000);
    EXPECT_EQ(run_int("return CLIP_TICKS_PER_MILLISECOND"), 100);
    EXPECT_EQ(run_int("return CLIP_TICKS_PER_MINUTE"), 6000000);
    EXPECT_EQ(run_int("return CLIP_TICKS_PER_HOUR"), 360000000);
    // The constants are slots of the root table, so scripts read them as plain globals.
    EXPECT_TRUE(run_bool("return \"CLIP_TICKS_PER_SECOND\" in getroottable()"));
}

TEST_F(ClipObjectTest, PropertiesRoundTrip) {
    ok("o <- ClipObject();"
       "o.set_position(3, -4); o.set_rotation(0.25); o.set_scale([2, 0.5]);"
       "o.set_color(0.5, 0.25, 1, 0.75); o.set_z_order(-3);");
    EXPECT_EQ(run_string("local p = o.get_position(), s = o.get_scale(), k = o.get_color();"
                         "return p[0] + \",\" + p[1] + \" \" + o.get_rotation() + \" \" + s[0] + \",\" + s[1] + \" \""
                         " + k[0] + \",\" + k[1] + \",\" + k[2] + \",\" + k[3]"),
              "3,-4 0.25 2,0.5 0.5,0.25,1,0.75");
    ok("o.set_alpha(0.125); o.set_position([7, 8])");
    EXPECT_EQ(run_float("return o.get_alpha()"), 0.125);
    EXPECT_EQ(run_float("return o.get_color()[3]"), 0.125);
    EXPECT_EQ(run_float("return o.get_position()[1]"), 8.0);
    EXPECT_EQ(run_int("return o.get_z_order()"), -3);
    // The minimum can be set explicitly, which puts the object back into the inheriting state it
    // starts in.
    ok("o.set_z_order(-2147483648)");
    EXPECT_EQ(run_int("return o.get_z_order()"), -2147483648LL);
}

TEST_F(ClipObjectTest, BooleanArgumentsAreReadByTruth) {
    ok("c <- Clip(); c.init(ClipResource());");
    // Each case pairs the text passed to `set_looping` with the flag expected on the native clip.
    const struct {
        const char* value;
        bool looping;
    } cases[] = {{"1", true}, {"0", false}, {"true", true}, {"false", false}, {"null", false},
                 {"0.0", false}, {"0.5", true}, {"\"\"", true}, {"", false}};
    for (const auto& c : cases) {
        ok(std::string("c.set_looping(") + c.value + ")");
        EXPECT_EQ(native<Clip>("c")->looping, c.looping) << c.value;
    }
}

TEST_F(ClipObjectTest, AddChildMovesAChildBetweenParents) {
    // Adding `a` to `q` first detaches it from `p`, so the old parent ends with only `b`.
    ok("p <- ClipObject(); q <- ClipObject(); a <- ClipObject(); b <- ClipObject();"
       "p.add_child(a); p.add_child(b); q.add_child(a);");
    EXPECT_EQ(run_int("return p.get_child_count()"), 1);
    EXPECT_EQ(run_int("return q.get_child_count()"), 1);
    EXPECT_TRUE(run_bool("return a.get_parent() == q && b.get_parent() == p"));
    ok("q.add_child(a)");  // again: stays once, at the end
    EXPECT_EQ(run_int("return q.get_child_count()"), 1);
    // A second `remove_from_parent` on an unparented object is harmless.
    ok("a.remove_from_parent(); a.remove_from_parent()");
    EXPECT_TRUE(run_bool("return a.get_parent() == null"));
    EXPECT_EQ(run_int("return q.get_child_count()"), 0);
}

TEST_F(ClipObjectTest, AddChildAtIndex) {
    // Each object is stored in table `o` under its own name, so the order check can print one
    // letter per child.
    ok("p <- ClipObject(); o <- {};"
       "foreach (n in [\"a\", \"b\", \"c\", \"d\"]) { o[n] <- ClipObject(); o[n].set_name(n); }");
    ok("p.add_child(o.a); p.add_child(o.b); p.add_child_at_index(o.c, 0); p.add_child_at_index(o.d, 2);");
    ClipObject* p = native<ClipObject>("p");
    // Reads the native child list directly, concatenating the names in index order.
    auto order = [&]() {
        std::string s;
        for (int i = 0; i < p->children.count(); ++i) s += p->children[i]->name.c_str();
        return s;
    };
    // Trace: add a → "a", add b → "ab", c at 0 → "cab", d at 2 → "cadb".
    EXPECT_EQ(order(), "cadb");
    // A child already in this parent is removed before the index is applied. "cadb" minus c is
    // "adb", and inserting at 3 appends, giving "adbc".
    ok("p.add_child_at_index(o.c, 3)");  // moving within the parent
    EXPECT_EQ(order(), "adbc");
    // Taking b from p into q leaves "adc". Moving b back at index 3 appends it and empties q.
    ok("q <- ClipObject(); q.add_child(o.b); p.add_child_at_index(o.b, 3)");  // leaves q first
    EXPECT_EQ(order(), "adcb");
    EXPECT_EQ(run_int("return q.get_child_count()"), 0);
    // For a new child the valid range is 0 to the child count (0..4). For `o.a`, already a child,
    // it is 0..3 after removal. 2^32 is out of range as well.
    const char* bad[] = {"p.add_child_at_index(q, 5)", "p.add_child_at_index(q, -1)",
                         "p.add_child_at_index(o.a, 4)", "p.add_child_at_index(q, 0x100000000)"};
    for (const char* b : bad) EXPECT_EQ(run_error(b), "Child index out of range.") << b;
    // Failed calls change neither the order nor the parent of the child.
    EXPECT_EQ(order(), "adcb");
    EXPECT_TRUE(run_bool("return q.get_parent() == null"));
    // An integral float is still refused as an index.
    EXPECT_EQ(run_error("p.add_child_at_index(q, 1.0)"), "Expecting integer.");
    EXPECT_EQ(run_error("p.add_child_at_index(5, 1)"), "Expecting ClipObject");
}

TEST_F(ClipObjectTest, CyclesAreRefused) {
    ok("a <- ClipObject(); b <- ClipObject(); c <- Clip(); a.add_child(b); b.add_child(c);");
    // Each call would make an object its own descendant: the first and last add an object to
    // itself, and the middle three add an ancestor below its descendant.
    const char* calls[] = {"a.add_child(a)", "c.add_child(a)", "c.add_child(b)", "b.add_child_at_index(a, 0)",
                           "c.add_child_at_index(c, 0)"};
    for (const char* call : calls)
        EXPECT_EQ(run_error(call), "Can't add a clip object to itself or its own subtree.") << call;
    // A refused add leaves the whole chain a → b → c as it was.
    EXPECT_TRUE(run_bool("return a.get_parent() == null && b.get_parent() == a && c.get_parent() == b"));
    EXPECT_EQ(run_error("a.add_child(5)"), "Expecting ClipObject");
    EXPECT_EQ(run_error("a.add_child(ClipResource())"), "Expecting ClipObject");
}

// Trees are walked recursively (drawing, transforms, searches, release), so
// their depth is bounded.
TEST_F(ClipObjectTest, TreesDeeperThanTheLimitAreRefused) {
    // `chain(n)` builds a single-child chain n objects deep and returns its top and bottom.
    ok("function chain(n) { local top = ClipObject(); local o = top;"
       "  for (local i = 1; i < n; i++) { local k = ClipObject(); o.add_child(k); o = k; } return [top, o]; }"
       "full <- chain(1000); half <- chain(500); other <- chain(501);");
    // A 1000-deep chain cannot take one more level, so 1000 is the deepest tree accepted.
    EXPECT_EQ(run_error("full[1].add_child(ClipObject())"), "Clip object tree too deep.");
    // Joining 500 and 501 levels would give 1001, which is refused, whether appended or inserted
    // at an index.
    EXPECT_EQ(run_error("half[1].add_child(other[0])"), "Clip object tree too deep.");
    EXPECT_EQ(run_error("half[1].add_child_at_index(other[0], 0)"), "Clip object tree too deep.");
    // Cutting the bottom off `other` leaves 500 levels, and 500 + 500 = 1000 is accepted.
    ok("other[1].remove_from_parent(); half[1].add_child(other[0]);");
    EXPECT_TRUE(run_bool("return other[0].get_parent() == half[1]"));
    ok("full[1].set_name(\"deepest\"); full[0].set_position(1, 2);");
    // The name search and the world transform both reach the bottom of a tree at the full depth.
    EXPECT_TRUE(run_bool("return full[0].find_object_by_name(\"deepest\") == full[1]"));
    EXPECT_EQ(run_float("return full[1].get_absolute_position()[1]"), 2.0);
    // Releasing the deep trees exercises the recursive release at the limit.
    ok("full = null; half = null; other = null;");
}

TEST_F(ClipObjectTest, FindObjectByName) {
    ok("r <- ClipObject(); r.set_name(\"x\");"
       "a <- ClipObject(); a.set_name(\"y\"); r.add_child(a);"
       "a1 <- ClipObject(); a1.set_name(\"z\"); a.add_child(a1);"
       "b <- ClipObject(); b.set_name(\"z\"); r.add_child(b);"
       "b1 <- ClipObject(); b1.set_name(\"x\"); b.add_child(b1);");
    EXPECT_TRUE(run_bool("return r.find_object_by_name(\"x\") == r")) << "itself first";
    // The first "z" found is `a1`, under the first child `a`, not the second child `b`. The
    // subtree of `a` is searched before `b`.
    EXPECT_TRUE(run_bool("return r.find_object_by_name(\"z\") == a1")) << "depth first, in order";
    EXPECT_TRUE(run_bool("return b.find_object_by_name(\"x\") == b1"));
    // The search covers the object and its descendants only, never ancestors.
    EXPECT_TRUE(run_bool("return a1.find_object_by_name(\"y\") == null")) << "only below";
    EXPECT_TRUE(run_bool("return r.find_object_by_name(\"never_interned_name\") == null"));
    // A name never seen is not interned by searching for it.
    EXPECT_EQ(g_names->find_id("never_interned_name"), -1) << "a search adds no name";
    EXPECT_EQ(run_error("r.find_object_by_name(5)"), "Expecting string.");
    EXPECT_EQ(run_error("r.set_name(null)"), "Expecting string.");
}

TEST_F(ClipObjectTest, WorldTransformsFollowTheirParents) {
    ok("p <- ClipObject(); c <- ClipObject(); p.add_child(c); c.set_position(10, 0);");
    // Formats the object's world position as "x,y" for comparison.
    auto abs = [&](const char* o) {
        return run_string(std::string("local a = ") + o + ".get_absolute_position(); return a[0] + \",\" + a[1]");
    };
    EXPECT_EQ(abs("c"), "10,0");
    ok("p.set_position(5, 5)");
    // With no rotation or scale, the world position is the sum of positions: (10,0) + (5,5) =
    // (15,5).
    EXPECT_EQ(abs("c"), "15,5");
    ok("p.set_rotation(0.25)");
    // Rotation 0.25 turns the child's (10,0) into (0,10). Adding the parent's (5,5) gives (5,15).
    EXPECT_EQ(run_string("local a = c.get_absolute_position(); return format(\"%.3f,%.3f\", a[0], a[1])"),
              "5.000,15.000");
    ok("p.set_rotation(0); p.set_scale(2, 3); c.set_position(1, 1)");
    // The parent's scale applies to the child's offset: (1×2, 1×3) + (5,5) = (7,8).
    EXPECT_EQ(abs("c"), "7,8");
    // Re-parenting clears the cache too.
    ok("q <- ClipObject(); q.set_position(100, 0); q.add_child(c)");
    // Under q at (100,0), the offset (1,1) gives (101,1).
    EXPECT_EQ(abs("c"), "101,1");
    // A colour or z change keeps the cache.
    ClipObject* c = native<ClipObject>("c");
    // The preceding query left the child's world transform cached.
    ASSERT_TRUE(c->world_valid);
    ok("c.set_color(1, 0, 0, 1); c.set_z_order(4); c.set_sprite(null)");
    EXPECT_TRUE(c->world_valid);
    ok("c.remove_from_parent()");
    // Once detached, the world position is the object's own position again.
    EXPECT_EQ(abs("c"), "1,1");
}

TEST_F(ClipObjectTest, RealZOrderIsInheritedUpToAClip) {
    ok("top <- ClipObject(); top.set_z_order(5);"
       "mid <- ClipObject(); top.add_child(mid);"
       "leaf <- ClipObject(); mid.add_child(leaf);"
       "clip <- Clip(); top.add_child(clip);"
       "inner <- ClipObject(); clip.add_child(inner);"
       "lone <- ClipObject();");
    // `leaf` and `mid` have no own z order, so both take 5 from the nearest ancestor that has one,
    // `top`.
    EXPECT_EQ(run_int("return leaf.get_real_z_order()"), 5);
    EXPECT_EQ(run_int("return mid.get_real_z_order()"), 5);
    // The search stops at a Clip, so an unset clip yields 0 rather than its parent's 5.
    EXPECT_EQ(run_int("return clip.get_real_z_order()"), 0) << "a clip ends the search";
    EXPECT_EQ(run_int("return inner.get_real_z_order()"), 0);
    ok("clip.set_z_order(9)");
    EXPECT_EQ(run_int("return inner.get_real_z_order()"), 9);
    EXPECT_EQ(run_int("return lone.get_real_z_order()"), 0);
    ok("mid.set_z_order(-7)");
    // The nearest set ancestor wins: `mid`'s -7 hides `top`'s 5.
    EXPECT_EQ(run_int("return leaf.get_real_z_order()"), -7);
}

TEST_F(ClipObjectTest, ChildrenOutliveTheirParentDetached) {
    ok("p <- ClipObject(); a <- ClipObject(); b <- ClipObject(); p.add_child(a); p.add_child(b);"
       "p.set_position(50, 0); a.get_absolute_position(); p = null;");
    EXPECT_TRUE(run_bool("return a.get_parent() == null && b.get_parent() == null"));
    // The child's world position no longer includes the freed parent's (50,0).
    EXPECT_EQ(run_float("return a.get_absolute_position()[0]"), 0.0);
    // A tree held only by its root goes away whole.
    ok("function tree() { local r = Clip(); local o = r; for (local i = 0; i < 50; i++) { local n = ClipObject();"
       " o.add_child(n); o = n; } return r; } for (local i = 0; i < 10; i++) tree();");
}

TEST_F(ClipObjectTest, ArgumentErrors) {
    ok("o <- ClipObject(); c <- Clip(); x <- ClipTextObject();");
    // Each case pairs a call with the exact error text it must raise.
    struct Case {
        const char* call;
        const char* error;
    } cases[] = {
        {"ClipObject.get_child_count.call(5)", "Expecting ClipObject"},
        {"ClipObject.set_position.call(ClipResource(), 1, 2)", "Expecting ClipObject"},
        {"o.set_position(1)", "Expecting numeric."},
        {"o.set_position([1])", "Vector array doesn't have right size."},
        {"o.set_scale(\"a\", 2)", "Expecting numeric."},
        {"o.set_rotation(\"a\")", "Expecting float."},
        {"o.set_color(1, 1, 1)", "Expecting numeric."},
        {"o.set_alpha(null)", "Expecting float."},
        {"o.set_z_order(1.5)", "Expecting integer."},
        {"o.set_sprite(5)", "Expecting resource name or null."},
        {"o.render_to_view(o)", "Expecting View2d"},
        {"o.render_to_view()", "Expecting View2d"},
        {"Clip.init.call(o, ClipResource())", "Expecting Clip"},
        {"c.init(5)", "Expecting ClipResource"},
        {"c.init()", "Expecting ClipResource"},
        {"c.apply_skin()", "Wrong number of parameters: more parameters expected."},
        {"c.apply_skin(5)", "Expecting array."},
        {"c.advance_in_time()", "Expecting integer."},
        {"Clip.get_clip_time.call(o)", "Expecting Clip"},
        {"ClipTextObject.set_text.call(o, \"a\")", "Expecting ClipTextObject"},
        {"x.set_text(5)", "Expecting string."},
        {"x.set_text_alignment(\"left\")", "Expecting integer."},
        {"x.set_font(5)", "Expecting resource name or null."},
        {"ClipResource.finish.call(o)", "Expecting ClipResource"},
    };
    // Every call is run on its own, so each failure is reported with the call that caused it.
    for (const Case& c : cases) EXPECT_EQ(run_error(c.call), c.error) << c.call;
}

TEST_F(ClipObjectTest, RenderToViewWithoutAGlContextDoesNothing) {
    // These calls complete without raising, for both a clip tree and a text object.
    ok("local c = Clip(); c.add_child(ClipObject()); c.set_sprite(null); c.render_to_view(View2d());"
       "ClipTextObject().render_to_view(View2d());");
}

TEST_F(ClipObjectTest, TextWithoutAFontHasNoSize) {
    ok("x <- ClipTextObject(); x.set_text(\"hello\"); x.set_text_alignment(-1); x.set_font(null);");
    // With no font, the measured text size is 0,0.
    EXPECT_EQ(run_string("local s = x.get_text_size(); return s[0] + \",\" + s[1]"), "0,0");
    ClipTextObject* x = native<ClipTextObject>("x");
    // Measuring leaves the layout marked valid even without a font.
    EXPECT_TRUE(x->layout_valid);
    EXPECT_EQ(test::str(x->text), "hello");
    EXPECT_EQ(x->alignment, -1);
    ok("x.set_text(\"\")");
    // Changing the text marks the layout as needing recomputation.
    EXPECT_FALSE(x->layout_valid);
    mark_log();
    ok("x.set_font(\"no_such_font\")");
    // An unknown font name leaves the object with no font, and the call still completes without a
    // script error.
    EXPECT_FALSE(x->font);
}

TEST_F(ClipObjectTest, SkinsWithoutResourceOrLongerThanTheSpriteList) {
    ok("c <- Clip(); c.apply_skin([\"a\", \"b\"], false);");
    // With no resource there are no sprites to replace, so nothing is stored.
    EXPECT_EQ(native<Clip>("c")->skin.count(), 0) << "no resource: no sprites to replace";
    ok("r <- ClipResource(); r.set_sprite_names([\"s0\", \"s1\"]); c.init(r);"
       "c.apply_skin([\"x\", \"y\", \"z\", 4, \"w\"], false);");
    EXPECT_EQ(native<Clip>("c")->skin.count(), 2);
    ok("c.apply_skin([null, 3], 1); c.reset_skin(null)");
    // `reset_skin` empties the stored skin.
    EXPECT_EQ(native<Clip>("c")->skin.count(), 0);
}

}  // namespace
}  // namespace me::clip

