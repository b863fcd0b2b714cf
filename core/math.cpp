/*
 * Holds the engine's float and fixed-point arithmetic: saturating float-to-integer casts, vectors,
 * column-major 3x3 and 4x4 matrices, quaternions, 2D affine transforms, 16.16 fixed point, and
 * conversions between turns, degrees and radians. Angles are in turns throughout, a whole turn
 * being 1.0, and are multiplied by k_two_pi before any sine or cosine. Fixed::from_float rests on
 * saturate_float_to_int32. The quaternion helpers build on quaternion_product.
 */
#include "core/math.h"

#include <cmath>

namespace me {

// NaN maps to 0 and values beyond either end clamp; in-range values truncate toward zero, so
// 2147483647.5 gives INT32_MAX and -3.7 gives -3.
int32_t saturate_float_to_int32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int64_t saturate_float_to_int64(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is exactly representable; anything at or above it saturates.
    if (value >= 9223372036854775808.0) return INT64_MAX;
    if (value <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(value);
}

// ---------------------------------------------------------------------------
// Vectors

static constexpr float k_normalize_epsilon = 1.0f / 65536.0f;

float Vec2::length() const { return std::sqrt(x * x + y * y); }

Vec2 Vec2::safe_normalized() const {
    const float len = length();
    // The negated test also catches a NaN length. Any vector shorter than 1/65536 gives the zero
    // vector rather than a huge or undefined direction.
    if (!(len > k_normalize_epsilon)) return {0.0f, 0.0f};
    return {x / len, y / len};
}

float Vec3::length() const { return std::sqrt(x * x + y * y + z * z); }

Vec3 Vec3::safe_normalized() const {
    const float len = length();
    if (!(len > k_normalize_epsilon)) return {0.0f, 0.0f, 0.0f};
    return {x / len, y / len, z / len};
}

// ---------------------------------------------------------------------------
// Matrix3

Matrix3 Matrix3::rotation_z(float turns) {
    // Counter-clockwise by `turns` whole turns: 0.25 takes the x axis (1,0,0) to column 0, which
    // is (0,1,0).
    const float t = turns * k_two_pi;
    const float c = std::cos(t), s = std::sin(t);
    Matrix3 r;
    r.at(0, 0) = c;
    r.at(1, 0) = s;
    r.at(0, 1) = -s;
    r.at(1, 1) = c;
    return r;
}

// A plain a·b, so out.transform(v) equals a.transform(b.transform(v)): b is applied first.
Matrix3 Matrix3::multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 out;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            out.at(r, c) = a.at(r, 0) * b.at(0, c) + a.at(r, 1) * b.at(1, c) + a.at(r, 2) * b.at(2, c);
    return out;
}

Vec3 Matrix3::transform(const Vec3& v) const {
    return {at(0, 0) * v.x + at(0, 1) * v.y + at(0, 2) * v.z, at(1, 0) * v.x + at(1, 1) * v.y + at(1, 2) * v.z,
            at(2, 0) * v.x + at(2, 1) * v.y + at(2, 2) * v.z};
}

// ---------------------------------------------------------------------------
// Quaternions

Quaternion quaternion_product(const Quaternion& p, const Quaternion& q) {
    // Hamilton product p·q, with w as the real part and the fields laid out as {x, y, z, w}.
    return {p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y + p.y * q.w + p.z * q.x - p.x * q.z,
            p.w * q.z + p.z * q.w + p.x * q.y - p.y * q.x, p.w * q.w - (p.x * q.x + p.y * q.y + p.z * q.z)};
}

// The arguments are reversed, so quaternion_multiply(a, b) is b·a: the rotation that applies a
// first, then b.
Quaternion quaternion_multiply(const Quaternion& a, const Quaternion& b) { return quaternion_product(b, a); }

Vec3 quaternion_rotate_vector(const Quaternion& q, const Vec3& v) {
    const Vec3 u{q.x, q.y, q.z};
    const float w = q.w;
    // Rotates v without building a matrix: 2(u·v)u + (w²−u·u)v + 2w(u×v), which equals q v q* when
    // q has unit length.
    return u * (2.0f * u.dot(v)) + v * (w * w - u.dot(u)) + u.cross(v) * (2.0f * w);
}

Matrix3 quaternion_to_matrix3(const Quaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    Matrix3 m;
    m.at(0, 0) = 1.0f - 2.0f * (y * y + z * z);
    m.at(1, 0) = 2.0f * (x * y + z * w);
    m.at(2, 0) = 2.0f * (x * z - y * w);
    m.at(0, 1) = 2.0f * (x * y - z * w);
    m.at(1, 1) = 1.0f - 2.0f * (x * x + z * z);
    m.at(2, 1) = 2.0f * (y * z + x * w);
    m.at(0, 2) = 2.0f * (x * z + y * w);
    m.at(1, 2) = 2.0f * (y * z - x * w);
    m.at(2, 2) = 1.0f - 2.0f * (x * x + y * y);
    return m;
}

// Clamps to zero the small negative values that rounding can leave under the root.
static float half_root(float v) { return 0.5f * std::sqrt(v > 0.0f ? v : 0.0f); }

Quaternion matrix3_to_quaternion(const Matrix3& m) {
    const float d0 = m.at(0, 0), d1 = m.at(1, 1), d2 = m.at(2, 2);
    Quaternion q;
    // Each magnitude comes from the diagonal alone (4w² = 1 + trace). For the identity, w =
    // half_root(4) = 1 and x, y and z are half_root(0) = 0.
    q.w = half_root(1.0f + d0 + d1 + d2);
    q.x = half_root(1.0f + d0 - d1 - d2);
    q.y = half_root(1.0f - d0 + d1 - d2);
    q.z = half_root(1.0f - d0 - d1 + d2);
    // For a rotation matrix, m(2,1) − m(1,2) is 4wx, so with w non-negative its sign is x's sign;
    // the same holds for y and z below.
    if (m.at(2, 1) < m.at(1, 2)) q.x = -q.x;
    if (m.at(0, 2) < m.at(2, 0)) q.y = -q.y;
    if (m.at(1, 0) < m.at(0, 1)) q.z = -q.z;
    // The division restores the unit length lost when the four roots were taken separately. An
    // all-zero result returns a default-constructed Quaternion.
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(len > 0.0f)) return Quaternion();
    return {q.x / len, q.y / len, q.z / len, q.w / len};
}

