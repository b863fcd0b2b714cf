/*
 * Maps render states onto OpenGL calls. set_blend_mode turns a mode number into a source and
 * destination factor pair. gl_depth_function turns the three function bits of a depth word into a
 * GL comparison. apply_diff and apply_all push a state to GL; apply_diff trusts that GL already
 * holds the old state, so callers must keep track of which state was last applied.
 */
#include "render/render_state.h"

#include "render/gl_calls.h"

namespace me {

ME_DEFINE_CLASS(RenderState, "RenderState", "RenderState", &RefCountedObject::class_record);

void RenderState::set_blend_mode(int mode) {
    // Rows are indexed by BlendMode. Row 3, BLEND_ALPHA, gives (GL_SRC_ALPHA,
    // GL_ONE_MINUS_SRC_ALPHA). Row 0 is the pair that blending() treats as off.
    static const GLenum k_factors[][2] = {
        {GL_ONE, GL_ZERO},      {GL_ONE, GL_ONE},           {GL_SRC_ALPHA, GL_ONE}, {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}, {GL_ZERO, GL_SRC_COLOR}, {GL_DST_COLOR, GL_ONE},
    };
    // A mode of -1, or of 7 and above, returns here and leaves the factors untouched.
    if (mode < 0 || mode >= static_cast<int>(sizeof k_factors / sizeof k_factors[0])) return;
    blend_src = k_factors[mode][0];
    blend_dst = k_factors[mode][1];
}

GLenum RenderState::gl_depth_function(uint32_t depth_word) {
    // Indexes follow DepthWord, so DEPTH_LESS (2) gives GL_LESS. The mask keeps the DEPTH_WRITE
    // bit out of the index.
    static const GLenum k_functions[8] = {GL_ALWAYS, GL_NEVER,   GL_LESS,   GL_LEQUAL,
                                          GL_EQUAL,  GL_GREATER, GL_GEQUAL, GL_NOTEQUAL};
    return k_functions[depth_word & DEPTH_FUNC_MASK];
}

void RenderState::apply_diff(const RenderState& n, const RenderState& o) {
    if (n.depth != o.depth) {
        const uint32_t nf = n.depth & DEPTH_FUNC_MASK, of = o.depth & DEPTH_FUNC_MASK;
        if (nf != of) {
            // Function 0 means the test is off. Going from off to a function enables the test and
            // sets it; between two nonzero functions only the comparison changes.
            if (nf == 0) {
                g_gl.Disable(GL_DEPTH_TEST);
            } else {
                if (of == 0) g_gl.Enable(GL_DEPTH_TEST);
                g_gl.DepthFunc(gl_depth_function(nf));
            }
        }
        // The XOR isolates whether the write bit differs, so a change of function alone issues no
        // DepthMask.
        if ((n.depth ^ o.depth) & DEPTH_WRITE) g_gl.DepthMask((n.depth & DEPTH_WRITE) ? GL_TRUE : GL_FALSE);
    }
    if (n.cull != o.cull) {
        if (n.cull == CULL_NONE) {
            g_gl.Disable(GL_CULL_FACE);
        } else {
            if (o.cull == CULL_NONE) g_gl.Enable(GL_CULL_FACE);
            // Any nonzero cull value other than CULL_BACK culls front faces.
            g_gl.CullFace(n.cull == CULL_BACK ? GL_BACK : GL_FRONT);
        }
    }
    if (n.blend_src != o.blend_src || n.blend_dst != o.blend_dst) {
        if (!n.blending()) {
            g_gl.Disable(GL_BLEND);
        } else {
            // Enabling is needed only when the old pair was (GL_ONE, GL_ZERO); the factors are set
            // either way.
            if (!o.blending()) g_gl.Enable(GL_BLEND);
            g_gl.BlendFunc(n.blend_src, n.blend_dst);
        }
    }
}

void RenderState::apply_all(const RenderState& s) {
    if (s.depth & DEPTH_FUNC_MASK) {
        g_gl.Enable(GL_DEPTH_TEST);
        g_gl.DepthFunc(gl_depth_function(s.depth));
    } else {
        g_gl.Disable(GL_DEPTH_TEST);
    }
    g_gl.DepthMask((s.depth & DEPTH_WRITE) ? GL_TRUE : GL_FALSE);
    if (s.cull != CULL_NONE) {
        g_gl.Enable(GL_CULL_FACE);
        g_gl.CullFace(s.cull == CULL_BACK ? GL_BACK : GL_FRONT);
    } else {
        g_gl.Disable(GL_CULL_FACE);
    }
    if (s.blending()) {
        g_gl.Enable(GL_BLEND);
        g_gl.BlendFunc(s.blend_src, s.blend_dst);
    } else {
        g_gl.Disable(GL_BLEND);
    }
}

}  // namespace me
