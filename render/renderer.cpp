/*
 * Drives OpenGL for the engine. init sets the fixed GL state, interns the default, frame and clear
 * render states, loads the default resources and builds the fixed shader. Every bind goes through
 * a cache (state, shader, vertex buffer, texture per unit and target) and issues a GL call only
 * when the cached value differs, so GL must not be changed behind the renderer's back. Per frame,
 * begin_frame resets the counters and the state, window frame-buffer binds clear on the first
 * bind, and end_frame makes sure that bind happened. shutdown drops every cache, table and default
 * resource.
 */
#include "render/renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/log.h"
#include "core/name.h"
#include "core/script_object.h"
#include "render/camera.h"
#include "render/frame_buffer.h"
#include "render/gl_calls.h"
#include "render/shader.h"
#include "render/vertex_buffer.h"
#include "render/vertex_geometry.h"
#include "render/view2d.h"
#include "core/binding.h"

namespace me {

Renderer* g_renderer = nullptr;

// Truncates toward zero, so -2.7f gives -2 and 3e9f gives INT32_MAX. The float literal
// 2147483647.0f rounds up to 2^31, so the >= test catches every value the cast could not hold.
int32_t saturate_to_int(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

namespace {

// Holds a 64-bit result at the int32 limits, for viewport arithmetic on values that are already
// saturated.
int32_t saturate_int64(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Each texture unit has two cache slots. Cube maps use slot 1, and every other target shares slot
// 0.
int texture_target_index(GLenum target) { return target == GL_TEXTURE_CUBE_MAP ? 1 : 0; }
GLenum texture_target(int index) { return index == 1 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D; }

// Gives -1 when no name table exists yet.
int32_t intern_name(const char* text) { return g_names ? g_names->get_id(text) : -1; }

}  // namespace

// The layout table is a heap array of k_max_vertex_layouts refs, freed in the destructor.
Renderer::Renderer() : layouts_(new Ref<VertexLayout>[k_max_vertex_layouts]) { g_renderer = this; }

// The global is cleared only if it still points here, since a later renderer may have replaced it.
Renderer::~Renderer() {
    shutdown();
    delete[] layouts_;
    if (g_renderer == this) g_renderer = nullptr;
}

void Renderer::init() {
    detect_gl_features();
    g_gl.FrontFace(GL_CCW);
    g_gl.ShadeModel(GL_SMOOTH);
    g_gl.Disable(GL_ALPHA_TEST);
    g_gl.Enable(GL_TEXTURE_2D);
    g_gl.Disable(GL_DITHER);
    g_gl.Disable(GL_FOG);
    g_gl.Disable(GL_LIGHTING);
    g_gl.Disable(GL_SCISSOR_TEST);

    // This is the first state interned, so it takes slot 0, which get_render_state falls back to
    // when the table is full. Applying it in full makes GL match the cache before any diff is
    // taken.
    default_state_ = get_render_state(RenderState::DEPTH_OFF, RenderState::CULL_NONE, RenderState::BLEND_OFF);
    current_state_ = default_state_;
    RenderState::apply_all(*default_state_);
    // Frame state: GL_LESS depth test with writes and back-face culling.
    frame_state_ = get_render_state(RenderState::DEPTH_LESS | RenderState::DEPTH_WRITE, RenderState::CULL_BACK,
                                    RenderState::BLEND_OFF);
    // Depth function off but writes on, because a depth clear only touches the buffer while the
    // depth mask allows writes.
    clear_state_ = get_render_state(RenderState::DEPTH_WRITE, RenderState::CULL_NONE, RenderState::BLEND_OFF);
    initialized_ = true;

    // These run after initialized_ is set, so anything they bind goes through live caches.
    load_default_resources();
    build_fixed_shader();
}

void Renderer::load_default_resources() {
    // Without a script VM, no resource defs can be made, and the default refs stay empty.
    if (!g_vm) return;
    static const char* const k_names[] = {"_white_", "_null_"};
    Ref<ResourceObject>* textures[] = {&white_texture, &null_texture};
    Ref<ResourceObject>* sprites[] = {&white_sprite, &null_sprite};
    // The texture and sprite kinds load them once their modules are built in.
    ResourceTypeRecord* texture_kind = find_kind("texture");
    if (texture_kind && texture_kind->implementer_count() > 0) {
        for (int i = 0; i < 2; ++i) {
            ScriptObject def = add_resource_def(*texture_kind, k_names[i]);
            // Each texture def is marked special with its own name. Each sprite def below names
            // the texture with the same name, so "_white_" sprite draws the "_white_" texture.
            set_slot(def, "_special_", make_script_string(k_names[i]));
            *textures[i] = get_resource(*texture_kind, k_names[i]);
        }
    }
    ResourceTypeRecord* sprite_kind = find_kind("sprite");
    if (sprite_kind && sprite_kind->implementer_count() > 0) {
        for (int i = 0; i < 2; ++i) {
            ScriptObject def = add_resource_def(*sprite_kind, k_names[i]);
            set_slot(def, "texture", make_script_string(k_names[i]));
            *sprites[i] = get_resource(*sprite_kind, k_names[i]);
        }
    }
}

void Renderer::build_fixed_shader() {
    // The fixed shader has no GLSL program. Its three attributes are position (3), colour (4) and
    // texcoord (2), and it has one sampler. The sampler's type word packs the texture flag with
    // the colour name's id, and its location -1 marks that there is no uniform to set.
    Shader* shader = new Shader();
    fixed_shader_ = shader;
    shader->add_attribute(intern_name("gl_Vertex"), SEMANTIC_POSITION, 3);
    shader->add_attribute(intern_name("gl_Color"), SEMANTIC_COLOR, 4);
    shader->add_attribute(intern_name("gl_MultiTexCoord0"), SEMANTIC_TEXCOORD, 2);
    Shader::Parameter& color = shader->samplers[shader->sampler_count++];
    color.name = Name::color();
    color.type = SHADER_TYPE_TEXTURE | static_cast<uint32_t>(Name::color().id);
    color.internal = false;
    color.location = -1;
    shader->kind = Shader::KIND_FIXED;
    // Records the fixed shader as loaded or failed according to validate().
    shader->finish_built_in();
}

Shader* Renderer::fixed_shader() const { return static_cast<Shader*>(fixed_shader_.get()); }

void Renderer::shutdown() {
    // The GL unbind is issued only while GL state is live, but the cached pointers are always
    // dropped.
    if (current_geometry || last_client_geometry) {
        if (initialized_) VertexGeometry::bind(nullptr);
        current_geometry = nullptr;
        last_client_geometry = nullptr;
    }
    white_texture.reset();
    null_texture.reset();
    white_sprite.reset();
    null_sprite.reset();
    // The cached pointer is cleared before the ref is released, so it can never point at a freed
    // shader.
    if (current_shader_ == fixed_shader()) current_shader_ = nullptr;
    fixed_shader_.reset();
    // The raw state pointers go before the refs in states_ that own them.
    current_state_ = default_state_ = frame_state_ = clear_state_ = nullptr;
    for (int i = 0; i < state_count_; ++i) states_[i].reset();
    state_count_ = 0;
    for (int i = 0; i < layout_count_; ++i) layouts_[i].reset();
    layout_count_ = 0;
    current_vertex_buffer_ = nullptr;
    current_frame_buffer = nullptr;
    frame_buffer_known = false;
    // Only the cache is emptied. No GL texture unbinds are issued here.
    for (auto& unit : textures_)
        for (auto& slot : unit) slot = BoundTexture();
    active_unit_ = 0;
    initialized_ = false;
}

void Renderer::begin_frame() {
    // Before init, frame_state_ is null and the counters still advance.
    if (initialized_) set_render_state(frame_state_);
    frame_buffer_binds = 0;
    // The finished frame's count is kept, so triangles_last_frame reads a complete total while the
    // new frame counts from zero.
    triangles_last_frame = triangles_this_frame;
    triangles_this_frame = 0;
}

void Renderer::end_frame() {
    // If nothing bound the window this frame, binding it here still gives the clear when
    // clear_screen is on.
    if (frame_buffer_binds == 0) bind_window_frame_buffer();
    ++frame_count;
}

void Renderer::bind_window_frame_buffer() {
    if (initialized_) {
        bind_frame_buffer(nullptr);
        // The counter is checked before it is incremented, so only the first window bind of a
        // frame clears. clear() leaves clear_state_ current.
        if (clear_screen && frame_buffer_binds == 0) clear();
    }
    ++frame_buffer_binds;
}

// Builds a key and searches linearly by settings, so the same depth, cull and blend always return
// the same pointer. For example, (DEPTH_LESS | DEPTH_WRITE, CULL_BACK, BLEND_OFF) after init
// returns frame_state_. An unknown blend mode keeps the key's default (GL_ONE, GL_ZERO).
RenderState* Renderer::get_render_state(uint32_t depth, uint32_t cull, int blend_mode) {
    RenderState key;
    key.depth = depth;
    key.cull = cull;
    key.set_blend_mode(blend_mode);
    for (int i = 0; i < state_count_; ++i)
        if (states_[i]->same_settings(key)) return states_[i].get();
    if (state_count_ >= k_max_render_states) {
        log_error(String("Too many render states (%1), using the first one.").arg_int(k_max_render_states));
        // After init, slot 0 holds the default state.
        return states_[0].get();
    }
    // The new state copies the key, and its index records its slot. The table's ref keeps it alive
    // until shutdown.
    RenderState* state = new RenderState(key);
    state->index = state_count_;
    states_[state_count_++] = state;
    return state;
}

void Renderer::set_render_state(RenderState* state) {
    // Because states are interned, pointer equality means equal settings. A null state is ignored.
    if (!state || state == current_state_) return;
    if (current_state_)
        RenderState::apply_diff(*state, *current_state_);
    else
        RenderState::apply_all(*state);
    current_state_ = state;
}

VertexLayout* Renderer::intern_vertex_layout(const VertexLayout& layout) {
    // Same scheme as render states: linear search with same_as, and slot 0 returned when the table
    // is full.
    for (int i = 0; i < layout_count_; ++i)
        if (layouts_[i]->same_as(layout)) return layouts_[i].get();
    if (layout_count_ >= k_max_vertex_layouts) {
        log_error(String("Too many vertex layouts (%1), using the first one.").arg_int(k_max_vertex_layouts));
        return layouts_[0].get();
    }
    VertexLayout* interned = new VertexLayout(layout);
    interned->index = layout_count_;
    layouts_[layout_count_++] = interned;
    return interned;
}

VertexLayout* Renderer::get_vertex_layout(const Shader* shader, VertexBuffer* const* buffers, int buffer_count) {
    VertexLayout layout;
    // The layout is built on the stack and only interned, so the caller gets the shared copy.
    layout.build(shader, buffers, buffer_count);
    return intern_vertex_layout(layout);
}

void Renderer::bind_shader(Shader* shader) {
    if (shader == current_shader_) return;
    // Only GLSL shaders own a program. Switching between non-GLSL shaders, or from one to null,
    // only updates the cache. Leaving a GLSL shader for anything else selects program 0.
    const bool current_glsl = current_shader_ && current_shader_->kind == Shader::KIND_GLSL;
    if (shader && shader->kind == Shader::KIND_GLSL)
        g_gl.UseProgramObject(shader->program);
    else if (current_glsl)
        g_gl.UseProgramObject(0);
    current_shader_ = shader;
}

void Renderer::bind_vertex_buffer(VertexBuffer* buffer) {
    if (buffer == current_vertex_buffer_) return;
    const GLuint old_name = current_vertex_buffer_ ? current_vertex_buffer_->gl_name : 0;
    const GLuint new_name = buffer ? buffer->gl_name : 0;
    current_vertex_buffer_ = buffer;
    // Two buffers with the same GL name, for example both 0, need no rebind even though the cached
    // pointer changes.
    if (old_name != new_name) g_gl.BindBuffer(GL_ARRAY_BUFFER, new_name);
}

void Renderer::unbind_vertex_buffer() {
    VertexBuffer* old = current_vertex_buffer_;
    current_vertex_buffer_ = nullptr;
    // The GL call is skipped when no buffer object was bound.
    if (old && old->gl_name) g_gl.BindBuffer(GL_ARRAY_BUFFER, 0);
}

void Renderer::set_active_texture_unit(int unit) {
    if (unit == active_unit_) return;
    // The unit is not range-checked here. Callers pass 0 to k_texture_units - 1.
    g_gl.ActiveTexture(GL_TEXTURE0 + unit);
    active_unit_ = unit;
}

void Renderer::bind_texture(int unit, GLenum target, const void* texture, GLuint name) {
    // Out-of-range units are ignored, with no GL call.
    if (unit < 0 || unit >= k_texture_units) return;
    BoundTexture& slot = textures_[unit][texture_target_index(target)];
    // Both the owner pointer and the GL name must match to skip, so a texture that recreates its
    // GL object rebinds.
    if (slot.texture == texture && slot.name == name) return;
    // This leaves `unit` as the active unit.
    set_active_texture_unit(unit);
    g_gl.BindTexture(target, name);
    slot.texture = texture;
    slot.name = name;
}

const void* Renderer::bound_texture(int unit, GLenum target) const {
    if (unit < 0 || unit >= k_texture_units) return nullptr;
    return textures_[unit][texture_target_index(target)].texture;
}

void Renderer::unbind_texture(const void* texture) {
    if (!texture) return;
    for (int unit = 0; unit < k_texture_units; ++unit) {
        // Scans all k_texture_units × 2 slots. Each match is cleared and bound to 0 on its target,
        // and the active unit ends up at the last unit that matched.
        for (int t = 0; t < 2; ++t) {
            BoundTexture& slot = textures_[unit][t];
            if (slot.texture != texture) continue;
            slot = BoundTexture();
            set_active_texture_unit(unit);
            g_gl.BindTexture(texture_target(t), 0);
        }
    }
}

void Renderer::place_viewport(float x, float y, float width, float height, int screen_height) {
    // Negative sizes count as empty.
    const int32_t w = std::max(0, saturate_to_int(width)), h = std::max(0, saturate_to_int(height));
    viewport_width_ = w;
    viewport_height_ = h;
    const int32_t left = saturate_to_int(x), top = saturate_to_int(y);
    // GL counts viewport y from the bottom, so the top-left y is converted. For a screen 600 high,
    // top 100 and height 200, the result is 600 - 100 - 200 = 300. The subtraction is done in 64
    // bits because each operand may already sit at an int32 limit.
    g_gl.Viewport(left, saturate_int64(static_cast<int64_t>(screen_height) - top - h), w, h);
}

void Renderer::set_camera(View2d& view, int screen_height) {
    g_gl.MatrixMode(GL_PROJECTION);
    g_gl.LoadIdentity();
    // The Y flip is loaded first, so the projection is multiplied into it and clip-space y ends up
    // mirrored.
    g_gl.Scalef(1.0f, -1.0f, 1.0f);
    g_gl.MultMatrixf(view.projection().data());
    g_gl.MatrixMode(GL_MODELVIEW);
    g_gl.LoadMatrixf(view.view().data());
    place_viewport(view.viewport_x(), view.viewport_y(), view.viewport_width(), view.viewport_height(), screen_height);
    // Canvas sizes come from the view, not from the pixel viewport.
    canvas_width_ = view.canvas_width();
    canvas_height_ = view.canvas_height();
}

void Renderer::set_camera(Camera& camera, int screen_height) {
    g_gl.MatrixMode(GL_PROJECTION);
    g_gl.LoadIdentity();
    g_gl.Scalef(1.0f, -1.0f, 1.0f);
    g_gl.MultMatrixf(camera.projection().data());
    g_gl.MatrixMode(GL_MODELVIEW);
    g_gl.LoadMatrixf(camera.view().data());
    place_viewport(camera.viewport_x, camera.viewport_y, camera.viewport_width, camera.viewport_height, screen_height);
    // For a Camera, the canvas is its ortho size.
    canvas_width_ = camera.ortho_width;
    canvas_height_ = camera.ortho_height;
}

void Renderer::clear() {
    // The clear state enables depth writes so the depth clear takes effect. It stays current
    // afterwards.
    set_render_state(clear_state_);
    g_gl.ClearColor(clear_color[0], clear_color[1], clear_color[2], clear_color[3]);
    g_gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_ACCUM_BUFFER_BIT);
}

}  // namespace me
