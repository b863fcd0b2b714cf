// Textures: named resources of kind "texture" (definitions in
// `g_texture_defs`), each owning one OpenGL texture object. A texture is made
// from a PNG or JPEG image, a DXT-compressed DDS file (also cube maps), as an
// empty dynamic texture, or as one of the two special textures "_white_"
// (one white texel) and "_null_" (no GL object; quads with it are dropped).
// An image texture can cut its picture into frames.
//
// Loading binds the new texture on the active unit and puts back the binding
// and the unpack alignment that were current, so the renderer's record of
// what is bound stays true.
#pragma once
#include <GL/glew.h>

#include <cstdint>

#include "core/array.h"
#include "core/math.h"
#include "core/resource.h"

namespace me {

class Image;
class String;
struct DdsImage;

// One frame cut from a texture: its pixel rectangle, its texture-coordinate
// rectangle (pixel rectangle times the texel size), the pivot and the tint.
struct TextureFrame {
    float x = 0, y = 0, width = 0, height = 0;
    float u = 0, v = 0, du = 0, dv = 0;
    Vec2 pivot;
    Color color;
};

class Texture : public ResourceObject {
    ME_DECLARE_CLASS()
public:
    // The resource kind "texture" (`g_texture_defs`).
    static ResourceTypeRecord kind;

    enum Flags : uint32_t {
        MIPMAPS = 1,
        CLAMP_UV = 2,
        PREMULTIPLY_ALPHA = 4,
        MASK_COLOR = 8,
        EXTRACT_FRAMES = 16,
        DYNAMIC = 32,
        NULL_TEXTURE = 64,
        SCALE2X = 128,
        CUBE_MAP = 256,
        NEAREST = 4096,
    };
    // Script-given sizes are held within these, so no size product overflows.
    static constexpr int32_t k_max_dynamic_side = 8192;
    static constexpr int32_t k_max_frames = 65536;

    int32_t image_width = 0, image_height = 0;  // the picture before its extension
    uint32_t texture_flags = 0;
    GLuint gl_name = 0;
    int32_t width = 0, height = 0;  // the GL texture
    Vec2 texel_size;                // (1 / width, 1 / height), halved with scale2x
    int32_t memory_bytes = 0;       // bytes uploaded to the GL
    Array<TextureFrame> frames;

    Texture() = default;
    ~Texture() override;

    bool load() override;

    bool has(uint32_t flag) const { return (texture_flags & flag) != 0; }
    GLenum target() const { return has(CUBE_MAP) ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D; }

    // The conversion flags of an image upload (see image.h): always extended
    // to powers of two; premultiplied with premultiply_alpha; 16 bits and
    // 5-5-5-1 from `textures_format` (or the definition's "iphone_format").
    uint32_t get_upload_format(const ScriptObject& def) const;
    // Wrap and filter parameters of the bound texture.
    void set_parameters();
    // Uploads the image as level 0 of the bound 2D texture; false (after
    // logging) when its format is unknown or the GL refused it.
    bool upload_image(const Image& image);

private:
    bool load_image_texture(const String& file, const ScriptObject& def);
    bool load_dds_texture(const String& file);
    bool load_dynamic_texture(const ScriptObject& def);
    bool load_white_texture();
    void load_null_texture();
    bool cut_frames(const ScriptObject& def, const Image& image);
    void add_frame(float x, float y, float w, float h, const Vec2& pivot, const Color& color);
    bool create_gl_name();
    void release_gl_object();
    void set_texel_size(bool halve);
    void add_memory(int64_t bytes);
};

// The loaded texture of that name from the texture definitions, or null.
Ref<Texture> get_texture_by_script_name(const ScriptObject& name);
Ref<Texture> get_texture(const char* name);

}  // namespace me
