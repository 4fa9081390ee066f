/*
 * Creates OpenGL ES contexts that need no window, builds shader programs, and keeps offscreen
 * framebuffers whose pixels can be read back for cairo. CreateSurfaceless returns a context that
 * is already current on the calling thread. Programs and framebuffers call GL directly, so they
 * need a current context, and so does destroying a framebuffer that holds GL objects.
 */
#include "engine/render/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/runtime/log.h"

namespace engine::render {
namespace {

// Owns one EGL context on the surfaceless display. Init must succeed before use; the destructor
// copes with whatever stage Init stopped at.
class EglSurfaceless : public GlContext {
public:
    ~EglSurfaceless() override {
        if (display_ != EGL_NO_DISPLAY) {
            // EGL only marks a context for deletion while it is current, so it is released first.
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
            // The display stays initialised: Mesa shares it per process, and terminating it
            // under another live context of the process would pull that context's rug.
        }
    }

    bool Init(std::string& why) {
        // Mesa's software rasteriser starts one thread per core; on a machine that also
        // builds and tests, more than a few make every frame wait for the slowest. Only
        // llvmpipe reads this, and a value set outside stays.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        // An unknown core count of 0 becomes 1 thread, and 16 cores give 6. This comes before
        // eglInitialize so that the driver finds it when it starts.
        setenv("LP_NUM_THREADS", std::to_string(std::min(cores, 6u)).c_str(), 0);
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay) {
            why = "no eglGetPlatformDisplayEXT";
            return false;
        }
        display_ = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display_ == EGL_NO_DISPLAY) {
            why = "no surfaceless display";
            return false;
        }
        EGLint major = 0, minor = 0;
        if (!eglInitialize(display_, &major, &minor)) {
            why = "eglInitialize failed";
            // Without an initialised display the destructor must make no EGL calls, and this reset
            // makes it skip them.
            display_ = EGL_NO_DISPLAY;
            return false;
        }
        // eglCreateContext makes a context for the API bound on this thread, so this has to come
        // first.
        if (!eglBindAPI(EGL_OPENGL_ES_API)) {
            why = "no OpenGL ES API";
            return false;
        }
        const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (!eglChooseConfig(display_, configAttribs, &config, 1, &count) || count < 1) {
            // Surfaceless contexts may also be made without a config.
            config = nullptr;
        }
        const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                                         EGL_NONE};
        context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, contextAttribs);
        if (context_ == EGL_NO_CONTEXT) {
            why = "eglCreateContext failed";
            return false;
        }
        if (!MakeCurrent()) {
            why = "eglMakeCurrent failed";
            return false;
        }
        return true;
    }

    bool MakeCurrent() override {
        // With no surface attached there is no default framebuffer, so drawing needs a framebuffer
        // object bound first.
        return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
    }

    std::string Describe() const override {
        // glGetString returns null when no context is current, which prints as a question mark.
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        return std::string(version ? version : "?") + " on " + (renderer ? renderer : "?");
    }

private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
};

// Returns 0 on failure, which GL never uses as a shader name, so callers can test the result
// directly.
GLuint Compile(GLenum type, const char* source, const char* name) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char msg[2048] = {0};
        glGetShaderInfoLog(s, sizeof msg - 1, nullptr, msg);
        Log::Error(std::string("[GL] ") + name + " shader failed: " + msg);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

std::unique_ptr<GlContext> GlContext::CreateSurfaceless() {
    auto ctx = std::make_unique<EglSurfaceless>();
    std::string why;
    if (!ctx->Init(why)) {
        // The flag is shared by the whole process: only the first failure is logged, even if a
        // later one has another reason.
        static bool logged = false;
        if (!logged) Log::Warning("[GL] No OpenGL ES context: " + why);
        logged = true;
        return nullptr;
    }
    return ctx;
}

std::uint32_t CompileGlProgram(const char* vertexSource, const char* fragmentSource,
                               const char* name) {
    // Both stages are compiled before either is checked, so one run logs the errors of both.
    GLuint vs = Compile(GL_VERTEX_SHADER, vertexSource, name);
    GLuint fs = Compile(GL_FRAGMENT_SHADER, fragmentSource, name);
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    // Attached shaders are only flagged here; GL frees them together with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char msg[2048] = {0};
        glGetProgramInfoLog(p, sizeof msg - 1, nullptr, msg);
        Log::Error(std::string("[GL] ") + name + " program failed to link: " + msg);
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

GlFramebuffer::~GlFramebuffer() {
    Release();
}

// Zeroing the names and sizes makes a second call harmless and makes the next Ensure build
// everything anew.
void GlFramebuffer::Release() {
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (color_) glDeleteTextures(1, &color_);
    if (depth_) glDeleteRenderbuffers(1, &depth_);
    fbo_ = color_ = depth_ = 0;
    width_ = height_ = 0;
}

// A matching size returns at once without binding anything, so callers still need Bind before
// drawing. Any other size discards the old contents.
bool GlFramebuffer::Ensure(int width, int height) {
    if (fbo_ && width == width_ && height == height_) return true;
    Release();
    glGenTextures(1, &color_);
    glBindTexture(GL_TEXTURE_2D, color_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The default minifying filter expects mipmaps; with only level 0 present the texture would be
    // incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        Log::Error("[GL] Framebuffer incomplete");
        // Dropping the partial objects keeps the early return above from accepting them next time.
        Release();
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

void GlFramebuffer::Bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    // The viewport belongs to the context rather than to the framebuffer, so it has to follow each
    // bind.
    glViewport(0, 0, width_, height_);
}

// The caller provides height rows of stride bytes each, with at least width * 4 bytes per row. It
// leaves this framebuffer bound.
void GlFramebuffer::ReadArgb32(std::uint8_t* data, int stride) const {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    std::vector<std::uint8_t> rgba(static_cast<size_t>(width_) * height_ * 4);
    // Rows of four-byte pixels already end on a multiple of 4, so GL adds no padding and the
    // buffer can be packed tightly.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // GL rows run bottom to top; the frame is opaque, so premultiplied equals straight.
    for (int y = 0; y < height_; ++y) {
        // Flips the rows: with a height of 4, output row 0 comes from GL row 3.
        const std::uint8_t* src = &rgba[static_cast<size_t>(height_ - 1 - y) * width_ * 4];
        auto* dst = reinterpret_cast<std::uint32_t*>(data + static_cast<size_t>(y) * stride);
        // The stored alpha is ignored and 255 written instead; bytes 11 22 33 (hex) become the
        // word FF112233.
        for (int x = 0; x < width_; ++x, src += 4)
            dst[x] = (0xFFu << 24) | (std::uint32_t(src[0]) << 16) | (std::uint32_t(src[1]) << 8) |
                     src[2];
    }
}

}  // namespace engine::render
