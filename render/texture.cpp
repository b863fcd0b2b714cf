/*
 * Loads a texture resource from its script definition into one OpenGL texture object. load reads
 * the flag keys and the filtering, then takes the first path that matches: the special "_white_"
 * or "_null_" texture, a dynamic texture, a file ending in ".dds", a refused cube map, or a
 * PNG/JPEG image. On failure it drops the GL object, the frames and the memory count. Each path
 * that makes a GL object creates a name, binds it under a SavedTextureBinding, sets the parameters
 * on the bound texture and then uploads, so the parameters land on the new object and the earlier
 * binding comes back on return. GL errors are cleared before the path runs and checked once after
 * its uploads.
 */
#include "render/texture.h"

#include <cmath>
#include <cstring>

#include "core/byte_buffer.h"
#include "core/cvar.h"
#include "core/file.h"
#include "core/log.h"
#include "core/script_readers.h"
#include "core/string.h"
#include "render/dds_image.h"
#include "render/gl_calls.h"
#include "render/image.h"
#include "render/renderer.h"

namespace me {

ResourceTypeRecord Texture::kind(&Texture::class_record, "texture", "g_texture_defs");
ME_DEFINE_CLASS(Texture, "Texture", "Texture", &ResourceObject::class_record, &Texture::kind, &make_resource<Texture>);

namespace {

// Puts back, on leaving a scope, the binding of one texture target on the
// active unit as it was on entering it (the renderer's record of bindings
// stays true).
class SavedTextureBinding {
public:
    // Only cube maps and 2D are told apart here: any other target reads the 2D binding.
    explicit SavedTextureBinding(GLenum target) : target_(target) {
        GLint name = 0;
        g_gl.GetIntegerv(target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_BINDING_CUBE_MAP : GL_TEXTURE_BINDING_2D, &name);
        name_ = static_cast<GLuint>(name);
    }
    // Runs on every return after the bind, early failure returns included, so no path leaves the
    // new texture bound.
    ~SavedTextureBinding() { g_gl.BindTexture(target_, name_); }
    SavedTextureBinding(const SavedTextureBinding&) = delete;
    SavedTextureBinding& operator=(const SavedTextureBinding&) = delete;

private:
    GLenum target_;
    GLuint name_ = 0;
};

// The same for the pixel-store unpack alignment.
class SavedUnpackAlignment {
public:
    // The saved value is put back by the destructor, so the alignment of 1 that upload_image sets
    // lasts only for that upload.
    SavedUnpackAlignment() { g_gl.GetIntegerv(GL_UNPACK_ALIGNMENT, &alignment_); }
    ~SavedUnpackAlignment() { g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, alignment_); }
    SavedUnpackAlignment(const SavedUnpackAlignment&) = delete;
    SavedUnpackAlignment& operator=(const SavedUnpackAlignment&) = delete;

private:
    GLint alignment_ = 4;
};

// Logs the first GL error raised since the load began; true when there was one.
bool gl_failed(const char* what, const String& texture_name) {
    const GLenum error = take_gl_error();
    if (error == GL_NO_ERROR) return false;
    // The code is printed as four hex digits, e.g. error 1282 becomes "OpenGL error 0x0502 while
    // uploading the pixels of texture 'x'.".
    String text = String::format("OpenGL error 0x%04X while %s", unsigned(error), what);
    text.append(String(" of texture '%1'.").arg(texture_name));
    log_error(text);
    return true;
}

// Byte-wise and case-sensitive; a suffix longer than the text gives false. For example, "a.DDS"
// does not end with ".dds".
bool ends_with(const String& text, const char* suffix) {
    const int n = static_cast<int>(std::strlen(suffix));
    return text.length() >= n && std::memcmp(text.c_str() + text.length() - n, suffix, n) == 0;
}

struct GlPixelFormat {
    GLenum format, type;
};

// Only these five image formats can be uploaded; for any other, upload_image logs and refuses. The
// same GL format also serves as the internal format.
bool gl_pixel_format(int32_t image_format, GlPixelFormat* out) {
    switch (image_format) {
        case IMAGE_RGB8: *out = {GL_RGB, GL_UNSIGNED_BYTE}; return true;
        case IMAGE_RGBA8: *out = {GL_RGBA, GL_UNSIGNED_BYTE}; return true;
        case IMAGE_RGB565: *out = {GL_RGB, GL_UNSIGNED_SHORT_5_6_5}; return true;
        case IMAGE_RGBA4444: *out = {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4}; return true;
        case IMAGE_RGBA5551: *out = {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1}; return true;
        default: return false;
    }
}

// Indexed by face number in load_dds_texture: index 0 is +X, 1 is -X, and so on to 5, which is -Z.
const GLenum k_cube_faces[6] = {GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X,
                                GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
                                GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z};

}  // namespace

