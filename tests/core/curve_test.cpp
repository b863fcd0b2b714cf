/*
 * Tests for Curve resources: a script table in g_curve_defs gives key times and data, and
 * get_resource builds, caches and shares the loaded curve. Values are stored key times first, then
 * each key's components in turn. Bad definitions fail with a fixed run of error lines, and the
 * fixture's log helpers check exactly what each load wrote.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/curve.h"
#include "core/natives.h"
#include "core/resource.h"
#include "core/script_object.h"
#include "core/binding.h"
#include "support/script_fixture.h"

namespace me {
namespace {

class CurveTest : public test::ScriptFixture {
protected:

    // Defines g_curve_defs[name] from a table literal and loads it.
    Curve* load(const std::string& name, const std::string& table) {
        // The definition must be in g_curve_defs before get_resource looks it up by name.
        const test::RunResult r = run("g_curve_defs[\"" + name + "\"] <- " + table);
        EXPECT_TRUE(r.ok) << r.error;
        // A failed load yields an empty Ref, so load returns nullptr.
        Ref<ResourceObject> object = get_resource(Curve::kind, name.c_str());
        // The engine's resource cache keeps what loaded; the pointer stays valid.
        return static_cast<Curve*>(object.get());
    }

    std::vector<float> values(const Curve* c) { return std::vector<float>(c->values.begin(), c->values.end()); }

    // The error lines a failed load writes, in order.
    std::string failure_lines(const std::string& message, const std::string& name) {
        // The specific reason comes first, then three fixed lines; the last of them is written on
        // the get_resource path and is absent when ensure_loaded is called on a bare curve.
        return "error: " + message + "\nerror: Unable to load curve '" + name + "'.\nerror: Curve '" + name +
               "' failed to load.\nerror: Can't load curve '" + name + "'.\n";
    }
};

TEST_F(CurveTest, KeysAndComponents) {
    // Components are data count over key count, here 4 / 2 = 2, and data lists each component
    // across all keys: 10, 20 for component 0, then 30, 40 for component 1.
    Curve* c = load("fade", "{ keys = [0, 1], data = [10, 20, 30, 40] }");
    ASSERT_NE(c, nullptr) << log_text();
    EXPECT_TRUE(c->is_loaded());
    EXPECT_EQ(c->key_count, 2);
    EXPECT_EQ(c->components, 2);
    // Key times first, then the values key by key: key 0 holds (10, 30), key 1 holds (20, 40).
    EXPECT_EQ(values(c), (std::vector<float>{0, 1, 10, 30, 20, 40}));
    // value takes the key first, then the component: key 0, component 1 reads 30.
    EXPECT_EQ(c->value(0, 1), 30.0f);
    EXPECT_EQ(c->value(1, 0), 20.0f);
    EXPECT_EQ(c->values.capacity(), 9);  // (2 + 4) x 3 / 2
    EXPECT_EQ(c->get_name(), "fade");
    EXPECT_EQ(new_log(), "");
}

TEST_F(CurveTest, TimeScale) {
    // Times are multiplied by time_scale: 1 becomes 2 and 1.5 becomes 3, while the data is
    // unchanged.
    Curve* c = load("a", "{ keys = [0, 1, 1.5], data = [1, 2, 3], time_scale = 2 }");
    ASSERT_NE(c, nullptr) << log_text();
    EXPECT_EQ(values(c), (std::vector<float>{0, 2, 3, 1, 2, 3}));
    EXPECT_EQ(c->values.capacity(), 9);

    c = load("b", "{ keys = [0, 1, 2], data = [1, 2, 3], time_scale = -1 }");
    ASSERT_NE(c, nullptr) << log_text();
    // With a scale of -1 all three times come out 0.
    EXPECT_EQ(values(c), (std::vector<float>{0, 0, 0, 1, 2, 3}));

    c = load("c", "{ keys = [1, 2], data = [5, 6], time_scale = 0 }");
    ASSERT_NE(c, nullptr) << log_text();
    // A zero scale collapses every time to 0.
    EXPECT_EQ(c->key_time(1), 0.0f);

    c = load("d", "{ keys = [1, 2], data = [5, 6], time_scale = \"fast\" }");  // not a number: 1
    ASSERT_NE(c, nullptr) << log_text();
    EXPECT_EQ(c->key_time(1), 2.0f);
    EXPECT_EQ(new_log(), "");
}

TEST_F(CurveTest, NonNumbersReadAsZero) {
    Curve* c = load("n", "{ keys = [0, \"x\", 1], data = [1, null, [], 4, 5.5, true] }");
    ASSERT_NE(c, nullptr) << log_text();
    EXPECT_EQ(c->components, 2);
    // Keys become 0, 0, 1 and data 1, 0, 0, 4, 5.5, 0; six values over three keys give two
    // components, 1, 0, 0 and 4, 5.5, 0, stored per key as (1, 4), (0, 5.5), (0, 0).
    EXPECT_EQ(values(c), (std::vector<float>{0, 0, 1, 1, 4, 0, 5.5f, 0, 0}));
}

TEST_F(CurveTest, InvalidDefinitionsFail) {
    struct Case {
        const char* table;
        const char* message;
    };
    // "%s" stands for the curve name and is filled in below; the data count must be a whole
    // multiple of the key count, so four values over three keys fail, and the nullptr case scales
    // to 0, 0.5, 0.75 and must load without any log line.
    const Case cases[] = {
        {"{ data = [1] }", "Curve '%s': Invalid keys."},
        {"{ keys = \"0 1\", data = [1] }", "Curve '%s': Invalid keys."},
        {"{ keys = [], data = [1] }", "Curve '%s': invalid number of keys."},
        {"{ keys = [0, 1] }", "Curve '%s': Invalid data."},
        {"{ keys = [0, 1], data = {} }", "Curve '%s': Invalid data."},
        {"{ keys = [0, 1], data = [] }", "Curve '%s': Invalid number of data values."},
        {"{ keys = [0, 1, 2], data = [1, 2, 3, 4] }", "Curve '%s': Invalid number of data values."},
        // Unsorted key times fail the load instead of leaving times unset.
        {"{ keys = [0, 2, 1], data = [1, 2, 3] }", "Curve '%s': keys are not sorted."},
        {"{ keys = [0, 1, 1.5], data = [1, 2, 3], time_scale = 0.5 }", nullptr},
        {"{ keys = [3, 3, 2.9], data = [1, 2, 3], time_scale = 2 }", "Curve '%s': keys are not sorted."},
    };
    int index = 0;
    for (const Case& c : cases) {
        // A distinct name per case keeps the cache from handing back an earlier result.
        const std::string name = "curve" + std::to_string(index++);
        const std::string before = log_text();
        Curve* curve = load(name, c.table);
        // Only the text logged during this load is compared.
        const std::string logged = log_text().substr(before.size());
        if (!c.message) {
            EXPECT_NE(curve, nullptr) << c.table;
            EXPECT_EQ(logged, "") << c.table;
            continue;
        }
        EXPECT_EQ(curve, nullptr) << c.table;
        std::string message = c.message;
        message.replace(message.find("%s"), 2, name);
        EXPECT_EQ(logged, failure_lines(message, name)) << c.table;
    }
}

TEST_F(CurveTest, FailedCurveStaysFailedAndIsRetriedAsANewObject) {
    // The curve is built directly rather than requested through get_resource.
    Ref<Curve> bare(new Curve());
    bare->set_name(make_script_string("ghost"));  // no definition of that name
    EXPECT_FALSE(bare->ensure_loaded());
    EXPECT_EQ(new_log(),
              "error: No def for curve 'ghost'.\nerror: Unable to load curve 'ghost'.\n"
              "error: Curve 'ghost' failed to load.\n");
    // A curve that failed keeps FAILED and returns false at once.
    EXPECT_FALSE(bare->ensure_loaded());  // not retried, nothing more logged
    EXPECT_EQ(bare->load_state(), uint32_t(ResourceObject::FAILED));
    bare.reset();

    // Descending keys make this first request fail.
    EXPECT_EQ(load("late", "{ keys = [1, 0], data = [1, 2] }"), nullptr);
    // Fixing the definition: the next request builds a new curve.
    Curve* c = load("late", "{ keys = [0, 1], data = [1, 2] }");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->key_count, 2);
}

TEST_F(CurveTest, LoadedOnceAndShared) {
    Curve* a = load("shared", "{ keys = [0], data = [7, 8, 9] }");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->key_count, 1);
    EXPECT_EQ(a->components, 3);
    Ref<ResourceObject> b = get_resource(Curve::kind, "shared");
    // The second request returns the same object, not a second load.
    EXPECT_EQ(b.get(), a);
    // Caching again under the kind's name doesn't replace the shared curve.
    cache_resource(make_script_string("curve"), make_script_string("shared"));
    EXPECT_EQ(get_resource(Curve::kind, "shared").get(), a);
    EXPECT_EQ(new_log(), "");
}

TEST_F(CurveTest, ScriptClass) {
    // The script class is registered only when the fixture hasn't done so already.
    if (root_table().get_named_slot("Curve").is_null()) register_curve_class();
    const test::RunResult r = run("return Curve()");
    ASSERT_TRUE(r.ok) << r.error;
    HSQUIRRELVM v = g_vm;
    // The value is pushed so get_instance can read it at the stack top, then popped to leave the
    // stack as it was.
    r.value.push(v);
    Curve* c = get_instance<Curve>(v, -1);
    sq_pop(v, 1);
    ASSERT_NE(c, nullptr);
    // A curve made by the script constructor has not attempted a load yet.
    EXPECT_EQ(c->load_state(), uint32_t(ResourceObject::NOT_TRIED));
    EXPECT_EQ(c->key_count, 0);
    // Running the constructor again keeps the one native curve.
    EXPECT_TRUE(run_bool("local c = Curve(); c.constructor(); return c instanceof ResourceObject"));
}

}  // namespace
}  // namespace me
