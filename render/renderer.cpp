#include "render/renderer.h"

#include <GL/glew.h>

namespace me {

Renderer* g_renderer = nullptr;

void Renderer::init() {
    initialized = true;
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
}

void Renderer::begin_frame() {
    frame_buffer_binds = 0;
    triangles_last_frame = triangles_this_frame;
    triangles_this_frame = 0;
}

void Renderer::end_frame() {
    if (!initialized || frame_buffer_binds != 0) return;
    if (GLEW_VERSION_3_0 || GLEW_ARB_framebuffer_object) glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (clear_screen) {
        glClearColor(clear_color[0], clear_color[1], clear_color[2], clear_color[3]);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    ++frame_buffer_binds;
}

void Renderer::shutdown() { initialized = false; }

}  // namespace me
