// Render states: depth test and writes, face culling and blending, interned
// by the renderer so that a state change is a pointer comparison followed by
// the GL calls for what differs.
#pragma once
#include <GL/glew.h>

#include <cstdint>

#include "core/object.h"

namespace me {

class RenderState : public RefCountedObject {
    ME_DECLARE_CLASS()
public:
    // Depth word: the depth function in bits 0-2 (0 = depth test off), the
    // write bit 8.
    enum DepthWord : uint32_t {
        DEPTH_OFF = 0,
        DEPTH_NEVER = 1,
        DEPTH_LESS = 2,
        DEPTH_LEQUAL = 3,
        DEPTH_EQUAL = 4,
        DEPTH_GREATER = 5,
        DEPTH_GEQUAL = 6,
        DEPTH_NOTEQUAL = 7,
        DEPTH_FUNC_MASK = 7,
        DEPTH_WRITE = 8,
    };
    // Cull: 0 none, 1 back faces, anything else front faces.
    enum CullMode : uint32_t { CULL_NONE = 0, CULL_BACK = 1, CULL_FRONT = 2 };
    // Blend modes; (GL_ONE, GL_ZERO) is blending off.
    enum BlendMode : int {
        BLEND_OFF = 0,
        BLEND_ADD = 1,
        BLEND_ALPHA_ADD = 2,
        BLEND_ALPHA = 3,
        BLEND_PREMULTIPLIED = 4,
        BLEND_MULTIPLY = 5,
        BLEND_DEST_ADD = 6,
    };

    uint32_t depth = 0;
    uint32_t cull = 0;
    GLenum blend_src = GL_ONE;
    GLenum blend_dst = GL_ZERO;
    int32_t index = -1;  // slot in the renderer's table, -1 until interned

    // Sets the blend factors of a mode; an unknown mode leaves them as they are.
    void set_blend_mode(int mode);
    bool blending() const { return !(blend_src == GL_ONE && blend_dst == GL_ZERO); }
    bool same_settings(const RenderState& o) const {
        return depth == o.depth && cull == o.cull && blend_src == o.blend_src && blend_dst == o.blend_dst;
    }

    // Issues the GL calls that turn `old_state` into `new_state`, and only those.
    static void apply_diff(const RenderState& new_state, const RenderState& old_state);
    // Issues every call of the state.
    static void apply_all(const RenderState& state);
    // The GL comparison function of a depth word's function bits (GL_ALWAYS for 0).
    static GLenum gl_depth_function(uint32_t depth_word);
};

}  // namespace me
