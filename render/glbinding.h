#pragma once
// The OpenGL binding of the renderer: what the implementation behind the current context can do,
// and the entry points beyond OpenGL 1.1 that the renderer calls. OpenGL 1.1 itself is linked
// directly; everything newer is fetched by name through the context provider, and whether a feature
// is present is decided from the version and the extension string alone (window systems hand out
// non-null addresses for any name, known or not).

#include <string>
#include <string_view>

#include <GL/gl.h>
#include <GL/glext.h>

#include "render/glcontext.h"

// True when the space-separated extension list holds the name as a whole entry: a name that only
// begins or ends like it does not count.
bool HasExtension(std::string_view list, std::string_view name);

// Reads "major.minor" from the start of a GL_VERSION string ("4.5 (Compatibility Profile) Mesa
// 22.3.6"); false when the text does not begin with a version.
bool ParseGLVersion(std::string_view version, int* major, int* minor);

// What the implementation offers, as the drawing code tests it.
struct TGLCapabilities {
    int major = 0, minor = 0;
    bool vertexPrograms = false;     // GL_ARB_vertex_program
    bool fragmentPrograms = false;   // GL_ARB_fragment_program
    bool multitexture = false;       // GL_ARB_multitexture
    bool windowPos = false;          // GL_ARB_window_pos
    bool framebufferObjects = false; // GL 3.0 or GL_ARB_framebuffer_object
    bool bufferObjects = false;      // GL 1.5: vertex and index data in buffer objects
    // Some Radeon and FireGL drivers lose material changes made outside a polygon begin/end pair;
    // the display model wraps them when this is set. Decided from the renderer name.
    bool materialQuirk = false;

    // The three ARB features shader-based drawing needs.
    bool AdvancedShading() const { return vertexPrograms && fragmentPrograms && multitexture; }
};

// Decides the capabilities from the implementation's strings; no GL needed.
TGLCapabilities ReadCapabilities(std::string_view version, std::string_view extensions, std::string_view renderer);

class TGLBinding {
public:
    // Reads the implementation behind the provider's context (which must be current) and fetches
    // the entry points of what is present. False, with the reason, when no context is current.
    bool Load(IGLContextProvider& provider, std::string* error = nullptr);
    // Asks the provider for a swap interval; false when the target cannot do it.
    bool SetSwapInterval(int interval) const { return provider_ && provider_->SetSwapInterval(interval); }

    const TGLCapabilities& Caps() const { return caps_; }
    const std::string& Vendor() const { return vendor_; }
    const std::string& Renderer() const { return renderer_; }
    const std::string& Version() const { return version_; }
    // All extension names, space-separated.
    const std::string& Extensions() const { return extensions_; }

    // Framebuffer objects (set when Caps().framebufferObjects).
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC FramebufferRenderbuffer = nullptr;
    PFNGLGENRENDERBUFFERSPROC GenRenderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC DeleteRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC BindRenderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC RenderbufferStorage = nullptr;

    // Buffer objects (set when Caps().bufferObjects).
    PFNGLGENBUFFERSPROC GenBuffers = nullptr;
    PFNGLDELETEBUFFERSPROC DeleteBuffers = nullptr;
    PFNGLBINDBUFFERPROC BindBuffer = nullptr;
    PFNGLBUFFERDATAPROC BufferData = nullptr;
    PFNGLBUFFERSUBDATAPROC BufferSubData = nullptr;

