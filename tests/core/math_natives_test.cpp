/*
 * Tests the script math natives. These cover float vectors and quaternions returned as arrays, and
 * fixed-point integers scaled by 65536. The fixture reads an array result back through the
 * Squirrel stack into a float vector and compares it element by element within a tolerance. Other
 * tests pin each argument error's exact message and show that division by zero is a script error a
 * script can catch. A final sweep calls every native with many argument mixes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/script_object.h"
#include "core/binding.h"
#include "core/math.h"
#include "core/natives.h"
#include "support/script_fixture.h"

namespace me {
namespace {

class MathNativesTest : public test::ScriptFixture {
protected:
    void SetUp() override {
        // The base SetUp runs first so the VM and its root table exist before the vec2 slot is
        // looked up.
        ScriptFixture::SetUp();
        // The natives are part of the registered API; register them here
        // only when this build's API does not (yet) do it.
        if (root_table().get_named_slot("vec2").is_null()) register_math_natives();
    }

    // The elements of an array result, each required to be a float.
    std::vector<float> run_floats(const std::string& src) {
        std::vector<float> out;
        // On a failed run or a non-array result, an empty vector comes back after the failed
        // expectation, so expect_floats then stops on the size check.
        test::RunResult r = run(src);
        EXPECT_TRUE(r.ok) << r.error << "\n in: " << src;
        if (!r.ok) return out;
        EXPECT_TRUE(r.value.is_array()) << src;
        if (!r.value.is_array()) return out;
        HSQUIRRELVM v = g_vm;
        // The stack top is saved so the pushes below can be undone in one step, however many
        // elements the array has.
        const SQInteger top = sq_gettop(v);
        r.value.push(v);
        // The array was just pushed, so its size is read at index -1.
        const SQInteger n = sq_getsize(v, -1);
        for (SQInteger i = 0; i < n; ++i) {
            sq_pushinteger(v, i);
            // sq_get pops the integer key and pushes the element in its place; the array sits at
            // -2 while the key is on top.
            sq_get(v, -2);
            EXPECT_EQ(sq_gettype(v, -1), OT_FLOAT) << src << " element " << i;
            SQFloat f = 0;
            sq_getfloat(v, -1, &f);
            out.push_back(f);
            // Each element is popped after it is read, so the array is back at -1 for the next
            // index.
            sq_pop(v, 1);
        }
        // Restoring the saved top also drops the array pushed above.
        sq_settop(v, top);
        return out;
    }

    // The default tolerance suits exact results; checks that go through trigonometry pass a wider
    // one.
    void expect_floats(const std::string& src, const std::vector<float>& want, float eps = 1e-6f) {
        const std::vector<float> got = run_floats(src);
        // ASSERT stops before the loop indexes past the shorter vector.
        ASSERT_EQ(got.size(), want.size()) << src;
        for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], eps) << src << " element " << i;
    }
};

TEST_F(MathNativesTest, VectorConstructors) {
    // With no arguments the vectors are zero; integer arguments still come back as floats, because
    // run_floats requires each element to be a float.
    expect_floats("return vec2()", {0, 0});
    expect_floats("return vec2(1, 2.5)", {1, 2.5f});
    expect_floats("return vec3()", {0, 0, 0});
    expect_floats("return vec3(1, -2, 3.5)", {1, -2, 3.5f});
}

TEST_F(MathNativesTest, VectorArithmeticTakesEitherForm) {
    // Each vector argument may be an array or that many loose numbers, in any mix: in vec2_add(1,
    // 2, [3.5, 4]), the 1 and 2 make the first vector.
    expect_floats("return vec2_add([1, 2], 3, 4)", {4, 6});
    expect_floats("return vec2_add(1, 2, [3.5, 4])", {4.5f, 6});
    expect_floats("return vec2_sub(5, 5, [1, 2])", {4, 3});
    expect_floats("return vec3_add([1, 2, 3], [4, 5, 6])", {5, 7, 9});
    expect_floats("return vec3_sub(1, 2, 3, 4, 5, 6)", {-3, -3, -3});
    // Arguments after the vectors are not read.
    expect_floats("return vec2_add([1, 2], [3, 4], \"extra\")", {4, 6});
    // Lengths of 3-4-5 and 2-3-6 triangles: sqrt(9+16) = 5 and sqrt(4+9+36) = 7.
    EXPECT_FLOAT_EQ(run_float("return vec2_length(3, 4)"), 5.0f);
    EXPECT_FLOAT_EQ(run_float("return vec3_length([2, 3, 6])"), 7.0f);
    // The array form also returns a float, not an integer.
    EXPECT_EQ(run("return vec2_length([3, 4])").value.type(), OT_FLOAT);
    expect_floats("return vec2_safe_normalize(0, 0)", {0, 0});
    expect_floats("return vec2_safe_normalize(3, 4)", {0.6f, 0.8f});
    // A vector of length 0.00001 normalises to zero rather than to (1, 0), so the cutoff of
    // safe_normalize lies above that length.
    expect_floats("return vec2_safe_normalize([0.00001, 0])", {0, 0});
    expect_floats("return vec3_safe_normalize([0, 0, 0])", {0, 0, 0});
    expect_floats("return vec3_safe_normalize(0, 3, 4)", {0, 0.6f, 0.8f});
}

TEST_F(MathNativesTest, Quaternions) {
    const float e = 1e-6f;
    // The identity quaternion has w last, (0, 0, 0, 1); its forward, right and up vectors are +y,
    // +x and +z.
    expect_floats("return quaternion()", {0, 0, 0, 1});
    expect_floats("return quaternion_get_forward_vector(0, 0, 0, 1)", {0, 1, 0}, e);
    expect_floats("return quaternion_get_right_vector([0, 0, 0, 1])", {1, 0, 0}, e);
    expect_floats("return quaternion_get_up_vector(0, 0, 0, 1)", {0, 0, 1}, e);
    // A quarter turn about z points forward along -x.
    expect_floats("return quaternion_get_forward_vector(quaternion_from_euler_angles(0.25, 0, 0))", {-1, 0, 0}, e);
    // Angles are in turns: a quarter turn in the second angle sends up from +z to -y.
    expect_floats("return quaternion_get_up_vector(quaternion_from_euler_angles([0, 0.25, 0]))", {0, -1, 0}, e);
    expect_floats("return quaternion_from_euler_angles([0, 0, 0])", {0, 0, 0, 1});
    // A half turn is a half angle of a quarter turn: z = sin = 1 and w = cos = 0, so the result is
    // (0, 0, 1, 0).
    expect_floats("return quaternion_from_euler_angles([0.5, 0, 0])", {0, 0, 1, 0}, e);
    // q1 (x) q2: i (x) j = k, j (x) i = -k.
    expect_floats("return quaternion_transform_quaternion([1, 0, 0, 0], [0, 1, 0, 0])", {0, 0, 1, 0});
    // Swapping the operands gives -k instead of k, so the argument order is the product order.
    expect_floats("return quaternion_transform_quaternion(0, 1, 0, 0, [1, 0, 0, 0])", {0, 0, -1, 0});
    // Forward along +y is the identity's own forward, so the identity comes back.
    expect_floats("return quaternion_from_forward_vector(0, 1, 0)", {0, 0, 0, 1}, e);
    // These round trips pass through trigonometry, hence the tolerance of 1e-5.
    expect_floats("return quaternion_get_forward_vector(quaternion_from_forward_vector([0.6, 0.8, 0]))",
                  {0.6f, 0.8f, 0}, 1e-5f);
    expect_floats("return quaternion_get_forward_vector(quaternion_from_forward_vector(0, 0.6, 0.8))",
                  {0, 0.6f, 0.8f}, 1e-5f);
    // Any length: the forward vector is the direction normalised.
    expect_floats("return quaternion_get_forward_vector(quaternion_from_forward_vector([3, 0, 4]))",
                  {0.6f, 0, 0.8f}, 1e-5f);
    // A zero direction has no direction to face, and it yields the identity rather than NaNs.
    expect_floats("return quaternion_from_forward_vector(0, 0, 0)", {0, 0, 0, 1});
}

TEST_F(MathNativesTest, FixedPointResults) {
    struct Case {
        const char* src;
        int64_t want;
    };
    // One unit is 65536: fixed_from_int(3) = 3 * 65536 = 196608. Wrapping traced: 0x18000 * 65536
    // = 0x180000000, whose low 32 bits 0x80000000 sign-extend to -2147483648. fixed_to_int(-1) is
    // -1, so it rounds down, not toward zero. fixed_from_int_division(7.9, -2) truncates 7.9 to 7,
    // and 7 * 65536 / -2 = -229376. fixed_div(-65536, 196608) is -1/3 * 65536 = -21845.33, cut
    // toward zero. fixed_lerp(2.0, 1.0, 0.25) is 1.75 = 114688.
    const Case cases[] = {
        {"return fixed_from_int(3)", 196608},
        {"return fixed_from_int(2.9)", 131072},  // floats truncate toward zero
        {"return fixed_from_int(-2.9)", -131072},
        {"return fixed_from_int(0x18000)", -2147483648LL},  // wrapped to 32 bits, sign-extended
        {"return fixed_from_float(-1.5)", -98304},
        {"return fixed_from_float(1.00001)", 65536},
        {"return fixed_from_float(2)", 131072},
        {"return fixed_from_float(1e30)", 2147483647},  // saturates
        {"return fixed_from_float(-1e30)", -2147483648LL},
        {"return fixed_to_int(-1)", -1},
        {"return fixed_to_int(196609)", 3},
        {"return fixed_to_int(0x100010000)", 1},  // script integers narrow to 32 bits
        {"return fixed_from_int_division(1, 4)", 16384},
        {"return fixed_from_int_division(7.9, -2)", -229376},
        {"return fixed_from_int_division(-2147483648, -1)", 0},  // 2^47, low 32 bits
        {"return fixed_mul(65536, 65536)", 65536},
        {"return fixed_mul(-1, 1)", -1},
        {"return fixed_mul(-65536, 65536)", -65536},
        {"return fixed_div(65536, 131072)", 32768},
        {"return fixed_div(-65536, 196608)", -21845},
        {"return fixed_div(65536, 2)", -2147483648LL},  // 32768.0 does not fit: low 32 bits
        {"return fixed_lerp(0, 65536, 32768)", 32768},
        {"return fixed_lerp(131072, 65536, 16384)", 114688},
        {"return fixed2_dot_product_sign([65536, 0], [-1, 5])", -1},
        {"return fixed2_dot_product_sign(1, 1, [1, -1])", 0},
        {"return fixed2_dot_product_sign(2, 3, 4, 5)", 1},
        {"return fixed_length3(196608, 262144, 0)", 327680},
    };
    // The dot product signs traced: (1.0, 0)·(-1, 5) = -65536 gives -1, (1, 1)·(1, -1) = 0 gives
    // 0, and 2*4 + 3*5 gives 1.
    for (const Case& c : cases) EXPECT_EQ(run_int(c.src), c.want) << c.src;
    // 98304 / 65536 = 1.5, exact in a float.
    EXPECT_FLOAT_EQ(run_float("return fixed_to_float(98304)"), 1.5f);
    // Even a value that is not a whole unit comes back as a float type.
    EXPECT_EQ(run("return fixed_to_float(1)").value.type(), OT_FLOAT);
}

TEST_F(MathNativesTest, ArgumentErrors) {
    struct Case {
        const char* src;
        const char* error;
    };
    // The error text names the first bad input. vec2_add([1, 2], 3) fails as non-numeric, because
    // the loose 3 lacks the second number of its vector. Fixed-point natives reject floats, even
    // 1.0, and fixed_from_int rejects a numeric string.
    const Case cases[] = {
        {"vec2(1)", "Invalid number of v2() parameters."},
        {"vec2(1, 2, 3)", "Invalid number of v2() parameters."},
        {"vec2(1, \"a\")", "Expecting float as parameter 2."},
        {"vec2(null, 1)", "Expecting float as parameter 1."},
        {"vec3(1, 2)", "Invalid number of v3() parameters."},
        {"vec3(1, 2, [3])", "Expecting float as parameter 3."},
        {"vec2_add([1, 2], [3])", "Vector array doesn't have right size."},
        {"vec2_add([1, 2], 3)", "Expecting numeric."},
        {"vec2_add([1, \"x\"], [3, 4])", "Vector array element is not numeric."},
        {"vec2_sub()", "Expecting numeric."},
        {"vec3_add([1, 2, 3], 1, 2, \"3\")", "Expecting numeric."},
        {"vec3_sub([1, 2, 3, 4], [1, 2, 3])", "Vector array doesn't have right size."},
        {"vec2_length(null)", "Expecting numeric."},
        {"vec3_length([1, 2, null])", "Vector array element is not numeric."},
        {"vec2_safe_normalize(1)", "Expecting numeric."},
        {"vec3_safe_normalize({})", "Expecting numeric."},
        {"quaternion(1)", "Invalid number of quat() parameters."},
        {"quaternion_get_forward_vector([0, 0, 0])", "Vector array doesn't have right size."},
        {"quaternion_get_right_vector(0, 0, 0)", "Expecting numeric."},
        {"quaternion_get_up_vector(true, 0, 0, 1)", "Expecting numeric."},
        {"quaternion_from_euler_angles(0, 0)", "Expecting numeric."},
        {"quaternion_transform_quaternion([0, 0, 0, 1])", "Expecting numeric."},
        {"quaternion_from_forward_vector([0, 1])", "Vector array doesn't have right size."},
        {"fixed_from_int(\"1\")", "Expecting integer."},
        {"fixed_from_int()", "Expecting integer."},
        {"fixed_from_float(null)", "Expecting float."},
        {"fixed_to_float(1.0)", "Expecting integer (fixed-point)."},
        {"fixed_to_int(\"1\")", "Expecting integer (fixed-point)."},
        {"fixed_from_int_division(1)", "Expecting integer."},
        {"fixed_from_int_division(\"1\", 2)", "Expecting integer."},
        {"fixed_mul(1.0, 2)", "Expecting integer (fixed-point)."},
        {"fixed_mul(1)", "Expecting integer (fixed-point)."},
        {"fixed_div(1, 2.0)", "Expecting integer (fixed-point)."},
        {"fixed_lerp(1, 2)", "Expecting integer (fixed-point)."},
        {"fixed_length3(1, 2, 3.0)", "Expecting integer (fixed-point)."},
        {"fixed2_dot_product_sign([1, 2], [1.0, 2])", "Vector array element is not integer (fixed-point)."},
        {"fixed2_dot_product_sign([1, 2, 3], [1, 2])", "Vector array doesn't have right size."},
        {"fixed2_dot_product_sign([1, 2], 1)", "Expecting integer (fixed-point)."},
        {"fixed2_dot_product_sign(1, 2.5, 1, 2)", "Expecting integer (fixed-point)."},
    };
    // run_error returns the message of the error the script raised, compared exactly.
    for (const Case& c : cases) EXPECT_EQ(run_error(c.src), c.error) << c.src;
}

// A zero divisor is a script error the script can catch; the process goes on.
TEST_F(MathNativesTest, DivisionByZeroIsAScriptError) {
    EXPECT_EQ(run_error("fixed_div(65536, 0)"), "Division by zero.");
    EXPECT_EQ(run_error("fixed_from_int_division(1, 0)"), "Division by zero.");
    EXPECT_EQ(run_error("fixed_from_int_division(1, 0.75)"), "Division by zero.");  // truncates to 0
    EXPECT_EQ(run_error("fixed_from_int_division(1, 0x100000000)"), "Division by zero.");  // 32-bit 0
    // The catch receives the bare message string, so a script can test for it.
    EXPECT_EQ(run_string("try { fixed_div(1, 0) } catch (e) { return \"caught \" + e } return \"no\""),
              "caught Division by zero.");
    // After the caught errors the VM goes on computing: 1.0 / 1.0 = 1.0.
    EXPECT_EQ(run_int("return fixed_div(65536, 65536)"), 65536);
}

// Every native survives every argument mix: it either returns or raises a
// script error.
TEST_F(MathNativesTest, NoArgumentCrashesANative) {
    // 27 natives times 23 values for a, times 23 for b, times 6 argument lists make 85698 calls.
    // The values include 64-bit extremes, infinities, NaN from inf - inf, wrong-size and mixed
    // arrays, and non-numeric types. acall takes this as its first array element.
    const test::RunResult r = run(R"(
        local fns = [vec2, vec3, vec2_add, vec2_sub, vec3_add, vec3_sub, vec2_length, vec3_length,
            vec2_safe_normalize, vec3_safe_normalize, quaternion, quaternion_get_forward_vector,
            quaternion_get_right_vector, quaternion_get_up_vector, quaternion_from_euler_angles,
            quaternion_transform_quaternion, quaternion_from_forward_vector, fixed_from_int,
            fixed_from_float, fixed_to_float, fixed_to_int, fixed_from_int_division, fixed_mul,
            fixed_div, fixed_lerp, fixed2_dot_product_sign, fixed_length3]
        local inf = 1e30 * 1e30
        local vals = [null, 0, 1, -1, 0x7fffffffffffffff, -0x7fffffffffffffff - 1, 0x80000000, 1.5, inf, -inf,
            inf - inf, "s", [], [1], [1, 2], [1, 2, 3], [1, 2, 3, 4], [1.0, "x"], [inf, inf, inf, inf],
            {}, true, function() {}, blob(4)]
        local calls = 0, errors = 0
        foreach (f in fns) {
            foreach (a in vals) {
                foreach (b in vals) {
                    foreach (args in [[], [a], [a, b], [a, b, a], [a, b, a, b], [a, b, a, b, a, b, a, b, a]]) {
                        calls++
                        try { f.acall([this].extend(args)) } catch (e) { errors++ }
                    }
                }
            }
        }
        return calls
    )");
    // A script error escaping the try would fail here; a crashing native would end the test
    // binary.
    ASSERT_TRUE(r.ok) << r.error;
    // A count above 10000 shows the nested loops ran through rather than stopping early.
    EXPECT_GT(r.value.to_int(), 10000);
}

}  // namespace
}  // namespace me
