// Shaders: the resource kind "shader". A shader names its vertex attributes
// (each tied to a vertex stream by its semantic), its texture samplers and
// its uniforms. It is either the fixed-function pipeline (only the
// renderer's built-in shader) or a GLSL program linked from vertex and pixel
// shader source files through the ARB_shader_objects entry points.
#pragma once
#include <GL/glew.h>

#include <cstdint>

#include "core/array.h"
#include "core/resource.h"
#include "core/string.h"

namespace me {

// Type flags of samplers and uniforms (bits 16 and up of a type word; the
// low 16 bits hold the interned id of the property name).
enum ParameterType : uint32_t {
    SHADER_TYPE_TEXTURE = 0x10000,
    SHADER_TYPE_CUBEMAP = 0x20000,
    SHADER_TYPE_FLOAT = 0x40000,
    SHADER_TYPE_VECTOR3F = 0x80000,
    SHADER_TYPE_VECTOR4F = 0x100000,
    SHADER_TYPE_VECTOR4F_ARRAY = 0x200000,
    SHADER_SAMPLER_TYPES = SHADER_TYPE_TEXTURE | SHADER_TYPE_CUBEMAP,
};

// The type flag of a type name; 0 for an unknown name.
uint32_t shader_uniform_type(const char* type_name);

class Shader : public ResourceObject {
    ME_DECLARE_CLASS()
public:
    // The resource kind "shader" (definitions in g_shader_defs). Named apart
    // from `kind`, the program kind of a shader.
    static ResourceTypeRecord resource_kind;
    enum ProgramKind : int32_t { KIND_NONE = 0, KIND_FIXED = 1, KIND_GLSL = 2 };
    static constexpr int k_max_attributes = 4;
    static constexpr int k_max_samplers = 5;
    static constexpr int k_max_uniforms = 8;
    static constexpr int k_fixed_streams = 4;
    static constexpr int k_custom_streams = 4;

    struct Attribute {
        int32_t name = -1;  // interned name id
        uint32_t semantic = 0;
        int32_t components = 0;
    };
    struct Parameter {
        int32_t name = -1;
        uint32_t type = 0;
        bool internal = false;
        GLint location = -1;
    };

    ~Shader() override;
    bool load() override;
    // Checks the attribute rules of the shader's kind; logs the first broken one.
    bool validate() const;

    // Appends an attribute (false when the list is full).
    bool add_attribute(int32_t name, uint32_t semantic, int32_t components);

    int32_t kind = KIND_NONE;
    Attribute attributes[k_max_attributes];
    int attribute_count = 0;
    Parameter samplers[k_max_samplers];  // index = texture unit
    int sampler_count = 0;
    Parameter uniforms[k_max_uniforms];
    int uniform_count = 0;
    GLhandleARB program = 0;

    // Marks a built shader loaded when it validates, failed otherwise.
    void finish_built_in();

private:
    bool read_attributes(const ScriptObject& def);
    bool read_uniforms(const ScriptObject& def);
};

// Compiles one shader object from the sources, in order; 0 (after the error
// lines) on failure.
GLhandleARB compile_glsl_shader(const Array<String>& sources, bool vertex);
// Links the two shader objects with each attribute bound to its index; 0
// (after the error lines) on failure.
GLhandleARB link_glsl_program(const Shader& shader, GLhandleARB vertex_shader, GLhandleARB fragment_shader);
// Writes the object's info log as a plain log line.
void log_glsl_info(GLhandleARB handle);

// The smallest power of two >= n; 1 for 0.
uint32_t next_power_of_two(uint32_t n);

}  // namespace me