    // ARB vertex and fragment programs (set when either extension is present).
    PFNGLENABLEVERTEXATTRIBARRAYARBPROC EnableVertexAttribArrayARB = nullptr;
    PFNGLDISABLEVERTEXATTRIBARRAYARBPROC DisableVertexAttribArrayARB = nullptr;
    PFNGLPROGRAMSTRINGARBPROC ProgramStringARB = nullptr;
    PFNGLBINDPROGRAMARBPROC BindProgramARB = nullptr;
    PFNGLDELETEPROGRAMSARBPROC DeleteProgramsARB = nullptr;
    PFNGLGENPROGRAMSARBPROC GenProgramsARB = nullptr;
    PFNGLPROGRAMENVPARAMETER4DARBPROC ProgramEnvParameter4dARB = nullptr;
    PFNGLPROGRAMENVPARAMETER4DVARBPROC ProgramEnvParameter4dvARB = nullptr;
    PFNGLPROGRAMENVPARAMETER4FARBPROC ProgramEnvParameter4fARB = nullptr;
    PFNGLPROGRAMENVPARAMETER4FVARBPROC ProgramEnvParameter4fvARB = nullptr;
    PFNGLPROGRAMLOCALPARAMETER4DARBPROC ProgramLocalParameter4dARB = nullptr;
    PFNGLPROGRAMLOCALPARAMETER4DVARBPROC ProgramLocalParameter4dvARB = nullptr;
    PFNGLPROGRAMLOCALPARAMETER4FARBPROC ProgramLocalParameter4fARB = nullptr;
    PFNGLPROGRAMLOCALPARAMETER4FVARBPROC ProgramLocalParameter4fvARB = nullptr;
    PFNGLGETPROGRAMENVPARAMETERDVARBPROC GetProgramEnvParameterdvARB = nullptr;
    PFNGLGETPROGRAMENVPARAMETERFVARBPROC GetProgramEnvParameterfvARB = nullptr;
    PFNGLGETPROGRAMLOCALPARAMETERDVARBPROC GetProgramLocalParameterdvARB = nullptr;
    PFNGLGETPROGRAMLOCALPARAMETERFVARBPROC GetProgramLocalParameterfvARB = nullptr;
    PFNGLGETPROGRAMIVARBPROC GetProgramivARB = nullptr;
    PFNGLGETPROGRAMSTRINGARBPROC GetProgramStringARB = nullptr;
    PFNGLGETVERTEXATTRIBDVARBPROC GetVertexAttribdvARB = nullptr;
    PFNGLGETVERTEXATTRIBFVARBPROC GetVertexAttribfvARB = nullptr;
    PFNGLGETVERTEXATTRIBIVARBPROC GetVertexAttribivARB = nullptr;
    PFNGLGETVERTEXATTRIBPOINTERVARBPROC GetVertexAttribPointervARB = nullptr;
    PFNGLISPROGRAMARBPROC IsProgramARB = nullptr;

    // ARB multitexture (set when Caps().multitexture).
    PFNGLACTIVETEXTUREARBPROC ActiveTextureARB = nullptr;
    PFNGLCLIENTACTIVETEXTUREARBPROC ClientActiveTextureARB = nullptr;
    PFNGLMULTITEXCOORD2FARBPROC MultiTexCoord2fARB = nullptr;
    PFNGLMULTITEXCOORD3DARBPROC MultiTexCoord3dARB = nullptr;
    PFNGLMULTITEXCOORD4DARBPROC MultiTexCoord4dARB = nullptr;

    // Window position (set when Caps().windowPos); without it the drawing code goes through the
    // raster position.
    PFNGLWINDOWPOS2IARBPROC WindowPos2iARB = nullptr;

private:
    void Clear();

    IGLContextProvider* provider_ = nullptr;
    TGLCapabilities caps_;
    std::string vendor_, renderer_, version_, extensions_;
};

// The text of a GL error code ("invalid operation"); "no error" for GL_NO_ERROR.
const char* GLErrorText(GLenum code);
// Reads and clears every pending GL error; answers the first one, or GL_NO_ERROR.
GLenum TakeGLError();
// Reads and clears the pending GL errors. With one pending, stores "<operation>: <error text>"
// and answers false.
bool CheckGL(std::string_view operation, std::string* error = nullptr);

// Compiles an ARB assembly program for target GL_VERTEX_PROGRAM_ARB or GL_FRAGMENT_PROGRAM_ARB into
// a new program object. On failure the program object is deleted, the error names the position
// and the implementation's message, and the GL error the failed compile raised is cleared, so the
// next check of the caller does not trip over it. The previously bound program of the target is
// restored either way.
bool CompileARBProgram(const TGLBinding& gl, GLenum target, std::string_view source, GLuint* program,
                       std::string* error = nullptr);
