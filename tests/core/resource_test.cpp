/*
 * Tests the resource system. Kinds register from static ResourceTypeRecord objects, each with a
 * script definitions table and a cache. get_resource finds a definition, picks the implementing
 * class, builds and loads the object, and keeps it in the kind's cache and in g_resource_cache.
 * Three test kinds are defined here, and TestSprite, the only probe class, counts loads and fails
 * when its definition asks. The tests cover reuse of loaded objects, logged failures and their
 * once-per-name silencing, renaming, overriding definitions and System.cache_resource. They also
 * cover the typed slot readers used to read definitions.
 */
#include "core/resource.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/curve.h"
#include "core/log.h"
#include "core/script_readers.h"
#include "core/binding.h"
#include "support/script_fixture.h"

namespace me {
namespace {

// Three kinds for the tests, each with its base class: "probe" gets one
// implementing class, "glyph" two, and "slab" none.
extern ResourceTypeRecord k_probe_kind, k_glyph_kind, k_slab_kind;
// Class records and kind records point at each other, hence the extern declarations above. Each
// class record names ResourceObject's record as its base along with its kind.
ClassRecord ProbeResource("ProbeResource", "ProbeResource", &ResourceObject::class_record, &k_probe_kind);
ClassRecord GlyphResource("GlyphResource", "GlyphResource", &ResourceObject::class_record, &k_glyph_kind);
ClassRecord SlabResource("SlabResource", "SlabResource", &ResourceObject::class_record, &k_slab_kind);
// Each kind gives the type name used in log lines and the root-table name of its definitions
// table.
ResourceTypeRecord k_probe_kind(&ProbeResource, "probe", "g_probe_defs");
ResourceTypeRecord k_glyph_kind(&GlyphResource, "glyph", "g_glyph_defs");
ResourceTypeRecord k_slab_kind(&SlabResource, "slab", "g_slab_defs");

// A probe class for the tests: it fails to load when its definition says
// so, and counts how many objects were built and loaded.
int g_sprite_loads = 0;

class TestSprite : public ResourceObject {
    ME_DECLARE_CLASS()
public:
    // Counts every call, failures included, and returns false when the definition's "fail" slot is
    // true.
    bool load() override {
        ++g_sprite_loads;
        return !get_bool_slot(get_def(), "fail", false);
    }
};
// The factory passed last is what builds a TestSprite for a probe definition.
ME_DEFINE_CLASS(TestSprite, "TestSprite", "TestSprite", &ProbeResource, &k_probe_kind,
                &make_resource<TestSprite>);

// Two classes implementing the font kind, so a definition must name one.
class TestFontA : public ResourceObject {
    ME_DECLARE_CLASS()
};
class TestFontB : public ResourceObject {
    ME_DECLARE_CLASS()
};
// Two implementers make the glyph kind ambiguous, so its definitions must name a class in _class.
ME_DEFINE_CLASS(TestFontA, "TestFontA", "TestFontA", &GlyphResource, &k_glyph_kind,
                &make_resource<TestFontA>);
ME_DEFINE_CLASS(TestFontB, "TestFontB", "TestFontB", &GlyphResource, &k_glyph_kind,
                &make_resource<TestFontB>);

class ResourceTest : public test::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        // The counter is a global shared by every test, so it starts at zero each time.
        g_sprite_loads = 0;
    }
    // Runs the script source and stops the test if it raised an error.
    void define(const std::string& source) {
        const test::RunResult r = run(source);
        ASSERT_TRUE(r.ok) << r.error;
    }
};

