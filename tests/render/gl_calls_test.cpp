// The GL error helpers, over a table whose error flags a test sets, and the
// one-time choice between core entry points and their ARB/EXT twins.
#include <gtest/gtest.h>

#include <deque>
#include <string>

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


// GLEW's function pointers stand in for a driver: which of them a table entry
// reaches shows which entry point it was bound to.
std::string* g_reached = nullptr;

class GlEntryPointsTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = g_gl;
        saved_core_ = glGenBuffers;
        saved_twin_ = glGenBuffersARB;
        g_reached = &reached;
        glGenBuffers = [](GLsizei, GLuint*) { *g_reached += "core "; };
        glGenBuffersARB = [](GLsizei, GLuint*) { *g_reached += "ARB "; };
    }
    void TearDown() override {
        // The core entry points, as every driver the tests run on has them;
        // the next renderer's init binds them afresh anyway.
        bind_gl_entry_points(GlCoreEntryPoints());
        g_gl = saved_;
        glGenBuffers = saved_core_;
        glGenBuffersARB = saved_twin_;
        g_reached = nullptr;
    }

    std::string reached;

private:
    GlCalls saved_;
    PFNGLGENBUFFERSPROC saved_core_;
    PFNGLGENBUFFERSARBPROC saved_twin_;
};

TEST_F(GlEntryPointsTest, EntriesWithATwinCallWhatTheBindChose) {
    GlCoreEntryPoints core;
    core.buffers = false;
    bind_gl_entry_points(core);
    GLuint name = 0;
    g_gl.GenBuffers(1, &name);
    driver_gl_calls().GenBuffers(1, &name);
    EXPECT_EQ(reached, "ARB ARB ");

    reached.clear();
    bind_gl_entry_points(GlCoreEntryPoints());
    g_gl.GenBuffers(1, &name);
    driver_gl_calls().GenBuffers(1, &name);
    EXPECT_EQ(reached, "core core ");
}

TEST_F(GlEntryPointsTest, BindingLeavesWhatATestSwappedAndEntriesWithoutATwin) {
    const auto swapped = [](GLenum) {};
    g_gl.Enable = swapped;
    g_gl.BindBuffer = [](GLenum, GLuint) { *g_reached += "test "; };
    const auto enable = driver_gl_calls().Enable;
    GlCoreEntryPoints core;
    core.buffers = core.attributes = core.frame_buffers = false;
    bind_gl_entry_points(core);
    EXPECT_EQ(g_gl.Enable, +swapped);
    EXPECT_EQ(driver_gl_calls().Enable, enable);
    g_gl.BindBuffer(GL_ARRAY_BUFFER, 1);
    EXPECT_EQ(reached, "test ");
    EXPECT_NE(driver_gl_calls().BindBuffer, g_gl.BindBuffer);
}

}  // namespace
}  // namespace me
