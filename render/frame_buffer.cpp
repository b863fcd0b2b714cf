/*
 * Manages a GL frame buffer object, keeping the attachments it wants apart from those last given
 * to GL. The setters only record colour and depth attachments. bind_frame_buffer binds the object,
 * pushes any differences through update_attachments and tests completeness once per configuration.
 * The renderer keeps the bound object in current_frame_buffer, so rebinding the same unchanged
 * object makes no GL call.
 */
#include "render/frame_buffer.h"

#include "core/log.h"
#include "core/string.h"
#include "render/gl_calls.h"
#include "render/renderer.h"

namespace me {

ME_DEFINE_CLASS(FrameBufferObject, "FrameBufferObject", "FrameBufferObject", &RefCountedObject::class_record);

// The renderer forgets this object before it is deleted, so its pointer does not outlive the
// object.
FrameBufferObject::~FrameBufferObject() {
    if (g_renderer && g_renderer->current_frame_buffer == this) {
        // GL falls back to the window's frame buffer when a bound object goes.
        g_renderer->current_frame_buffer = nullptr;
    }
    if (gl_name) g_gl.DeleteFramebuffers(1, &gl_name);
}

// An existing name is kept, so calling create twice does no harm. Returns false when frame buffer
// objects are unavailable or GL gives no name.
bool FrameBufferObject::create() {
    if (gl_name) return true;
    if (!g_gl_features.frame_buffer_objects) return false;
    g_gl.GenFramebuffers(1, &gl_name);
    return gl_name != 0;
}

// color_count stays one past the highest slot with a name. Setting slots 0 and 2 gives 3, and
// clearing slot 2 afterwards trims it to 1 because slot 1 is empty.
void FrameBufferObject::set_color(int index, const Attachment& a) {
    if (index < 0 || index >= k_max_color_attachments) return;
    colors[index] = a;
    if (a.name) {
        if (index >= color_count) color_count = index + 1;
    } else {
        while (color_count > 0 && colors[color_count - 1].name == 0) --color_count;
    }
}

void FrameBufferObject::set_color_texture(int index, GLuint texture) { set_color(index, {texture, true}); }
void FrameBufferObject::set_color_render_buffer(int index, GLuint render_buffer) {
    set_color(index, {render_buffer, false});
}
void FrameBufferObject::set_depth_render_buffer(GLuint render_buffer) { depth_render_buffer = render_buffer; }

bool FrameBufferObject::attachments_changed() const {
    // A negative draw_buffers counts as changed, which forces the first update_attachments.
    if (draw_buffers < 0 || color_count != attached_color_count || depth_render_buffer != attached_depth) return true;
    for (int i = 0; i < color_count; ++i)
        if (!(colors[i] == attached_colors[i])) return true;
    return false;
}

namespace {

// Needs fb bound, as its GL calls target GL_FRAMEBUFFER. Slots past color_count are compared with
// a default Attachment, so slots dropped from the end are reattached to it.
void update_attachments(FrameBufferObject& fb) {
    for (int i = 0; i < FrameBufferObject::k_max_color_attachments; ++i) {
        const FrameBufferObject::Attachment want =
            i < fb.color_count ? fb.colors[i] : FrameBufferObject::Attachment();
        FrameBufferObject::Attachment& have = fb.attached_colors[i];
        if (want == have) continue;
        if (want.texture)
            g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, want.name, 0);
        else
            g_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_RENDERBUFFER, want.name);
        have = want;
    }
    fb.attached_color_count = fb.color_count;
    if (fb.depth_render_buffer != fb.attached_depth) {
        g_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, fb.depth_render_buffer);
        fb.attached_depth = fb.depth_render_buffer;
    }
    if (fb.color_count == 0) {
        g_gl.DrawBuffer(GL_NONE);
    } else if (fb.color_count == 1) {
        g_gl.DrawBuffer(GL_COLOR_ATTACHMENT0);
    } else {
        GLenum buffers[FrameBufferObject::k_max_color_attachments];
        for (int i = 0; i < fb.color_count; ++i) buffers[i] = GL_COLOR_ATTACHMENT0 + i;
        g_gl.DrawBuffers(fb.color_count, buffers);
    }
    fb.draw_buffers = fb.color_count;
    // A new configuration is tested once.
    fb.completeness_tested = false;
}

}  // namespace

// changed is taken before binding. A frame_buffer_known of false forces a real bind even for the
// same pointer. An object already bound whose attachments changed is updated without rebinding.
void bind_frame_buffer(FrameBufferObject* fb) {
    Renderer* r = g_renderer;
    if (!r) return;
    const bool changed = fb && fb->attachments_changed();
    if (r->frame_buffer_known && r->current_frame_buffer == fb && !changed) return;
    if (!g_gl_features.frame_buffer_objects) {
        // Without frame buffer objects only the window's frame buffer exists.
        r->current_frame_buffer = nullptr;
        r->frame_buffer_known = true;
        return;
    }
    if (r->current_frame_buffer != fb || !r->frame_buffer_known)
        g_gl.BindFramebuffer(GL_FRAMEBUFFER, fb ? fb->gl_name : 0);
    r->current_frame_buffer = fb;
    r->frame_buffer_known = true;
    if (!fb) return;
    if (changed) update_attachments(*fb);
    // The status is checked once per configuration and kept in complete. A failure is logged, but
    // the object stays bound.
    if (!fb->completeness_tested) {
        const GLenum status = g_gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
        fb->completeness_tested = true;
        fb->complete = status == GL_FRAMEBUFFER_COMPLETE;
        if (!fb->complete) {
            log_error(String("Frame buffer: Completeness test failed (%1), frame buffer configuration not supported.")
                          .arg_int(static_cast<int64_t>(status)));
        }
    }
}

}  // namespace me
