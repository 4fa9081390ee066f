/*
 * Draws the 3D scene with OpenGL ES into an offscreen framebuffer, lays the Cairo UI over it and
 * copies the result into a Cairo image. Compose drives a frame: for each enabled camera it runs
 * Background, Meshes, Particles and Labels, then composites the UI once, reads the pixels back and
 * collects stale GPU copies. Gpu holds the context, the programs and the caches that the passes
 * share, and it is created on the first call to available(). The order of passes matters because
 * Meshes binds the mesh program and sets the per-camera uniforms that Particles and Labels reuse
 * through Quads.
 */
#include "engine/world/world_renderer.h"

#include <GLES3/gl3.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render/gl_context.h"
#include "engine/render/painter.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/runtime/time.h"
#include "engine/world/camera.h"
#include "engine/world/light.h"
#include "engine/world/particles.h"
#include "engine/world/renderers.h"
#include "engine/world/text_mesh.h"

namespace engine {
namespace {

// Programs of the mesh shader (uProgram).
enum : int { kUnlit = 0, kLit = 1, kSpirit = 2, kSprite = 3, kMissing = 4 };

// The attribute locations 0 to 3 must match SetupVertexLayout, and the uProgram numbers must match
// the enum above. The ripple for program 2 moves the vertex before uModel is applied, so its reach
// scales with the object; normals are left as they were.
const char* kMeshVs = R"(#version 300 es
precision highp float;
precision highp int;
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform mat3 uNormalMat;
uniform int uProgram;
uniform float uTime;
uniform float uWaveStrength;
uniform float uWaveSpeed;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColor;
void main() {
    vec3 p = aPos;
    if (uProgram == 2) {
        // A slow sideways ripple that climbs the body.
        p.x += sin(uTime * uWaveSpeed + aPos.y * 5.0) * uWaveStrength * 0.6;
        p.z += cos(uTime * uWaveSpeed * 0.8 + aPos.y * 4.0) * uWaveStrength * 0.4;
    }
    vec4 world = uModel * vec4(p, 1.0);
    vWorld = world.xyz;
    vNormal = uNormalMat * aNormal;
    vUv = aUv;
    vColor = aColor;
    gl_Position = uViewProj * world;
}
)";

// Programs 0 and 3 stop at colour times texture; 1 and 2 add diffuse light and emission, and 2
// adds rim, noise and dissolve. Premultiplied texels are divided by alpha first, so (0.5, 0.5,
// 0.5, 0.5) becomes (1, 1, 1, 0.5), and the 1e-4 floor avoids dividing by zero. A fragment goes
// when its noise is below uDissolve, so 0 keeps the whole body, and the bright edge fades out over
// the next 0.08 of noise. The step() turns that edge off while uDissolve is under 0.001.
const char* kMeshFs = R"(#version 300 es
precision highp float;
precision highp int;
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
in vec4 vColor;
uniform int uProgram;
uniform vec4 uBaseColor;
uniform vec4 uEmission;
uniform bool uHasTex;
uniform bool uTexPremulBgra;
uniform sampler2D uTex;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform vec3 uCameraPos;
uniform float uTime;
uniform float uDissolve;
uniform float uNoiseScale;
uniform float uNoiseStrength;
uniform float uRimStrength;
uniform vec4 uRimColor;
out vec4 fragColor;

// A cheap smooth pattern in 0..1 standing in for noise (the software rasteriser pays for every
// instruction of every pixel).
float noise(vec3 x) {
    float a = sin(x.x * 1.7 + sin(x.y * 1.3)) * sin(x.y * 2.1 + sin(x.z * 1.1)) * sin(x.z * 1.9 + x.x * 0.7);
    return 0.5 + 0.5 * a;
}

void main() {
    if (uProgram == 4) {
        fragColor = vec4(1.0, 0.0, 1.0, 1.0);
        return;
    }
    vec4 base = uBaseColor * vColor;
    if (uHasTex) {
        // Images are stored top row first; uv v = 0 is the image's bottom edge.
        vec4 t = texture(uTex, vec2(vUv.x, 1.0 - vUv.y));
        if (uTexPremulBgra) {
            t = t.bgra;
            t.rgb /= max(t.a, 1e-4);
        }
        base *= t;
    }
    vec3 rgb = base.rgb;
    float a = base.a;
    if (uProgram == 1 || uProgram == 2) {
        vec3 n = normalize(vNormal);
        float diff = max(dot(n, -uLightDir), 0.0);
        rgb = rgb * (uAmbient + uLightColor * diff) + uEmission.rgb;
    }
    if (uProgram == 2) {
        vec3 v = normalize(uCameraPos - vWorld);
        float facing = abs(dot(normalize(vNormal), v));
        float rim = pow(1.0 - facing, 2.0);
        float nz = noise(vWorld * uNoiseScale + vec3(0.0, uTime * 0.35, 0.0));
        if (nz < uDissolve) discard;
        rgb += uRimColor.rgb * rim * uRimStrength * 1.6;
        // Burning edge of the dissolve.
        float edge = 1.0 - smoothstep(0.0, 0.08, nz - uDissolve);
        rgb += uRimColor.rgb * edge * step(0.001, uDissolve) * 1.5;
        a *= clamp(0.62 + rim * (0.3 + uRimStrength) + (nz - 0.5) * uNoiseStrength * 2.0, 0.0, 1.0);
    }
    fragColor = vec4(rgb, a);
}
)";

