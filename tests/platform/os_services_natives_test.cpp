/*
 * Checks the script natives System.open_url and System.get_clipboard_text, with a recording URL
 * opener standing in for the desktop handler.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/os_services.h"
#include "support/script_fixture.h"

namespace me {
namespace {

class OsServicesNativesTest : public test::ScriptFixture {};

TEST_F(OsServicesNativesTest, OpenUrlAndClipboard) {
    std::string opened;
    set_url_opener([&](const char* url) {
        opened = url;
        // Only URLs starting with 'h' succeed, so "bad" makes System.open_url return false.
        return url[0] == 'h';
    });
    EXPECT_TRUE(run_bool("return System.open_url(\"https://example.org\")"));
    EXPECT_EQ(opened, "https://example.org");
    EXPECT_FALSE(run_bool("return System.open_url(\"bad\")"));
    set_url_opener(nullptr);
    EXPECT_EQ(run_string("return System.get_clipboard_text()"), "");
}

}  // namespace
}  // namespace me
