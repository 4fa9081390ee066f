/*
 * Supplies the vector, quaternion, colour, rectangle and matrix arithmetic, mostly inline, with
 * the longer rotation and matrix routines defined in math.cpp. The types are plain values without
 * shared state. Public angles are in degrees and are turned into radians inside. In products of
 * quaternions or matrices the right-hand operand acts first, and vectors stand on the right.
 * Equality operators compare components exactly; Approximately is the tolerant test for single
 * floats.
 */
#pragma once

#include <algorithm>
#include <cmath>

// Plain value types for positions, rotations, colours and rectangles. Left-handed, y up.
namespace engine {

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kDeg2Rad = kPi / 180.0f;
inline constexpr float kRad2Deg = 180.0f / kPi;

inline float Clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}
// Clamps t, so Lerp(10, 20, 1.5) is 20, where LerpUnclamped gives 25.
inline float Lerp(float a, float b, float t) {
    return a + (b - a) * Clamp01(t);
}
inline float LerpUnclamped(float a, float b, float t) {
    return a + (b - a) * t;
}
// Undoes Lerp. It also works for a falling range: a = 10, b = 0, v = 2.5 gives -7.5 / -10 = 0.75.
// An empty range returns 0 instead of dividing by zero.
inline float InverseLerp(float a, float b, float v) {
    return a == b ? 0.0f : Clamp01((v - a) / (b - a));
}
// The tolerance is relative for values above 1 and a fixed 1e-6 below that. Near 1000 a difference
// under about 0.001 passes.
inline bool Approximately(float a, float b) {
    return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), 1e-6f);
}

struct Vector2 {
    float x = 0;
    float y = 0;

    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}

    static constexpr Vector2 zero() { return {0, 0}; }
    static constexpr Vector2 one() { return {1, 1}; }
    static constexpr Vector2 up() { return {0, 1}; }
    static constexpr Vector2 right() { return {1, 0}; }

    constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator-() const { return {-x, -y}; }
    constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
    Vector2& operator+=(Vector2 o) { return *this = *this + o; }
    Vector2& operator-=(Vector2 o) { return *this = *this - o; }
    Vector2& operator*=(float s) { return *this = *this * s; }
    Vector2& operator/=(float s) { return *this = *this / s; }
    constexpr bool operator==(const Vector2&) const = default;

    float magnitude() const { return std::sqrt(x * x + y * y); }
    constexpr float sqrMagnitude() const { return x * x + y * y; }
    // A vector of length 1e-5 or less becomes zero instead of being blown up from rounding noise.
    // Callers can test the result for zero to detect a missing direction.
    Vector2 normalized() const {
        float m = magnitude();
        return m > 1e-5f ? *this / m : zero();
    }
    static constexpr float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
    static float Distance(Vector2 a, Vector2 b) { return (a - b).magnitude(); }
    static Vector2 Lerp(Vector2 a, Vector2 b, float t) {
        t = Clamp01(t);
        return a + (b - a) * t;
    }
    // Multiplies component by component, unlike Dot, which sums the products.
    static constexpr Vector2 Scale(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
    static Vector2 Min(Vector2 a, Vector2 b) { return {std::min(a.x, b.x), std::min(a.y, b.y)}; }
    static Vector2 Max(Vector2 a, Vector2 b) { return {std::max(a.x, b.x), std::max(a.y, b.y)}; }
};
constexpr Vector2 operator*(float s, Vector2 v) {
    return v * s;
}

struct Vector3 {
    float x = 0;
    float y = 0;
    float z = 0;

    constexpr Vector3() = default;
    // z may be left out, so a two-value list makes a vector in the z = 0 plane.
    constexpr Vector3(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}
    // Implicit because nothing is lost; the conversion back to Vector2 is explicit because it
    // drops z.
    constexpr Vector3(Vector2 v) : x(v.x), y(v.y), z(0) {}

    static constexpr Vector3 zero() { return {0, 0, 0}; }
    static constexpr Vector3 one() { return {1, 1, 1}; }
    static constexpr Vector3 up() { return {0, 1, 0}; }
    static constexpr Vector3 down() { return {0, -1, 0}; }
    static constexpr Vector3 right() { return {1, 0, 0}; }
    static constexpr Vector3 left() { return {-1, 0, 0}; }
    static constexpr Vector3 forward() { return {0, 0, 1}; }
    static constexpr Vector3 back() { return {0, 0, -1}; }