Quaternion quaternion_normalize_positive_w(const Quaternion& q) {
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(len > 0.0f)) return Quaternion();
    Quaternion r{q.x / len, q.y / len, q.z / len, q.w / len};
    // q and −q are the same rotation; flipping to w ≥ 0 gives one canonical form.
    if (r.w < 0.0f) r = {-r.x, -r.y, -r.z, -r.w};
    return r;
}

Quaternion quaternion_from_euler_turns(float a, float b, float c) {
    // Half angles in radians: turns x 0.5 x 2 pi.
    const float ha = a * 0.5f * k_two_pi;
    const float hb = b * 0.5f * k_two_pi;
    const float hc = c * 0.5f * k_two_pi;
    // The product qz·qx·qy turns a vector about y by c first, then about x by b, then about z by
    // a.
    const Quaternion qz{0.0f, 0.0f, std::sin(ha), std::cos(ha)};
    const Quaternion qx{std::sin(hb), 0.0f, 0.0f, std::cos(hb)};
    const Quaternion qy{0.0f, std::sin(hc), 0.0f, std::cos(hc)};
    return quaternion_product(quaternion_product(qz, qx), qy);
}

Quaternion quaternion_from_forward_vector(const Vec3& d) {
    // Any length: the pitch is that of the normalised direction, asin(z /
    // length), taken as atan2 of z and the horizontal length so that it
    // stays within a quarter turn whatever the rounding. The yaw does not
    // depend on the length. No direction at all gives no rotation.
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) return Quaternion();
    // Yaw 0 faces +y and grows toward −x: d = (−1, 0, 0) gives atan2(1, 0)/2π = 0.25.
    const float yaw = std::atan2(-d.x, d.y) / k_two_pi;
    const float pitch = std::atan2(d.z, std::hypot(d.x, d.y)) / k_two_pi;
    return quaternion_from_euler_turns(yaw, pitch, 0.0f);
}

// ---------------------------------------------------------------------------
// Affine2d

Affine2d Affine2d::scale(float sx, float sy) {
    Affine2d a;
    a.x_axis = {sx, 0.0f};
    a.y_axis = {0.0f, sy};
    return a;
}

Affine2d Affine2d::rotation(float turns) {
    const float t = turns * k_two_pi;
    const float c = std::cos(t), s = std::sin(t);
    Affine2d a;
    a.x_axis = {c, s};
    a.y_axis = {-s, c};
    return a;
}

Affine2d Affine2d::multiply(const Affine2d& a, const Affine2d& b) {
    Affine2d out;
    // Each of b's axes and its origin is taken through a, so the result applies b first and a
    // second.
    out.x_axis = a.transform_vector(b.x_axis);
    out.y_axis = a.transform_vector(b.y_axis);
    out.translation = a.transform_point(b.translation);
    return out;
}