// Removes this texture from the renderer's binding record before the GL object goes, so the
// renderer keeps no pointer to a destroyed texture.
Texture::~Texture() {
    if (g_renderer) g_renderer->unbind_texture(this);
    release_gl_object();
    frames.clear();
    flags &= ~LOAD_STATE_MASK;
}

// Zeroing the name makes a second call do nothing; both the load failure path and the destructor
// call this.
void Texture::release_gl_object() {
    if (gl_name) g_gl.DeleteTextures(1, &gl_name);
    gl_name = 0;
}

// A zero name is taken as failure.
bool Texture::create_gl_name() {
    g_gl.GenTextures(1, &gl_name);
    if (gl_name) return true;
    log_error("Unable to generate OpenGL texture name.");
    return false;
}

// Example: width 256 gives 1/256 = 0.00390625, and with halve 0.001953125.
void Texture::set_texel_size(bool halve) {
    texel_size = Vec2(1.0f / float(width), 1.0f / float(height));
    if (halve) texel_size = texel_size * 0.5f;
}

// Summed in 64 bits and held at INT32_MAX instead of wrapping: 2,000,000,000 plus 500,000,000
// stores 2,147,483,647.
void Texture::add_memory(int64_t bytes) {
    const int64_t total = int64_t(memory_bytes) + bytes;
    memory_bytes = total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

bool Texture::load() {
    const String name = get_name();
    const ScriptObject def = get_def();
    if (def.is_null()) {
        log_error(String("No def for texture '%1'.").arg(name));
        log_error(String("Unable to load texture '%1'.").arg(name));
        return false;
    }

    // Reset first so a reload keeps no flags from the previous definition. In the table below,
    // premultiply_alpha and mipmaps are on unless the definition turns them off.
    texture_flags = 0;
    const struct {
        const char* key;
        bool default_value;
        uint32_t flag;
    } k_flag_keys[] = {
        {"premultiply_alpha", true, PREMULTIPLY_ALPHA}, {"mipmaps", true, MIPMAPS},
        {"clampuv", false, CLAMP_UV},                   {"mask_color", false, MASK_COLOR},
        {"extract_frames", false, EXTRACT_FRAMES},      {"dynamic", false, DYNAMIC},
        {"cube_map", false, CUBE_MAP},                  {"scale2x", false, SCALE2X},
    };
    for (const auto& key : k_flag_keys)
        if (get_bool_slot(def, key.key, key.default_value)) texture_flags |= key.flag;
    // Only "nearest" or "trilinear" (the default) are accepted. Any other value fails before any
    // GL work, without the "Unable to load" message.
    const String filtering = get_string_slot_or(def, "filtering", "trilinear");
    if (filtering == "nearest") {
        texture_flags |= NEAREST;
    } else if (!(filtering == "trilinear")) {
        log_error(String("Invalid %1 filtering.").arg(filtering));
        return false;
    }

    // An absent or empty "file" falls back to the resource name.
    String file = get_string_slot_or(def, "file", "");
    if (file.length() == 0) file = name;
    const char* special = get_string_slot(def, "_special_");

    // Clearing here makes gl_failed report only errors raised by this load.
    clear_gl_errors();
    bool ok;
    // The order of tests matters: a special texture ignores every other key, a dynamic one ignores
    // the file, and a cube map can only come from a DDS file.
    if (special && std::strcmp(special, "_white_") == 0) {
        ok = load_white_texture();
    } else if (special && std::strcmp(special, "_null_") == 0) {
        load_null_texture();
        ok = true;
    } else if (has(DYNAMIC)) {
        ok = load_dynamic_texture(def);
    } else if (ends_with(file, ".dds")) {
        ok = load_dds_texture(file);
    } else if (has(CUBE_MAP)) {
        log_error("Cube maps from images not supported yet.");
        ok = false;
    } else {
        ok = load_image_texture(file, def);
    }
    // Every failing path ends here, so a failed texture has no GL object, no frames and no counted
    // memory.
    if (!ok) {
        release_gl_object();
        frames.clear();
        memory_bytes = 0;
        log_error(String("Unable to load texture '%1'.").arg(name));
    }
    return ok;
}

// Example: with the cvar "iphone" and no "iphone_format" in the definition, the choice is "16",
// which gives IMAGE_POWER_OF_TWO | IMAGE_16_BITS (plus IMAGE_PREMULTIPLY when premultiply_alpha is
// set). "565" and "4444" give the same flags as "16".
uint32_t Texture::get_upload_format(const ScriptObject& def) const {
    uint32_t format = IMAGE_POWER_OF_TWO;
    if (has(PREMULTIPLY_ALPHA)) format |= IMAGE_PREMULTIPLY;
    String choice = cvars::textures_format.get_string();
    if (choice == "iphone") choice = get_string_slot_or(def, "iphone_format", "16");
    if (choice.length() == 0 || choice == "32") return format;
    if (choice == "16" || choice == "565" || choice == "4444") return format | IMAGE_16_BITS;
    if (choice == "5551") return format | IMAGE_16_BITS | IMAGE_RGBA_5551;
    // Said once for each invalid value, not at every texture: again only
    // when the value changes to another invalid one.
    static String warned_about;  // an invalid value is never empty
    // The static is shared by all textures, so a value warned about for one texture is not warned
    // about again for the next.
    if (choice == warned_about) return format;
    warned_about = choice;
    log_warning("Invalid textures_format cvar.");
    return format;
}

// Acts on whatever is bound to target() on the active unit, so the caller binds the texture first.
void Texture::set_parameters() {
    const GLenum t = target();
    if (has(CUBE_MAP) && !has(CLAMP_UV)) log_warning(String("Cubemap %1 doesn't use uv clamp!").arg(get_name()));
    const GLint wrap = has(CLAMP_UV) ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    g_gl.TexParameteri(t, GL_TEXTURE_WRAP_S, wrap);
    g_gl.TexParameteri(t, GL_TEXTURE_WRAP_T, wrap);
    g_gl.TexParameteri(t, GL_TEXTURE_WRAP_R, wrap);
    const bool nearest = has(NEAREST);
    // Only with MIPMAPS do the filters use mipmap minification: nearest-mipmap-nearest with
    // NEAREST, trilinear otherwise. Anisotropy is set only on this branch.
    if (has(MIPMAPS)) {
        g_gl.TexParameteri(t, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
        g_gl.TexParameteri(t, GL_TEXTURE_MIN_FILTER, nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
        // Drivers without the extension would refuse the parameter.
        if (g_gl_features.anisotropic_filtering) g_gl.TexParameterf(t, GL_TEXTURE_MAX_ANISOTROPY_EXT, 8.0f);
    } else {
        g_gl.TexParameteri(t, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
        g_gl.TexParameteri(t, GL_TEXTURE_MIN_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
    }
}

// The memory is counted before the upload in 64 bits; if the GL refuses it, load's failure path
// zeroes the count.
bool Texture::upload_image(const Image& image) {
    GlPixelFormat gl;
    if (!gl_pixel_format(image.format, &gl)) {
        log_error("Invalid pixel format.");
        return false;
    }
    add_memory(int64_t(image.width) * image.height * image.bytes_per_pixel());
    SavedUnpackAlignment alignment;
    // With alignment 1 the GL reads rows without padding, e.g. a 5-texel RGB8 row as 15 bytes
    // instead of the 16 that the default of 4 would expect.
    g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, GLint(gl.format), image.width, image.height, 0, gl.format, gl.type,
                    image.pixels.data());
    return !gl_failed("uploading the pixels", get_name());
}

// Example: on a 256-wide texture, x 64 and w 32 give u 0.25 and du 0.125; with scale2x the halved
// texel size gives 0.125 and 0.0625.
void Texture::add_frame(float x, float y, float w, float h, const Vec2& pivot, const Color& color) {
    TextureFrame frame;
    frame.x = x;
    frame.y = y;
    frame.width = w;
    frame.height = h;
    frame.u = x * texel_size.x;
    frame.v = y * texel_size.y;
    frame.du = w * texel_size.x;
    frame.dv = h * texel_size.y;
    frame.pivot = pivot;
    frame.color = color;
    frames.push_back(frame);
}

// Frames come from up to three sources, appended in this order: frame_size (or the legacy
// frame_width/frame_height), grid_size, and the extracted rectangles. too_many checks each batch
// against the capacity left under k_max_frames, in double so large products cannot overflow.
bool Texture::cut_frames(const ScriptObject& def, const Image& image) {
    if (has_slot(def, "frames"))
        log_warning("'frames' is not supported any more in texture def! Use frame_size=[w,h] or grid_size=[x,y].");
    const Color color = get_color_slot(def);
    const Vec2 pivot = get_vec2_slot("frame_pivot", def, Vec2(0, 0));
    const String name = get_name();
    auto too_many = [&](double count) {
        if (count <= double(k_max_frames - frames.count())) return false;
        log_error(String("Too many frames in texture '%1'.").arg(name));
        return true;
    };

    // The legacy keys are read only when frame_size is absent and both legacy keys are present.
    bool have_size = !get_array_slot(def, "frame_size").is_null();
    Vec2 size = get_vec2_slot("frame_size", def, Vec2(0, 0));
    if (!have_size && has_slot(def, "frame_width") && has_slot(def, "frame_height")) {
        log_warning("Please replace frame_width and frame_height by frame_size in texture def!");
        size = Vec2(get_float_slot(def, "frame_width", 0), get_float_slot(def, "frame_height", 0));
        have_size = true;
    }
    if (have_size) {
        // Written as negations so that a NaN size is rejected too.
        if (!(size.x > 0) || !(size.y > 0)) {
            log_error("Invalid frame size.");
            return false;
        }
        // Cut from image_width, the picture before extension. Example: a 100x64 picture with 32x32
        // frames gives 3 columns and 2 rows, so 6 frames in row-major order; frame 4 is column 1,
        // row 1, at (32, 32), and the last 4 pixel columns are unused.
        const double columns = std::floor(double(image_width) / size.x);
        const double rows = std::floor(double(image_height) / size.y);
        if (too_many(columns * rows)) return false;
        const int32_t n = static_cast<int32_t>(columns * rows);
        for (int32_t i = 0; i < n; ++i) {
            const int32_t column = i % int32_t(columns), row = i / int32_t(columns);
            add_frame(float(column) * size.x, float(row) * size.y, size.x, size.y, pivot, color);
        }
    }

    const ScriptObject grid = get_array_slot(def, "grid_size");
    if (!grid.is_null()) {
        // Counts are floored, and a grid with a count of zero or less is skipped without error.
        // Frame sizes stay fractional: 100 pixels over 3 columns are 33.333 each.
        const double gx = std::floor(get_float_at(grid, 0, 0)), gy = std::floor(get_float_at(grid, 1, 0));
        if (gx > 0 && gy > 0) {
            if (too_many(gx * gy)) return false;
            const float fw = float(image_width) / float(gx), fh = float(image_height) / float(gy);
            for (int32_t row = 0; row < int32_t(gy); ++row)
                for (int32_t column = 0; column < int32_t(gx); ++column)
                    add_frame(float(column) * fw, float(row) * fh, fw, fh, pivot, color);
        }
    }

    if (has(EXTRACT_FRAMES)) {
        const Array<ImageRect> rects = image.find_sub_rectangles();
        if (rects.count() == 0)
            log_warning(String("No frames extracted from texture '%1': frames must be separated by magenta lines "
                               "and start with a pixel that is not magenta at their top-left corner.")
                            .arg(name));
        if (too_many(rects.count())) return false;
        // Extracted frames always get pivot (0, 0) instead of frame_pivot.
        for (const ImageRect& r : rects) add_frame(r.x, r.y, r.width, r.height, Vec2(0, 0), color);
    }
    return true;
}

// The decoder is picked from the end of the name; any other ending fails before the file is read.
bool Texture::load_image_texture(const String& file, const ScriptObject& def) {
    int32_t kind;
    if (ends_with(file, "png")) {
        kind = IMAGE_KIND_PNG;
    } else if (ends_with(file, "jpg") || ends_with(file, "jpeg")) {
        kind = IMAGE_KIND_JPEG;
    } else {
        log_error(String("Can't determine image format from file '%1'.").arg(file));
        return false;
    }
    ByteBlock data;
    if (!read_data_file(file, data)) return false;

    // The slow path decodes with only the power-of-two extension, so masking, extraction and
    // mipmaps work on full pixels. The 16-bit and premultiply conversions then follow below, after
    // the GL name exists. The fast path decodes straight into the upload format.
    const bool slow = has(MIPMAPS) || has(MASK_COLOR) || has(EXTRACT_FRAMES);
    Image image;
    if (!decode_image(data.data, size_t(data.size), image, kind, slow ? IMAGE_POWER_OF_TWO : get_upload_format(def)))
        return false;
    data.free();
    image_width = image.image_width;
    image_height = image.image_height;
    if (!check_image_size(image_width, image_height)) return false;
    width = image.width;
    height = image.height;
    set_texel_size(has(SCALE2X));
    // Frames are cut before any GL name exists, so a frame error fails without a GL object.
    // Extraction sees the image before the mask color is applied.
    if (!cut_frames(def, image)) return false;

    if (slow) {
        if (has(MASK_COLOR)) image.apply_mask_color();
        if (has(MIPMAPS)) {
            log_error("Mipmaps not supported yet!");
            return false;
        }
    }
    if (!create_gl_name()) return false;
    SavedTextureBinding saved(GL_TEXTURE_2D);
    g_gl.BindTexture(GL_TEXTURE_2D, gl_name);
    set_parameters();
    if (slow) {
        const uint32_t format = get_upload_format(def);
        if (format & IMAGE_16_BITS)
            image.convert_to_16_bits(has(PREMULTIPLY_ALPHA), (format & IMAGE_RGBA_5551) != 0);
        else if (has(PREMULTIPLY_ALPHA))
            image.premultiply_alpha();
    }
    return upload_image(image);
}

// The definition's flags are replaced, so the white texture is always clamped, linear and without
// mipmaps. Its one RGB8 texel is three bytes of 255.
bool Texture::load_white_texture() {
    texture_flags = CLAMP_UV | PREMULTIPLY_ALPHA;
    Image image;
    image.allocate(1, 1, IMAGE_RGB8);
    std::memset(image.pixels.data(), 255, 3);
    image_width = image_height = width = height = 1;
    texel_size = Vec2(1, 1);
    if (!create_gl_name()) return false;
    SavedTextureBinding saved(GL_TEXTURE_2D);
    g_gl.BindTexture(GL_TEXTURE_2D, gl_name);
    set_parameters();
    return upload_image(image);
}

// No GL object is made and gl_name stays 0; the texel size is set to (1, 1) because the sizes are
// zero.
void Texture::load_null_texture() {
    image_width = image_height = width = height = 0;
    texel_size = Vec2(1, 1);
    texture_flags = CLAMP_UV | PREMULTIPLY_ALPHA | NULL_TEXTURE;
}

bool Texture::load_dds_texture(const String& file) {
    DdsImage dds;
    if (!read_dds(file, dds)) return false;
    // With more than one level in the file, the mipmap filters are used even when the definition
    // turned mipmaps off.
    if (dds.levels > 1) texture_flags |= MIPMAPS;
    GLenum internal_format;
    switch (dds.format) {
        case DDS_DXT1: internal_format = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT; break;
        case DDS_DXT3: internal_format = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT; break;
        case DDS_DXT5: internal_format = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT; break;
        default: log_error("Invalid texture format, internal error."); return false;
    }
    if (has(CUBE_MAP) && !dds.cube_map) {
        log_error("DDS texture is not cube map, but cube map texture expected.");
        return false;
    }
    if (!has(CUBE_MAP) && dds.cube_map) {
        log_error("DDS texture is cube map, but normal 2D texture expected.");
        return false;
    }
    if (!g_gl_features.s3tc_textures) {
        log_error("DXT compressed textures are not supported by the OpenGL driver.");
        return false;
    }
    if (!create_gl_name()) return false;
    const GLenum t = target();
    SavedTextureBinding saved(t);
    g_gl.BindTexture(t, gl_name);
    set_parameters();
    // Tells the GL how many levels are uploaded, e.g. 9 levels give a max level of 8, so the
    // texture is complete with exactly the levels in the file.
    g_gl.TexParameteri(t, GL_TEXTURE_MAX_LEVEL, dds.levels - 1);
    // Every level of every face is uploaded and counted; a 2D file has one face, uploaded to
    // GL_TEXTURE_2D.
    for (int face = 0; face < dds.face_count(); ++face) {
        const GLenum face_target = dds.cube_map ? k_cube_faces[face] : GL_TEXTURE_2D;
        for (int j = 0; j < dds.faces[face].count(); ++j) {
            const DdsLevel& level = dds.faces[face][j];
            g_gl.CompressedTexImage2D(face_target, j, internal_format, level.width, level.height, 0,
                                      level.byte_size, level.data);
            add_memory(level.byte_size);
        }
    }
    image_width = width = dds.width;
    image_height = height = dds.height;
    set_texel_size(has(SCALE2X));
    return !gl_failed("uploading the DDS levels", get_name());
}

bool Texture::load_dynamic_texture(const ScriptObject& def) {
    // Flags that need CPU-side pixels are dropped, since a dynamic texture starts without pixel
    // data.
    texture_flags &= ~(MIPMAPS | PREMULTIPLY_ALPHA | MASK_COLOR | EXTRACT_FRAMES);
    width = get_int_slot(def, "width", 0);
    height = get_int_slot(def, "height", 0);
    // The side limit keeps the memory product small: 8192 x 8192 x 8 bytes is 536,870,912.
    if (width < 1 || height < 1 || width > k_max_dynamic_side || height > k_max_dynamic_side) {
        log_error("Invalid dynamic texture size.");
        return false;
    }
    // The image size defaults to the whole texture and may not exceed it.
    image_width = get_int_slot(def, "image_width", width);
    image_height = get_int_slot(def, "image_height", height);
    if (image_width < 1 || image_width > width || image_height < 1 || image_height > height) {
        log_error("Invalid dynamic texture image size.");
        return false;
    }
    // There is no default format, so an absent "format" fails.
    const String format = get_string_slot_or(def, "format", "");
    GLint internal_format;
    GLenum data_format;
    int bytes_per_pixel;
    if (format == "rgb") {
        internal_format = GL_RGB, data_format = GL_RGB, bytes_per_pixel = 3;
    } else if (format == "rgba") {
        internal_format = GL_RGBA, data_format = GL_RGBA, bytes_per_pixel = 4;
    } else if (format == "rgba16f") {
        internal_format = GL_RGBA16F_ARB, data_format = GL_RGBA, bytes_per_pixel = 8;
    } else if (format == "luminance16") {
        internal_format = GL_LUMINANCE16F_ARB, data_format = GL_LUMINANCE, bytes_per_pixel = 2;
    } else {
        log_error(String("Invalid format %1 of dynamic texture.").arg(format));
        return false;
    }
    if (!create_gl_name()) return false;
    SavedTextureBinding saved(GL_TEXTURE_2D);
    g_gl.BindTexture(GL_TEXTURE_2D, gl_name);
    set_parameters();
    // A null data pointer allocates the level without pixels; the contents stay undefined until
    // written.
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, internal_format, width, height, 0, data_format, GL_UNSIGNED_BYTE, nullptr);
    add_memory(int64_t(width) * height * bytes_per_pixel);
    set_texel_size(false);
    return !gl_failed("allocating the pixels", get_name());
}

// Null when no resource of that name exists or when the resource's class is not Texture or derived
// from it; get_texture does the same by C string.
Ref<Texture> get_texture_by_script_name(const ScriptObject& name) {
    Ref<ResourceObject> resource = get_resource(Texture::kind, name);
    if (!resource || !resource->get_class_record()->is_a(&Texture::class_record)) return Ref<Texture>();
    return Ref<Texture>(resource);
}

Ref<Texture> get_texture(const char* name) {
    Ref<ResourceObject> resource = get_resource(Texture::kind, name);
    if (!resource || !resource->get_class_record()->is_a(&Texture::class_record)) return Ref<Texture>();
    return Ref<Texture>(resource);
}

}  // namespace me
