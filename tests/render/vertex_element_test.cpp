// Vertex descriptions and element writes.
#include <gtest/gtest.h>

#include <cstring>

#include "render/vertex_buffer.h"
#include "support/script_fixture.h"

namespace me {
namespace {

// Offsets accumulate in the order elements are added. FLOAT2 takes 8 bytes, so COLOR starts at 8.
// COLOR takes 4, so TEXCOORD starts at 12. The stride is 8 + 4 + 8 = 20, and each add returns the
// new element's index.
TEST(VertexDescription, ElementsFollowEachOtherAndGrowTheStride) {
    VertexDescription d;
    EXPECT_EQ(vertex_description_add(d, SEMANTIC_POSITION, FORMAT_FLOAT2), 0);
    EXPECT_EQ(vertex_description_add(d, SEMANTIC_COLOR, FORMAT_COLOR), 1);
    EXPECT_EQ(vertex_description_add(d, SEMANTIC_TEXCOORD, FORMAT_FLOAT2), 2);
    EXPECT_EQ(d.stride, 20);
    EXPECT_EQ(d.elements[1].offset, 8);
    EXPECT_EQ(d.elements[2].offset, 12);
    // A code not in use takes no room.
    EXPECT_EQ(vertex_description_add(d, SEMANTIC_NORMAL, 0x999), 3);
    // The unknown code still gets index 3 and counts as an element; only the stride stays at 20.
    EXPECT_EQ(d.stride, 20);
}

// Each row gives a format code with its component count, GL type, normalised flag and byte size.
// The size is the components times the type width, for example 3 floats make 12 bytes and 4
// unsigned bytes make 4.
TEST(VertexDescription, FormatCodesDecode) {
    const struct {
        uint32_t code;
        int components;
        GLenum type;
        bool normalised;
        int size;
    } cases[] = {
        {FORMAT_FLOAT1, 1, GL_FLOAT, false, 4},  {FORMAT_FLOAT2, 2, GL_FLOAT, false, 8},
        {FORMAT_FLOAT3, 3, GL_FLOAT, false, 12}, {FORMAT_FLOAT4, 4, GL_FLOAT, false, 16},
        {FORMAT_COLOR, 4, GL_UNSIGNED_BYTE, true, 4},
    };
    // Streaming the code into each check labels a failure with the row it came from.
    for (const auto& c : cases) {
        EXPECT_EQ(format_components(c.code), c.components) << c.code;
        EXPECT_EQ(format_gl_type(c.code), c.type) << c.code;
        EXPECT_EQ(format_normalized(c.code), c.normalised) << c.code;
        EXPECT_EQ(format_size(c.code), c.size) << c.code;
    }
}

// The script fixture is needed only so that new_log can read the error a refused add writes.
class FullDescription : public test::ScriptFixture {};

// Eight FLOAT1 elements of 4 bytes fill the description to 32 bytes. The refused add returns -1
// and leaves the count and the stride as they were.
TEST_F(FullDescription, NinthElementIsRefused) {
    VertexDescription d;
    for (int i = 0; i < VertexDescription::k_max_elements; ++i)
        EXPECT_EQ(vertex_description_add(d, SEMANTIC_TEXCOORD, FORMAT_FLOAT1), i);
    EXPECT_EQ(vertex_description_add(d, SEMANTIC_TEXCOORD, FORMAT_FLOAT1), -1);
    EXPECT_EQ(d.element_count, VertexDescription::k_max_elements);
    EXPECT_EQ(d.stride, 32);
    EXPECT_NE(new_log().find("Too many vertex elements."), std::string::npos);
}

TEST(VertexElement, WritesFloatsAndPackedColoursAtTheOffset) {
    VertexDescription d;
    vertex_description_add(d, SEMANTIC_POSITION, FORMAT_FLOAT3);
    vertex_description_add(d, SEMANTIC_COLOR, FORMAT_COLOR);
    vertex_description_add(d, SEMANTIC_TEXCOORD, FORMAT_FLOAT1);
    unsigned char vertex[32];
    // With every byte preset to 0xEE, any byte a write leaves alone can be recognised.
    std::memset(vertex, 0xEE, sizeof vertex);
    const float position[3] = {1.5f, -2.0f, 3.25f};
    write_vertex_element(position, d.elements[0], vertex);
    write_vertex_color(Color(1.0f, 0.5f, 0.0f, 1.0f), d.elements[1], vertex);
    // A FLOAT1 element takes only the first float. The 9s would reach byte 20 if more were copied.
    const float u[4] = {0.75f, 9, 9, 9};
    write_vertex_element(u, d.elements[2], vertex);
    float read[3];
    std::memcpy(read, vertex, 12);
    EXPECT_EQ(read[0], 1.5f);
    EXPECT_EQ(read[2], 3.25f);
    uint32_t packed;
    std::memcpy(&packed, vertex + 12, 4);
    // The colour element stores the 32-bit value of Color::pack unchanged.
    EXPECT_EQ(packed, Color(1.0f, 0.5f, 0.0f, 1.0f).pack());
    float texcoord;
    std::memcpy(&texcoord, vertex + 16, 4);
    EXPECT_EQ(texcoord, 0.75f);
    // Nothing past the element is touched.
    EXPECT_EQ(vertex[20], 0xEE);
}

TEST(VertexElementDeath, UnknownFormatIsFatal) {
    // The threadsafe style runs the dying statement in a freshly started child process instead of
    // a fork of the current one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    VertexElement bad;
    bad.format = 0x650;
    const float value[4] = {0, 0, 0, 0};
    unsigned char vertex[16];
    EXPECT_DEATH(write_vertex_element(value, bad, vertex), "Invalid vertex stream format.");
}

}  // namespace
}  // namespace me