// Turns the axes and the translation alike, so the rotation is about the origin and acts after m;
// the formula matches rotation()'s axes.
void Affine2d::rotate(Affine2d& m, float turns) {
    const float t = turns * k_two_pi;
    const float c = std::cos(t), s = std::sin(t);
    auto turn = [c, s](Vec2& p) {
        const float a = p.x, b = p.y;
        p.x = c * a - s * b;
        p.y = c * b + s * a;
    };
    turn(m.x_axis);
    turn(m.y_axis);
    turn(m.translation);
}

// ---------------------------------------------------------------------------
// Matrix4

Matrix4 Matrix4::translation(float x, float y, float z) {
    Matrix4 r;
    // Column-major: the translation sits in the fourth column, elements 12 to 14, which at(0..2,
    // 3) also reads.
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}

Matrix4 Matrix4::scale(float x, float y, float z) {
    Matrix4 r;
    r.m[0] = x;
    r.m[5] = y;
    r.m[10] = z;
    return r;
}

Matrix4 Matrix4::rotation_z(float turns) { return from_matrix3(Matrix3::rotation_z(turns)); }

// Copies the 3x3 block into the upper left; every other element keeps its default-constructed
// value.
Matrix4 Matrix4::from_matrix3(const Matrix3& r3) {
    Matrix4 r;
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) r.at(row, c) = r3.at(row, c);
    return r;
}

// Places the 2D axes in the upper-left 2x2 block and the translation in the fourth column, so a
// point in the xy plane maps as the Affine2d maps it.
Matrix4 Matrix4::from_affine2d(const Affine2d& a) {
    Matrix4 r;
    r.at(0, 0) = a.x_axis.x;
    r.at(1, 0) = a.x_axis.y;
    r.at(0, 1) = a.y_axis.x;
    r.at(1, 1) = a.y_axis.y;
    r.at(0, 3) = a.translation.x;
    r.at(1, 3) = a.translation.y;
    return r;
}

// The order is the reverse of Matrix3::multiply. The product is second·first, so `first` is
// applied first and `second` after it.
Matrix4 Matrix4::multiply(const Matrix4& first, const Matrix4& second) {
    Matrix4 out;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += second.at(r, k) * first.at(k, c);
            out.at(r, c) = sum;
        }
    return out;
}

// Treats p as a point with w = 1, so the fourth column is added. The fourth row is ignored, with
// no perspective divide.
Vec3 Matrix4::transform_point(const Vec3& p) const {
    return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
            at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
            at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
}

Vec4 Matrix4::transform(const Vec4& v) const {
    Vec4 out;
    // Pointers to the output fields let one loop fill x, y, z and w, one row each.
    float* o[4] = {&out.x, &out.y, &out.z, &out.w};
    for (int r = 0; r < 4; ++r) *o[r] = at(r, 0) * v.x + at(r, 1) * v.y + at(r, 2) * v.z + at(r, 3) * v.w;
    return out;
}

// An exact float comparison: −0 equals +0, and any NaN element makes the matrices unequal.
bool Matrix4::operator==(const Matrix4& o) const {
    for (int i = 0; i < 16; ++i)
        if (m[i] != o.m[i]) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Fixed

int32_t Fixed::sqrt(int64_t v) {
    // Returns floor(√(v·65536)), the 16.16 root of a 16.16 value. Non-positive input gives 0. For
    // example, v = 262144 (4.0) gives a radicand of 2^34 and a root of 131072 (2.0).
    if (v <= 0) return 0;
    // The radicand is the 64 bits of v followed by 16 zero bits (v x 65536);
    // two radicand bits per step, 40 steps.
    unsigned __int128 radicand = static_cast<unsigned __int128>(static_cast<uint64_t>(v)) << 16;
    unsigned __int128 remainder = 0, root = 0;
    for (int i = 0; i < 40; ++i) {
        // Brings down the top two of the 80 radicand bits, bits 79 and 78, each step.
        remainder = (remainder << 2) | static_cast<unsigned>((radicand >> 78) & 3);
        radicand <<= 2;
        root <<= 1;
        // trial is 4r+1 for the root r found so far; when it fits in the remainder, the next root
        // bit is 1.
        const unsigned __int128 trial = (root << 1) | 1;
        if (remainder >= trial) {
            remainder -= trial;
            root |= 1;
        }
    }
    return static_cast<int32_t>(static_cast<uint32_t>(root));
}

// Wraps rather than saturates: 3 gives 196608, and 32768 shifts to 2^31, which reads as INT32_MIN.
int32_t Fixed::from_int(int64_t n) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(n) << 16));
}

