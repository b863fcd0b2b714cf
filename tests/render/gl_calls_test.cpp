// The GL error helpers, over a table whose error flags a test sets; the
// filling of the table once per context, with the choice between core entry
// points and their ARB/EXT twins; and what becomes of an entry point the
// driver lacks.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "render/gl_calls.h"
#include "render_test_support.h"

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

class GlEntryPointsTest : public test::ScriptFixture {
protected:
    void SetUp() override {
        test::ScriptFixture::SetUp();
        saved_ = g_gl;
        saved_core_ = glGenBuffers;
        saved_twin_ = glGenBuffersARB;
        saved_draw_buffers_ = glDrawBuffers;
        saved_status_twin_ = glCheckFramebufferStatusEXT;
        g_reached = &reached;
        glGenBuffers = [](GLsizei, GLuint*) { *g_reached += "core "; };
        glGenBuffersARB = [](GLsizei, GLuint*) { *g_reached += "ARB "; };
    }
    void TearDown() override {
        glGenBuffers = saved_core_;
        glGenBuffersARB = saved_twin_;
        glDrawBuffers = saved_draw_buffers_;
        glCheckFramebufferStatusEXT = saved_status_twin_;
        // The driver's pointers again, with the core entry points, as every
        // driver the tests run on has them; the next renderer's init fills
        // the table afresh anyway.
        bind_gl_entry_points(GlCoreEntryPoints());
        g_gl = saved_;
        g_reached = nullptr;
        test::ScriptFixture::TearDown();
    }

    std::string reached;

private:
    GlCalls saved_;
    PFNGLGENBUFFERSPROC saved_core_;
    PFNGLGENBUFFERSARBPROC saved_twin_;
    PFNGLDRAWBUFFERSPROC saved_draw_buffers_;
    PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC saved_status_twin_;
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

TEST_F(GlEntryPointsTest, EntriesAreTheDriversPointersFilledWhenBound) {
    bind_gl_entry_points(GlCoreEntryPoints());
    EXPECT_EQ(driver_gl_calls().GenBuffers, glGenBuffers);
    EXPECT_EQ(g_gl.GenBuffers, glGenBuffers);
    // A pointer GLEW changes later is not seen until the next fill.
    glGenBuffers = [](GLsizei, GLuint*) { *g_reached += "later "; };
    GLuint name = 0;
    g_gl.GenBuffers(1, &name);
    EXPECT_EQ(reached, "core ");
    bind_gl_entry_points(GlCoreEntryPoints());
    g_gl.GenBuffers(1, &name);
    EXPECT_EQ(reached, "core later ");
}

TEST_F(GlEntryPointsTest, AMissingEntryPointIsNamedAndItsCallsDoNothing) {
    // Planted: the driver lacks glDrawBuffers and, where the frame buffers go
    // through EXT, glCheckFramebufferStatusEXT; it has the buffer calls.
    glDrawBuffers = nullptr;
    glCheckFramebufferStatusEXT = nullptr;
    GlCoreEntryPoints core;
    core.frame_buffers = false;
    bind_gl_entry_points(core);
    EXPECT_TRUE(log_has("OpenGL function 'glDrawBuffers' not found.\n")) << new_log();
    EXPECT_TRUE(log_has("OpenGL function 'glCheckFramebufferStatusEXT' not found.\n")) << new_log();
    EXPECT_FALSE(log_has("'glGenBuffers' not found")) << new_log();
    EXPECT_FALSE(log_has("'glCheckFramebufferStatus' not found")) << new_log();
    ASSERT_NE(g_gl.DrawBuffers, nullptr);
    ASSERT_NE(g_gl.CheckFramebufferStatus, nullptr);

    // A call does nothing and gives zero; the first one of each entry is
    // logged, the others are not.
    mark_log();
    const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    g_gl.DrawBuffers(2, buffers);
    g_gl.DrawBuffers(2, buffers);
    EXPECT_EQ(g_gl.CheckFramebufferStatus(GL_FRAMEBUFFER), 0u);
    EXPECT_EQ(driver_gl_calls().CheckFramebufferStatus(GL_FRAMEBUFFER), 0u);
    const std::string calls = new_log();
    EXPECT_NE(calls.find("OpenGL function 'glDrawBuffers' not found, call ignored.\n"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("glDrawBuffers'"), calls.rfind("glDrawBuffers'")) << calls;
    EXPECT_NE(calls.find("OpenGL function 'glCheckFramebufferStatusEXT' not found, call ignored.\n"),
              std::string::npos)
        << calls;

    // Each fill names what is missing again and logs the next call again.
    mark_log();
    bind_gl_entry_points(core);
    g_gl.DrawBuffers(2, buffers);
    EXPECT_NE(new_log().find("'glDrawBuffers' not found.\n"), std::string::npos) << new_log();
    EXPECT_NE(new_log().find("'glDrawBuffers' not found, call ignored.\n"), std::string::npos) << new_log();

    // With the core entry point chosen, the EXT twin's absence is no concern.
    mark_log();
    bind_gl_entry_points(GlCoreEntryPoints());
    EXPECT_EQ(new_log().find("glCheckFramebufferStatusEXT"), std::string::npos) << new_log();
}

// On a real context: the driver the tests run on has every entry point, and
// one it lacks (planted) is named when the renderer starts.
class GlStartUpTest : public test::GlFixture {};

TEST_F(GlStartUpTest, StartUpNamesEachMissingEntryPoint) {
    EXPECT_EQ(new_log().find("not found"), std::string::npos) << new_log();
    EXPECT_EQ(driver_gl_calls().BindBuffer, glBindBuffer);
    EXPECT_EQ(g_gl.BindBuffer, glBindBuffer);

    const PFNGLBINDVERTEXARRAYPROC saved = glBindVertexArray;
    glBindVertexArray = nullptr;
    mark_log();
    detect_gl_features();
    glBindVertexArray = saved;
    EXPECT_EQ(new_log(), "warning: OpenGL function 'glBindVertexArray' not found.\n");
    g_gl.BindVertexArray(0);
    EXPECT_TRUE(log_has("OpenGL function 'glBindVertexArray' not found, call ignored.")) << new_log();

    detect_gl_features();
    EXPECT_EQ(g_gl.BindVertexArray, glBindVertexArray);
}

}  // namespace
}  // namespace me