TEST_F(ResourceTest, KindTablesArePublishedForEveryKind) {
    // Every kind the engine has, by module, and the three of this test. A
    // kind registers itself from a static record, which the linker keeps only
    // because the engine's libraries are linked whole: a kind lost at link
    // time, or a new one not named here, fails this.
    const std::set<std::string> expected = {
        "curve",                                      // core
        "sound",                                      // platform
        "font", "shader", "sprite", "texture",        // render
        "anim", "material", "mesh", "model",          // render/collada
        "clip",                                       // clip
        "emitter",                                    // scene
        "glyph", "probe", "slab",                     // this test
    };
    std::set<std::string> kinds;
    // Walks the linked list of every registered kind.
    for (ResourceTypeRecord* k = resource_type_list(); k; k = k->next) {
        EXPECT_TRUE(kinds.insert(k->type_name).second) << "two kinds named " << k->type_name;
        EXPECT_EQ(run_string(std::string("return typeof ::") + k->defs_table_name), "table") << k->type_name;
        // The root-table slot and the record's defs must be the same object, not merely both
        // tables.
        EXPECT_TRUE(root_table().get_named_slot(k->defs_table_name) == k->defs) << k->type_name;
        EXPECT_TRUE(k->cache.is_table()) << k->type_name;
        ASSERT_NE(k->class_record, nullptr) << k->type_name;
        // The class record and the kind record must point back at each other.
        EXPECT_EQ(k->class_record->resource_type, k) << k->type_name;
    }
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(find_kind("curve"), &Curve::kind);
    EXPECT_EQ(find_kind("probe"), &k_probe_kind);
    // find_kind accepts both C strings and script strings and matches names case-sensitively.
    EXPECT_EQ(find_kind(make_script_string("probe")), &k_probe_kind);
    EXPECT_EQ(find_kind("Probe"), nullptr);
    EXPECT_EQ(k_probe_kind.implementer_count(), 1);
    EXPECT_EQ(k_glyph_kind.implementer_count(), 2);
    EXPECT_EQ(k_slab_kind.implementer_count(), 0);
}

TEST_F(ResourceTest, RepeatedRequestReturnsTheSameObjectAndBuildsOnce) {
    define("g_probe_defs.hero <- { frames = 4 }");
    Ref<ResourceObject> a = get_resource(k_probe_kind, "hero");
    ASSERT_TRUE(a);
    // Looking up by script string hits the same cache entry as the C string.
    Ref<ResourceObject> b = get_resource(k_probe_kind, make_script_string("hero"));
    EXPECT_EQ(a.get(), b.get());
    // Both requests share a single build and a single load.
    EXPECT_EQ(g_sprite_loads, 1);
    EXPECT_TRUE(a->is_loaded());
    EXPECT_EQ(a->get_name(), "hero");
    EXPECT_EQ(get_int_slot(a->get_def(), "frames", 0), 4);
    // Held by the engine's resource cache exactly once.
    EXPECT_TRUE(a->flags & ResourceObject::HELD_BY_CACHE);
    ASSERT_EQ(g_resource_cache->count(), 1);
    EXPECT_EQ((*g_resource_cache)[0].get(), a.get());
    EXPECT_EQ(new_log(), "");
}

TEST_F(ResourceTest, ResourcesStayAliveInTheResourceCache) {
    define("g_probe_defs.hero <- {}");
    // The returned Ref is a temporary, so after this line only the caches hold the object.
    ResourceObject* raw = get_resource(k_probe_kind, "hero").get();
    ASSERT_NE(raw, nullptr);
    // No reference of ours is left, yet the object is alive and cached.
    EXPECT_EQ(get_resource(k_probe_kind, "hero").get(), raw);
    EXPECT_EQ(g_sprite_loads, 1);
}

