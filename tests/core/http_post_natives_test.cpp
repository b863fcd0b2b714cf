/*
 * Drives one HTTPPost object through script: it reports idle before init and failed after, never
 * has data, and logs the unsupported error once.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/script_fixture.h"

namespace me {
namespace {

class HttpPostNativesTest : public test::ScriptFixture {};

TEST_F(HttpPostNativesTest, HttpPostNeverStarts) {
    // The `<-` slot lives in the root table, so p stays reachable from the later run calls of this
    // test.
    EXPECT_EQ(run_int("p <- HTTPPost(); return p.update()"), 0);
    EXPECT_EQ(run_string("return p.get_received_data()"), "");
    ok("p.init(\"http://example.org\", \"a=1\")");
    EXPECT_EQ(run_int("return p.update()"), -1);
    EXPECT_EQ(run_string("return p.get_received_data()"), "");
    EXPECT_EQ(new_log(), "error: HTTPPost: Not supported.\n");
}

}  // namespace
}  // namespace me
