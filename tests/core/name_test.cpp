/*
 * Tests the name registry. A published registry holds fixed names at fixed ids, get_id gives
 * unknown strings new ids from k_first_runtime_name_id upward, and find_id only looks names up.
 * Each fixture test publishes a fresh registry and installs it as me::g_names while the test runs.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/name.h"
#include "support/scoped_global.h"
#include "support/script_fixture.h"

using me::NameRegistry;

class NameTest : public me::test::ScriptFixture {
protected:
    // Publishing fills in the fixed names first; only then does the registry become the global
    // that me::Name reads.
    void SetUp() override {
        ScriptFixture::SetUp();
        registry_.publish();
        use_registry_ = std::make_unique<me::test::ScopedGlobal<NameRegistry>>(me::g_names, &registry_);
    }
    void TearDown() override {
        // The global is restored before the registry's contents are cleared, the reverse of the
        // order in SetUp.
        use_registry_.reset();
        registry_.names.clear();
        registry_.table.release();
        ScriptFixture::TearDown();
    }
    NameRegistry registry_;
    std::unique_ptr<me::test::ScopedGlobal<NameRegistry>> use_registry_;
};

TEST_F(NameTest, FixedIds) {
    struct Case {
        int32_t id;
        const char* text;
    } cases[] = {
        {4, "color"},   {5, "normal"},  {12, "diffuse_texture"}, {39, "dummy_xray_wireframe_color"},
        {40, "root"},   {41, "update"}, {45, "preinit_render"},  {47, "key_up"},
        {54, "handle_xbutton"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(me::Name(c.id).c_str(), c.text);
        EXPECT_EQ(registry_.find_id(c.text), c.id);
        EXPECT_EQ(registry_.get_id(c.text), c.id);
    }
    EXPECT_EQ(registry_.find_id(me::make_script_string("update")), 41);
    EXPECT_EQ(me::Name::color().id, 4);
    // The published registry's count equals k_first_runtime_name_id, and the unnamed ids count
    // toward it.
    EXPECT_EQ(registry_.names.count(), me::k_first_runtime_name_id);
}

TEST_F(NameTest, IdsWithoutAName) {
    // Unnamed reserved ids, negative ids and ids past the table all give an empty string and a
    // null script string.
    for (int32_t id : {-1, 0, 3, 48, 53, 55, 100, 154, 155, 100000}) {
        EXPECT_STREQ(me::Name(id).c_str(), "") << id;
        EXPECT_TRUE(me::Name(id).to_script_string().is_null()) << id;
    }
}

TEST_F(NameTest, RuntimeNamesStartAt155) {
    EXPECT_EQ(registry_.find_id("on_hit"), -1);
    EXPECT_EQ(registry_.names.count(), 155) << "find_id adds nothing";
    // get_id adds a missing name. A repeated string, whether passed as text, String or script
    // string, gets the id it already has, while an embedded zero with an explicit length makes a
    // new name.
    EXPECT_EQ(registry_.get_id("on_hit"), 155);
    EXPECT_EQ(registry_.get_id_of_string(me::String("on_miss")), 156);
    EXPECT_EQ(registry_.get_id_of_object(me::make_script_string("on_hit")), 155);
    EXPECT_EQ(registry_.names.count(), 157);
    EXPECT_STREQ(me::Name(156).c_str(), "on_miss");
    me::ScriptObject s = me::Name(155).to_script_string();
    EXPECT_TRUE(s.is_string());
    EXPECT_STREQ(s.c_str(), "on_hit");
    // A name with a zero byte is a name of its own.
    EXPECT_EQ(registry_.get_id_of_object(me::make_script_string("on_hit\0x", 8)), 157);
}

TEST_F(NameTest, NullAndNonStringHandles) {
    // A null handle or a non-string value yields -1 and adds no name.
    EXPECT_EQ(registry_.get_id_of_object(me::ScriptObject()), -1);
    EXPECT_EQ(registry_.find_id(me::ScriptObject()), -1);
    EXPECT_EQ(registry_.get_id_of_object(me::make_script_int(41)), -1);
    EXPECT_EQ(registry_.names.count(), 155);
}

TEST_F(NameTest, PublishingAgainStartsOver) {
    registry_.get_id("transient");
    // Publishing again drops the runtime names, so new ids start again at 155.
    registry_.publish();
    EXPECT_EQ(registry_.find_id("transient"), -1);
    EXPECT_EQ(registry_.get_id("update"), 41);
    EXPECT_EQ(registry_.get_id("next"), 155);
}

// Before publish is called, lookups give -1 and the text for an id is empty.
TEST(NameRegistryUnpublished, AnswersNothing) {
    NameRegistry registry;
    EXPECT_EQ(registry.get_id("update"), -1);
    EXPECT_EQ(registry.find_id("update"), -1);
    EXPECT_STREQ(registry.c_str(41), "");
}