TEST_F(ResourceTest, LookupFailuresWriteTheirLines) {
    // One definition for each failure path: an ambiguous kind without _class, a _class naming a
    // class that does not implement the kind, and a kind with no implementers. The first case,
    // "ghost", has no definition at all.
    define("g_glyph_defs.plain <- {}; g_glyph_defs.named <- { _class = \"TestFontB\" };"
           "g_glyph_defs.wrong <- { _class = \"Texture\" }; g_slab_defs.stone <- {}");
    struct Case {
        ResourceTypeRecord* kind;
        const char* name;
        const char* line;
    } cases[] = {
        {&k_probe_kind, "ghost", "error: Can't load probe 'ghost', def not found.\n"},
        {&k_glyph_kind, "plain",
         "error: Can't load glyph 'plain', class can be omit if there is only one implementation class. Please "
         "contant the programmer.\n"},
        {&k_glyph_kind, "wrong",
         "error: Can't load glyph 'wrong', class 'Texture' implementing this resource was not found.\n"},
        {&k_slab_kind, "stone",
         "error: Can't load slab 'stone', class '' implementing this resource was not found.\n"},
    };
    for (const Case& c : cases) {
        // mark_log sets where new_log starts, so each case checks only its own line.
        mark_log();
        EXPECT_FALSE(get_resource(*c.kind, c.name)) << c.name;
        EXPECT_EQ(new_log(), c.line);
    }
    Ref<ResourceObject> named = get_resource(k_glyph_kind, "named");
    ASSERT_TRUE(named);
    // With _class given, the named implementer is the one built.
    EXPECT_EQ(named->get_class_record(), &TestFontB::class_record);
}

TEST_F(ResourceTest, FailedLoadLogsBothLinesAndIsRetriedWithANewObject) {
    define("g_probe_defs.bad <- { fail = true }");
    EXPECT_FALSE(get_resource(k_probe_kind, "bad"));
    // A failed load writes the class's line, then the kind's line, and nothing is held in
    // g_resource_cache.
    EXPECT_EQ(new_log(), "error: TestSprite 'bad' failed to load.\nerror: Can't load probe 'bad'.\n");
    EXPECT_EQ(g_resource_cache->count(), 0);
    // The failed object left the kind's cache, so the next request builds again.
    EXPECT_FALSE(get_resource(k_probe_kind, "bad"));
    // Each request builds a new object, so the counter rises once per attempt.
    EXPECT_EQ(g_sprite_loads, 2);
    // The change to the definition is seen on the next request, since the failed object was not
    // kept.
    define("g_probe_defs.bad.fail = false");
    EXPECT_TRUE(get_resource(k_probe_kind, "bad"));
    EXPECT_EQ(g_sprite_loads, 3);
}

TEST_F(ResourceTest, AFailedNameIsRetriedOnEveryRequestButLoggedOnceUntilItLoadsOrIsRedefined) {
    define("g_probe_defs.bad <- { fail = true }");
    const std::string lines = "error: TestSprite 'bad' failed to load.\nerror: Can't load probe 'bad'.\n";
    EXPECT_FALSE(get_resource(k_probe_kind, "bad"));
    EXPECT_EQ(new_log(), lines);
    mark_log();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(get_resource(k_probe_kind, "bad"));
    // One first request plus three repeats makes 4 loads, so only the log stays quiet.
    EXPECT_EQ(g_sprite_loads, 4) << "each request tries again";
    EXPECT_EQ(new_log(), "") << "the lines were written the first time";
    mark_log();
    // Other names, and other kinds with the same name, still log theirs.
    EXPECT_FALSE(get_resource(k_probe_kind, "ghost"));
    EXPECT_FALSE(get_resource(k_slab_kind, "bad"));
    EXPECT_EQ(new_log(), "error: Can't load probe 'ghost', def not found.\n"
                         "error: Can't load slab 'bad', def not found.\n");
    mark_log();
    // A def-not-found failure is silenced the same way.
    EXPECT_FALSE(get_resource(k_probe_kind, "ghost"));
    EXPECT_EQ(new_log(), "");
    mark_log();
    // A new definition of the name writes its lines again.
    define("g_probe_defs.ghost <- { fail = true }");
    EXPECT_FALSE(get_resource(k_probe_kind, "ghost"));
    EXPECT_EQ(new_log(), "error: TestSprite 'ghost' failed to load.\nerror: Can't load probe 'ghost'.\n");
    mark_log();
    EXPECT_FALSE(get_resource(k_probe_kind, "ghost"));
    EXPECT_EQ(new_log(), "");
    mark_log();
    // A load that succeeds ends the silence: the next failure of the name is
    // logged again (the loaded object is moved away under another name).
    define("g_probe_defs.bad.fail = false");
    Ref<ResourceObject> good = get_resource(k_probe_kind, "bad");
    ASSERT_TRUE(good);
    // Renaming moves the loaded object out of the "bad" entry, so the next request builds a new
    // one.
    good->set_name(make_script_string("moved"));
    define("g_probe_defs.bad.fail = true");
    EXPECT_FALSE(get_resource(k_probe_kind, "bad"));
    EXPECT_EQ(new_log(), lines);
    mark_log();
    // Logging is back for everything else.
    log_warning("still logging");
    EXPECT_EQ(new_log(), "warning: still logging\n");
}

