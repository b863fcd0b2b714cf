/*
 * Checks the engine math helpers against hand-worked values: 16.16 fixed-point conversions and
 * arithmetic with their wrap, truncation and saturation rules, saturating float-to-integer casts,
 * vector normalization, quaternions, 2D affine and 4x4 matrices, and colour packing. Each test
 * calls the functions directly and compares their results with numbers derived by hand. The two
 * helpers compare floats component by component within k_eps. The colour tests end by sweeping
 * float bit patterns against a reference byte computed in double precision; the sweep is
 * exhaustive when TESSAVEL_EXHAUSTIVE_CHECKS is defined.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/math.h"

namespace me {
namespace {

// Absolute tolerance used by both helpers below; it does not scale with the size of the values
// compared.
constexpr float k_eps = 1e-5f;

// Compares each component on its own, so every failing axis is reported separately.
void expect_vec3_near(const Vec3& got, const Vec3& want, float eps = k_eps) {
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

// Compares the four components as stored. q and -q are the same rotation but fail this check, so
// the matrix round trip gives both sides a non-negative w first.
void expect_quat_near(const Quaternion& got, const Quaternion& want, float eps = k_eps) {
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
    EXPECT_NEAR(got.w, want.w, eps);
}

// Fixed values are 16.16, so the root of raw v is floor(sqrt(v * 65536)). Raw 0x40000 is 4.0, and
// sqrt(262144 * 65536) = 131072 = 0x20000, which is 2.0. Zero and negative inputs give 0.
TEST(FixedTest, SqrtIsFloorOfRootTimes65536) {
    EXPECT_EQ(Fixed::sqrt(0x40000), 0x20000);  // 4.0 -> 2.0
    EXPECT_EQ(Fixed::sqrt(0x10000), 0x10000);
    EXPECT_EQ(Fixed::sqrt(0), 0);
    EXPECT_EQ(Fixed::sqrt(-5), 0);
    // 2 * 65536 * 65536 = 2^33, whose root 92681.90... is floored to 92681.
    EXPECT_EQ(Fixed::sqrt(2 * 65536), 92681);  // floor(sqrt(2) * 65536)
    EXPECT_EQ(Fixed::sqrt(1), 256);            // floor(sqrt(65536))
    // Wide inputs: the radicand has 80 bits; the root is truncated to 32 bits.
    const int64_t big = int64_t(1) << 46;      // (2^15)^2 in 16.16
    // 2^46 * 2^16 = 2^62, whose root 2^31 fills all 32 bits; read back as int32 it is the
    // INT32_MIN bit pattern.
    EXPECT_EQ(Fixed::sqrt(big), int32_t(uint32_t(1) << 31));
    // For other values the floor property is checked directly: r*r <= v << 16 < (r+1)*(r+1). The
    // check uses 128-bit arithmetic so neither the shifted radicand nor the squares overflow.
    for (int64_t v : {int64_t(3), int64_t(12345), int64_t(99999999), int64_t(1) << 40}) {
        // Reading the result as uint32 removes the sign that a root at or above 2^31 would carry.
        const int64_t r = uint32_t(Fixed::sqrt(v));
        const unsigned __int128 sq = static_cast<unsigned __int128>(v) << 16;
        EXPECT_LE(static_cast<unsigned __int128>(r) * r, sq) << v;
        EXPECT_GT(static_cast<unsigned __int128>(r + 1) * (r + 1), sq) << v;
    }
}

// from_int shifts left 16 and keeps 32 bits. from_float truncates toward zero and saturates.
// to_int floors.
TEST(FixedTest, Conversions) {
    EXPECT_EQ(Fixed::from_int(1), 65536);
    EXPECT_EQ(Fixed::from_int(-3), -196608);
    // 32768 * 65536 = 2^31 wraps to INT32_MIN; 65536 * 65536 = 2^32 wraps to 0.
    EXPECT_EQ(Fixed::from_int(32768), INT32_MIN);  // wraps to 32 bits
    EXPECT_EQ(Fixed::from_int(65536), 0);
    EXPECT_EQ(Fixed::from_float(-1.5), -98304);
    // 1.00001 * 65536 = 65536.65..., which truncates to 65536.
    EXPECT_EQ(Fixed::from_float(1.00001f), 65536);
    EXPECT_EQ(Fixed::from_float(-0.00001), 0);  // toward zero
    // Out of range saturates instead of being undefined.
    EXPECT_EQ(Fixed::from_float(1e20), INT32_MAX);
    EXPECT_EQ(Fixed::from_float(-1e20), INT32_MIN);
    EXPECT_EQ(Fixed::from_float(std::numeric_limits<double>::infinity()), INT32_MAX);
    // NaN compares with neither bound, and it maps to 0 rather than to either limit.
    EXPECT_EQ(Fixed::from_float(std::nan("")), 0);
    EXPECT_FLOAT_EQ(Fixed::to_float(98304), 1.5f);
    // to_int rounds toward negative infinity. Raw -1 (about -0.000015) gives -1, -65537 (just
    // under -1.0) gives -2, and 131071 (just under 2.0) gives 1.
    EXPECT_EQ(Fixed::to_int(-1), -1);
    EXPECT_EQ(Fixed::to_int(-65536), -1);
    EXPECT_EQ(Fixed::to_int(-65537), -2);
    EXPECT_EQ(Fixed::to_int(131071), 1);
}

TEST(FixedTest, Arithmetic) {
    // These cases fit (a * b) >> 16 with an arithmetic shift: 65536 * 65536 >> 16 = 65536, and -1
    // >> 16 stays -1 instead of rounding to 0.
    EXPECT_EQ(Fixed::mul(65536, 65536), 65536);
    EXPECT_EQ(Fixed::mul(-1, 1), -1);
    EXPECT_EQ(Fixed::mul(3 * 65536, -2 * 65536), -6 * 65536);
    // INT32_MIN squared is 2^62; shifted right by 16 it is 2^46, whose low 32 bits are all zero.
    EXPECT_EQ(Fixed::mul(INT32_MIN, INT32_MIN), 0);  // 2^46: low 32 bits kept

    // Seeded with 7 so that the failing division below can show out is left untouched.
    int32_t out = 7;
    // The quotient is (a << 16) / b: 65536 * 65536 / 131072 = 32768, which is 0.5.
    ASSERT_TRUE(Fixed::div(65536, 131072, &out));  // 1.0 / 2.0
    EXPECT_EQ(out, 32768);
    ASSERT_TRUE(Fixed::div(-65536, 3 * 65536, &out));
    // -2^32 / 196608 = -21845.33..., truncated toward zero.
    EXPECT_EQ(out, -21845);  // toward zero
    // 65536 * 65536 / 2 = 2^31, kept as its low 32 bits.
    ASSERT_TRUE(Fixed::div(65536, 2, &out));  // 32768.0 does not fit: low 32 bits
    EXPECT_EQ(out, INT32_MIN);
    ASSERT_TRUE(Fixed::div(INT32_MIN, -1, &out));
    EXPECT_EQ(out, 0);  // 2^47, low 32 bits
    out = 7;
    // A zero divisor returns false and writes nothing to out.
    EXPECT_FALSE(Fixed::div(65536, 0, &out));
    EXPECT_EQ(out, 7);

    // from_int_division(n, d) gives n / d in 16.16: 65536 / 3 = 21845, and -7 / 2 = -3.5 =
    // -229376.
    ASSERT_TRUE(Fixed::from_int_division(1, 3, &out));
    EXPECT_EQ(out, 21845);
    ASSERT_TRUE(Fixed::from_int_division(-7, 2, &out));
    EXPECT_EQ(out, -229376);
    EXPECT_FALSE(Fixed::from_int_division(5, 0, &out));

    // lerp gives a + (b - a) * t with t in 16.16: 0 + 65536 * 0.5 = 32768, and 65536 - 65536 *
    // 0.25 = 49152. In the wrapping case, INT32_MAX - INT32_MIN wraps to -1, times 1.0 is still
    // -1, and INT32_MIN - 1 wraps to INT32_MAX.
    EXPECT_EQ(Fixed::lerp(0, 65536, 32768), 32768);
    EXPECT_EQ(Fixed::lerp(65536, 0, 16384), 49152);
    EXPECT_EQ(Fixed::lerp(-65536, 65536, 65536), 65536);
    // b - a wraps to 32 bits.
    EXPECT_EQ(Fixed::lerp(INT32_MIN, INT32_MAX, 65536), INT32_MAX);

    // Only the sign of a sum of two products comes back: -65536 gives -1, an exact 0 gives 0, and
    // a positive sum gives 1. In the last case each product is 2^62, and their sum 2^63 is one
    // past INT64_MAX, yet the sign must still come out 1.
    EXPECT_EQ(Fixed::dot_product_sign(65536, 0, -1, 5), -1);
    EXPECT_EQ(Fixed::dot_product_sign(1, 1, 1, -1), 0);
    EXPECT_EQ(Fixed::dot_product_sign(2, 3, 4, 5), 1);
    // The exact sum does not fit 64 bits.
    EXPECT_EQ(Fixed::dot_product_sign(INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN), 1);

    // A 3-4-5 triangle in 16.16: 3.0 and 4.0 give 5.0, which is 327680, and the signs of the
    // components do not matter.
    EXPECT_EQ(Fixed::length3(196608, 262144, 0), 327680);
    EXPECT_EQ(Fixed::length3(-196608, 0, -262144), 327680);
}

// Truncates toward zero inside the range, clamps to the type's limits outside it, and maps NaN to
// 0.
TEST(MathTest, SaturatingConversions) {
    EXPECT_EQ(saturate_float_to_int32(3.9), 3);
    EXPECT_EQ(saturate_float_to_int32(-3.9), -3);
    EXPECT_EQ(saturate_float_to_int32(3e9), INT32_MAX);
    EXPECT_EQ(saturate_float_to_int32(-3e9), INT32_MIN);
    EXPECT_EQ(saturate_float_to_int64(1e30), INT64_MAX);
    EXPECT_EQ(saturate_float_to_int64(-1e30), INT64_MIN);
    EXPECT_EQ(saturate_float_to_int64(std::nan("")), 0);
}

// safe_normalized returns the zero vector when the length is at most 1/65536, instead of dividing
// by it. A length of 2/65536 is already enough to give a unit vector.
TEST(MathTest, VectorsNormalizeSafely) {
    const Vec2 n = Vec2(3, 4).safe_normalized();
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.y, 0.8f);
    EXPECT_EQ(Vec2(0, 0).safe_normalized(), Vec2(0, 0));
    EXPECT_EQ(Vec2(1.0f / 65536.0f, 0).safe_normalized(), Vec2(0, 0));  // at most 1/65536
    EXPECT_FLOAT_EQ(Vec2(2.0f / 65536.0f, 0).safe_normalized().x, 1.0f);
    // 2^2 + 3^2 + 6^2 = 49, so the length is exactly 7.
    EXPECT_FLOAT_EQ(Vec3(2, 3, 6).length(), 7.0f);
    expect_vec3_near(Vec3(0, 0, 5).safe_normalized(), {0, 0, 1});
    EXPECT_EQ(Vec3(0, 0, 0).safe_normalized(), Vec3(0, 0, 0));
}

// Quaternions are stored as {x, y, z, w}. The Hamilton rules i*j = k, j*i = -k and i*i = -1 pin
// down both the product and the layout.
TEST(MathTest, QuaternionProductIsHamilton) {
    const Quaternion i{1, 0, 0, 0}, j{0, 1, 0, 0}, k{0, 0, 1, 0};
    expect_quat_near(quaternion_product(i, j), k);
    expect_quat_near(quaternion_product(j, i), {0, 0, -1, 0});
    // The engine routine takes (a, b) and returns b (x) a.
    expect_quat_near(quaternion_multiply(i, j), {0, 0, -1, 0});
    expect_quat_near(quaternion_product(i, i), {0, 0, 0, -1});
}

TEST(MathTest, QuaternionRotatesVectors) {
    // A quarter turn about z takes x to y.
    const Quaternion qz = quaternion_from_euler_turns(0.25f, 0, 0);
    // Angles are in turns, so 0.25 is 90 degrees. The first argument turns about z, the second
    // about x and the third about y.
    expect_vec3_near(quaternion_rotate_vector(qz, {1, 0, 0}), {0, 1, 0});
    // A quarter turn about x takes y to z; about y takes z to x.
    expect_vec3_near(quaternion_rotate_vector(quaternion_from_euler_turns(0, 0.25f, 0), {0, 1, 0}), {0, 0, 1});
    expect_vec3_near(quaternion_rotate_vector(quaternion_from_euler_turns(0, 0, 0.25f), {0, 0, 1}), {1, 0, 0});
    // The order: z first (leftmost), so the y rotation acts on the vector first.
    const Quaternion q = quaternion_from_euler_turns(0.25f, 0, 0.25f);
    expect_vec3_near(quaternion_rotate_vector(q, {0, 0, 1}), {0, 1, 0});
}

TEST(MathTest, QuaternionEulerEdgeCases) {
    expect_quat_near(quaternion_from_euler_turns(0, 0, 0), {0, 0, 0, 1});
    // Half a turn about z puts sin(90 degrees) = 1 on z and cos(90 degrees) = 0 on w.
    expect_quat_near(quaternion_from_euler_turns(0.5f, 0, 0), {0, 0, 1, 0});
}

TEST(MathTest, QuaternionFromForwardVector) {
    // Forward (0, 1, 0) is the identity.
    expect_quat_near(quaternion_from_forward_vector({0, 1, 0}), {0, 0, 0, 1});
    // The quaternion's forward vector is the direction it was built from.
    for (const Vec3 d : {Vec3(1, 0, 0), Vec3(-1, 0, 0), Vec3(0.6f, 0.8f, 0), Vec3(0, 0.6f, 0.8f)}) {
        // The forward axis is +y, so rotating (0, 1, 0) must give back the unit direction.
        const Quaternion q = quaternion_from_forward_vector(d);
        expect_vec3_near(quaternion_rotate_vector(q, {0, 1, 0}), d);
    }
    // Straight up, even a hair past unit length, stays finite.
    const Quaternion up = quaternion_from_forward_vector({0, 0, 1.0000001f});
    EXPECT_FALSE(std::isnan(up.w));
    expect_vec3_near(quaternion_rotate_vector(up, {0, 1, 0}), {0, 0, 1});
}

// A direction of another length used to reach asin with z outside -1..1:
// (3, 0, 4) pointed straight up instead of along (0.6, 0, 0.8).
TEST(MathTest, QuaternionFromForwardVectorOfAnyLength) {
    // Each direction is paired with the unit vector it should point along. Lengths run from about
    // 2.8e-30 to 50, and the zero vector falls back to +y, which is the identity.
    const struct {
        Vec3 direction;
        Vec3 forward;
    } cases[] = {
        {{3, 0, 4}, {0.6f, 0, 0.8f}},
        {{0, -30, -40}, {0, -0.6f, -0.8f}},
        {{0.006f, 0.008f, 0}, {0.6f, 0.8f, 0}},
        {{0, 0, 5}, {0, 0, 1}},
        {{0, 0, -0.25f}, {0, 0, -1}},
        {{2e-30f, 0, -2e-30f}, {0.70710678f, 0, -0.70710678f}},
        {{0, 0, 0}, {0, 1, 0}},  // no direction: no rotation
    };
    for (const auto& c : cases) {
        const Quaternion q = quaternion_from_forward_vector(c.direction);
        SCOPED_TRACE(testing::Message() << c.direction.x << ", " << c.direction.y << ", " << c.direction.z);
        expect_vec3_near(quaternion_rotate_vector(q, {0, 1, 0}), c.forward);
        // The result must also stay a unit quaternion, so that it rotates without scaling.
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
    }
    expect_quat_near(quaternion_from_forward_vector({0, 0, 0}), {0, 0, 0, 1});
}

TEST(MathTest, QuaternionMatrixRoundTrip) {
    // Built from three turns so that every component is non-zero, then given a non-negative w so
    // the quaternion recovered from the matrix can be compared as stored.
    const Quaternion q = quaternion_normalize_positive_w(quaternion_from_euler_turns(0.1f, 0.2f, 0.3f));
    const Matrix3 m = quaternion_to_matrix3(q);
    // The matrix rotates like the quaternion.
    const Vec3 v{0.3f, -1.2f, 2.0f};
    expect_vec3_near(m.transform(v), quaternion_rotate_vector(q, v));
    expect_quat_near(quaternion_normalize_positive_w(matrix3_to_quaternion(m)), q);
    // The first column of the matrix.
    EXPECT_NEAR(m.at(0, 0), 1 - 2 * (q.y * q.y + q.z * q.z), k_eps);
    EXPECT_NEAR(m.at(1, 0), 2 * (q.x * q.y + q.z * q.w), k_eps);
    EXPECT_NEAR(m.at(2, 0), 2 * (q.x * q.z - q.y * q.w), k_eps);
    // Scaled to unit length and flipped to a positive w, {0, 0, 0, -2} becomes the identity.
    expect_quat_near(quaternion_normalize_positive_w({0, 0, 0, -2}), {0, 0, 0, 1});
}

// multiply(a, b) applies b first. Traced with (1, 1): scaling by (2, 3) gives (2, 3), then moving
// by (10, 20) gives (12, 23). The other order gives (11, 21), then (22, 63).
TEST(MathTest, Affine2dMultiplyAppliesRightOperandFirst) {
    const Affine2d scale = Affine2d::scale(2, 3);
    Affine2d move;
    move.translation = {10, 20};
    const Affine2d a = Affine2d::multiply(move, scale);  // scale, then move
    const Vec2 p = a.transform_point({1, 1});
    EXPECT_FLOAT_EQ(p.x, 12);
    EXPECT_FLOAT_EQ(p.y, 23);
    const Vec2 q = Affine2d::multiply(scale, move).transform_point({1, 1});  // move, then scale
    EXPECT_FLOAT_EQ(q.x, 22);
    EXPECT_FLOAT_EQ(q.y, 63);
}

// rotate turns the translation as well as both axes. The translation (1, 0) goes to (0, 1) like
// the x axis, and the y axis goes to (-1, 0).
TEST(MathTest, Affine2dRotateTurnsEveryColumn) {
    Affine2d m;
    m.translation = {1, 0};
    Affine2d::rotate(m, 0.25f);
    EXPECT_NEAR(m.x_axis.x, 0, k_eps);
    EXPECT_NEAR(m.x_axis.y, 1, k_eps);
    EXPECT_NEAR(m.y_axis.x, -1, k_eps);
    EXPECT_NEAR(m.y_axis.y, 0, k_eps);
    EXPECT_NEAR(m.translation.x, 0, k_eps);
    EXPECT_NEAR(m.translation.y, 1, k_eps);
    // rotation builds the same quarter turn starting from the identity.
    const Affine2d r = Affine2d::rotation(0.25f);
    EXPECT_NEAR(r.x_axis.y, 1, k_eps);
    EXPECT_NEAR(r.y_axis.x, -1, k_eps);
}

// Matrix4::multiply applies its first operand first, the opposite of Affine2d::multiply. (1, 1, 1)
// scaled is (2, 2, 2), then translated is (12, 2, 2). Translated first it is (11, 1, 1), then
// scaled it is (22, 2, 2).
TEST(MathTest, Matrix4MultiplyAppliesFirstOperandFirst) {
    const Matrix4 s = Matrix4::scale(2, 2, 2);
    const Matrix4 t = Matrix4::translation(10, 0, 0);
    const Vec3 p = Matrix4::multiply(s, t).transform_point({1, 1, 1});  // scale, then translate
    expect_vec3_near(p, {12, 2, 2});
    const Vec3 q = Matrix4::multiply(t, s).transform_point({1, 1, 1});  // translate, then scale
    expect_vec3_near(q, {22, 2, 2});
    // Column-major storage: the translation sits in elements 12 to 14.
    EXPECT_EQ(t.m[12], 10.0f);
    // at(row, column) reads m[column * 4 + row], so at(0, 3) is element 12.
    EXPECT_EQ(t.at(0, 3), 10.0f);
}

TEST(MathTest, Matrix4RotationAndFourVectors) {
    const Matrix4 r = Matrix4::rotation_z(0.25f);
    expect_vec3_near(r.transform_point({1, 0, 5}), {0, 1, 5});
    // A w of 0 multiplies the translation column by zero, while a w of 1 adds it.
    const Vec4 v = Matrix4::translation(1, 2, 3).transform({1, 1, 1, 0});  // a direction: no translation
    EXPECT_EQ(v, Vec4(1, 1, 1, 0));
    const Vec4 w = Matrix4::translation(1, 2, 3).transform({1, 1, 1, 1});
    EXPECT_EQ(w, Vec4(2, 3, 4, 1));
    // from_matrix3 puts the 3x3 in the upper-left corner and places 1 at (3, 3).
    Matrix3 m3;
    m3.at(0, 1) = 5;
    const Matrix4 m4 = Matrix4::from_matrix3(m3);
    EXPECT_EQ(m4.at(0, 1), 5.0f);
    EXPECT_EQ(m4.at(3, 3), 1.0f);
    Affine2d a = Affine2d::rotation(0.25f);
    a.translation = {3, 4};
    // The quarter turn takes (1, 0) to (0, 1), the translation adds (3, 4) to give (3, 5), and z
    // passes through as 7.
    expect_vec3_near(Matrix4::from_affine2d(a).transform_point({1, 0, 7}), {3, 5, 7});
}

// Red is the low byte and alpha the high byte; a default Color packs as opaque white.
TEST(MathTest, ColorPacksRedLowest) {
    EXPECT_EQ(Color().pack(), 0xFFFFFFFFu);
    EXPECT_EQ(Color(1, 0, 0, 0).pack(), 0x000000FFu);
    EXPECT_EQ(Color(0, 0, 0, 1).pack(), 0xFF000000u);
    // 0.5 * 255 = 127.5 gives 0x7F, 0.25 * 255 = 63.75 gives 0x3F, 0.999 * 255 = 254.745 gives
    // 0xFE, and alpha 0 gives 0x00.
    EXPECT_EQ(Color(0.5f, 0.25f, 0.999f, 0.0f).pack(), 0x00FE3F7Fu);  // truncated toward zero
    // Out-of-range components stay within their byte.
    EXPECT_EQ(Color(2.0f, -1.0f, 0, 0).pack(), 0x000000FFu);
}

// Each odd value is tried in each of the four channels in turn, while the other channels stay at
// 0.5, which packs to 0x7F.
TEST(MathTest, ColorPackingOfEveryChannelTruncatesAndHoldsOddValues) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // 0.99999994 * 255 falls just short of 255 and must truncate to 254, while 1.0000001 clamps to
    // 255. NaN of either sign and -0.0 both give 0.
    const struct {
        float value;
        uint32_t byte;
    } cases[] = {
        {nan, 0},          {-nan, 0},         {inf, 255},        {-inf, 0},         {-0.0f, 0},
        {1e30f, 255},      {-1e30f, 0},       {0.99999994f, 254}, {1.0000001f, 255}, {1.0f / 255, 1},
        {0.9999999f, 254}, {254.5f / 255, 254}, {128.0f / 255, 128}, {1e-30f, 0},
    };
    for (const auto& c : cases) {
        for (int channel = 0; channel < 4; ++channel) {
            float v[4] = {0.5f, 0.5f, 0.5f, 0.5f};
            v[channel] = c.value;
            const uint32_t packed = Color(v[0], v[1], v[2], v[3]).pack();
            EXPECT_EQ((packed >> (8 * channel)) & 0xFF, c.byte) << c.value << " in channel " << channel;
            // The other three bytes must still be 0x7F, so an odd value never spills into a
            // neighbouring channel.
            EXPECT_EQ(packed & ~(0xFFu << (8 * channel)), 0x7F7F7F7Fu & ~(0xFFu << (8 * channel))) << c.value;
        }
    }
}

// The byte of a channel is its exact product with 255 (double precision
// holds it), truncated and held within 0..255. A Release build checks all
// 2^32 bit patterns in every channel; other builds a spread sample and the
// patterns around each n / 255, where a rounded product could reach the
// next whole number.
TEST(MathTest, ColorPackingGivesTheExactProductsByteForEveryFloat) {
    // Reference byte: the bit pattern read as a float and multiplied by 255 in double, where a
    // 24-bit significand times 255 is exact. NaN fails d > 0.0 and gives 0; infinity fails d <
    // 255.0 and gives 255.
    const auto exact_byte = [](uint32_t bits) {
        float v;
        std::memcpy(&v, &bits, sizeof v);
        const double d = static_cast<double>(v) * 255.0;
        return static_cast<uint32_t>(d > 0.0 ? (d < 255.0 ? d : 255.0) : 0.0);
    };
    // Only the first five mismatches are reported; the total is checked at the end.
    uint64_t checked = 0, wrong = 0;
    // Packs four consecutive bit patterns at once, one per channel, so each Color covers four
    // patterns.
    const auto check = [&](uint32_t first) {
        uint32_t bits[4];
        float v[4];
        for (uint32_t k = 0; k < 4; ++k) bits[k] = first + k;
        std::memcpy(v, bits, sizeof v);
        const uint32_t packed = Color(v[0], v[1], v[2], v[3]).pack();
        for (uint32_t k = 0; k < 4; ++k) {
            ++checked;
            if (((packed >> (8 * k)) & 0xFF) == exact_byte(bits[k])) continue;
            if (++wrong <= 5) ADD_FAILURE() << "bit pattern 0x" << std::hex << bits[k];
        }
    };
#if defined(TESSAVEL_EXHAUSTIVE_CHECKS)
    // A stride of 4, with four patterns per check, visits all 2^32 patterns.
    const uint64_t stride = 4;
#else
    // Otherwise only every 4099th group of four is sampled.
    const uint64_t stride = 4 * 4099;
#endif
    for (uint64_t b = 0; b < (uint64_t(1) << 32); b += stride) check(static_cast<uint32_t>(b));
    // Around the float nearest each n / 255, checks 256 neighbouring patterns, from 128 below it
    // to 127 above it.
    for (int n = 1; n <= 255; ++n) {
        const float near = static_cast<float>(n / 255.0);
        uint32_t bits;
        std::memcpy(&bits, &near, sizeof bits);
        for (uint32_t d = 0; d < 256; d += 4) check(bits - 128 + d);
    }
    EXPECT_EQ(wrong, 0u) << "of " << checked;
}

}  // namespace
}  // namespace me
