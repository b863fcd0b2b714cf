// The engine's small math values: vectors, quaternions, 2D affine and 4x4
// matrices, colours and 16.16 fixed-point numbers.
//
// Rotations are measured in turns (1 turn = 2 pi radians = 360 degrees); the
// 2 pi used to convert them is the single-precision constant 6.2831855.
#pragma once
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace me {

constexpr float k_two_pi = 6.2831855f;
constexpr float k_pi = 3.1415927f;

// Saturating float -> integer conversions: values beyond the range clamp to
// its ends, NaN gives 0, everything else is truncated toward zero.
int32_t saturate_float_to_int32(double value);
int64_t saturate_float_to_int64(double value);

struct Vec2 {
    float x = 0.0f, y = 0.0f;

    Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}

    Vec2 operator+(const Vec2& o) const { return {x + o.x, y + o.y}; }
    Vec2 operator-(const Vec2& o) const { return {x - o.x, y - o.y}; }
    Vec2 operator*(float s) const { return {x * s, y * s}; }
    Vec2& operator+=(const Vec2& o) { x += o.x; y += o.y; return *this; }
    Vec2& operator-=(const Vec2& o) { x -= o.x; y -= o.y; return *this; }
    bool operator==(const Vec2& o) const { return x == o.x && y == o.y; }
    bool operator!=(const Vec2& o) const { return !(*this == o); }

    float dot(const Vec2& o) const { return x * o.x + y * o.y; }
    float length() const;
    // v / length, or (0, 0) when the length is at most 1/65536.
    Vec2 safe_normalized() const;
};

struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator-() const { return {-x, -y, -z}; }
    Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vec3& operator+=(const Vec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vec3& operator-=(const Vec3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    bool operator==(const Vec3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vec3& o) const { return !(*this == o); }

    float dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
    Vec3 cross(const Vec3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    float length() const;
    // v / length, or (0, 0, 0) when the length is at most 1/65536.
    Vec3 safe_normalized() const;
};

struct Vec4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

    Vec4() = default;
    constexpr Vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    bool operator==(const Vec4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const Vec4& o) const { return !(*this == o); }
};

// A 3x3 float matrix in column-major order: m[c * 3 + r] is row r of column c.
struct Matrix3 {
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    float& at(int row, int col) { return m[col * 3 + row]; }
    float at(int row, int col) const { return m[col * 3 + row]; }
    static Matrix3 identity() { return Matrix3(); }
    // Rotation about z by an angle in turns.
    static Matrix3 rotation_z(float turns);
    // a x b.
    static Matrix3 multiply(const Matrix3& a, const Matrix3& b);
    Vec3 transform(const Vec3& v) const;
};

// Unit quaternions (x, y, z, w); the identity is (0, 0, 0, 1).
struct Quaternion {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

    Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    bool operator==(const Quaternion& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const Quaternion& o) const { return !(*this == o); }
};

// p (x) q: the Hamilton product.
Quaternion quaternion_product(const Quaternion& p, const Quaternion& q);
// The engine's product routine: (a, b) gives b (x) a (the second operand on
// the left, so `a` is applied first).
Quaternion quaternion_multiply(const Quaternion& a, const Quaternion& b);
// v rotated by the unit quaternion q (q v q^-1):
// 2(q.v)q + (w^2 - |q|^2)v + 2w(q x v), with q = (x, y, z).
Vec3 quaternion_rotate_vector(const Quaternion& q, const Vec3& v);
// The rotation matrix of a unit quaternion (column-major).
Matrix3 quaternion_to_matrix3(const Quaternion& q);
// The quaternion of a rotation matrix (column-major), normalised.
Quaternion matrix3_to_quaternion(const Matrix3& m);
// Divides by the length and negates all four components when w < 0.
Quaternion quaternion_normalize_positive_w(const Quaternion& q);
// qZ(a) (x) qX(b) (x) qY(c): the first angle turns about z, the second about
// x, the third about y; all in turns.
Quaternion quaternion_from_euler_turns(float a, float b, float c);
// Yaw atan2(-x, y) and pitch asin(z) of the direction normalised (of any
// length), as Euler turns (yaw, pitch, 0): its forward vector is the
// direction normalised. The zero vector gives the identity.
Quaternion quaternion_from_forward_vector(const Vec3& direction);

// A 2x3 matrix of 2D transforms, kept as three columns.
struct Affine2d {
    Vec2 x_axis{1.0f, 0.0f};
    Vec2 y_axis{0.0f, 1.0f};
    Vec2 translation{0.0f, 0.0f};

    static Affine2d identity() { return Affine2d(); }
    static Affine2d scale(float sx, float sy);
    // x axis (cos t, sin t), y axis (-sin t, cos t), t = turns x 2 pi.
    static Affine2d rotation(float turns);
    // a x b: b is applied first, then a.
    static Affine2d multiply(const Affine2d& a, const Affine2d& b);
    // Rotates all three columns of m (translation included) by `turns`:
    // each pair (a, b) becomes (cos t a - sin t b, cos t b + sin t a).
    static void rotate(Affine2d& m, float turns);

    Vec2 transform_point(const Vec2& p) const {
        return {x_axis.x * p.x + y_axis.x * p.y + translation.x, x_axis.y * p.x + y_axis.y * p.y + translation.y};
    }
    Vec2 transform_vector(const Vec2& p) const {
        return {x_axis.x * p.x + y_axis.x * p.y, x_axis.y * p.x + y_axis.y * p.y};
    }
    bool operator==(const Affine2d& o) const {
        return x_axis == o.x_axis && y_axis == o.y_axis && translation == o.translation;
    }
};

// A 4x4 float matrix in column-major order: m[c * 4 + r] is row r of column
// c, so m[12], m[13], m[14] hold the translation. The layout is the one
// OpenGL takes.
struct Matrix4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    float& at(int row, int col) { return m[col * 4 + row]; }
    float at(int row, int col) const { return m[col * 4 + row]; }
    const float* data() const { return m; }

    static Matrix4 identity() { return Matrix4(); }
    static Matrix4 translation(float x, float y, float z);
    static Matrix4 scale(float x, float y, float z);
    // Rotation about z by an angle in turns.
    static Matrix4 rotation_z(float turns);
    // The 3x3 in the upper left; the rest of the identity.
    static Matrix4 from_matrix3(const Matrix3& r);
    // The 2D transform in the x-y plane (z and w untouched).
    static Matrix4 from_affine2d(const Affine2d& a);
    // second x first: `first` is applied first, then `second`.
    static Matrix4 multiply(const Matrix4& first, const Matrix4& second);
    void assign(const Matrix4& o) { *this = o; }

    // (p, 1) through the matrix; the result's x, y, z (no division by w).
    Vec3 transform_point(const Vec3& p) const;
    // The product of the matrix with a four-vector.
    Vec4 transform(const Vec4& v) const;
    bool operator==(const Matrix4& o) const;
    bool operator!=(const Matrix4& o) const { return !(*this == o); }
};

// Four floats, each 1.0 when not given.
struct Color {
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;

    Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
    bool operator==(const Color& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const Color& o) const { return !(*this == o); }

    // 32-bit vertex colour: each component x 255 truncated toward zero (kept
    // within 0 to 255, NaN giving 0), red in the lowest byte, alpha in the
    // highest. Every quad's colour is packed, so this is inline and without
    // branches.
    uint32_t pack() const;
    // The same colour with r, g, b multiplied by a.
    Color premultiplied() const { return {r * a, g * a, b * a, a}; }
};