TEST_F(ResourceTest, EnsureLoadedRunsLoadOnceAndAFailureSticks) {
    define("g_probe_defs.x <- { fail = true }");
    Ref<ResourceObject> r(new TestSprite());
    r->set_name_and_def(make_script_string("x"), ScriptObject());
    // The first call runs load and records FAILED; the second returns the stored result without
    // calling load, as the count of 1 shows.
    EXPECT_FALSE(r->ensure_loaded());
    EXPECT_FALSE(r->ensure_loaded());
    EXPECT_EQ(g_sprite_loads, 1);
    EXPECT_EQ(r->load_state(), ResourceObject::FAILED);
    // Only the class's line appears, because the kind's line comes from get_resource, which is not
    // used here.
    EXPECT_EQ(new_log(), "error: TestSprite 'x' failed to load.\n");
}

TEST_F(ResourceTest, AddResourceDefOverridesWithAWarning) {
    // Creates a new table in the kind's definitions and sets its _name.
    ScriptObject first = add_resource_def(k_probe_kind, "hero");
    ASSERT_TRUE(first.is_table());
    EXPECT_EQ(new_log(), "");
    EXPECT_EQ(run_string("return g_probe_defs.hero._name"), "hero");
    // A second definition for the same name replaces the first with a new table and warns.
    ScriptObject second = add_resource_def(k_probe_kind, "hero");
    EXPECT_EQ(new_log(), "warning: Overriding probe def 'hero'.\n");
    EXPECT_NE(first, second);
    // The replacing table holds only its _name.
    EXPECT_TRUE(run_bool("return g_probe_defs.hero.len() == 1"));
}

TEST_F(ResourceTest, RenamingMovesTheCacheEntry) {
    Ref<ResourceObject> r(new TestSprite());
    // Naming an unloaded object enters it in the kind's cache, so get_resource returns it without
    // loading.
    r->set_name(make_script_string("old"));
    EXPECT_EQ(get_resource(k_probe_kind, "old").get(), r.get());
    r->set_name(make_script_string("new"));
    EXPECT_EQ(get_resource(k_probe_kind, "new").get(), r.get());
    EXPECT_EQ(g_sprite_loads, 0);
    // Nothing is cached under the old name any more.
    EXPECT_FALSE(get_resource(k_probe_kind, "old"));
    EXPECT_EQ(new_log(), "error: Can't load probe 'old', def not found.\n");
    // Leaving only removes an entry that is still ours.
    Ref<ResourceObject> other(new TestSprite());
    // other takes over the "new" entry, and dropping r must not remove it.
    other->set_name(make_script_string("new"));
    r.reset();
    EXPECT_EQ(get_resource(k_probe_kind, "new").get(), other.get());
}

