/*
 * Gives the renderer a desktop OpenGL context with no window, on the Mesa surfaceless EGL display
 * that all providers in the process share under a mutex. With no surface there is no window-system
 * framebuffer, so the provider owns a TOffscreenTarget (a framebuffer object with colour and
 * depth-stencil renderbuffers) and reports it as the default framebuffer. Calls go in this order:
 * Create, MakeCurrent, load a TGLBinding, SetTargetSize, draw, then ReadPixels.
 */
#include "render/eglcontext.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include <EGL/egl.h>
#include <EGL/eglext.h>


// --- Offscreen target ---

std::unique_ptr<TOffscreenTarget> TOffscreenTarget::Create(const TGLBinding& gl, int width, int height,
                                                           std::string* error) {
    // Every early exit goes through this, so all messages share one prefix.
    auto fail = [&](const std::string& why) {
        if (error) *error = "Offscreen target: " + why;
        return nullptr;
    };
    // A binding that was cleared, or loaded without framebuffer objects, leaves the pointer null,
    // so both are tested.
    if (!gl.Caps().framebufferObjects || !gl.GenFramebuffers) return fail("framebuffer objects not supported");
    if (width <= 0 || height <= 0) return fail("size must be positive");
    // With a limit of 16384, a 20000 x 100 request is refused before anything is allocated.
    GLint limit = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limit);
    if (width > limit || height > limit)
        return fail("size " + std::to_string(width) + " x " + std::to_string(height) + " beyond the limit " +
                    std::to_string(limit));

    // Saved here and restored after the completeness check, so making a target leaves the caller's
    // binding as it was.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    // Any later failing return drops t, and its destructor deletes the names already generated.
    std::unique_ptr<TOffscreenTarget> t(new TOffscreenTarget());
    // Copied because Bind, ReadPixels and the destructor run without the binding.
    t->bindFramebuffer_ = gl.BindFramebuffer;
    t->deleteFramebuffers_ = gl.DeleteFramebuffers;
    t->deleteRenderbuffers_ = gl.DeleteRenderbuffers;
    t->size_ = {width, height};
    gl.GenRenderbuffers(1, &t->colour_);
    gl.BindRenderbuffer(GL_RENDERBUFFER, t->colour_);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl.GenRenderbuffers(1, &t->depthStencil_);
    gl.BindRenderbuffer(GL_RENDERBUFFER, t->depthStencil_);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    gl.GenFramebuffers(1, &t->framebuffer_);
    gl.BindFramebuffer(GL_FRAMEBUFFER, t->framebuffer_);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t->colour_);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t->depthStencil_);
    // Read while the new framebuffer is still bound, before the previous binding is restored.
    const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    gl.BindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    std::string glError;
    // GL errors, such as running out of memory, are reported ahead of the status. CheckGL adds its
    // own prefix, so fail is not used.
    if (!CheckGL("Offscreen target", &glError)) {
        if (error) *error = glError;
        return nullptr;
    }
    if (status != GL_FRAMEBUFFER_COMPLETE) return fail("framebuffer incomplete (status " + std::to_string(status) + ")");
    return t;
}

// A name is non-zero only if it was generated, so a half-made target frees just what exists. The
// owning context must be current.
TOffscreenTarget::~TOffscreenTarget() {
    if (framebuffer_) deleteFramebuffers_(1, &framebuffer_);
    if (colour_) deleteRenderbuffers_(1, &colour_);
    if (depthStencil_) deleteRenderbuffers_(1, &depthStencil_);
}

// The viewport is reset because the one in effect may belong to a target of another size.
void TOffscreenTarget::Bind() const {
    bindFramebuffer_(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, size_.width, size_.height);
}

std::vector<uint8_t> TOffscreenTarget::ReadPixels() const {
    // Four bytes per pixel with no padding: a 640 x 480 target gives 2560-byte rows and 1,228,800
    // bytes in all.
    const size_t row = size_t(size_.width) * 4;
    std::vector<uint8_t> bottomUp(row * size_t(size_.height));
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    bindFramebuffer_(GL_READ_FRAMEBUFFER, framebuffer_);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Tightly packed rows whatever the caller set for its own transfers.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadPixels(0, 0, size_.width, size_.height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    glPopClientAttrib();
    bindFramebuffer_(GL_READ_FRAMEBUFFER, GLuint(previous));

    // Output row y comes from input row height - 1 - y: with a height of 3, rows 0, 1 and 2 come
    // from rows 2, 1 and 0.
    std::vector<uint8_t> topDown(bottomUp.size());
    for (int y = 0; y < size_.height; ++y)
        std::memcpy(topDown.data() + size_t(y) * row, bottomUp.data() + size_t(size_.height - 1 - y) * row, row);
    return topDown;
}

// --- EGL context ---

namespace {

// The surfaceless display is one per process: every provider gets the same handle from EGL, and
// terminating it would pull it from under the others. It is initialised for the first provider and
// kept for the life of the process (terminating and initialising it again also leaks in Mesa).
std::mutex displayMutex;
EGLDisplay sharedDisplay = EGL_NO_DISPLAY;

// Must run straight after the failing EGL call, since it reads eglGetError. A code of 0x5 prints
// as 0x0005.
std::string EGLErrorText(const char* what) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", unsigned(eglGetError()));
    return std::string("EGL: ") + what + " (error " + code + ")";
}

} // namespace