// The product of a component with 255 is exact in double precision; in
// single precision it is rounded, but for components held within 0..1
// first, the rounded product never reaches the next whole number, so the
// truncated byte is the same (every float bit pattern is checked by a test).
// Clamping first also turns NaN into 0 (max takes its second operand then).
inline uint32_t Color::pack() const {
#if defined(__SSE2__)
    static_assert(sizeof(Color) == 4 * sizeof(float), "a colour is four packed floats");
    const __m128 c = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(&r), _mm_setzero_ps()), _mm_set1_ps(1.0f));
    const __m128i words = _mm_cvttps_epi32(_mm_mul_ps(c, _mm_set1_ps(255.0f)));
    const __m128i halves = _mm_packs_epi32(words, words);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(halves, halves)));
#else
    const auto channel = [](float v) {
        const double d = static_cast<double>(v) * 255.0;
        return static_cast<uint32_t>(d > 0.0 ? (d < 255.0 ? d : 255.0) : 0.0);
    };
    return channel(r) | (channel(g) << 8) | (channel(b) << 16) | (channel(a) << 24);
#endif
}

// Remembers the last colour it packed: a run of quads in one colour packs
// it once. Colours that compare equal pack alike; NaN never compares equal
// and is packed each time.
class ColorPackCache {
public:
    uint32_t pack(const Color& c) {
#if defined(__SSE2__)
        const bool same = _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(&c.r), _mm_loadu_ps(&last_.r))) == 0;
#else
        const bool same = c == last_;
#endif
        if (!same) {
            last_ = c;
            packed_ = c.pack();
        }
        return packed_;
    }

private:
    Color last_{1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t packed_ = 0xFFFFFFFFu;
};

// Signed 16.16 fixed point (value = raw / 65536). Scripts hold fixed values
// as plain integers; the routines below work on raw 32-bit values and keep
// the low 32 bits of their results.
struct Fixed {
    // floor(sqrt(v x 65536)) for a non-negative 16.16 value held in 64 bits,
    // by the bitwise integer square root (40 steps of two radicand bits);
    // truncated to 32 bits. Negative input gives 0.
    static int32_t sqrt(int64_t v);

    // n x 65536, wrapped to 32 bits.
    static int32_t from_int(int64_t n);
    // x x 65536 truncated toward zero; saturated at the 32-bit range.
    static int32_t from_float(double x);
    static float to_float(int32_t f);
    // f >> 16 with sign (rounds toward minus infinity).
    static int32_t to_int(int32_t f);
    // (a x 65536) / b in 64 bits, truncated toward zero, low 32 bits kept.
    // False (and *out untouched) when b is 0.
    static bool from_int_division(int64_t a, int64_t b, int32_t* out);
    // (a x b in 64 bits) >> 16 with sign, low 32 bits kept.
    static int32_t mul(int32_t a, int32_t b);
    // (a x 65536 in 64 bits) / b, truncated toward zero, low 32 bits kept.
    // False (and *out untouched) when b is 0.
    static bool div(int32_t a, int32_t b, int32_t* out);
    // a + (((b - a) x t in 64 bits) >> 16), b - a and the sum wrapped to 32 bits.
    static int32_t lerp(int32_t a, int32_t b, int32_t t);
    // -1, 0 or 1: the sign of ux.vx + uy.vy computed exactly (raw products).
    static int32_t dot_product_sign(int32_t ux, int32_t uy, int32_t vx, int32_t vy);
    // sqrt of (x^2 >> 16) + (y^2 >> 16) + (z^2 >> 16), squares and sum in 64 bits.
    static int32_t length3(int32_t x, int32_t y, int32_t z);
};

// Rotations are measured in turns. The conversion constants are
// single-precision; each product is formed in double precision and rounded
// to float once.
float degrees_to_rotation(float degrees);
float radians_to_rotation(float radians);
float rotation_to_radians(float turns);
float rotation_to_degrees(float turns);
float radians_to_degrees(float radians);
float degrees_to_radians(float degrees);
// x - floor(x), in [0, 1).
float normalize_rotation(float turns);

}  // namespace me