TEST_F(ResourceTest, CacheResourceHoldsTheResourceAndReportsUnknownKinds) {
    define("g_probe_defs.hero <- {}");
    // cache_resource loads through get_resource and holds the result in g_resource_cache;
    // repeating the call adds no second hold and no second load.
    define("System.cache_resource(\"probe\", \"hero\")");
    ASSERT_EQ(g_resource_cache->count(), 1);
    define("System.cache_resource(\"probe\", \"hero\")");
    EXPECT_EQ(g_resource_cache->count(), 1);
    EXPECT_EQ(g_sprite_loads, 1);
    // An unknown kind is logged rather than raised, while wrong argument types are raised as
    // script errors.
    define("System.cache_resource(\"spirit\", \"hero\")");
    EXPECT_EQ(new_log(), "error: Can't cache resource 'hero', unknown resource type 'spirit'.\n");
    EXPECT_EQ(run_error("System.cache_resource(\"probe\", 3)"), "Expecting string.");
    EXPECT_EQ(run_error("System.cache_resource(null, \"hero\")"), "Expecting string.");
}

TEST_F(ResourceTest, ResourceObjectFromScriptIsBareAndUnnamed) {
    // Built from script, the object has no name or definition and has never tried to load.
    define("r <- ResourceObject()");
    EXPECT_TRUE(run_bool("return r instanceof EngineObject"));
    ScriptObject r = root_table().get_named_slot("r");
    ASSERT_TRUE(r.is_instance());
    r.push(g_vm);
    ResourceObject* bare = get_instance<ResourceObject>(g_vm, -1);
    sq_pop(g_vm, 1);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->load_state(), ResourceObject::NOT_TRIED);
    EXPECT_EQ(bare->get_name(), "");
    EXPECT_TRUE(bare->get_def().is_null());
    EXPECT_TRUE(bare->ensure_loaded());
}

// ---------------------------------------------------------------------------
// Typed readers

class ScriptReadersTest : public test::ScriptFixture {
protected:
    ScriptObject table(const std::string& literal) {
        const test::RunResult r = run("return " + literal);
        // A failed evaluation is a non-fatal expectation, so the test carries on.
        EXPECT_TRUE(r.ok) << r.error;
        return r.value;
    }
};

TEST_F(ScriptReadersTest, ScalarReadersFallBackToTheDefault) {
    // Readers convert where they can: floats truncate toward zero for int slots, ints widen for
    // float slots, and a wrong type or a missing slot gives the default.
    ScriptObject t = table("{ i = 7, f = 2.75, neg = -2.5, s = \"text\", b = false, z = 0, n = null, big = 4294967297 }");
    EXPECT_EQ(get_int_slot(t, "i", -1), 7);
    EXPECT_EQ(get_int_slot(t, "f", -1), 2);
    EXPECT_EQ(get_int_slot(t, "neg", -1), -2);
    EXPECT_EQ(get_int_slot(t, "big", -1), 1);  // narrowed to 32 bits
    EXPECT_EQ(get_int_slot(t, "s", -1), -1);
    EXPECT_EQ(get_int_slot(t, "missing", -1), -1);
    EXPECT_FLOAT_EQ(get_float_slot(t, "i", 0.5f), 7.0f);
    EXPECT_FLOAT_EQ(get_float_slot(t, "f", 0.5f), 2.75f);
    EXPECT_FLOAT_EQ(get_float_slot(t, "s", 0.5f), 0.5f);
    EXPECT_STREQ(get_string_slot(t, "s"), "text");
    EXPECT_EQ(get_string_slot(t, "i"), nullptr);
    EXPECT_EQ(get_string_slot_or(t, "missing", "dflt"), "dflt");
    EXPECT_EQ(get_string_slot_or(t, "s", "dflt"), "text");
    // get_bool_slot follows script truthiness: false, 0 and null read false and a string reads
    // true. Only a missing slot gives the default.
    EXPECT_FALSE(get_bool_slot(t, "b", true));
    EXPECT_FALSE(get_bool_slot(t, "z", true));
    EXPECT_FALSE(get_bool_slot(t, "n", true));
    EXPECT_TRUE(get_bool_slot(t, "s", false));
    EXPECT_TRUE(get_bool_slot(t, "missing", true));
    EXPECT_TRUE(has_slot(t, "n"));
    EXPECT_FALSE(has_slot(t, "missing"));
    EXPECT_TRUE(has_slot(t, "len"));  // delegates included
    // Not a container at all.
    EXPECT_EQ(get_int_slot(make_script_int(3), "i", 9), 9);
    EXPECT_EQ(get_int_slot(ScriptObject(), "i", 9), 9);
    // The readers must leave the VM stack as they found it, even on a miss.
    const SQInteger top = sq_gettop(g_vm);
    get_slot(t, "missing");
    get_array_size(t);
    EXPECT_EQ(sq_gettop(g_vm), top);
}