// A triangle over the whole view, uv 0..1.
const char* kFullVs = R"(#version 300 es
out vec2 vUv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The view's uv goes through uDisplay and then uImage; w = 1 lets both matrices translate. fract()
// repeats the image sideways, so x = 1.25 samples 0.25, which the texture's clamp-to-edge wrapping
// would not do.
const char* kBackgroundFs = R"(#version 300 es
precision highp float;
in vec2 vUv;
uniform sampler2D uTex;
uniform mat4 uDisplay;
uniform mat4 uImage;
out vec4 fragColor;
void main() {
    vec2 image = (uDisplay * vec4(vUv, 0.0, 1.0)).xy;
    vec2 uv = (uImage * vec4(image, 0.0, 1.0)).xy;
    fragColor = vec4(texture(uTex, vec2(fract(uv.x), 1.0 - uv.y)).rgb, 1.0);
}
)";

// The UI layer: Cairo's premultiplied ARGB32 (bytes B, G, R, A), rows top to bottom.
const char* kCompositeFs = R"(#version 300 es
precision highp float;
in vec2 vUv;
uniform sampler2D uTex;
out vec4 fragColor;
void main() {
    fragColor = texture(uTex, vec2(vUv.x, 1.0 - vUv.y)).bgra;
}
)";

// One interleaved vertex of 12 floats, shared by uploaded meshes and by the quads built each
// frame, so a single attribute layout serves both.
struct Vertex {
    float p[3];
    float n[3];
    float uv[2];
    float c[4];
};

// GPU copy of a mesh. The weak owner tells when the mesh has died without keeping it alive,
// version tells when its data changed, and vao 0 means nothing has been uploaded yet.
struct GpuMesh {
    std::weak_ptr<Mesh> owner;
    uint64_t version = 0;
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei count = 0;
};

// GPU copy of a texture, with the same owner and version rules as GpuMesh; tex 0 means not
// uploaded.
struct GpuTexture {
    std::weak_ptr<render::Texture2D> owner;
    uint64_t version = 0;
    GLuint tex = 0;
};

// Rasterised text of one label. The key records the content it was drawn from, and seen marks its
// use since the last Collect.
struct GpuText {
    std::string key;
    GLuint tex = 0;
    bool seen = false;
};

// Needs the target vertex array and its GL_ARRAY_BUFFER bound beforehand: each pointer call
// records the buffer bound at that moment into the vertex array.
void SetupVertexLayout() {
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), (void*)offsetof(Vertex, p));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), (void*)offsetof(Vertex, n));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), (void*)offsetof(Vertex, uv));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), (void*)offsetof(Vertex, c));
}

// A null rgba only allocates storage, which CompositeUi fills later. No mipmaps are made, so the
// minifying filter has to be a plain one or the texture would count as incomplete. The new texture
// stays bound on return.
GLuint MakeTexture(int w, int h, const void* rgba, bool linear = true) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
}

// Determinant of the upper 3x3, expanded along the first row. Its sign is what matters to the
// caller: negative means the model matrix mirrors the mesh and so reverses its triangle winding.
float Determinant3(const Matrix4x4& m) {
    return m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
           m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
           m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
}

// Upper 3x3 of the inverse transpose, column-major.
void NormalMatrix(const Matrix4x4& model, float out[9]) {
    // Normals need the inverse transpose to stay perpendicular under uneven scale: doubling x
    // halves a normal's x before the shader normalises it. Reading inv(c, r) in place of inv(r, c)
    // does the transposing.
    Matrix4x4 inv = model.inverse();
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) out[c * 3 + r] = inv(c, r);
}

}  // namespace

// All GL state behind the renderer. The context is declared first so that it is destroyed last,
// after the framebuffer and after the destructor body has deleted the other objects.
struct WorldRenderer::Gpu {
    std::unique_ptr<render::GlContext> context;
    render::GlFramebuffer fbo;
    GLuint mesh = 0, background = 0, composite = 0;
    GLuint emptyVao = 0;
    GLuint white = 0, dot = 0;
    GLuint uiTex = 0;
    int uiW = 0, uiH = 0;
    GLuint dynVao = 0, dynVbo = 0, dynIbo = 0;
    std::map<const Mesh*, GpuMesh> meshes;
    std::map<const render::Texture2D*, GpuTexture> textures;
    std::unordered_map<uint64_t, GpuText> texts;
    std::map<std::string, GLint> loc;  // uniforms of the mesh program

    // Caches uniform locations of the mesh program only; the other two programs look theirs up
    // directly. A name the program lacks is cached as -1, which GL ignores when a uniform is set.
    GLint U(const char* name) {
        auto it = loc.find(name);
        if (it != loc.end()) return it->second;
        GLint l = glGetUniformLocation(mesh, name);
        loc.emplace(name, l);
        return l;
    }

    // GL names can only be deleted with their context current, so nothing is deleted if that
    // fails. After a partial Init the unset names are 0, and the delete calls ignore 0.
    ~Gpu() {
        if (!context || !context->MakeCurrent()) return;
        for (auto& [k, m] : meshes) {
            glDeleteVertexArrays(1, &m.vao);
            glDeleteBuffers(1, &m.vbo);
            glDeleteBuffers(1, &m.ibo);
        }
        for (auto& [k, t] : textures) glDeleteTextures(1, &t.tex);
        for (auto& [k, t] : texts) glDeleteTextures(1, &t.tex);
        GLuint tex[] = {white, dot, uiTex};
        glDeleteTextures(3, tex);
        glDeleteVertexArrays(1, &emptyVao);
        glDeleteVertexArrays(1, &dynVao);
        glDeleteBuffers(1, &dynVbo);
        glDeleteBuffers(1, &dynIbo);
        glDeleteProgram(mesh);
        glDeleteProgram(background);
        glDeleteProgram(composite);
    }