    constexpr Vector3 operator+(Vector3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(Vector3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vector3& operator+=(Vector3 o) { return *this = *this + o; }
    Vector3& operator-=(Vector3 o) { return *this = *this - o; }
    Vector3& operator*=(float s) { return *this = *this * s; }
    Vector3& operator/=(float s) { return *this = *this / s; }
    constexpr bool operator==(const Vector3&) const = default;
    constexpr explicit operator Vector2() const { return {x, y}; }

    float magnitude() const { return std::sqrt(x * x + y * y + z * z); }
    constexpr float sqrMagnitude() const { return x * x + y * y + z * z; }
    Vector3 normalized() const {
        float m = magnitude();
        return m > 1e-5f ? *this / m : zero();
    }
    static constexpr float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // Right cross up gives (0,0,1), which is forward. Swapping the operands flips the sign, and
    // parallel inputs give zero, which LookRotation and FromToRotation have to handle.
    static constexpr Vector3 Cross(Vector3 a, Vector3 b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static float Distance(Vector3 a, Vector3 b) { return (a - b).magnitude(); }
    static Vector3 Lerp(Vector3 a, Vector3 b, float t) {
        t = Clamp01(t);
        return a + (b - a) * t;
    }
    static constexpr Vector3 Scale(Vector3 a, Vector3 b) {
        return {a.x * b.x, a.y * b.y, a.z * b.z};
    }
    static Vector3 Min(Vector3 a, Vector3 b) {
        return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
    }
    static Vector3 Max(Vector3 a, Vector3 b) {
        return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
    }
    // Angle in degrees between two directions.
    static float Angle(Vector3 a, Vector3 b) {
        // One square root covers both lengths, so the inputs need not be normalised.
        float d = std::sqrt(a.sqrMagnitude() * b.sqrMagnitude());
        // An angle with a zero vector is undefined; 0 is returned instead of dividing by zero.
        if (d < 1e-15f) return 0;
        // Rounding can push the cosine just past 1 or -1, where acos would return NaN.
        return std::acos(std::clamp(Dot(a, b) / d, -1.0f, 1.0f)) * kRad2Deg;
    }
};
constexpr Vector3 operator*(float s, Vector3 v) {
    return v * s;
}

struct Vector4 {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 0;
    constexpr bool operator==(const Vector4&) const = default;
};

// Rotation stored as x, y, z, w, with w last in brace lists; the default value is the identity.
// Rotating a vector assumes unit length, so a quaternion put together by hand should go through
// normalized() first.
struct Quaternion {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 1;

    static constexpr Quaternion identity() { return {0, 0, 0, 1}; }

    // Combines rotations: (a * b) * v rotates v by b and then by a for unit quaternions. Order
    // matters, as Euler relies on.
    constexpr Quaternion operator*(const Quaternion& q) const {
        return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y + y * q.w + z * q.x - x * q.z,
                w * q.z + z * q.w + x * q.y - y * q.x, w * q.w - x * q.x - y * q.y - z * q.z};
    }
    // Holds for unit quaternions only. A 90 degree turn about y, (0, 0.707, 0, 0.707), on (0,0,1)
    // gives t = (1.414,0,0); adding t * w gives (1,0,1), and the last cross product (0,0,-1)
    // leaves (1,0,0).
    constexpr Vector3 operator*(Vector3 v) const {
        // v' = v + 2w(q x v) + 2 q x (q x v)
        Vector3 q{x, y, z};
        Vector3 t = Vector3::Cross(q, v) * 2.0f;
        return v + t * w + Vector3::Cross(q, t);
    }
    constexpr bool operator==(const Quaternion&) const = default;

    // The axis may have any length above the cutoff in normalized(). Half the angle is used
    // because the quaternion acts twice on a vector.
    static Quaternion AngleAxis(float degrees, Vector3 axis) {
        Vector3 n = axis.normalized();
        float h = degrees * kDeg2Rad * 0.5f;
        float s = std::sin(h);
        return {n.x * s, n.y * s, n.z * s, std::cos(h)};
    }
    // Rotation by z, then x, then y degrees (each about the fixed axes).
    static Quaternion Euler(float xDeg, float yDeg, float zDeg) {
        return AngleAxis(yDeg, Vector3::up()) * AngleAxis(xDeg, Vector3::right()) *
               AngleAxis(zDeg, Vector3::forward());
    }
    static Quaternion Euler(Vector3 e) { return Euler(e.x, e.y, e.z); }
    static constexpr Quaternion Inverse(const Quaternion& q) {
        // Dividing by the squared length gives a true inverse even when q is not unit length. For
        // a unit q it is just the conjugate.
        float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
        // Zero has no inverse, so the identity is returned.
        if (n <= 0) return identity();
        return {-q.x / n, -q.y / n, -q.z / n, q.w / n};
    }
    static constexpr float Dot(const Quaternion& a, const Quaternion& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    }
    static float Angle(const Quaternion& a, const Quaternion& b) {
        // The absolute value treats q and -q as the same rotation, and the minimum keeps acos in
        // range after rounding.
        float d = std::min(std::fabs(Dot(a, b)), 1.0f);
        // acos is unreliable near 1, so rotations less than about 0.16 degrees apart count as
        // equal and return 0.
        return d > 1.0f - 1e-6f ? 0.0f : std::acos(d) * 2.0f * kRad2Deg;
    }
    Quaternion normalized() const {
        float n = std::sqrt(x * x + y * y + z * z + w * w);
        if (n < 1e-12f) return identity();
        return {x / n, y / n, z / n, w / n};
    }
    // Rotation whose forward (z) points along `forward`, with y as near `up` as possible.
    static Quaternion LookRotation(Vector3 forward, Vector3 up = Vector3::up());
    // Clamps t to 0..1 and takes the shorter arc. Both inputs should be unit length.
    static Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);
    // The inputs need not be normalised. A zero vector on either side gives the identity.
    static Quaternion FromToRotation(Vector3 from, Vector3 to);
    // Euler angles in degrees (0..360) that Euler() turns back into this rotation.
    Vector3 eulerAngles() const;
};

// Linear float components that the operators do not clamp, so sums and products may leave 0..1.
// The default is opaque black.
struct Color {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 1;

    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}

    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color red() { return {1, 0, 0, 1}; }
    static constexpr Color green() { return {0, 1, 0, 1}; }
    static constexpr Color blue() { return {0, 0, 1, 1}; }
    static constexpr Color yellow() { return {1, 235.0f / 255.0f, 4.0f / 255.0f, 1}; }
    static constexpr Color gray() { return {0.5f, 0.5f, 0.5f, 1}; }
    // From 0..255 components.
    static constexpr Color FromBytes(int r, int g, int b, int a = 255) {
        // Values outside 0..255 are not clamped: 510 becomes 2.
        return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    }

