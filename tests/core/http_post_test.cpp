#include <gtest/gtest.h>

#include <string>

#include "support/script_fixture.h"

class HTTPPostTest : public me::test::ScriptFixture {};

// This platform has no HTTP transfer: a request never starts. Before `init`
// a request is idle (0); each `init` logs the error and leaves it failed
// (-1) for good. No data is ever received.
TEST_F(HTTPPostTest, RequestsNeverStartOnThisPlatform) {
    struct Case {
        const char* calls;
        int64_t update;
        int errors_logged;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"p.update();", 0, 0},
        {"p.init(\"http://example.com/score\", \"points=10\");", -1, 1},
        {"p.init(\"u\", \"d\"); p.update();", -1, 1},
        {"p.init(\"u\", \"d\"); p.init(\"http://example.com/score\", \"\");", -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calls);
        mark_log();
        const std::string script = std::string("local p = HTTPPost(); ") + c.calls;
        EXPECT_EQ(run_int(script + " return p.update();"), c.update);
        EXPECT_EQ(run_string(script + " return p.get_received_data();"), "");
        const std::string log = new_log();
        int errors = 0;
        for (size_t at = log.find("error: HTTPPost: Not supported.\n"); at != std::string::npos;
             at = log.find("error: HTTPPost: Not supported.\n", at + 1))
            ++errors;
        EXPECT_EQ(errors, 2 * c.errors_logged) << log;  // the script ran twice
    }
}

TEST_F(HTTPPostTest, ArgumentErrors) {
    EXPECT_EQ(run_error("HTTPPost.update.call(File());"), "Expecting HTTPPost");
    EXPECT_EQ(run_error("HTTPPost.get_received_data.call(File());"), "Expecting HTTPPost");
    EXPECT_FALSE(run("HTTPPost().init(1, \"d\");").ok);
    EXPECT_FALSE(run("HTTPPost().init(\"u\");").ok);
}