    // Returns false when there is no context or when a program fails to build; available() then
    // discards the whole object.
    bool Init() {
        context = render::GlContext::CreateSurfaceless();
        if (!context) return false;
        mesh = render::CompileGlProgram(kMeshVs, kMeshFs, "mesh");
        background = render::CompileGlProgram(kFullVs, kBackgroundFs, "background");
        composite = render::CompileGlProgram(kFullVs, kCompositeFs, "composite");
        if (!mesh || !background || !composite) return false;
        // The full-view triangle takes its corners from gl_VertexID and reads no attributes, so it
        // is drawn with this empty vertex array. Ids 0, 1 and 2 give clip positions (-1, -1), (3,
        // -1) and (-1, 3), which cover the view.
        glGenVertexArrays(1, &emptyVao);
        const uint8_t w[4] = {255, 255, 255, 255};
        white = MakeTexture(1, 1, w);
        // A soft round spot for particles.
        std::vector<uint8_t> d(32 * 32 * 4);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                // Texel centres are mapped to -1..1 around the middle, and alpha is the square of
                // one minus the radius. Texel (15, 15) lies 0.044 from the centre and gets alpha
                // 232; the border texels come out at 0, so clamped sampling shows no square
                // outline.
                float dx = (x + 0.5f) / 16 - 1, dy = (y + 0.5f) / 16 - 1;
                float a = std::clamp(1 - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
                uint8_t* p = &d[(y * 32 + x) * 4];
                p[0] = p[1] = p[2] = 255;
                p[3] = static_cast<uint8_t>(a * a * 255);
            }
        dot = MakeTexture(32, 32, d.data());
        glGenVertexArrays(1, &dynVao);
        glGenBuffers(1, &dynVbo);
        glGenBuffers(1, &dynIbo);
        // The element buffer binding belongs to the vertex array, so the array is bound first and
        // unbound last. Quads later refills these same buffers, and the recorded layout stays
        // valid because the buffer names do not change.
        glBindVertexArray(dynVao);
        glBindBuffer(GL_ARRAY_BUFFER, dynVbo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, dynIbo);
        SetupVertexLayout();
        glBindVertexArray(0);
        Log::Info("[GL] World pass on " + context->Describe());
        return true;
    }

    // Returns the GPU copy of the mesh, uploading when it is new or its version moved on, or null
    // when the mesh is not valid. The pointer refers into a std::map, so later insertions do not
    // move it. It leaves vertex array 0 bound after an upload, so callers bind the mesh's own
    // array afterwards.
    GpuMesh* Upload(const std::shared_ptr<Mesh>& m) {
        // This creates an entry even for a mesh that turns out invalid. Such an entry has no
        // owner, so Collect removes it at the end of the frame.
        auto& g = meshes[m.get()];
        if (g.owner.expired() && g.vao) {  // an old mesh at a reused address
            glDeleteVertexArrays(1, &g.vao);
            glDeleteBuffers(1, &g.vbo);
            glDeleteBuffers(1, &g.ibo);
            g = GpuMesh{};
        }
        if (g.vao && g.version == m->version()) return &g;
        if (!m->IsValid()) return nullptr;
        std::vector<Vertex> v(m->vertices.size());
        for (size_t i = 0; i < v.size(); ++i) {
            const Vector3& p = m->vertices[i];
            // Absent attributes get neutral values: an upward normal, uv (0, 0) and white, which
            // leaves the material's colour unchanged when the shader multiplies by it.
            Vector3 n = m->normals.empty() ? Vector3::up() : m->normals[i];
            Vector2 uv = m->uv.empty() ? Vector2{} : m->uv[i];
            Color c = m->colors.empty() ? Color::white() : m->colors[i];
            v[i] = {{p.x, p.y, p.z}, {n.x, n.y, n.z}, {uv.x, uv.y}, {c.r, c.g, c.b, c.a}};
        }
        // Names are generated once; a newer version of the same mesh refills the existing buffers.
        if (!g.vao) {
            glGenVertexArrays(1, &g.vao);
            glGenBuffers(1, &g.vbo);
            glGenBuffers(1, &g.ibo);
        }
        glBindVertexArray(g.vao);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBufferData(GL_ARRAY_BUFFER, v.size() * sizeof(Vertex), v.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, m->triangles.size() * sizeof(uint32_t),
                     m->triangles.data(), GL_STATIC_DRAW);
        SetupVertexLayout();
        glBindVertexArray(0);
        g.owner = m;
        g.version = m->version();
        g.count = static_cast<GLsizei>(m->triangles.size());
        return &g;
    }

    // Returns 0 for a null or empty texture, which callers take as "no texture". Like Upload, it
    // discards an entry whose address was reused and uploads again only when the version differs.
    GLuint Texture(const std::shared_ptr<render::Texture2D>& t) {
        if (!t || t->width() <= 0 || t->height() <= 0) return 0;
        auto& g = textures[t.get()];
        if (g.owner.expired() && g.tex) {
            glDeleteTextures(1, &g.tex);
            g = GpuTexture{};
        }
        if (g.tex && g.version == t->version()) return g.tex;
        if (!g.tex) {
            g.tex = MakeTexture(t->width(), t->height(), t->pixels().data(),
                                t->filterMode == render::FilterMode::Bilinear);
        } else {
            glBindTexture(GL_TEXTURE_2D, g.tex);
            // Storage is specified anew rather than updated in place, so the texture may have
            // changed size between versions.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->width(), t->height(), 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, t->pixels().data());
        }
        g.owner = t;
        g.version = t->version();
        return g.tex;
    }

