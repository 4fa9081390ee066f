/*
 * Computes bounds and normals for triangle meshes, checks their arrays, and builds the primitive
 * shapes. Sphere makes a half-circle profile and hands it to Lathe, which sweeps it round the y
 * axis; Box and Quad fill the arrays directly. Front faces are wound clockwise in a left-handed
 * frame throughout, and the normal calculation depends on that order.
 */
#include "engine/world/mesh.h"

#include <cmath>

namespace engine {

void Mesh::RecalculateBounds() {
    if (vertices.empty()) {
        bounds_ = Bounds();
        return;
    }
    // Starting from a real vertex keeps the origin out of the box of a mesh that lies away from
    // it.
    Vector3 mn = vertices[0], mx = vertices[0];
    for (const Vector3& v : vertices) {
        mn = Vector3::Min(mn, v);
        mx = Vector3::Max(mx, v);
    }
    bounds_ = Bounds::MinMax(mn, mx);
}

void Mesh::RecalculateNormals() {
    normals.assign(vertices.size(), Vector3::zero());
    for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
        uint32_t a = triangles[i], b = triangles[i + 1], c = triangles[i + 2];
        if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size()) continue;
        // Clockwise front faces in a left-handed frame: (b - a) x (c - a) points outwards.
        Vector3 n = Vector3::Cross(vertices[b] - vertices[a], vertices[c] - vertices[a]);
        // The cross product is left unnormalised: its length is twice the triangle's area, so
        // large faces weigh more in the shared normal.
        normals[a] += n;
        normals[b] += n;
        normals[c] += n;
    }
    for (Vector3& n : normals) n = n.normalized();
    MarkChanged();
}

bool Mesh::IsValid() const {
    const size_t n = vertices.size();
    if ((!normals.empty() && normals.size() != n) || (!uv.empty() && uv.size() != n) ||
        (!colors.empty() && colors.size() != n) || triangles.size() % 3 != 0)
        return false;
    for (uint32_t i : triangles)
        if (i >= n) return false;
    return true;
}

std::shared_ptr<Mesh> Mesh::Box(Vector3 size) {
    auto m = std::make_shared<Mesh>();
    m->name = "Box";
    Vector3 h = size * 0.5f;
    // Each face: its normal and two axes across it.
    struct Face {
        Vector3 n, u, v;
    };
    const Face faces[6] = {
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Face& f : faces) {
        uint32_t base = static_cast<uint32_t>(m->vertices.size());
        for (int i = 0; i < 4; ++i) {
            // The corners go round the face: (-,-), (+,-), (+,+), (-,+), giving uv (0,0), (1,0),
            // (1,1), (0,1).
            float su = (i == 1 || i == 2) ? 1.0f : -1.0f;
            float sv = (i >= 2) ? 1.0f : -1.0f;
            Vector3 p = Vector3::Scale(f.n + f.u * su + f.v * sv, h);
            m->vertices.push_back(p);
            m->normals.push_back(f.n);
            m->uv.push_back({(su + 1) / 2, (sv + 1) / 2});
        }
        // Front faces are clockwise seen from outside: Cross(b - a, c - a) along the normal.
        Vector3 c = Vector3::Cross(f.u, f.v);
        // The sign decides the winding. For the +x face u is +z and v is +y, so their cross
        // product is -x and the second index order is used.
        if (Vector3::Dot(c, f.n) > 0) {
            for (uint32_t t : {0u, 1u, 2u, 0u, 2u, 3u}) m->triangles.push_back(base + t);
        } else {
            for (uint32_t t : {0u, 2u, 1u, 0u, 3u, 2u}) m->triangles.push_back(base + t);
        }
    }
    m->RecalculateBounds();
    return m;
}

std::shared_ptr<Mesh> Mesh::Lathe(const std::vector<Vector2>& profile, int segments,
                                  std::string name) {
    auto m = std::make_shared<Mesh>();
    m->name = std::move(name);
    segments = std::max(segments, 3);
    const int rows = static_cast<int>(profile.size());
    if (rows < 2) return m;
    for (int r = 0; r < rows; ++r) {
        // The last column repeats the first one's positions so that u can end at 1 there instead
        // of jumping back to 0; 24 segments give 25 columns.
        for (int s = 0; s <= segments; ++s) {
            float a = 2 * kPi * s / segments;
            Vector2 p = profile[r];
            m->vertices.push_back({p.x * std::sin(a), p.y, p.x * std::cos(a)});
            m->uv.push_back({static_cast<float>(s) / segments, static_cast<float>(r) / (rows - 1)});
        }
    }
    const uint32_t stride = static_cast<uint32_t>(segments + 1);
    for (int r = 0; r + 1 < rows; ++r) {
        for (int s = 0; s < segments; ++s) {
            // a and b are neighbours on one ring, c and d the points above them. With a stride of
            // 25, row 1 and segment 2 give 27, 28, 52 and 53.
            uint32_t a = r * stride + s, b = a + 1, c = a + stride, d = c + 1;
            // Clockwise seen from outside: Cross(b - a, c - a) points away from the axis.
            m->triangles.insert(m->triangles.end(), {a, b, c, b, d, c});
        }
    }
    auto cap = [&](int row, bool top) {
        // A profile end on the axis is already closed, so a cap there would have no area.
        if (profile[row].x <= 1e-5f) return;
        uint32_t centre = static_cast<uint32_t>(m->vertices.size());
        m->vertices.push_back({0, profile[row].y, 0});
        m->uv.push_back({0.5f, top ? 1.0f : 0.0f});
        for (int s = 0; s < segments; ++s) {
            // The cap reuses the wall's ring vertices, so the normals computed below blend across
            // the rim.
            uint32_t a = row * stride + s, b = a + 1;
            if (top)
                m->triangles.insert(m->triangles.end(), {centre, a, b});
            else
                m->triangles.insert(m->triangles.end(), {centre, b, a});
        }
    };
    cap(0, false);
    cap(rows - 1, true);
    // This must follow the caps, since it sizes the normals to the vertices present and sums over
    // all triangles.
    m->RecalculateNormals();
    m->RecalculateBounds();
    return m;
}

std::shared_ptr<Mesh> Mesh::Sphere(float radius, int segments, int rings) {
    rings = std::max(rings, 2);
    std::vector<Vector2> profile;
    for (int r = 0; r <= rings; ++r) {
        float a = kPi * r / rings;  // from the bottom pole up
        profile.push_back({radius * std::sin(a), -radius * std::cos(a)});
    }
    // The sine of a rounded pi is not exactly 0; this puts the pole points exactly on the axis.
    profile.front().x = 0;
    profile.back().x = 0;
    auto m = Lathe(profile, segments, "Sphere");
    // Exact normals for a sphere.
    for (size_t i = 0; i < m->vertices.size(); ++i) m->normals[i] = m->vertices[i].normalized();
    return m;
}

std::shared_ptr<Mesh> Mesh::Quad(float width, float height) {
    auto m = std::make_shared<Mesh>();
    m->name = "Quad";
    float w = width / 2, h = height / 2;
    m->vertices = {{-w, -h, 0}, {w, -h, 0}, {w, h, 0}, {-w, h, 0}};
    m->normals.assign(4, {0, 0, -1});
    m->uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Clockwise seen from -z.
    m->triangles = {0, 2, 1, 0, 3, 2};
    m->RecalculateBounds();
    return m;
}

}  // namespace engine