std::unique_ptr<TEGLContextProvider> TEGLContextProvider::Create(std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return nullptr;
    };
    // With EGL_NO_DISPLAY this returns the client extensions, which are available before any
    // display exists.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!clientExtensions) return fail("EGL: client extensions unavailable (EGL 1.5 or EGL_EXT_client_extensions needed)");
    if (!HasExtension(clientExtensions, "EGL_EXT_platform_base") ||
        !HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless"))
        return fail("EGL: the surfaceless platform is not available");
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return fail("EGL: eglGetPlatformDisplayEXT missing");

    EGLDisplay display = EGL_NO_DISPLAY;
    {
        // Lookup and initialisation share one lock, so two Create calls at once cannot both
        // initialise. A failure leaves sharedDisplay unset for the next attempt.
        std::lock_guard lock(displayMutex);
        if (sharedDisplay == EGL_NO_DISPLAY) {
            EGLDisplay made = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            if (made == EGL_NO_DISPLAY) return fail(EGLErrorText("no surfaceless display"));
            if (!eglInitialize(made, nullptr, nullptr)) return fail(EGLErrorText("cannot initialise the display"));
            sharedDisplay = made;
        }
        display = sharedDisplay;
    }
    // Made before the extension checks so that later failures just drop it; with context_ still
    // null, its destructor does nothing.
    std::unique_ptr<TEGLContextProvider> p(new TEGLContextProvider());
    p->display_ = display;

    const char* displayExtensions = eglQueryString(display, EGL_EXTENSIONS);
    const std::string_view ext = displayExtensions ? displayExtensions : "";
    if (!HasExtension(ext, "EGL_KHR_surfaceless_context"))
        return fail("EGL: contexts without a surface are not supported");
    if (!HasExtension(ext, "EGL_KHR_no_config_context") && !HasExtension(ext, "EGL_MESA_configless_context"))
        return fail("EGL: contexts without a config are not supported");
    // eglBindAPI is per thread and governs the eglCreateContext call below.
    if (!eglBindAPI(EGL_OPENGL_API)) return fail(EGLErrorText("desktop OpenGL is not available"));
    // The drawing code uses the fixed-function pipeline, so a compatibility profile it must be.
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    // EGL_NO_CONFIG_KHR is accepted because of the configless extension checked above. The context
    // shares objects with no other context.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) return fail(EGLErrorText("cannot create a compatibility-profile OpenGL context"));
    p->context_ = context;
    return p;
}

TEGLContextProvider::~TEGLContextProvider() {
    if (!display_) return;
    if (context_) {
        // The target's GL objects can only be deleted in their own context.
        if (target_ && MakeCurrent()) target_.reset();
        // Released first, so eglDestroyContext frees the context now rather than marking it for
        // deletion while it is current.
        if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
    }
}

bool TEGLContextProvider::MakeCurrent() {
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

void TEGLContextProvider::DoneCurrent() {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

TGLProc TEGLContextProvider::GetProcAddress(const char* name) {
    return reinterpret_cast<TGLProc>(eglGetProcAddress(name));
}

bool TEGLContextProvider::SetSwapInterval(int) {
    return false;
}

uint32_t TEGLContextProvider::DefaultFramebuffer() const {
    return target_ ? target_->Framebuffer() : 0;
}

TGLTargetSize TEGLContextProvider::TargetSize() const {
    return target_ ? target_->Size() : TGLTargetSize{};
}

bool TEGLContextProvider::SetTargetSize(const TGLBinding& gl, int width, int height, std::string* error) {
    // A matching size keeps the target and makes no GL calls. Otherwise the new target is made
    // first and replaces the old one only on success, so a failure keeps the old one. The old
    // target's GL names are deleted here, so the context must be current.
    if (target_ && target_->Size() == TGLTargetSize{width, height}) return true;
    auto made = TOffscreenTarget::Create(gl, width, height, error);
    if (!made) return false;
    target_ = std::move(made);
    return true;
}
