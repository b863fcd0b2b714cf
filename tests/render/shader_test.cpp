// GLSL shaders from definitions: compiling, linking and drawing with them
// (test-only draws), their error texts, the sampler and uniform limits, and
// the program in use around a load.
#include <gtest/gtest.h>

#include <string>

#include "core/name.h"
#include "core/resource.h"
#include "render/shader.h"
#include "render/vertex_buffer.h"
#include "render/vertex_geometry.h"
#include "render_test_support.h"

namespace me {
namespace {

using test::GlFixture;

// A pass-through pair: the vertex stage forwards position and colour unchanged, so the drawn
// colour is the vertex colour.
const char k_vertex[] =
    "attribute vec3 position;\n"
    "attribute vec4 color;\n"
    "varying vec4 v_color;\n"
    "void main() { gl_Position = vec4(position, 1.0); v_color = color; }\n";
const char k_fragment[] =
    "varying vec4 v_color;\n"
    "void main() { gl_FragColor = v_color; }\n";

// Shader tests over a real GL context; the plain shader files are written to the working directory
// for the definitions to name.
class Shaders : public GlFixture {
protected:
    void SetUp() override {
        GlFixture::SetUp();
        // A skipped fixture has no context, so no files are written.
        if (IsSkipped()) return;
        write_file("plain.vert", k_vertex);
        write_file("plain.frag", k_fragment);
    }
    // Defines g_shader_defs[name] from the table text and loads it.
    Shader* load(const std::string& name, const std::string& def) {
        ok("g_shader_defs[\"" + name + "\"] <- " + def);
        // The resource lookup loads from the definition; a failed load gives a null pointer, which
        // the error tests expect.
        Ref<ResourceObject> r = get_resource(Shader::resource_kind, name.c_str());
        return static_cast<Shader*>(r.get());
    }
    // The attribute tables shared by most definitions: a vector3 position and a vector4 colour
    // named as plain.vert declares them.
    static std::string attributes() {
        return "attributes = [{ name = \"position\", semantic = \"position\", type = \"vector3\" },"
               "              { name = \"color\", semantic = \"color\", type = \"vector4\" }]";
    }
};

TEST_F(Shaders, SourcesJoinInOrderAndTheProgramDraws) {
    // swizzle.glsl defines a function main.frag calls without declaring, so the pixel shader
    // compiles only when the two files are joined in the listed order.
    write_file("swizzle.glsl", "vec4 swizzle(vec4 c) { return c.bgra; }\n");
    write_file("main.frag", "varying vec4 v_color;\nvoid main() { gl_FragColor = swizzle(v_color); }\n");
    Shader* shader = load("swizzled", "{ " + attributes() +
                                          ", vertex_shader = \"plain.vert\","
                                          " pixel_shader = [\"swizzle.glsl\", \"main.frag\"], uniforms = [] }");
    ASSERT_NE(shader, nullptr) << new_log();
    EXPECT_EQ(shader->kind, Shader::KIND_GLSL);
    EXPECT_NE(shader->program, 0u);
    EXPECT_EQ(shader->attribute_count, 2);

    // A red rectangle over the middle of the window.
    VertexDescription d;
    vertex_description_add(d, SEMANTIC_POSITION, FORMAT_FLOAT3);
    vertex_description_add(d, SEMANTIC_COLOR, FORMAT_COLOR);
    // Three floats and a packed colour match the FLOAT3 + COLOR description; corners at ±0.5 in
    // clip space cover x 50 to 150 and y 25 to 75 of the 200 x 100 viewport.
    struct V {
        float x, y, z;
        uint32_t c;
    } v[4] = {{-0.5f, -0.5f, 0, 0xFF0000FF}, {0.5f, -0.5f, 0, 0xFF0000FF}, {0.5f, 0.5f, 0, 0xFF0000FF},
              {-0.5f, 0.5f, 0, 0xFF0000FF}};
    Ref<VertexBuffer> vb(new VertexBuffer());
    // The buffer is created for 4 vertices of the description, then filled from `v`.
    ASSERT_TRUE(vb->create(d, 4, USAGE_STATIC));
    ASSERT_TRUE(vb->upload(v, 4));
    Ref<VertexGeometry> geometry(new VertexGeometry());
    geometry->set(shader, vb.get(), nullptr);
    // Tied to a GLSL shader, the geometry gets the generic layout kind, not the fixed kind of the
    // fixed shader.
    EXPECT_EQ(geometry->layout->kind, VertexLayout::KIND_GENERIC);
    // No camera is set in this test, so the viewport is set directly to the whole window.
    glViewport(0, 0, k_width, k_height);
    renderer->clear();
    renderer->bind_shader(shader);
    VertexGeometry::bind(geometry.get());
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);  // test-only draw
    VertexGeometry::bind(nullptr);
    renderer->bind_shader(nullptr);
    // The colour went through the shader's swizzle: red becomes blue.
    EXPECT_EQ(to_string(pixel(k_width / 2, k_height / 2)), "0,0,255");
    // (1, 1) lies outside the quad and keeps the cleared black.
    EXPECT_EQ(to_string(pixel(1, 1)), "0,0,0");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Shaders, LayoutMatchesSemanticAndComponentCount) {
    Shader* shader = load("plain", "{ " + attributes() +
                                       ", vertex_shader = \"plain.vert\", pixel_shader = \"plain.frag\", uniforms = [] }");
    ASSERT_NE(shader, nullptr) << new_log();
    // The quad batch's vertex: a 2-component position, a colour, texture coordinates.
    VertexDescription d;
    // The stride of 20 is 8 for the float2 position, 4 for the colour and 8 for the texture
    // coordinates, putting the colour at 8 and the texture coordinates at 12.
    vertex_description_add(d, SEMANTIC_POSITION, FORMAT_FLOAT2);
    vertex_description_add(d, SEMANTIC_COLOR, FORMAT_COLOR);
    vertex_description_add(d, SEMANTIC_TEXCOORD, FORMAT_FLOAT2);
    EXPECT_EQ(d.stride, 20);
    VertexBuffer vb;
    vb.description = d;
    VertexBuffer* list[1] = {&vb};
    VertexLayout* layout = renderer->get_vertex_layout(shader, list, 1);
    // The shader's position is a vector3 but the buffer's has 2 components, so slot 0 stays
    // unused; the colour matches and fills slot 1.
    EXPECT_FALSE(layout->slots[0].used());
    ASSERT_TRUE(layout->slots[1].used());
    EXPECT_EQ(layout->slots[1].format, static_cast<uint32_t>(FORMAT_COLOR));
    EXPECT_EQ(layout->slots[1].offset, 8);
    EXPECT_EQ(layout->slots[1].stride, 20);
    // A second request with the same shader and buffer returns the cached layout.
    EXPECT_EQ(renderer->get_vertex_layout(shader, list, 1), layout);
    // The fixed shader places by semantic: the texture coordinates land in slot 3.
    VertexLayout* fixed = renderer->get_vertex_layout(renderer->fixed_shader(), list, 1);
    EXPECT_EQ(fixed->kind, VertexLayout::KIND_FIXED);
    // Both slot 2 and slot 3 are filled from the same 20-byte vertex, the texture coordinates from
    // offset 12.
    EXPECT_TRUE(fixed->slots[2].used());
    EXPECT_TRUE(fixed->slots[3].used());
    EXPECT_EQ(fixed->slots[3].offset, 12);
}

// A failing definition: its resource name, the text between the braces, and up to two log texts, a
// null marking an unused entry.
struct BadShader {
    const char* name;
    const char* def;  // inside the braces, after the attributes unless it has its own
    const char* texts[2];
};

TEST_F(Shaders, BrokenDefinitionsLogTheirTextsAndFail) {
    write_file("broken.vert", "void main() { gl_Position = nonsense; }\n");
    // lonely.frag reads a varying that nothing.vert never writes, which is expected to fail at
    // link time rather than at compile time.
    write_file("lonely.frag", "varying vec4 never_written;\nvoid main() { gl_FragColor = never_written; }\n");
    write_file("nothing.vert", "void main() { gl_Position = vec4(0.0); }\n");
    const std::string a = attributes() + ", ";
    const BadShader cases[] = {
        {"compile", "vertex_shader = \"broken.vert\", pixel_shader = \"plain.frag\", uniforms = []",
         {"Can't compile GLSL shader object:", nullptr}},
        {"link", "vertex_shader = \"nothing.vert\", pixel_shader = \"lonely.frag\", uniforms = []",
         {"Can't link GLSL program:", nullptr}},
        {"novs", "pixel_shader = \"plain.frag\", uniforms = []", {"Vertex shader file not specified.", nullptr}},
        {"nops", "vertex_shader = \"plain.vert\", uniforms = []", {"Pixel shader file not specified.", nullptr}},
        {"nouniforms", "vertex_shader = \"plain.vert\", pixel_shader = \"plain.frag\"",
         {"The def's uniforms must be an array.", nullptr}},
        {"badtype", "vertex_shader = \"plain.vert\", pixel_shader = \"plain.frag\", "
                    "uniforms = [{ name = \"x\", type = \"matrix\" }]",
         {"Invalid shader uniform 0 type 'matrix'.", nullptr}},
        {"uniformdef", "vertex_shader = \"plain.vert\", pixel_shader = \"plain.frag\", uniforms = [3]",
         {"Uniform 0 def is invalid, must be a table.", nullptr}},
        {"missingfile", "vertex_shader = [\"plain.vert\", \"absent.vert\"], pixel_shader = \"plain.frag\", uniforms = []",
         {"Can't read shader file 'absent.vert'.", nullptr}},
    };
    for (const BadShader& c : cases) {
        mark_log();
        Shader* shader = load(c.name, "{ " + a + c.def + " }");
        EXPECT_EQ(shader, nullptr) << c.name;
        const std::string log = new_log();
        for (const char* text : c.texts)
            if (text) {
                EXPECT_NE(log.find(text), std::string::npos) << c.name << "\n" << log;
            }
        // Each failure also logs the general message naming the resource.
        EXPECT_NE(log.find(std::string("Unable to load shader '") + c.name + "'."), std::string::npos) << log;
        // Compile and link failures write the driver's info log as the next line.
        if (std::string(c.name) == "compile" || std::string(c.name) == "link") {
            // The driver's info log is checked only for being non-empty: the character after the
            // message's newline must not be another newline.
            const size_t end = log.find('\n', log.find(c.texts[0]));
            ASSERT_NE(end, std::string::npos);
            EXPECT_GT(log.size(), end + 1) << log;
            EXPECT_NE(log[end + 1], '\n') << log;
        }
    }
}

TEST_F(Shaders, AttributeErrorsFailTheLoad) {
    // Attribute errors log their own message plus "Shader '...' failed to load.", a different
    // closing line from the definition errors above.
    const BadShader cases[] = {
        {"notarray", "attributes = 3", {"The def's attributes must be an array.", nullptr}},
        {"empty", "attributes = []", {"At least one shader attribute must be specified.", nullptr}},
        {"five",
         "attributes = [{semantic=\"position\",type=\"vector3\"},{semantic=\"color\",type=\"vector4\"},"
         "{semantic=\"normal\",type=\"vector3\"},{semantic=\"texcoord\",type=\"vector2\"},"
         "{semantic=\"tangent\",type=\"vector3\"}]",
         {"Too many shader attributes.", nullptr}},
        {"nottable", "attributes = [{semantic=\"position\",type=\"vector3\"}, 5]",
         {"Attribute 1 def is invalid, must be a table.", nullptr}},
        // An unknown semantic would bind the attribute as a position: refused.
        {"semantic", "attributes = [{semantic=\"position\",type=\"vector3\"},{name=\"c\",semantic=\"colour\",type=\"vector4\"}]",
         {"Invalid shader attribute 1 semantic 'colour'.", nullptr}},
        {"type", "attributes = [{semantic=\"position\",type=\"vector5\"}]",
         {"Invalid shader attribute 0 type 'vector5'.", nullptr}},
        {"first", "attributes = [{semantic=\"color\",type=\"vector4\"}]",
         {"The first shader attribute must be position attribute.", nullptr}},
    };
    for (const BadShader& c : cases) {
        mark_log();
        // Each case brings its own attributes, so the shared attributes() text is left out and
        // only valid shader files follow.
        Shader* shader = load(c.name, std::string("{ ") + c.def +
                                          ", vertex_shader = \"plain.vert\", pixel_shader = \"plain.frag\", "
                                          "uniforms = [] }");
        EXPECT_EQ(shader, nullptr) << c.name;
        const std::string log = new_log();
        EXPECT_NE(log.find(c.texts[0]), std::string::npos) << c.name << "\n" << log;
        EXPECT_NE(log.find(std::string("Shader '") + c.name + "' failed to load."), std::string::npos) << log;
    }
}

// A fragment shader that really uses every sampler and uniform it declares.
std::string fragment_using(int samplers, int uniforms) {
    // Every declared sampler and uniform feeds gl_FragColor, so the linker keeps them all active
    // and none drop out of the counts.
    std::string s;
    for (int i = 0; i < samplers; ++i) s += "uniform sampler2D s" + std::to_string(i) + ";\n";
    for (int i = 0; i < uniforms; ++i) s += "uniform float u" + std::to_string(i) + ";\n";
    s += "varying vec4 v_color;\nvoid main() {\n  vec4 c = v_color;\n";
    for (int i = 0; i < samplers; ++i) s += "  c += texture2D(s" + std::to_string(i) + ", vec2(0.5));\n";
    for (int i = 0; i < uniforms; ++i) s += "  c.r += u" + std::to_string(i) + ";\n";
    s += "  gl_FragColor = c;\n}\n";
    return s;
}

// Builds the uniforms array: samplers as texture uniforms, floats bound to property `p` and marked
// internal, and with extra_unused a vector4f named 'removed' that no shader declares.
std::string uniform_list(int samplers, int uniforms, bool extra_unused) {
    std::string s = "[";
    for (int i = 0; i < samplers; ++i) s += "{ name = \"s" + std::to_string(i) + "\", type = \"texture\" },";
    for (int i = 0; i < uniforms; ++i)
        s += "{ name = \"u" + std::to_string(i) + "\", type = \"float\", property_name = \"p\", internal = true },";
    if (extra_unused) s += "{ name = \"removed\", type = \"vector4f\" },";
    return s + "]";
}

// A limit case: how many samplers and uniforms to declare and use, whether to list an unused
// uniform too, and the expected error.
struct LimitCase {
    const char* name;
    int samplers, uniforms;
    bool extra_unused;
    const char* error;  // null: loads
};

TEST_F(Shaders, SamplerAndUniformLimitsCountOnlyWhatTheProgramUses) {
    // Per the rows, 5 samplers load and 6 fail; 8 used uniforms load even with a ninth listed but
    // unused, while 9 used ones fail, so only active uniforms count.
    const LimitCase cases[] = {
        {"five_samplers", 5, 0, false, nullptr},
        {"six_samplers", 6, 0, false, "Too many shader samplers."},
        {"eight_uniforms", 0, 8, true, nullptr},
        {"nine_uniforms", 0, 9, false, "Too many shader uniforms."},
    };
    for (const LimitCase& c : cases) {
        const std::string frag = std::string(c.name) + ".frag";
        write_file(frag, fragment_using(c.samplers, c.uniforms));
        mark_log();
        Shader* shader = load(c.name, "{ " + attributes() + ", vertex_shader = \"plain.vert\", pixel_shader = \"" +
                                          frag + "\", uniforms = " + uniform_list(c.samplers, c.uniforms, c.extra_unused) +
                                          " }");
        const std::string log = new_log();
        if (c.error) {
            EXPECT_EQ(shader, nullptr) << c.name;
            EXPECT_NE(log.find(c.error), std::string::npos) << c.name << "\n" << log;
            continue;
        }
        ASSERT_NE(shader, nullptr) << c.name << "\n" << log;
        // A loaded shader reports exactly the samplers and uniforms it uses, leaving out the
        // unused one listed.
        EXPECT_EQ(shader->sampler_count, c.samplers) << c.name;
        EXPECT_EQ(shader->uniform_count, c.uniforms) << c.name;
        if (c.extra_unused) {
            EXPECT_NE(log.find(std::string("Shader '") + c.name + "': Unused uniform 'removed'."), std::string::npos)
                << log;
        }
        // Each sampler is tied to the texture unit of its index.
        for (int i = 0; i < shader->sampler_count; ++i) {
            GLint unit = -1;
            glGetUniformiv(shader->program, shader->samplers[i].location, &unit);
            EXPECT_EQ(unit, i);
            // The high 16 bits of a sampler's type hold the texture type flag.
            EXPECT_EQ(shader->samplers[i].type & 0xFFFF0000u, static_cast<uint32_t>(SHADER_TYPE_TEXTURE));
        }
        for (int i = 0; i < shader->uniform_count; ++i) {
            EXPECT_TRUE(shader->uniforms[i].internal);
            // For the float uniforms the low 16 bits of the type hold the id of the property name
            // `p`.
            EXPECT_EQ(shader->uniforms[i].type & 0xFFFFu, static_cast<uint32_t>(g_names->find_id("p")));
        }
    }
}

TEST_F(Shaders, TheProgramInUseComesBackAfterALoadThatWorkedOrFailed) {
    // `first` is the program put in use before each load, and it must still be current after the
    // load.
    Shader* first = load("first", "{ " + attributes() +
                                      ", vertex_shader = \"plain.vert\", pixel_shader = \"plain.frag\", uniforms = [] }");
    ASSERT_NE(first, nullptr);
    write_file("six.frag", fragment_using(6, 0));
    // One load that works and one that fails on the sampler limit; a null uniforms text selects
    // six.frag and six sampler uniforms.
    const struct {
        const char* name;
        const char* uniforms;
        bool loads;
    } cases[] = {{"second", "[]", true}, {"too_many", nullptr, false}};
    for (const auto& c : cases) {
        glUseProgramObjectARB(first->program);
        const std::string uniforms = c.uniforms ? c.uniforms : uniform_list(6, 0, false);
        const std::string frag = c.uniforms ? "plain.frag" : "six.frag";
        Shader* shader = load(c.name, "{ " + attributes() + ", vertex_shader = \"plain.vert\", pixel_shader = \"" +
                                          frag + "\", uniforms = " + uniforms + " }");
        EXPECT_EQ(shader != nullptr, c.loads) << c.name;
        GLint current = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        EXPECT_EQ(static_cast<GLuint>(current), first->program) << c.name;
    }
    // Releases the program the loop made current.
    glUseProgramObjectARB(0);
}

TEST_F(Shaders, FixedShaderRulesAreChecked) {
    // Up to four attribute semantics, each added with location -1 and 3 components; kind chooses
    // the fixed or GLSL rules.
    struct Case {
        uint32_t semantics[4];
        int count;
        int32_t kind;
        const char* error;
    } cases[] = {
        {{0, 2, 3}, 3, Shader::KIND_FIXED, nullptr},
        {{}, 0, Shader::KIND_FIXED, "Shader must have at least one attribute."},
        {{2, 0}, 2, Shader::KIND_FIXED, "First shader attribute must be position attribute."},
        {{0, 4}, 2, Shader::KIND_FIXED, "Fixed shader must use only attributes with fixed stream semantic."},
        {{0, 2, 2}, 3, Shader::KIND_FIXED, "Fixed shader has two or more attributes with the same semantic."},
        {{0, 4, 4}, 3, Shader::KIND_GLSL, nullptr},
    };
    for (const Case& c : cases) {
        Shader s;
        s.kind = c.kind;
        for (int i = 0; i < c.count; ++i) s.add_attribute(-1, c.semantics[i], 3);
        mark_log();
        EXPECT_EQ(s.validate(), c.error == nullptr);
        if (c.error) {
            EXPECT_NE(new_log().find(c.error), std::string::npos) << c.error;
        }
    }
}

TEST(ShaderHelpers, NextPowerOfTwoAndUniformTypes) {
    // Zero rounds up to 1, an exact power of two is kept, and other values round up: 1025 gives
    // 2048.
    const uint32_t pairs[][2] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {1000, 1024}, {1024, 1024}, {1025, 2048}};
    for (const auto& p : pairs) EXPECT_EQ(next_power_of_two(p[0]), p[1]) << p[0];
    EXPECT_EQ(shader_uniform_type("texture"), 0x10000u);
    EXPECT_EQ(shader_uniform_type("cubemap"), 0x20000u);
    EXPECT_EQ(shader_uniform_type("float"), 0x40000u);
    EXPECT_EQ(shader_uniform_type("vector3f"), 0x80000u);
    EXPECT_EQ(shader_uniform_type("vector4f"), 0x100000u);
    EXPECT_EQ(shader_uniform_type("vector4f[]"), 0x200000u);
    // Type names match exactly: a different case or a null name gives 0.
    EXPECT_EQ(shader_uniform_type("Float"), 0u);
    EXPECT_EQ(shader_uniform_type(nullptr), 0u);
}

}  // namespace
}  // namespace me