// Unlike from_int, this saturates: 1.5 gives 98304, and 40000.0 gives INT32_MAX.
int32_t Fixed::from_float(double x) { return saturate_float_to_int32(x * 65536.0); }

float Fixed::to_float(int32_t f) { return static_cast<float>(f) * (1.0f / 65536.0f); }

// The arithmetic shift rounds toward negative infinity: −1.5 (−98304) gives −2.
int32_t Fixed::to_int(int32_t f) { return f >> 16; }

// Keeps the low 32 bits by way of unsigned casts, so the wrap involves no signed overflow.
static int32_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

bool Fixed::from_int_division(int64_t a, int64_t b, int32_t* out) {
    if (b == 0) return false;
    // The engine's fixed values are 32-bit: wider script integers keep their
    // low 32 bits, so the product below cannot overflow 64 bits.
    const int64_t n = static_cast<int64_t>(low32(a)) * 65536;
    // b's low 32 bits can be zero even when b is not, for example 2^32, hence the second check.
    const int64_t d = low32(b);
    if (d == 0) return false;
    *out = low32(n / d);
    return true;
}

// A 16.16 product: 1.5 × 2.0 is 98304 × 131072 = 12884901888, which shifted right by 16 gives
// 196608 (3.0). Negative results are floored.
int32_t Fixed::mul(int32_t a, int32_t b) { return low32((static_cast<int64_t>(a) * b) >> 16); }

bool Fixed::div(int32_t a, int32_t b, int32_t* out) {
    // a is widened before the scaling, so 1.0/2.0 gives 65536·65536/131072 = 32768 (0.5) without
    // overflow.
    if (b == 0) return false;
    *out = low32(static_cast<int64_t>(a) * 65536 / b);
    return true;
}

int32_t Fixed::lerp(int32_t a, int32_t b, int32_t t) {
    // t is 16.16: a = 0, b = 131072 and t = 32768 give a step of 65536, the midpoint 1.0.
    const int32_t d = low32(static_cast<int64_t>(b) - a);
    const int64_t step = (static_cast<int64_t>(d) * t) >> 16;
    return low32(static_cast<int64_t>(a) + step);
}

int32_t Fixed::dot_product_sign(int32_t ux, int32_t uy, int32_t vx, int32_t vy) {
    // Each product fits 63 bits, their sum may not: add in 128 bits.
    const __int128 dot = static_cast<__int128>(static_cast<int64_t>(ux) * vx) + static_cast<int64_t>(uy) * vy;
    return dot > 0 ? 1 : (dot < 0 ? -1 : 0);
}

int32_t Fixed::length3(int32_t x, int32_t y, int32_t z) {
    // Squares each component in 16.16 and sums in 64 bits, then takes the fixed root. (3.0, 4.0,
    // 0) sums to 1638400 (25.0) and returns 327680 (5.0).
    const int64_t sum = ((static_cast<int64_t>(x) * x) >> 16) + ((static_cast<int64_t>(y) * y) >> 16) +
                        ((static_cast<int64_t>(z) * z) >> 16);
    return sqrt(sum);
}

// ---------------------------------------------------------------------------
// Rotations

// The conversion constants are single-precision; each product is formed in
// double precision and rounded to float once.
namespace {
constexpr float k_one_over_360 = 0.0027777778f;
constexpr float k_one_over_two_pi = 0.15915494f;
}  // namespace

float degrees_to_rotation(float x) { return static_cast<float>(double(x) * double(k_one_over_360)); }
float radians_to_rotation(float x) { return static_cast<float>(double(x) * double(k_one_over_two_pi)); }
float rotation_to_radians(float x) { return static_cast<float>(double(x) * double(k_two_pi)); }
float rotation_to_degrees(float x) { return static_cast<float>(double(x) * 360.0); }
float radians_to_degrees(float x) { return static_cast<float>(double(x) * 360.0 * double(k_one_over_two_pi)); }
float degrees_to_radians(float x) { return static_cast<float>(double(x) * double(k_two_pi) * double(k_one_over_360)); }

// Maps any angle into [0, 1) turns: −0.25 gives 0.75, and 1.25 gives 0.25.
float normalize_rotation(float x) {
    const float r = x - std::floor(x);
    // A tiny negative angle would round up to a whole turn.
    return r < 1.0f ? r : 0.0f;
}

}  // namespace me