TEST_F(ScriptReadersTest, ContainerAndElementReaders) {
    ScriptObject t = table("{ a = [1, \"x\", 2.5, {}], t = {}, k = class {} }");
    ScriptObject a = get_array_slot(t, "a");
    ASSERT_TRUE(a.is_array());
    EXPECT_EQ(get_array_size(a), 4);
    EXPECT_EQ(get_int_at(a, 0), 1);
    // Element readers give 0, "" or the given default for a wrong type or an index out of range,
    // -1 included.
    EXPECT_EQ(get_int_at(a, 1), 0);
    EXPECT_EQ(get_int_at(a, 9), 0);
    EXPECT_FLOAT_EQ(get_float_at(a, 2, -1.0f), 2.5f);
    EXPECT_FLOAT_EQ(get_float_at(a, -1, -1.0f), -1.0f);
    EXPECT_EQ(get_string_at(a, 1), "x");
    EXPECT_EQ(get_string_at(a, 0), "");
    EXPECT_TRUE(get_string_object_at(a, 1).is_string());
    EXPECT_TRUE(get_table_at(a, 3).is_table());
    EXPECT_TRUE(get_table_at(a, 0).is_null());
    // get_table_slot accepts only tables, while get_container_slot accepts tables and arrays but
    // not classes.
    EXPECT_TRUE(get_table_slot(t, "t").is_table());
    EXPECT_TRUE(get_table_slot(t, "a").is_null());
    EXPECT_TRUE(get_container_slot(t, "a").is_array());
    EXPECT_TRUE(get_container_slot(t, "t").is_table());
    EXPECT_TRUE(get_container_slot(t, "k").is_null());
    EXPECT_TRUE(get_class_slot(t, "k").is_class());
    EXPECT_EQ(get_slot_at(a, 0).to_int(), 1);
}

TEST_F(ScriptReadersTest, VectorBorderAndColorSlots) {
    ScriptObject t = table("{ v = [3], border = [1, 2, \"x\"], color = [255, 0, 0, 128] }");
    const Vec2 v = get_vec2_slot("v", t, Vec2(8, 9));
    // A short array fills what it has and keeps the default for the rest: [3] sets x to 3 and y
    // stays 9.
    EXPECT_EQ(v, Vec2(3, 9));
    EXPECT_EQ(get_vec2_slot("missing", t, Vec2(8, 9)), Vec2(8, 9));
    const float dflt[4] = {5, 6, 7, 8};
    float border[4];
    // Border elements that are missing or not numbers keep the default, so "x" and the absent
    // fourth element take 7 and 8.
    get_border_slot(t, dflt, border);
    EXPECT_EQ(border[0], 1);
    EXPECT_EQ(border[1], 2);
    EXPECT_EQ(border[2], 7);
    EXPECT_EQ(border[3], 8);
    const Color c = get_color_slot(t);
    // Channels are scaled to 0..1 and multiplied by alpha: r = 255/255 × 128/255 ≈ 0.502, the same
    // as a.
    EXPECT_NEAR(c.r, 0.502f, 0.001f);
    EXPECT_EQ(c.g, 0.0f);
    EXPECT_EQ(c.b, 0.0f);
    EXPECT_NEAR(c.a, 0.502f, 0.001f);
    // With no color slot the result is opaque white.
    EXPECT_EQ(get_color_slot(table("{}")), Color(1, 1, 1, 1));
    // k scales alpha only.
    const Color k = get_color_slot(table("{ color = [255, 255, 255, 255, 51] }"));
    EXPECT_EQ(k, Color(1, 1, 1, 0.2f));
}

