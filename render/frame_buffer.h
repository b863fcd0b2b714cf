// Frame buffers: the window's own (no object) and frame buffer objects with
// colour attachments (textures or render buffers) and a depth render buffer.
// Binding goes through the renderer's cache.
#pragma once
#include <GL/glew.h>

#include <cstdint>

#include "core/object.h"

namespace me {

class FrameBufferObject : public RefCountedObject {
    ME_DECLARE_CLASS()
public:
    static constexpr int k_max_color_attachments = 4;
    struct Attachment {
        GLuint name = 0;
        bool texture = false;  // a 2D texture, else a render buffer
        bool operator==(const Attachment& o) const { return name == o.name && texture == o.texture; }
    };

    ~FrameBufferObject() override;

    // Makes the GL object (false when frame buffer objects are missing).
    bool create();
    // Attachments take effect at the next bind. Attaching name 0 detaches.
    void set_color_texture(int index, GLuint texture);
    void set_color_render_buffer(int index, GLuint render_buffer);
    void set_depth_render_buffer(GLuint render_buffer);

    GLuint gl_name = 0;
    Attachment colors[k_max_color_attachments];
    int color_count = 0;  // attachments 0..color_count-1 wanted
    GLuint depth_render_buffer = 0;
    // What the GL object has now.
    Attachment attached_colors[k_max_color_attachments];
    int attached_color_count = 0;
    GLuint attached_depth = 0;
    int draw_buffers = -1;  // number of draw buffers in force, -1 before the first set-up
    bool completeness_tested = false;
    bool complete = false;

    bool attachments_changed() const;

private:
    void set_color(int index, const Attachment& a);
};

// Binds a frame buffer object, or the window's frame buffer (null), and
// brings a changed object's attachments up to date.
void bind_frame_buffer(FrameBufferObject* frame_buffer);

}  // namespace me