    // Drops GPU copies of meshes and textures nobody holds any more.
    void Collect() {
        for (auto it = meshes.begin(); it != meshes.end();) {
            if (it->second.owner.expired()) {
                glDeleteVertexArrays(1, &it->second.vao);
                glDeleteBuffers(1, &it->second.vbo);
                glDeleteBuffers(1, &it->second.ibo);
                it = meshes.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = textures.begin(); it != textures.end();) {
            if (it->second.owner.expired()) {
                glDeleteTextures(1, &it->second.tex);
                it = textures.erase(it);
            } else {
                ++it;
            }
        }
        // Labels are tracked by use, not by owner. Labels() sets seen, and this sweep deletes the
        // entries left unset and clears the flag on the rest, so a label that is disabled or
        // emptied for one frame loses its texture and is rasterised again when it returns.
        for (auto it = texts.begin(); it != texts.end();) {
            if (!it->second.seen) {
                glDeleteTextures(1, &it->second.tex);
                it = texts.erase(it);
            } else {
                it->second.seen = false;
                ++it;
            }
        }
    }
};

namespace {

// One draw of a whole mesh with one material; a renderer with three materials yields three items.
// The shared pointers keep mesh and material alive until the list has been drawn.
struct DrawItem {
    Renderer* renderer;
    std::shared_ptr<Mesh> mesh;
    std::shared_ptr<Material> material;
    Matrix4x4 model;
    float distance;
    BlendMode blend;
};

// Sets blending and depth writes together. Both persist in GL, so each mesh or quad draw has to
// call this first. Blended surfaces do not write depth, so they cannot hide one another.
void ApplyBlend(BlendMode mode) {
    switch (mode) {
        case BlendMode::Opaque:
            glDisable(GL_BLEND);
            glDepthMask(GL_TRUE);
            break;
        case BlendMode::Transparent:
            glEnable(GL_BLEND);
            // Alpha uses a source factor of ONE so that coverage accumulates properly: alpha 0.5
            // over an opaque pixel gives 0.5 + 0.5 = 1, where GL_SRC_ALPHA would leave 0.75.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE,
                                GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
            break;
        case BlendMode::Additive:
            glEnable(GL_BLEND);
            // Additive light leaves the destination's alpha untouched.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
            glDepthMask(GL_FALSE);
            break;
    }
}

// Maps a material to the shader's uProgram number. A null, unsupported or unlisted shader becomes
// kMissing, which is painted in flat magenta.
int ProgramOf(const Material& m) {
    if (!m.shader() || !m.shader()->isSupported()) return kMissing;
    switch (m.shader()->program()) {
        case ShaderProgram::Lit:
            return kLit;
        case ShaderProgram::Spirit:
            return kSpirit;
        case ShaderProgram::Sprite:
            return kSprite;
        case ShaderProgram::Unlit:
            return kUnlit;
        default:
            return kMissing;
    }
}

void Uniform(GLint l, const Color& c) {
    glUniform4f(l, c.r, c.g, c.b, c.a);
}

}  // namespace

WorldRenderer::WorldRenderer() = default;
// Placed after Gpu's definition, so that destroying gpu_ sees the complete type.
WorldRenderer::~WorldRenderer() = default;

// Registers one object both as the renderer's compositor and as an engine service. It returns null
// and registers nothing if the engine has no render::Renderer. No GL work happens here; that waits
// for available().
std::shared_ptr<WorldRenderer> WorldRenderer::Attach(Engine& engine) {
    auto* renderer = engine.GetService<render::Renderer>();
    if (!renderer) return nullptr;
    auto world = std::make_shared<WorldRenderer>();
    renderer->SetCompositor(world);
    engine.SetService<WorldRenderer>(world);
    return world;
}

// Undoes both registrations made by Attach; the compositor is cleared only if a renderer service
// is still present.
void WorldRenderer::Detach(Engine& engine) {
    if (auto* renderer = engine.GetService<render::Renderer>()) renderer->SetCompositor(nullptr);
    engine.SetService<WorldRenderer>(nullptr);
}

// Null when there is no current engine or when no WorldRenderer is registered with it.
WorldRenderer* WorldRenderer::Current() {
    Engine* e = Engine::Current();
    return e ? e->GetService<WorldRenderer>() : nullptr;
}

// One enabled camera is enough; without any, the world passes would have nothing to draw from.
bool WorldRenderer::WantsFrame() {
    for (Camera* c : FindObjectsByType<Camera>())
        if (c->enabled()) return true;
    return false;
}

// Tries to set up GL once. tried_ is set before the attempt, so a failed Init is not repeated on
// later calls. Success also leaves the context current, which the GL calls in Compose depend on.
bool WorldRenderer::available() {
    if (!tried_) {
        tried_ = true;
        auto gpu = std::make_unique<Gpu>();
        if (gpu->Init()) gpu_ = std::move(gpu);
    }
    return gpu_ && gpu_->context->MakeCurrent();
}

// The frame's passes, in the order Compose runs them. Each returns its draw calls.
struct WorldRenderer::Passes {
    // direction is the way the light travels, which is why the shader negates it; color already
    // includes the intensity.
    struct SceneLight {
        Vector3 direction;
        Color color;
        Color ambient;
    };
    // The camera's values for one round of passes, in world space; right and up span the particle
    // quads.
    struct View {
        Vector3 position, forward, right, up;
        Matrix4x4 viewProj;
    };
    static SceneLight FindLight();
    // The camera's clear, then its background image (the camera feed) under everything.
    static int Background(Gpu& g, Camera* cam);
    // Opaque renderers first, then blended ones back to front.
    static int Meshes(Gpu& g, const View& v, const SceneLight& light,
                      const std::vector<Renderer*>& renderers, float now);
    // Camera-facing quads built on the fly, drawn with the mesh program's frame uniforms.
    static int Quads(Gpu& g, const std::vector<Vertex>& verts, GLuint tex, const Color& tint,
                     BlendMode blend, int program, bool premulBgra, const Matrix4x4& model);
    // One draw call per system that is enabled and has particles.
    static int Particles(Gpu& g, const View& v, const std::vector<ParticleSystem*>& systems);
    // Takes no View because label quads lie in their object's plane rather than turning to the
    // camera; the view matrix comes from the uniform that Meshes set.
    static int Labels(Gpu& g, const std::vector<TextMesh*>& labels);
    // The UI layer over everything, premultiplied.
    static void CompositeUi(Gpu& g, cairo_surface_t* ui, bool uiChanged);
};

// The brightest directional light, else a soft default from above.
WorldRenderer::Passes::SceneLight WorldRenderer::Passes::FindLight() {
    // The ambient colour is used whichever light wins; direction and colour are the fallback when
    // no directional light is enabled.
    SceneLight out{Vector3(0.35f, -1, 0.55f).normalized(), Color{0.75f, 0.75f, 0.8f, 1},
                   Light::ambient()};
    // Starting below zero lets a directional light of intensity 0 replace the fallback, giving a
    // scene lit by ambient alone. Because <= skips ties, the first of equals wins: for 0.5, 1.2,
    // 1.2 the second light is used.
    float best = -1;
    for (Light* l : FindObjectsByType<Light>()) {
        if (!l->enabled() || l->type != LightType::Directional || l->intensity <= best) continue;
        best = l->intensity;
        out.direction = l->transform()->forward();
        out.color = l->color * l->intensity;
    }
    return out;
}

int WorldRenderer::Passes::Background(Gpu& g, Camera* cam) {
    int calls = 0;
    // Skybox is drawn as a flat colour. Flags that do not clear colour leave the picture of
    // earlier cameras in place, so several cameras can be layered.
    if (cam->clearFlags == CameraClearFlags::SolidColor ||
        cam->clearFlags == CameraClearFlags::Skybox) {
        Color bg = cam->clearFlags == CameraClearFlags::SolidColor ? cam->backgroundColor
                                                                   : Color{0.55f, 0.63f, 0.74f, 1};
        glClearColor(bg.r, bg.g, bg.b, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else if (cam->clearFlags == CameraClearFlags::Depth) {
        glClear(GL_DEPTH_BUFFER_BIT);
    }
    if (auto bgm = cam->backgroundMaterial) {
        // With no usable feed texture this is 0, and the clear colour stays as the background.
        GLuint tex = g.Texture(bgm->GetTexture("_MainTex"));
        if (tex) {
            // The triangle sits at clip z 0, in the middle of the depth range. With the test off
            // it neither reads nor writes depth, so it cannot hide the meshes drawn after it.
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_BLEND);
            glUseProgram(g.background);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, tex);
            glUniform1i(glGetUniformLocation(g.background, "uTex"), 0);
            Matrix4x4 d = bgm->GetMatrix("_DisplayTransform");
            glUniformMatrix4fv(glGetUniformLocation(g.background, "uDisplay"), 1, GL_FALSE,
                               &d.m[0][0]);
            Matrix4x4 im = bgm->GetMatrix("_CameraImageTransform");
            glUniformMatrix4fv(glGetUniformLocation(g.background, "uImage"), 1, GL_FALSE,
                               &im.m[0][0]);
            glBindVertexArray(g.emptyVao);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            ++calls;
            glEnable(GL_DEPTH_TEST);
        }
    }
    return calls;
}

// Collects one item per mesh and material, sorts them, then draws. It also prepares the mesh
// program for the rest of the camera's passes, so it must run before Particles and Labels even
// when there are no renderers.
int WorldRenderer::Passes::Meshes(Gpu& g, const View& v, const SceneLight& light,
                                  const std::vector<Renderer*>& renderers, float now) {
    int calls = 0;
    const Vector3 camPos = v.position;
    const Matrix4x4& viewProj = v.viewProj;
    const Vector3 lightDir = light.direction;
    const Color lightColor = light.color, ambient = light.ambient;
    std::vector<DrawItem> items;
    for (Renderer* r : renderers) {
        if (!r->enabled()) continue;
        auto mesh = r->mesh();
        if (!mesh || mesh->triangles.empty()) continue;
        Matrix4x4 model = r->transform()->localToWorldMatrix();
        // Measured from the camera to the centre of the bounds, so blended objects are ordered
        // whole, not triangle by triangle.
        float dist = (r->bounds().center - camPos).magnitude();
        for (const auto& mat : r->sharedMaterials()) {
            if (!mat) continue;
            // A material without a usable shader counts as opaque whatever its blend mode, so its
            // magenta is drawn solid and writes depth.
            BlendMode blend = ProgramOf(*mat) == kMissing ? BlendMode::Opaque : mat->blendMode();
            items.push_back({r, mesh, mat, model, dist, blend});
        }
    }
    // sortingOrder outranks distance among blended items: with A at 2 m and B at 5 m in order 0
    // and C at 9 m in order 1, the result is B, A, C. The sort is stable, so ties, such as several
    // materials on one mesh, keep the order in which they were added.
    std::stable_sort(items.begin(), items.end(), [](const DrawItem& a, const DrawItem& b) {
        const bool ao = a.blend == BlendMode::Opaque, bo = b.blend == BlendMode::Opaque;
        if (ao != bo) return ao;
        if (ao) return a.renderer->sortingOrder < b.renderer->sortingOrder;
        if (a.renderer->sortingOrder != b.renderer->sortingOrder)
            return a.renderer->sortingOrder < b.renderer->sortingOrder;
        return a.distance > b.distance;  // back to front
    });

    // The program stays bound after this method, and uniform values live in the program. Quads
    // relies on both and sets only the per-draw uniforms.
    glUseProgram(g.mesh);
    glUniformMatrix4fv(g.U("uViewProj"), 1, GL_FALSE, &viewProj.m[0][0]);
    glUniform3f(g.U("uLightDir"), lightDir.x, lightDir.y, lightDir.z);
    glUniform3f(g.U("uLightColor"), lightColor.r, lightColor.g, lightColor.b);
    glUniform3f(g.U("uAmbient"), ambient.r, ambient.g, ambient.b);
    glUniform3f(g.U("uCameraPos"), camPos.x, camPos.y, camPos.z);
    glUniform1f(g.U("uTime"), now);
    glUniform1i(g.U("uTex"), 0);
    glActiveTexture(GL_TEXTURE0);

    static const int kBaseMap = Shader::PropertyToID("_BaseMap");
    static const int kMainTex = Shader::PropertyToID("_MainTex");
    static const int kEmission = Shader::PropertyToID("_EmissionColor");
    for (const DrawItem& it : items) {
        // Done before the vertex array is bound below, because an upload changes that binding. An
        // invalid mesh is skipped and not counted.
        GpuMesh* gm = g.Upload(it.mesh);
        if (!gm) continue;
        const Material& m = *it.material;
        const int program = ProgramOf(m);
        ApplyBlend(it.blend);
        // A see-through spirit shows its near side only; the rest draws both sides.
        if (program == kSpirit && it.blend != BlendMode::Opaque) {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            // Clockwise front faces in the left-handed world turn counter-clockwise in the
            // window after the view's mirror in z, unless the model is mirrored itself.
            glFrontFace(Determinant3(it.model) < 0 ? GL_CW : GL_CCW);
        } else {
            glDisable(GL_CULL_FACE);
        }
        glUniform1i(g.U("uProgram"), program);
        glUniformMatrix4fv(g.U("uModel"), 1, GL_FALSE, &it.model.m[0][0]);
        float nm[9];
        NormalMatrix(it.model, nm);
        glUniformMatrix3fv(g.U("uNormalMat"), 1, GL_FALSE, nm);
        Uniform(g.U("uBaseColor"), m.color());
        std::shared_ptr<render::Texture2D> tex;
        // _BaseMap comes first; _MainTex is consulted only when that yields no texture.
        if (m.HasProperty(kBaseMap)) tex = m.GetTexture("_BaseMap");
        if (!tex && m.HasProperty(kMainTex)) tex = m.GetTexture("_MainTex");
        GLuint gt = g.Texture(tex);
        glUniform1i(g.U("uHasTex"), gt != 0);
        // Labels sets this to 1 and the value persists in the program, so it has to be cleared for
        // ordinary textures.
        glUniform1i(g.U("uTexPremulBgra"), 0);
        // The white texel keeps a complete texture on the unit; with uHasTex at 0 the shader does
        // not sample it.
        glBindTexture(GL_TEXTURE_2D, gt ? gt : g.white);
        // Emission needs both the property and the _EMISSION keyword; otherwise black is sent, so
        // the previous item's glow does not carry over.
        Color emission = m.HasProperty(kEmission) && m.IsKeywordEnabled("_EMISSION")
                             ? m.GetColor(kEmission)
                             : Color{0, 0, 0, 0};
        Uniform(g.U("uEmission"), emission);
        // Only program 2 reads these, so values left from an earlier spirit do no harm to other
        // materials.
        if (program == kSpirit) {
            glUniform1f(g.U("uDissolve"), m.GetFloat("_Dissolve"));
            glUniform1f(g.U("uWaveStrength"), m.GetFloat("_WaveStrength"));
            glUniform1f(g.U("uWaveSpeed"), m.GetFloat("_WaveSpeed"));
            glUniform1f(g.U("uNoiseScale"), m.GetFloat("_NoiseScale"));
            glUniform1f(g.U("uNoiseStrength"), m.GetFloat("_NoiseStrength"));
            glUniform1f(g.U("uRimStrength"), m.GetFloat("_RimStrength"));
            Uniform(g.U("uRimColor"), m.GetColor("_RimColor"));
        }
        glBindVertexArray(gm->vao);
        glDrawElements(GL_TRIANGLES, gm->count, GL_UNSIGNED_INT, nullptr);
        ++calls;
    }

    return calls;
}

// Draws groups of four vertices as quads in one call and returns the number of calls, 0 for an
// empty list. Corners must go around the quad in order. The mesh program must already be bound,
// and tex must be a real texture because uHasTex is set to 1 regardless.
int WorldRenderer::Passes::Quads(Gpu& g, const std::vector<Vertex>& verts, GLuint tex,
                                 const Color& tint, BlendMode blend, int program, bool premulBgra,
                                 const Matrix4x4& model) {
    if (verts.empty()) return 0;
    static const float nmIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<uint32_t> idx;
    idx.reserve(verts.size() / 4 * 6);
    // Each quad is split along the diagonal between corners 0 and 2: quad 1 gives 4, 5, 6 and 4,
    // 6, 7.
    for (uint32_t q = 0; q < verts.size() / 4; ++q)
        for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) idx.push_back(q * 4 + k);
    // Bound before the index buffer, whose binding would otherwise be recorded in whichever vertex
    // array was current.
    glBindVertexArray(g.dynVao);
    glBindBuffer(GL_ARRAY_BUFFER, g.dynVbo);
    // Giving the buffer new storage for each draw lets the driver keep the old contents for draws
    // still in flight.
    glBufferData(GL_ARRAY_BUFFER, verts.size() * sizeof(Vertex), verts.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.dynIbo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, idx.size() * sizeof(uint32_t), idx.data(),
                 GL_STREAM_DRAW);
    ApplyBlend(blend);
    glUniform1i(g.U("uProgram"), program);
    glUniformMatrix4fv(g.U("uModel"), 1, GL_FALSE, &model.m[0][0]);
    // Identity is enough here because the unlit and sprite programs the callers pass do not use
    // normals.
    glUniformMatrix3fv(g.U("uNormalMat"), 1, GL_FALSE, nmIdentity);
    Uniform(g.U("uBaseColor"), tint);
    Uniform(g.U("uEmission"), Color{0, 0, 0, 0});
    glUniform1i(g.U("uHasTex"), 1);
    glUniform1i(g.U("uTexPremulBgra"), premulBgra);
    glBindTexture(GL_TEXTURE_2D, tex);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(idx.size()), GL_UNSIGNED_INT, nullptr);
    return 1;
}

