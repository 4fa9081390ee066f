/*
 * Builds rotations and 4x4 matrices and applies matrices to points and vectors. A quaternion
 * becomes a matrix in Rotate, TRS multiplies that with translation and scale, and the point and
 * vector helpers run through the Vector4 product with w set to 1 or 0. LookRotation and inverse
 * answer degenerate input with the identity, so a caller gets no other sign of failure. Nothing
 * here keeps state between calls.
 */
#include "engine/runtime/math.h"

namespace engine {

// Builds an orthonormal basis and reads the quaternion off it. Forward (0,0,1) with up (0,1,0)
// gives r = (1,0,0), u = (0,1,0), trace 3, s = 4 and so q = (0,0,0,1).
Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 up) {
    Vector3 f = forward.normalized();
    if (f.sqrMagnitude() < 1e-12f) return identity();
    Vector3 r = Vector3::Cross(up, f).normalized();
    if (r.sqrMagnitude() < 1e-12f) {
        // Forward parallel to up: any right vector will do.
        r = Vector3::Cross(std::fabs(f.y) < 0.9f ? Vector3::up() : Vector3::right(), f)
                .normalized();
    }
    Vector3 u = Vector3::Cross(f, r);
    // Columns r, u, f form the rotation matrix.
    float m00 = r.x, m01 = u.x, m02 = f.x;
    float m10 = r.y, m11 = u.y, m12 = f.y;
    float m20 = r.z, m21 = u.z, m22 = f.z;
    float trace = m00 + m11 + m22;
    Quaternion q;
    // The branches pick a large component to divide by, which keeps s well away from zero. A half
    // turn about x has diagonal 1, -1, -1: the trace is -1, so the second branch runs with s = 4
    // and gives x = 1.
    if (trace > 0) {
        float s = std::sqrt(trace + 1.0f) * 2;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q.normalized();
}

Quaternion Quaternion::Slerp(const Quaternion& a, const Quaternion& bIn, float t) {
    t = Clamp01(t);
    Quaternion b = bIn;
    float d = Dot(a, b);
    // q and -q are the same rotation; flipping b makes the blend take the shorter arc.
    if (d < 0) {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    // Near d = 1, sin(theta) nears zero and the weights below lose precision, so a normalised
    // straight blend is used. This also keeps acos from seeing a d above 1.
    if (d > 0.9995f) {
        Quaternion r{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                     a.w + (b.w - a.w) * t};
        return r.normalized();
    }
    float theta = std::acos(d);
    float s = std::sin(theta);
    float wa = std::sin((1 - t) * theta) / s;
    float wb = std::sin(t * theta) / s;
    return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

Quaternion Quaternion::FromToRotation(Vector3 from, Vector3 to) {
    Vector3 f = from.normalized();
    Vector3 t = to.normalized();
    float d = Vector3::Dot(f, t);
    if (d > 1 - 1e-6f) return identity();
    // For opposite vectors the cross product and 1 + d both vanish, so this makes a half turn
    // about a perpendicular axis. The second axis covers f lying along x.
    if (d < -1 + 1e-6f) {
        Vector3 axis = Vector3::Cross(Vector3::right(), f);
        if (axis.sqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::up(), f);
        return AngleAxis(180, axis);
    }
    Vector3 c = Vector3::Cross(f, t);
    // (c, 1 + d) is a multiple of the half-angle quaternion, so normalising it avoids
    // trigonometry. Right to up gives (0,0,1,1), which is 90 degrees about z.
    return Quaternion{c.x, c.y, c.z, 1 + d}.normalized();
}

Vector3 Quaternion::eulerAngles() const {
    // Inverse of Euler(): q = Y * X * Z.
    Quaternion q = normalized();
    float sinX = 2 * (q.w * q.x - q.y * q.z);
    float ex, ey, ez;
    // Within about 0.8 degrees of straight up or down, y and z turn about the same axis, so z is
    // set to 0 and y takes the whole turn.
    if (std::fabs(sinX) >= 0.9999f) {
        ex = std::copysign(kPi / 2, sinX);
        ey = std::atan2(-2 * (q.x * q.z - q.w * q.y), 1 - 2 * (q.y * q.y + q.z * q.z));
        ez = 0;
    } else {
        ex = std::asin(sinX);
        ey = std::atan2(2 * (q.x * q.z + q.w * q.y), 1 - 2 * (q.x * q.x + q.y * q.y));
        ez = std::atan2(2 * (q.x * q.y + q.w * q.z), 1 - 2 * (q.x * q.x + q.z * q.z));
    }
    // Turns -90 into 270. The loop order matters: a tiny negative angle can round to exactly 360
    // after the addition, and the second loop then brings it to 0.
    auto wrap = [](float rad) {
        float deg = rad * kRad2Deg;
        while (deg < 0) deg += 360;
        while (deg >= 360) deg -= 360;
        return deg;
    };
    return {wrap(ex), wrap(ey), wrap(ez)};
}

Matrix4x4 Matrix4x4::Translate(Vector3 t) {
    Matrix4x4 r;
    r.m[3][0] = t.x;
    r.m[3][1] = t.y;
    r.m[3][2] = t.z;
    return r;
}

Matrix4x4 Matrix4x4::Rotate(const Quaternion& qIn) {
    // A quaternion that is not unit length would otherwise add scale to the matrix.
    Quaternion q = qIn.normalized();
    float x = q.x, y = q.y, z = q.z, w = q.w;
    Matrix4x4 r;
    r(0, 0) = 1 - 2 * (y * y + z * z);
    r(0, 1) = 2 * (x * y - z * w);
    r(0, 2) = 2 * (x * z + y * w);
    r(1, 0) = 2 * (x * y + z * w);
    r(1, 1) = 1 - 2 * (x * x + z * z);
    r(1, 2) = 2 * (y * z - x * w);
    r(2, 0) = 2 * (x * z - y * w);
    r(2, 1) = 2 * (y * z + x * w);
    r(2, 2) = 1 - 2 * (x * x + y * y);
    return r;
}

Matrix4x4 Matrix4x4::Scale(Vector3 s) {
    Matrix4x4 r;
    r.m[0][0] = s.x;
    r.m[1][1] = s.y;
    r.m[2][2] = s.z;
    return r;
}

Matrix4x4 Matrix4x4::TRS(Vector3 t, const Quaternion& q, Vector3 s) {
    // Read right to left: a point is scaled, then rotated, then translated.
    return Translate(t) * Rotate(q) * Scale(s);
}

// The view looks down negative z, since w becomes -z. With zNear 1 and zFar 3, z = -1 gives -1 / 1
// = -1 and z = -3 gives 3 / 3 = 1.
Matrix4x4 Matrix4x4::Perspective(float fovDeg, float aspect, float zNear, float zFar) {
    float f = 1.0f / std::tan(fovDeg * kDeg2Rad / 2);
    Matrix4x4 r;
    r(0, 0) = f / aspect;
    r(1, 1) = f;
    r(2, 2) = -(zFar + zNear) / (zFar - zNear);
    r(2, 3) = -2 * zFar * zNear / (zFar - zNear);
    r(3, 2) = -1;
    r(3, 3) = 0;
    return r;
}

Matrix4x4 Matrix4x4::operator*(const Matrix4x4& o) const {
    Matrix4x4 r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += (*this)(row, k) * o(k, col);
            r(row, col) = sum;
        }
    return r;
}

Vector4 Matrix4x4::operator*(Vector4 v) const {
    const float in[4] = {v.x, v.y, v.z, v.w};
    float out[4];
    for (int row = 0; row < 4; ++row) {
        out[row] = 0;
        for (int k = 0; k < 4; ++k) out[row] += (*this)(row, k) * in[k];
    }
    return {out[0], out[1], out[2], out[3]};
}

Vector3 Matrix4x4::MultiplyPoint(Vector3 p) const {
    Vector4 r = *this * Vector4{p.x, p.y, p.z, 1};
    // A point with w = 0 has no finite image; it is returned undivided.
    float w = r.w != 0 ? r.w : 1;
    return {r.x / w, r.y / w, r.z / w};
}

Vector3 Matrix4x4::MultiplyPoint3x4(Vector3 p) const {
    Vector4 r = *this * Vector4{p.x, p.y, p.z, 1};
    return {r.x, r.y, r.z};
}

Vector3 Matrix4x4::MultiplyVector(Vector3 v) const {
    // With w = 0 the translation column drops out.
    Vector4 r = *this * Vector4{v.x, v.y, v.z, 0};
    return {r.x, r.y, r.z};
}

Matrix4x4 Matrix4x4::inverse() const {
    // Gauss-Jordan with partial pivoting; a singular matrix gives the identity.
    float a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = (*this)(r, c);
            a[r][c + 4] = r == c ? 1.0f : 0.0f;
        }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        // Even the largest candidate is close to zero, so the column cannot be solved.
        if (std::fabs(a[pivot][c]) < 1e-12f) return identity();
        if (pivot != c)
            for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[pivot][k]);
        float inv = 1.0f / a[c][c];
        for (int k = 0; k < 8; ++k) a[c][k] *= inv;
        // Clears the column above the pivot as well as below it, so no back substitution is needed
        // and the right half ends up as the inverse.
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            float f = a[r][c];
            if (f == 0) continue;
            for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
        }
    }
    Matrix4x4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out(r, c) = a[r][c + 4];
    return out;
}

bool Matrix4x4::operator==(const Matrix4x4& o) const {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (m[c][r] != o.m[c][r]) return false;
    return true;
}

}  // namespace engine