    constexpr Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
    // Scales alpha too; follow with WithAlpha to change brightness alone.
    constexpr Color operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
    constexpr Color operator+(const Color& o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
    constexpr Color operator-(const Color& o) const { return {r - o.r, g - o.g, b - o.b, a - o.a}; }
    constexpr bool operator==(const Color&) const = default;

    static Color Lerp(const Color& a, const Color& b, float t) {
        t = Clamp01(t);
        // b - a may have negative components, which works because the operators do not clamp.
        return a + (b - a) * t;
    }
    constexpr Color WithAlpha(float alpha) const { return {r, g, b, alpha}; }
};

// Rectangle given by a corner and a size. The size may be negative: x = 10 with width -4 spans 6
// to 10. The edge accessors sort the two ends, so Contains and Overlaps work either way.
struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    constexpr Rect() = default;
    constexpr Rect(float x_, float y_, float w_, float h_) : x(x_), y(y_), width(w_), height(h_) {}
    static constexpr Rect MinMax(float xmin, float ymin, float xmax, float ymax) {
        return {xmin, ymin, xmax - xmin, ymax - ymin};
    }

    constexpr float xMin() const { return std::min(x, x + width); }
    constexpr float yMin() const { return std::min(y, y + height); }
    constexpr float xMax() const { return std::max(x, x + width); }
    constexpr float yMax() const { return std::max(y, y + height); }
    // The stored corner, which differs from min() when a size is negative.
    constexpr Vector2 position() const { return {x, y}; }
    constexpr Vector2 size() const { return {width, height}; }
    constexpr Vector2 center() const { return {x + width / 2, y + height / 2}; }
    constexpr Vector2 min() const { return {xMin(), yMin()}; }
    constexpr Vector2 max() const { return {xMax(), yMax()}; }

    // Closed on the minimum edges, open on the maximum ones.
    constexpr bool Contains(Vector2 p) const {
        // The open maximum edge means adjoining rectangles share no point: x = 5 lies in 5..10 but
        // not in 0..5. A rectangle without area contains nothing.
        return p.x >= xMin() && p.x < xMax() && p.y >= yMin() && p.y < yMax();
    }
    // The comparisons are strict, so rectangles that only touch do not overlap. A zero-sized one
    // lying strictly inside another still does.
    constexpr bool Overlaps(const Rect& o) const {
        return o.xMax() > xMin() && o.xMin() < xMax() && o.yMax() > yMin() && o.yMin() < yMax();
    }
    constexpr bool operator==(const Rect&) const = default;
};

// Column-major 4x4 matrix (m[column][row]) acting on column vectors.
struct Matrix4x4 {
    // Each inner list is a column, so the translation sits in m[3][0] to m[3][2]. Starting from
    // the identity lets the builders write just the cells that differ.
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    static constexpr Matrix4x4 identity() { return {}; }
    static Matrix4x4 Translate(Vector3 t);
    static Matrix4x4 Rotate(const Quaternion& q);
    static Matrix4x4 Scale(Vector3 s);
    static Matrix4x4 TRS(Vector3 t, const Quaternion& r, Vector3 s);
    // Perspective projection (vertical field of view in degrees), mapping view z to -1..1.
    static Matrix4x4 Perspective(float fovDeg, float aspect, float zNear, float zFar);

    // Takes row first, the reverse of the storage order, so formulas can follow the usual
    // notation. Indices are not checked and must be 0 to 3.
    float operator()(int row, int col) const { return m[col][row]; }
    float& operator()(int row, int col) { return m[col][row]; }
    Matrix4x4 operator*(const Matrix4x4& o) const;
    Vector4 operator*(Vector4 v) const;
    Vector3 MultiplyPoint(Vector3 p) const;     // with perspective divide
    Vector3 MultiplyPoint3x4(Vector3 p) const;  // affine only
    Vector3 MultiplyVector(Vector3 v) const;
    Matrix4x4 inverse() const;
    bool operator==(const Matrix4x4& o) const;
};

}  // namespace engine