int WorldRenderer::Passes::Particles(Gpu& g, const View& v,
                                     const std::vector<ParticleSystem*>& systems) {
    int calls = 0;
    const Vector3 right = v.right, up = v.up, camFwd = v.forward;
    const Matrix4x4 identity;
    for (ParticleSystem* ps : systems) {
        if (!ps->enabled() || ps->particleCount() == 0) continue;
        std::vector<Vertex> verts;
        verts.reserve(ps->particleCount() * 4);
        for (const auto& p : ps->particles()) {
            float life = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
            // The result is half the quad's width. With fadeOut, the scale runs from 1 to
            // sizeAtEnd: size 0.4 with sizeAtEnd 0.5 at half life gives 0.4 x 0.75 x 0.5 = 0.15, a
            // quad 0.3 wide. Alpha falls to zero over the same span.
            float size = p.size * (ps->fadeOut ? 1 + (ps->sizeAtEnd - 1) * life : 1) * 0.5f;
            Color c = p.color;
            if (ps->fadeOut) c.a *= 1 - life;
            Vector3 at = ps->WorldPosition(p);
            // Corners are already in world space, so the model matrix passed to Quads is the
            // identity. They run bottom left, bottom right, top right, top left, matching the uvs
            // below.
            const Vector3 corners[4] = {
                at - right * size - up * size, at + right * size - up * size,
                at + right * size + up * size, at - right * size + up * size};
            const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int k = 0; k < 4; ++k)
                verts.push_back({{corners[k].x, corners[k].y, corners[k].z},
                                 {-camFwd.x, -camFwd.y, -camFwd.z},
                                 {uvs[k][0], uvs[k][1]},
                                 {c.r, c.g, c.b, c.a}});
        }
        // Without a material, particles are white, additive and round. A material replaces tint
        // and blend mode even if it has no texture, in which case the soft dot remains.
        GLuint tex = g.dot;
        Color tint = Color::white();
        BlendMode blend = BlendMode::Additive;
        if (ps->material) {
            if (GLuint t = g.Texture(ps->material->GetTexture("_BaseMap"))) tex = t;
            tint = ps->material->color();
            blend = ps->material->blendMode();
        }
        calls += Quads(g, verts, tex, tint, blend, kUnlit, false, identity);
    }

    return calls;
}