TEST_F(ScriptReadersTest, KeysWeakReferencesAndClasses) {
    ScriptObject t = table("{ one = 1, two = [], [3] = 3 }");
    // Only string keys are listed, so the integer key 3 is skipped, and the order is not fixed.
    Array<String> keys = get_table_keys(t);
    ASSERT_EQ(keys.count(), 2);
    EXPECT_TRUE((keys[0] == "one" && keys[1] == "two") || (keys[0] == "two" && keys[1] == "one"));
    ScriptObject two = get_slot(t, "two");
    // find_table_key matches by identity, so an equal-looking array is not found.
    EXPECT_STREQ(find_table_key(t, two), "two");
    EXPECT_EQ(find_table_key(t, make_script_int(7)), nullptr);
    EXPECT_EQ(find_table_key(t, table("[]")), nullptr);  // an equal but different array

    ScriptObject weak = make_weak_ref(two);
    EXPECT_EQ(weak.type(), OT_WEAKREF);
    EXPECT_EQ(resolve_weak_ref(weak), two);
    // A value that cannot be weakly referenced passes through both calls unchanged.
    EXPECT_EQ(make_weak_ref(make_script_int(4)).to_int(), 4);
    EXPECT_EQ(resolve_weak_ref(make_script_int(4)).to_int(), 4);

    ScriptObject instance = table("(class { </ tag = \"m\" /> x = 1; y = 2 })()");
    // get_class_of works on instances and gives null for a table.
    ScriptObject cls = get_class_of(instance);
    ASSERT_TRUE(cls.is_class());
    // Attributes come from the </ /> block before a member, and members without one, or unknown
    // names, give null.
    EXPECT_EQ(get_string_slot(get_member_attributes(cls, "x"), "tag"), std::string("m"));
    EXPECT_TRUE(get_member_attributes(cls, "y").is_null());
    EXPECT_TRUE(get_member_attributes(cls, "zz").is_null());
    HSQMEMBERHANDLE h;
    // get_member_handle reports whether the class has the named member.
    EXPECT_TRUE(get_member_handle(cls, "y", &h));
    EXPECT_FALSE(get_member_handle(cls, "zz", &h));
    EXPECT_TRUE(get_class_of(t).is_null());
}

TEST_F(ScriptReadersTest, ClassKeysListMembersAndMethods) {
    ScriptObject cls = table("class { x = 1; function f() {} }");
    ASSERT_TRUE(cls.is_class());
    // Both fields and methods are listed.
    Array<String> keys = get_class_keys(cls);
    ASSERT_EQ(keys.count(), 2);
    EXPECT_TRUE((keys[0] == "x" && keys[1] == "f") || (keys[0] == "f" && keys[1] == "x"));
    // Each reader keeps to its own kind of container.
    EXPECT_EQ(get_table_keys(cls).count(), 0);
    EXPECT_EQ(get_class_keys(table("{ a = 1 }")).count(), 0);
}

TEST_F(ScriptReadersTest, SlotByIndexWalksInIterationOrder) {
    ScriptObject a = table("[10, 20, 30]");
    // Arrays are indexed by position, and past the end or a negative index gives null.
    EXPECT_EQ(get_slot_by_index(a, 1).to_int(), 20);
    EXPECT_TRUE(get_slot_by_index(a, 3).is_null());
    EXPECT_TRUE(get_slot_by_index(a, -1).is_null());
}

}  // namespace
}  // namespace me
