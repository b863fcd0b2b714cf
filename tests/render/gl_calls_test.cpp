// The GL error helpers, over a table whose error flags a test sets.
#include <gtest/gtest.h>

#include <deque>

#include "render/gl_calls.h"

namespace me {
namespace {

std::deque<GLenum>* g_errors = nullptr;
int g_reads = 0;

class GlErrorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = g_gl;
        g_errors = &errors;
        g_reads = 0;
        g_gl.GetError = []() -> GLenum {
            ++g_reads;
            if (g_errors->empty()) return GL_NO_ERROR;
            const GLenum e = g_errors->front();
            g_errors->pop_front();
            return e;
        };
    }
    void TearDown() override {
        g_gl = saved_;
        g_errors = nullptr;
    }

    std::deque<GLenum> errors;

private:
    GlCalls saved_;
};

TEST_F(GlErrorsTest, TakeGivesTheFirstErrorAndClearsTheRest) {
    errors = {GL_INVALID_OPERATION, GL_OUT_OF_MEMORY, GL_INVALID_ENUM};
    EXPECT_EQ(take_gl_error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(take_gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlErrorsTest, ClearStopsWhenTheDriverNeverDoes) {
    // A driver without a current context may answer every read with an error.
    g_gl.GetError = []() -> GLenum {
        ++g_reads;
        return GL_INVALID_OPERATION;
    };
    clear_gl_errors();
    EXPECT_EQ(g_reads, 64);
    g_reads = 0;
    EXPECT_EQ(take_gl_error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(g_reads, 65);
}

}  // namespace
}  // namespace me