// Keeps one texture per label, redrawn only when its key changes, and draws each label as a quad
// in its object's plane. Labels are drawn in the order given, without sorting by distance.
int WorldRenderer::Passes::Labels(Gpu& g, const std::vector<TextMesh*>& labels) {
    int calls = 0;
    for (TextMesh* label : labels) {
        if (!label->enabled() || label->text.empty()) continue;
        // Rasterised at 64 px per em; kept while the text and style stay.
        constexpr float kEm = 64;
        // The control character separates text from style: bold "Hi" aligned left gives "Hi",
        // \x01, "0". Colour is left out because it is applied as a tint when drawing, so
        // recolouring needs no new raster.
        std::string key = label->text + (label->bold ? "\x01" : "\x02") +
                          std::to_string(static_cast<int>(label->alignment));
        GpuText& gt = g.texts[label->instanceId()];
        gt.seen = true;
        Vector2 size = label->sizeMetres();
        // With the default em of 1.3 m this is 64 / 1.3 = 49.2 pixels per metre, so a block 2 m
        // wide needs 99 pixels, plus 8 for the margins: 107. The clamps below bound the texture's
        // memory.
        const float pxPerMetre = kEm / label->emMetres();
        const int tw = std::clamp(static_cast<int>(std::ceil(size.x * pxPerMetre)) + 8, 1, 2048);
        const int th = std::clamp(static_cast<int>(std::ceil(size.y * pxPerMetre)) + 8, 1, 1024);
        if (gt.key != key || !gt.tex) {
            cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tw, th);
            cairo_t* cr = cairo_create(s);
            {
                // The inner block ends the painter's life before the cairo context it draws on is
                // destroyed.
                render::Painter painter(cr, tw, th);
                painter.Clear(Color::clear());
                render::TextStyle style;
                style.fontSize = kEm;
                style.bold = label->bold;
                style.horizontalOverflow = render::HorizontalWrapMode::Overflow;
                style.verticalOverflow = render::VerticalWrapMode::Overflow;
                style.alignment =
                    label->alignment == TextAlignment::Left    ? render::TextAnchor::MiddleLeft
                    : label->alignment == TextAlignment::Right ? render::TextAnchor::MiddleRight
                                                               : render::TextAnchor::MiddleCenter;
                render::TextLayout layout(label->text, style);
                render::TextEffect outline{Color{0, 0, 0, 0.7f}, Vector2{2.5f, 2.5f}, true};
                // Text is drawn in white so that the label's colour can tint it. The 4 pixel inset
                // leaves room for the outline, whose offset is 2.5 pixels.
                painter.DrawText(layout, Rect(4, 4, tw - 8.0f, th - 8.0f), Color::white(),
                                 std::nullopt, outline);
            }
            cairo_destroy(cr);
            // Pending drawing must reach the image before its memory is read directly.
            cairo_surface_flush(s);
            if (!gt.tex) glGenTextures(1, &gt.tex);
            glBindTexture(GL_TEXTURE_2D, gt.tex);
            // The row length is counted in pixels and the stride in bytes, at 4 bytes per pixel.
            // It is reset after the upload because it is global state and would skew later uploads
            // of tightly packed rows.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, cairo_image_surface_get_stride(s) / 4);
            // Cairo's B, G, R, A bytes are uploaded as if they were RGBA; passing true for
            // premulBgra to Quads makes the shader swap them back and undo the premultiplication.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         cairo_image_surface_get_data(s));
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            cairo_surface_destroy(s);
            gt.key = key;
        }
        // The texture's margin widens the quad by 4 px on each side.
        Rect r = label->LocalRect();
        // The margin in metres: 4 pixels at 49.2 per metre is about 0.08 m. Widening the quad by
        // it keeps the text itself at its measured size and place.
        const float m = 4 / pxPerMetre;
        const float x0 = r.xMin() - m, x1 = r.xMax() + m, y0 = r.yMin() - m, y1 = r.yMax() + m;
        // Readable from -z: x runs to the viewer's right.
        std::vector<Vertex> verts = {
            {{x0, y0, 0}, {0, 0, -1}, {0, 0}, {1, 1, 1, 1}},
            {{x1, y0, 0}, {0, 0, -1}, {1, 0}, {1, 1, 1, 1}},
            {{x1, y1, 0}, {0, 0, -1}, {1, 1}, {1, 1, 1, 1}},
            {{x0, y1, 0}, {0, 0, -1}, {0, 1}, {1, 1, 1, 1}},
        };
        calls += Quads(g, verts, gt.tex, label->color, BlendMode::Transparent, kSprite, true,
                       label->transform()->localToWorldMatrix());
    }
    return calls;
}

