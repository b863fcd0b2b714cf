/*
 * Loads shader resources from script defs and describes shaders to the renderer. load reads the
 * attribute list, reads and compiles the vertex and pixel sources, links a GLSL program with
 * attribute i bound to location i, then reads the uniforms while that program is in use, and
 * finally validates. Each step runs only if every earlier one succeeded. The fixed shader is built
 * in code and checked by the same validate through finish_built_in. Helpers map the defs' type and
 * semantic strings to flags, and the destructor takes a current shader out of the renderer's cache
 * before deleting its program.
 */
#include "render/shader.h"

#include <cstring>

#include "core/file.h"
#include "core/log.h"
#include "core/name.h"
#include "core/script_readers.h"
#include "render/gl_calls.h"
#include "render/renderer.h"
#include "render/vertex_buffer.h"

namespace me {

// Registers the "shader" resource kind, whose defs come from the script table named here.
// ME_DEFINE_CLASS ties the class to that kind and to make_resource<Shader> as its factory.
ResourceTypeRecord Shader::resource_kind(&Shader::class_record, "shader", "g_shader_defs");
ME_DEFINE_CLASS(Shader, "Shader", "Shader", &ResourceObject::class_record, &Shader::resource_kind, &make_resource<Shader>);

namespace {

// A null text is interned as the empty string. The result is -1 while no name table exists.
int32_t intern(const char* text) { return g_names ? g_names->get_id(text ? text : "") : -1; }

struct NamedValue {
    const char* name;
    uint32_t value;
};

const NamedValue k_semantics[] = {
    {"position", SEMANTIC_POSITION}, {"normal", SEMANTIC_NORMAL},   {"color", SEMANTIC_COLOR},
    {"texcoord", SEMANTIC_TEXCOORD}, {"tangent", SEMANTIC_TANGENT},
};
const NamedValue k_components[] = {{"vector1", 1}, {"vector2", 2}, {"vector3", 3}, {"vector4", 4}};
const NamedValue k_uniform_types[] = {
    {"texture", SHADER_TYPE_TEXTURE},         {"cubemap", SHADER_TYPE_CUBEMAP},
    {"float", SHADER_TYPE_FLOAT},             {"vector3f", SHADER_TYPE_VECTOR3F},
    {"vector4f", SHADER_TYPE_VECTOR4F},       {"vector4f[]", SHADER_TYPE_VECTOR4F_ARRAY},
};

// Exact, case-sensitive match. A null text, or no match, returns false and leaves *out unset.
template <size_t N>
bool find_named(const NamedValue (&table)[N], const char* text, uint32_t* out) {
    if (!text) return false;
    for (const NamedValue& v : table) {
        if (std::strcmp(v.name, text) == 0) {
            *out = v.value;
            return true;
        }
    }
    return false;
}

const char* or_empty(const char* text) { return text ? text : ""; }

// The files of a source key: one string, or an array of strings; false when
// the key holds neither or a file can't be read.
bool read_sources(const ScriptObject& def, const char* key, Array<String>* sources, bool* specified) {
    // A value that is neither a string nor an array yields no paths, and so "not specified".
    ScriptObject value = get_slot(def, key);
    Array<String> paths;
    if (value.is_string()) {
        paths.push_back(String(value.c_str(), value.string_length()));
    } else if (value.is_array()) {
        const int n = get_array_size(value);
        for (int i = 0; i < n; ++i) {
            ScriptObject element = get_slot_at(value, i);
            if (!element.is_string()) {
                *specified = false;
                return false;
            }
            paths.push_back(String(element.c_str(), element.string_length()));
        }
    }
    *specified = !paths.empty();
    if (!*specified) return false;
    for (const String& path : paths) {
        String text;
        // The first unreadable file stops the read, and sources may already hold the earlier
        // files.
        if (!read_file_text(path, text)) {
            log_error(String("Can't read shader file '%1'.").arg(path));
            return false;
        }
        sources->push_back(text);
    }
    return true;
}

}  // namespace

// 0 stands for an unknown or null type name, which is how read_uniforms rejects a bad type.
uint32_t shader_uniform_type(const char* type_name) {
    uint32_t flag = 0;
    return find_named(k_uniform_types, type_name, &flag) ? flag : 0;
}

// Smears the highest set bit of n - 1 down through every lower bit, then adds one. For 5, m = 4
// becomes 7, giving 8. For 8, m = 7, giving 8. For 0, the result is 1. Any n above 2^31 fills m
// with ones, and the sum wraps to 0.
uint32_t next_power_of_two(uint32_t n) {
    uint32_t m = n == 0 ? 0 : n - 1;
    m |= m >> 1;
    m |= m >> 2;
    m |= m >> 3;
    m |= m >> 4;
    m |= m >> 8;
    m |= m >> 16;
    return m + 1;
}

void log_glsl_info(GLhandleARB handle) {
    // The log is clamped to the buffer, and the terminator is written after the reported length so
    // the text always ends inside it.
    char text[8192];
    GLsizei length = 0;
    text[0] = 0;
    g_gl.GetInfoLog(handle, sizeof text, &length, text);
    if (length < 0) length = 0;
    if (length > static_cast<GLsizei>(sizeof text) - 1) length = sizeof text - 1;
    text[length] = 0;
    log_plain(text);
}

GLhandleARB compile_glsl_shader(const Array<String>& sources, bool vertex) {
    const GLhandleARB shader = g_gl.CreateShaderObject(vertex ? GL_VERTEX_SHADER_ARB : GL_FRAGMENT_SHADER_ARB);
    if (!shader) {
        log_error("Can't create GLSL shader object.");
        return 0;
    }
    Array<const GLcharARB*> strings;
    Array<GLint> lengths;
    // GL joins the strings in array order as one source. The explicit lengths mean no terminator
    // is relied on.
    for (const String& s : sources) {
        strings.push_back(s.c_str());
        lengths.push_back(s.length());
    }
    g_gl.ShaderSource(shader, strings.count(), strings.data(), lengths.data());
    g_gl.CompileShader(shader);
    GLint status = 0;
    g_gl.GetObjectParameteriv(shader, GL_OBJECT_COMPILE_STATUS_ARB, &status);
    if (!status) {
        log_error("Can't compile GLSL shader object:");
        log_glsl_info(shader);
        // On failure the object is deleted and 0 returned, so callers test only for 0.
        g_gl.DeleteObject(shader);
        return 0;
    }
    return shader;
}

GLhandleARB link_glsl_program(const Shader& shader, GLhandleARB vertex_shader, GLhandleARB fragment_shader) {
    const GLhandleARB program = g_gl.CreateProgramObject();
    if (!program) {
        log_error("Can't create GLSL program object.");
        return 0;
    }
    g_gl.AttachObject(program, fragment_shader);
    g_gl.AttachObject(program, vertex_shader);
    // Attribute locations take effect only at link time, so they are bound here. Attribute i gets
    // location i.
    for (int i = 0; i < shader.attribute_count; ++i)
        g_gl.BindAttribLocation(program, static_cast<GLuint>(i), Name(shader.attributes[i].name).c_str());
    g_gl.LinkProgram(program);
    GLint status = 0;
    g_gl.GetObjectParameteriv(program, GL_OBJECT_LINK_STATUS_ARB, &status);
    if (!status) {
        log_error("Can't link GLSL program:");
        log_glsl_info(program);
        g_gl.DeleteObject(program);
        return 0;
    }
    // The info log is printed on success too, so linker warnings show.
    log_glsl_info(program);
    return program;
}

// ---------------------------------------------------------------------------

Shader::~Shader() {
    // Unbinds first, so the renderer never keeps a pointer to a destroyed shader.
    if (g_renderer && g_renderer->current_shader() == this) g_renderer->bind_shader(nullptr);
    if (program) g_gl.DeleteObject(program);
}

bool Shader::add_attribute(int32_t name, uint32_t semantic, int32_t components) {
    // When the table is full, the attribute is dropped and false returned. Components are not
    // checked.
    if (attribute_count >= k_max_attributes) return false;
    attributes[attribute_count++] = {name, semantic, components};
    return true;
}

void Shader::finish_built_in() {
    // Only the load-state bits are replaced. The other flag bits stay as they were.
    flags = (flags & ~LOAD_STATE_MASK) | (validate() ? LOADED : FAILED);
}

bool Shader::read_attributes(const ScriptObject& def) {
    ScriptObject list = get_slot(def, "attributes");
    if (!list.is_array()) {
        log_error("The def's attributes must be an array.");
        return false;
    }
    const int n = get_array_size(list);
    // An empty list is rejected before the count limit is checked.
    if (n == 0) {
        log_error("At least one shader attribute must be specified.");
        return false;
    }
    if (n > k_max_attributes) {
        log_error("Too many shader attributes.");
        return false;
    }
    for (int i = 0; i < n; ++i) {
        ScriptObject element = get_slot_at(list, i);
        if (!element.is_table()) {
            log_error(String("Attribute %1 def is invalid, must be a table.").arg_int(i));
            return false;
        }
        const char* semantic_text = get_string_slot(element, "semantic");
        uint32_t semantic = 0;
        if (!find_named(k_semantics, semantic_text, &semantic)) {
            // A wrong binding would follow from any guess, so the load stops here.
            log_error(String("Invalid shader attribute %1 semantic '%2'.").arg_int(i).arg(or_empty(semantic_text)));
            return false;
        }
        const char* type_text = get_string_slot(element, "type");
        uint32_t components = 0;
        if (!find_named(k_components, type_text, &components)) {
            log_error(String("Invalid shader attribute %1 type '%2'.").arg_int(i).arg(or_empty(type_text)));
            return false;
        }
        // This check follows the semantic and type checks, so a bad first entry reports its
        // semantic or type error first.
        if (i == 0 && semantic != SEMANTIC_POSITION) {
            log_error("The first shader attribute must be position attribute.");
            return false;
        }
        // A missing name is interned as the empty string.
        add_attribute(intern(get_string_slot(element, "name")), semantic, static_cast<int32_t>(components));
    }
    return true;
}

// Uniform1i acts on the program in use, so load makes this program current before calling here.
bool Shader::read_uniforms(const ScriptObject& def) {
    ScriptObject list = get_slot(def, "uniforms");
    if (!list.is_array()) {
        log_error("The def's uniforms must be an array.");
        return false;
    }
    const int n = get_array_size(list);
    for (int i = 0; i < n; ++i) {
        ScriptObject element = get_slot_at(list, i);
        if (!element.is_table()) {
            log_error(String("Uniform %1 def is invalid, must be a table.").arg_int(i));
            return false;
        }
        const char* name = or_empty(get_string_slot(element, "name"));
        const char* type_text = get_string_slot(element, "type");
        const char* property = get_string_slot(element, "property_name");
        // The property name defaults to the uniform's own name.
        if (!property) property = name;
        const bool internal = get_bool_slot(element, "internal", false);
        const uint32_t flag = shader_uniform_type(type_text);
        if (!flag) {
            log_error(String("Invalid shader uniform %1 type '%2'.").arg_int(i).arg(or_empty(type_text)));
            return false;
        }
        const GLint location = g_gl.GetUniformLocation(program, name);
        // A location below 0 means the program has no such active uniform. It is skipped with a
        // warning and does not fail the load.
        if (location < 0) {
            log_warning(String("Shader '%1': Unused uniform '%2'.").arg(get_name()).arg(name));
            continue;
        }
        Parameter p;
        p.name = intern(name);
        // The low 16 bits of the property's name id are packed under the type flag.
        p.type = flag | (static_cast<uint32_t>(intern(property)) & 0xFFFF);
        p.internal = internal;
        p.location = location;
        if (flag & SHADER_SAMPLER_TYPES) {
            if (sampler_count >= k_max_samplers) {
                log_error("Too many shader samplers.");
                return false;
            }
            // Each sampler is given the texture unit equal to its index, so the nth sampler read
            // is sampled from unit n.
            g_gl.Uniform1i(location, sampler_count);
            samplers[sampler_count++] = p;
        } else {
            if (uniform_count >= k_max_uniforms) {
                log_error("Too many shader uniforms.");
                return false;
            }
            uniforms[uniform_count++] = p;
        }
    }
    return true;
}

bool Shader::load() {
    const ScriptObject def = get_def();
    // ok chains the steps: once one fails, every later step is skipped, and only cleanup and the
    // final log run.
    bool ok = read_attributes(def);
    Array<String> vertex_sources, pixel_sources;
    if (ok) {
        bool specified = false;
        ok = read_sources(def, "vertex_shader", &vertex_sources, &specified);
        if (!specified) log_error("Vertex shader file not specified.");
    }
    if (ok) {
        bool specified = false;
        ok = read_sources(def, "pixel_shader", &pixel_sources, &specified);
        if (!specified) log_error("Pixel shader file not specified.");
    }
    GLhandleARB vertex_shader = 0, fragment_shader = 0;
    if (ok) ok = (vertex_shader = compile_glsl_shader(vertex_sources, true)) != 0;
    if (ok) ok = (fragment_shader = compile_glsl_shader(pixel_sources, false)) != 0;
    if (ok) {
        program = link_glsl_program(*this, vertex_shader, fragment_shader);
        ok = program != 0;
    }
    // The shader objects are deleted whether or not the link succeeded. On success, GL keeps them
    // alive while they are attached to the program.
    if (vertex_shader) g_gl.DeleteObject(vertex_shader);
    if (fragment_shader) g_gl.DeleteObject(fragment_shader);
    if (ok) {
        // The previous program is restored afterwards, so the renderer's cached current shader
        // stays true to GL.
        const GLhandleARB previous = g_gl.GetHandle(GL_PROGRAM_OBJECT_ARB);
        g_gl.UseProgramObject(program);
        ok = read_uniforms(def);
        g_gl.UseProgramObject(previous);
    }
    if (ok) {
        // kind is set before validate, whose checks and messages depend on it.
        kind = KIND_GLSL;
        ok = validate();
    }
    if (!ok) log_error(String("Unable to load shader '%1'.").arg(get_name()));
    return ok;
}

bool Shader::validate() const {
    const char* error = nullptr;
    if (attribute_count == 0) {
        error = "Shader must have at least one attribute.";
    } else if (attributes[0].semantic != SEMANTIC_POSITION) {
        error = "First shader attribute must be position attribute.";
    } else if (attribute_count >= 5) {
        error = kind == KIND_FIXED ? "Fixed shader can't use more attributes than the number of available fixed streams."
                                   : "Custom shader can't use more attributes than the number of available custom "
                                     "streams.";
    } else if (kind == KIND_FIXED) {
        // The break ends only the inner loop. The !error test in the outer condition stops the
        // outer one.
        for (int i = 0; i < attribute_count && !error; ++i) {
            if (attributes[i].semantic > SEMANTIC_TEXCOORD) {
                error = "Fixed shader must use only attributes with fixed stream semantic.";
                break;
            }
            for (int j = 0; j < i; ++j) {
                if (attributes[j].semantic == attributes[i].semantic) {
                    error = "Fixed shader has two or more attributes with the same semantic.";
                    break;
                }
            }
        }
    }
    if (error) log_error(error);
    return error == nullptr;
}

}  // namespace me
