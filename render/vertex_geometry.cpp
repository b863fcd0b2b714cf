/*
 * Matches a shader's inputs to elements of vertex buffers and binds the result for drawing.
 * VertexLayout::build picks, for each of the four slots, the buffer element that feeds it.
 * VertexGeometry::set gets such a layout (from the renderer's table when a renderer exists) and
 * keeps references to the buffers and the index buffer. When every buffer and the index buffer are
 * GL buffers and vertex array objects are available, it records the stream setup once in a vertex
 * array. VertexGeometry::bind then either binds that vertex array or reprograms client streams.
 * The renderer's current_geometry and last_client_geometry track this, so only slots that differ
 * from the last client-bound geometry are enabled or disabled.
 */
#include "render/vertex_geometry.h"

#include <cstdint>

#include "render/gl_calls.h"
#include "render/renderer.h"
#include "render/shader.h"

namespace me {

ME_DEFINE_CLASS(VertexLayout, "VertexLayout", "VertexLayout", &RefCountedObject::class_record);
ME_DEFINE_CLASS(VertexGeometry, "VertexGeometry", "VertexGeometry", &RefCountedObject::class_record);

// Compares the kind and all four slots field by field; `index` is not compared, so layouts at
// different table positions can still be equal.
bool VertexLayout::same_as(const VertexLayout& o) const {
    if (kind != o.kind) return false;
    for (int i = 0; i < k_slots; ++i)
        if (!(slots[i] == o.slots[i])) return false;
    return true;
}

void VertexLayout::build(const Shader* shader, VertexBuffer* const* buffers, int buffer_count) {
    // A GLSL shader uses generic attribute indices; any other shader, or none, uses fixed-function
    // arrays. All slots are reset to unused first, so an attribute that finds no element leaves
    // its slot at buffer -1.
    kind = shader && shader->kind == Shader::KIND_GLSL ? KIND_GENERIC : KIND_FIXED;
    for (Slot& s : slots) s = Slot();
    if (!shader) return;
    for (int a = 0; a < shader->attribute_count; ++a) {
        const Shader::Attribute& attribute = shader->attributes[a];
        // Generic: the slot is the attribute's position in the shader's list. Fixed: the slot is
        // the semantic number, so position, normal, colour and texcoord map to 0 to 3. Tangent
        // (4), and generic attributes after the fourth, fall outside k_slots and are skipped.
        const int slot = kind == KIND_GENERIC ? a : static_cast<int>(attribute.semantic);
        if (slot < 0 || slot >= k_slots) continue;
        bool found = false;
        // The first match wins. A match needs the same semantic and the same component count, so a
        // FLOAT3 position element does not feed a 4-component position attribute, and that slot
        // stays unused.
        for (int b = 0; b < buffer_count && !found; ++b) {
            const VertexBuffer* buffer = buffers[b];
            if (!buffer) continue;
            const VertexDescription& d = buffer->description;
            for (int e = 0; e < d.element_count; ++e) {
                const VertexElement& element = d.elements[e];
                if (element.semantic != attribute.semantic || format_components(element.format) != attribute.components)
                    continue;
                slots[slot].buffer = b;
                slots[slot].format = element.format;
                slots[slot].offset = element.offset;
                slots[slot].stride = d.stride;
                found = true;
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------

namespace {

// Indexed by fixed-function slot, in the same order as semantics 0 to 3.
const GLenum k_fixed_arrays[VertexLayout::k_slots] = {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY,
                                                    GL_TEXTURE_COORD_ARRAY};

void enable_stream(int32_t kind, int slot) {
    if (kind == VertexLayout::KIND_GENERIC) {
        g_gl.EnableVertexAttribArray(static_cast<GLuint>(slot));
        return;
    }
    // Texture coordinate arrays belong to the active client texture unit, so unit 0 is selected
    // before the array is switched.
    if (slot == 3) g_gl.ClientActiveTexture(GL_TEXTURE0);
    g_gl.EnableClientState(k_fixed_arrays[slot]);
}

void disable_stream(int32_t kind, int slot) {
    if (kind == VertexLayout::KIND_GENERIC) {
        g_gl.DisableVertexAttribArray(static_cast<GLuint>(slot));
        return;
    }
    if (slot == 3) g_gl.ClientActiveTexture(GL_TEXTURE0);
    g_gl.DisableClientState(k_fixed_arrays[slot]);
}

// The fixed normal pointer takes no component count; every other call passes the count and GL type
// decoded from the format code.
void set_stream_pointer(int32_t kind, int slot, const VertexLayout::Slot& s, const void* pointer) {
    const GLint components = format_components(s.format);
    const GLenum type = format_gl_type(s.format);
    if (kind == VertexLayout::KIND_GENERIC) {
        g_gl.VertexAttribPointer(static_cast<GLuint>(slot), components, type,
                                 format_normalized(s.format) ? GL_TRUE : GL_FALSE, s.stride, pointer);
        return;
    }
    switch (slot) {
        case 0: g_gl.VertexPointer(components, type, s.stride, pointer); break;
        case 1: g_gl.NormalPointer(type, s.stride, pointer); break;
        case 2: g_gl.ColorPointer(components, type, s.stride, pointer); break;
        default: g_gl.TexCoordPointer(components, type, s.stride, pointer); break;
    }
}

// Disables each used slot with the layout's own kind, so fixed arrays and generic attributes are
// each turned off through the matching call.
void disable_all_streams(const VertexLayout* layout) {
    if (!layout) return;
    for (int s = 0; s < VertexLayout::k_slots; ++s)
        if (layout->slots[s].used()) disable_stream(layout->kind, s);
}

}  // namespace

// Unbinds first when the renderer still refers to this geometry, so its streams are disabled and
// the renderer keeps no pointer to a destroyed object.
VertexGeometry::~VertexGeometry() {
    if (g_renderer && (g_renderer->current_geometry == this || g_renderer->last_client_geometry == this))
        bind(nullptr);
    release_vertex_array();
}

void VertexGeometry::release_vertex_array() {
    if (!vertex_array) return;
    g_gl.DeleteVertexArrays(1, &vertex_array);
    vertex_array = 0;
}

// A null buffer gives a list of zero buffers rather than one null entry.
void VertexGeometry::set(Shader* shader, VertexBuffer* buffer, IndexBuffer* ib) {
    VertexBuffer* list[1] = {buffer};
    set(shader, list, buffer ? 1 : 0, ib);
}

// Unbinding comes before any change: the old vertex array and stream state are about to be
// replaced and must not stay current.
void VertexGeometry::set(Shader* shader, VertexBuffer* const* list, int count, IndexBuffer* ib) {
    Renderer* r = g_renderer;
    if (r && (r->current_geometry == this || r->last_client_geometry == this)) bind(nullptr);
    release_vertex_array();
    if (r) {
        // With a renderer, layouts come from its shared table; without one, a private layout is
        // built directly.
        layout = r->get_vertex_layout(shader, list, count);
    } else {
        layout = new VertexLayout();
        layout->build(shader, list, count);
    }
    buffers.clear();
    bool all_gl = true;
    for (int i = 0; i < count; ++i) {
        // Null entries are kept so that each slot's buffer index still lines up with its position
        // in `list`.
        buffers.push_back(Ref<VertexBuffer>(list[i]));
        if (!list[i] || !list[i]->gl_name) all_gl = false;
    }
    index_buffer = ib;
    if (ib && !ib->gl_name) all_gl = false;
    // Otherwise no vertex array is made, and every bind sets up client streams again.
    if (!all_gl || !r || !g_gl_features.vertex_array_objects) return;
    g_gl.GenVertexArrays(1, &vertex_array);
    // The new vertex array is bound and recorded as current before the streams are set, so the
    // pointer setup and the element buffer binding are captured in it. A null `previous` makes
    // every used slot be enabled.
    g_gl.BindVertexArray(vertex_array);
    r->current_geometry = this;
    setup_streams(nullptr);
    if (index_buffer) index_buffer->bind_elements();
}

void VertexGeometry::setup_streams(const VertexLayout* previous) {
    Renderer* r = g_renderer;
    const VertexLayout* l = layout.get();
    // Fixed arrays and generic attributes are separate GL state, so on a change of kind all old
    // streams are disabled and the rest treats nothing as enabled.
    if (previous && l && previous->kind != l->kind) {
        disable_all_streams(previous);
        previous = nullptr;
    }
    if (!l) {
        disable_all_streams(previous);
        return;
    }
    for (int s = 0; s < VertexLayout::k_slots; ++s) {
        const VertexLayout::Slot& slot = l->slots[s];
        const bool was_used = previous && previous->slots[s].used();
        if (!slot.used()) {
            if (was_used) disable_stream(l->kind, s);
            continue;
        }
        if (!was_used) enable_stream(l->kind, s);
        // A slot index past the list gives no buffer. The pointer is then left as the raw offset.
        VertexBuffer* buffer = slot.buffer < buffers.count() ? buffers[slot.buffer].get() : nullptr;
        const void* pointer = reinterpret_cast<const void*>(static_cast<uintptr_t>(slot.offset));
        // A GL buffer is bound before the pointer call, because GL takes the buffer bound at that
        // moment. With a GL buffer the pointer is a byte offset into it (offset 12 stays as
        // address 12). Client memory uses the real address, memory + 12.
        if (buffer) {
            if (r) r->bind_vertex_buffer(buffer);
            if (!buffer->gl_name) pointer = buffer->memory + slot.offset;
        }
        set_stream_pointer(l->kind, s, slot, pointer);
    }
}

void VertexGeometry::bind(VertexGeometry* geometry) {
    Renderer* r = g_renderer;
    if (!r) return;
    // Binding none still has work while streams of a geometry stay enabled.
    if (geometry == r->current_geometry && (geometry || !r->last_client_geometry)) return;
    VertexGeometry* current = r->current_geometry;
    const bool in_vertex_array = current && current->vertex_array;
    // Unbinding leaves any vertex array, disables the last client geometry's streams, clears the
    // element buffer and forgets both records.
    if (!geometry) {
        if (in_vertex_array) g_gl.BindVertexArray(0);
        if (r->last_client_geometry) disable_all_streams(r->last_client_geometry->layout.get());
        g_gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        r->current_geometry = nullptr;
        r->last_client_geometry = nullptr;
        return;
    }
    // The vertex array holds its own streams. last_client_geometry is left as it is, because the
    // client streams it enabled are untouched and the next client bind compares against them.
    if (geometry->vertex_array) {
        g_gl.BindVertexArray(geometry->vertex_array);
        r->current_geometry = geometry;
        return;
    }
    // Leaves the vertex array first; otherwise the stream changes below would be written into it.
    if (in_vertex_array) g_gl.BindVertexArray(0);
    VertexGeometry* last = r->last_client_geometry;
    geometry->setup_streams(last ? last->layout.get() : nullptr);
    IndexBuffer* ib = geometry->index_buffer.get();
    IndexBuffer* last_ib = last ? last->index_buffer.get() : nullptr;
    const GLuint ib_name = ib ? ib->gl_name : 0;
    // Rebinds the element buffer only on a change. For example, two geometries without an index
    // buffer both give name 0, so no call is made.
    if (!last || ib != last_ib || ib_name != (last_ib ? last_ib->gl_name : 0))
        g_gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib_name);
    r->last_client_geometry = geometry;
    r->current_geometry = geometry;
}

}  // namespace me
