// The renderer: the one owner of OpenGL state. Every draw goes through it. It
// caches what is bound (render state, vertex buffer, shader, geometry,
// textures per unit, frame buffer) so that redundant GL calls are skipped,
// interns render states and vertex layouts, loads a view's matrices and
// viewport, clears the window, counts per frame, and holds the engine's
// default resources (the built-in fixed shader, and the "_white_" and
// "_null_" textures and sprites once those kinds are implemented).
#pragma once
#include <GL/glew.h>

#include <cstdint>

#include "core/object.h"
#include "core/resource.h"
#include "render/render_state.h"

namespace me {

class Camera;
class FrameBufferObject;
class Shader;
class VertexBuffer;
class VertexGeometry;
class VertexLayout;
class View2d;

class Renderer {
public:
    static constexpr int k_max_render_states = 128;
    static constexpr int k_max_vertex_layouts = 128;
    static constexpr int k_texture_units = 5;

    // Publishes the renderer through g_renderer; destruction clears it.
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Once the GL context exists: fixed GL state, the default state made
    // current and applied in full, the frame and clear states, the default
    // textures and sprites, and the built-in fixed shader.
    void init();
    // Releases the default resources, the tables and the bind caches.
    void shutdown();
    bool initialized() const { return initialized_; }

    // Start of a rendered frame: back to the frame render state, and the
    // per-frame counters start over.
    void begin_frame();
    // End of a rendered frame: binds the window's frame buffer when nothing
    // did this frame (which clears it when clearing is on).
    void end_frame();
    // Binds the window's frame buffer. The first such bind of a frame clears
    // it when clearing is on; every one counts.
    void bind_window_frame_buffer();

    // Render states.
    RenderState* get_render_state(uint32_t depth, uint32_t cull, int blend_mode);
    void set_render_state(RenderState* state);
    RenderState* current_render_state() const { return current_state_; }
    RenderState* default_render_state() const { return default_state_; }
    RenderState* frame_render_state() const { return frame_state_; }
    RenderState* clear_render_state() const { return clear_state_; }
    int render_state_count() const { return state_count_; }

    // Vertex layouts (built from a shader's attributes and a buffer list).
    VertexLayout* intern_vertex_layout(const VertexLayout& layout);
    VertexLayout* get_vertex_layout(const Shader* shader, VertexBuffer* const* buffers, int buffer_count);
    int vertex_layout_count() const { return layout_count_; }

    // Binds. Each compares with what is bound first.
    void bind_shader(Shader* shader);
    Shader* current_shader() const { return current_shader_; }
    void bind_vertex_buffer(VertexBuffer* buffer);
    void unbind_vertex_buffer();
    VertexBuffer* current_vertex_buffer() const { return current_vertex_buffer_; }
    // Makes GL_TEXTURE0 + unit active (when it is not already).
    void set_active_texture_unit(int unit);
    int active_texture_unit() const { return active_unit_; }
    // Binds the GL texture `name` to `target` (GL_TEXTURE_2D or
    // GL_TEXTURE_CUBE_MAP) on `unit` on behalf of `texture`.
    void bind_texture(int unit, GLenum target, const void* texture, GLuint name);
    const void* bound_texture(int unit, GLenum target) const;
    // A texture that goes away: every unit and target it is bound to gets 0.
    void unbind_texture(const void* texture);

    // Geometry and frame-buffer caches, kept by VertexGeometry::bind and
    // bind_frame_buffer.
    VertexGeometry* current_geometry = nullptr;
    VertexGeometry* last_client_geometry = nullptr;  // last one set up without a vertex array object
    FrameBufferObject* current_frame_buffer = nullptr;
    bool frame_buffer_known = false;  // whether current_frame_buffer is what GL has bound

    // Loads the view's matrices and places its viewport in a window
    // `screen_height` pixels high.
    void set_camera(View2d& view, int screen_height);
    void set_camera(Camera& camera, int screen_height);
    int viewport_width() const { return viewport_width_; }
    int viewport_height() const { return viewport_height_; }
    float canvas_width() const { return canvas_width_; }
    float canvas_height() const { return canvas_height_; }

    // Clears colour, depth, stencil and accumulation with the clear state
    // and the clear colour.
    void clear();

    // The built-in fixed-function shader.
    Shader* fixed_shader() const;

    bool clear_screen = false;  // scripts turn clearing on
    float clear_color[4] = {0, 0, 0, 1};
    int32_t frame_buffer_binds = 0;  // window frame-buffer binds this frame
    uint32_t frame_count = 0;        // rendered frames
    int32_t triangles_this_frame = 0;
    int32_t triangles_last_frame = 0;

    // The default resources; empty until their kinds can load them.
    Ref<ResourceObject> white_texture, null_texture, white_sprite, null_sprite;

private:
    void load_default_resources();
    void build_fixed_shader();
    void place_viewport(float x, float y, float width, float height, int screen_height);

    bool initialized_ = false;
    int active_unit_ = 0;
    VertexBuffer* current_vertex_buffer_ = nullptr;
    Shader* current_shader_ = nullptr;
    RenderState* current_state_ = nullptr;
    Ref<RenderState> states_[k_max_render_states];
    int state_count_ = 0;
    Ref<VertexLayout>* layouts_;  // k_max_vertex_layouts slots
    int layout_count_ = 0;
    struct BoundTexture {
        const void* texture = nullptr;
        GLuint name = 0;
    };
    BoundTexture textures_[k_texture_units][2];
    int viewport_width_ = 0, viewport_height_ = 0;
    float canvas_width_ = 0.0f, canvas_height_ = 0.0f;
    Ref<ResourceObject> fixed_shader_;
    RenderState* default_state_ = nullptr;
    RenderState* frame_state_ = nullptr;
    RenderState* clear_state_ = nullptr;
};

extern Renderer* g_renderer;

// A float turned into an int the way GL sizes need: truncated toward zero,
// NaN as 0, and out-of-range values held at the int limits.
int32_t saturate_to_int(float value);

}  // namespace me