// Covers the frame with the UI image. The texture is kept between frames, so an unchanged UI costs
// one draw and no upload.
void WorldRenderer::Passes::CompositeUi(Gpu& g, cairo_surface_t* ui, bool uiChanged) {
    cairo_surface_flush(ui);
    const int uw = cairo_image_surface_get_width(ui), uh = cairo_image_surface_get_height(ui);
    if (!g.uiTex || g.uiW != uw || g.uiH != uh) {
        if (g.uiTex) glDeleteTextures(1, &g.uiTex);
        g.uiTex = MakeTexture(uw, uh, nullptr, false);
        g.uiW = uw;
        g.uiH = uh;
        // New storage has undefined contents, so it must be filled even if the caller reports no
        // change.
        uiChanged = true;
    }
    glBindTexture(GL_TEXTURE_2D, g.uiTex);
    if (uiChanged) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, cairo_image_surface_get_stride(ui) / 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, uw, uh, GL_RGBA, GL_UNSIGNED_BYTE,
                        cairo_image_surface_get_data(ui));
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    // The UI's colours already contain their alpha, so the source factor is ONE: half-transparent
    // white is stored as 0.5 and adds 0.5, where GL_SRC_ALPHA would halve it again to 0.25.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(g.composite);
    glActiveTexture(GL_TEXTURE0);
    glUniform1i(glGetUniformLocation(g.composite, "uTex"), 0);
    glBindVertexArray(g.emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
}

