#include <gtest/gtest.h>

#include <string>

#include "core/http_post.h"
#include "support/script_fixture.h"

class HTTPPostTest : public me::test::ScriptFixture {};

TEST_F(HTTPPostTest, RequestsNeverStartOnThisPlatform) {
    EXPECT_EQ(run_int("return HTTPPost().update();"), 0);
    EXPECT_EQ(run_string("return HTTPPost().get_received_data();"), "");
    EXPECT_EQ(run_int(R"(
        local p = HTTPPost();
        p.init("http://example.com/score", "points=10");
        return p.update();
    )"),
              -1);
    EXPECT_EQ(run_string(R"(local p = HTTPPost(); p.init("u", "d"); return p.get_received_data();)"), "");
    EXPECT_NE(log_text().find("error: HTTPPost: Not supported.\n"), std::string::npos);
}

TEST_F(HTTPPostTest, ArgumentErrors) {
    EXPECT_EQ(run_error("HTTPPost.update.call(File());"), "Expecting HTTPPost");
    EXPECT_FALSE(run("HTTPPost().init(1, \"d\");").ok);
}

TEST(HTTPPostObject, UpdateByState) {
    me::HTTPPost p;
    struct Case {
        int32_t state;
        int32_t result;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, -1}, {7, -1}};
    for (const Case& c : cases) {
        p.state = c.state;
        EXPECT_EQ(p.update(), c.result) << c.state;
    }
    p.state = me::HTTPPost::DONE;
    p.received = me::String("reply");
    EXPECT_STREQ(p.get_received_data().c_str(), "reply");
    p.state = me::HTTPPost::RUNNING;
    EXPECT_STREQ(p.get_received_data().c_str(), "");
}
