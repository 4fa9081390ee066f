/*
 * Opens a resizable SDL window and shows CPU-side frames in it through one streaming texture. Open
 * creates the window and then its renderer, and returns an object only when both exist, so the
 * other methods use them unchecked. Present drives the rest: it follows the frame's size, has
 * EnsureTexture match the texture to it, and uploads pixels only when the renderer's count of
 * drawn frames has changed.
 */
#include "engine/platform/sdl_window.h"

#include <SDL.h>

namespace engine::platform {

std::unique_ptr<SdlWindow> SdlWindow::Open(const WindowOptions& options, std::string* error) {
    auto fail = [&](const char* what) {
        // SDL_GetError is read here, before leaving Open destroys w and its clean-up calls can
        // replace the message.
        if (error) *error = std::string(what) + ": " + SDL_GetError();
        return nullptr;
    };
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail("cannot start video");
    // Created only once video has started, because the destructor quits that subsystem. From here
    // on an early return frees whatever exists so far.
    std::unique_ptr<SdlWindow> w(new SdlWindow());
    w->frameWidth_ = options.width;
    w->frameHeight_ = options.height;
    w->vsync_ = options.vsync;
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    w->fullscreen_ = options.fullscreen;
    w->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                  SDL_WINDOWPOS_CENTERED, options.width, options.height, flags);
    if (!w->window_) return fail("cannot open a window");
    // SDL reads this hint when a texture is created, so it has to be set before EnsureTexture
    // runs.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    w->renderer_ =
        SDL_CreateRenderer(w->window_, -1, options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    if (!w->renderer_) return fail("cannot draw into the window");
    SDL_RenderSetLogicalSize(w->renderer_, options.width, options.height);
    return w;
}

SdlWindow::~SdlWindow() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::uint32_t SdlWindow::windowId() const {
    return SDL_GetWindowID(window_);
}

bool SdlWindow::EnsureTexture() {
    if (texture_ && textureWidth_ == frameWidth_ && textureHeight_ == frameHeight_) return true;
    if (texture_) SDL_DestroyTexture(texture_);
    // Cairo's ARGB32 is native-endian 0xAARRGGBB words, which is SDL's ARGB8888.
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 frameWidth_, frameHeight_);
    // texture_ is null now, so the next Present tries again.
    if (!texture_) return false;
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    textureWidth_ = frameWidth_;
    textureHeight_ = frameHeight_;
    // The new texture holds no picture, so the count is invalidated to force an upload even if no
    // new frame was drawn.
    uploaded_ = ~std::uint64_t{0};
    return true;
}

void SdlWindow::SetFrameSize(int width, int height) {
    if (width == frameWidth_ && height == frameHeight_) return;
    frameWidth_ = width;
    frameHeight_ = height;
    SDL_RenderSetLogicalSize(renderer_, width, height);
}

void SdlWindow::Present(const render::Renderer& renderer) {
    render::FrameView frame = renderer.LastFrame();
    if (frame.width != frameWidth_ || frame.height != frameHeight_)
        SetFrameSize(frame.width, frame.height);
    // The clear covers the whole window, so the letterbox bars turn black too.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (frame.data && EnsureTexture()) {
        if (uploaded_ != renderer.framesDrawn()) {
            SDL_UpdateTexture(texture_, nullptr, frame.data, frame.stride);
            uploaded_ = renderer.framesDrawn();
        }
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    }
    SDL_RenderPresent(renderer_);
}

void SdlWindow::SetFullscreen(bool fullscreen) {
    if (fullscreen == fullscreen_) return;
    // The flag changes only on success, so a refused switch can be asked for again.
    if (SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0)
        fullscreen_ = fullscreen;
}

void SdlWindow::SetVsync(bool vsync) {
    if (vsync == vsync_) return;
#if SDL_VERSION_ATLEAST(2, 0, 18)
    // Older SDL fixes vsync when the renderer is created; there vsync_ keeps its value.
    if (SDL_RenderSetVSync(renderer_, vsync ? 1 : 0) == 0) vsync_ = vsync;
#endif
}

}  // namespace engine::platform