// Renders one frame into the given image. It returns false, before writing to the image, when GL
// is unavailable or the framebuffer cannot be made at the image's size.
bool WorldRenderer::Compose(cairo_surface_t* ui, bool uiChanged, cairo_surface_t* frame) {
    if (!available()) return false;
    Gpu& g = *gpu_;
    const int w = cairo_image_surface_get_width(frame);
    const int h = cairo_image_surface_get_height(frame);
    if (!g.fbo.Ensure(w, h)) return false;
    g.fbo.Bind();
    drawCalls_ = 0;
    const float now = static_cast<float>(Time::time());

    // The state is set afresh because the previous frame ended with depth testing off and possibly
    // with depth writes off.
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    // Equal depth passes, so a second material on the same mesh can draw over the first.
    glDepthFunc(GL_LEQUAL);
    // Has to precede the clear, since glClear leaves depth alone while depth writes are masked.
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    auto cameras = FindObjectsByType<Camera>();
    std::erase_if(cameras, [](Camera* c) { return !c->enabled(); });
    // Cameras with a higher depth value draw later and so land on top; equal ones keep the order
    // they were found in.
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](Camera* a, Camera* b) { return a->depth < b->depth; });
    // The scene is queried once and the lists are shared by all cameras of the frame.
    const Passes::SceneLight light = Passes::FindLight();
    const auto renderers = FindObjectsByType<Renderer>();
    const auto systems = FindObjectsByType<ParticleSystem>();
    const auto labels = FindObjectsByType<TextMesh>();

    for (Camera* cam : cameras) {
        Transform* ct = cam->transform();
        // The product applies the world-to-camera matrix first and the projection second.
        const Passes::View view{ct->position(), ct->forward(), ct->right(), ct->up(),
                                cam->projectionMatrix() * cam->worldToCameraMatrix()};
        drawCalls_ += Passes::Background(g, cam);
        drawCalls_ += Passes::Meshes(g, view, light, renderers, now);
        drawCalls_ += Passes::Particles(g, view, systems);
        drawCalls_ += Passes::Labels(g, labels);
    }

    glDisable(GL_CULL_FACE);
    Passes::CompositeUi(g, ui, uiChanged);

    // Cairo must finish with the image before its memory is written from outside.
    cairo_surface_flush(frame);
    g.fbo.ReadArgb32(cairo_image_surface_get_data(frame), cairo_image_surface_get_stride(frame));
    // Runs after the last draw, when the seen flags are complete, and while the context is still
    // current for the deletions.
    g.Collect();
    ++frames_;
    return true;
}

}  // namespace engine
