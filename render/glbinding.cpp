/*
 * Finds out what the current OpenGL context offers and loads its entry points. Load reads the
 * version, vendor, renderer and extension strings, turns them into capability flags with
 * ReadCapabilities, and then fetches through the provider only the groups of functions those flags
 * allow, leaving the rest null. A context must be current when Load runs. The free helpers serve
 * other render code: HasExtension and ParseGLVersion parse driver strings, TakeGLError and CheckGL
 * drain and report the error flags, and CompileARBProgram loads an assembly program while keeping
 * the caller's program binding.
 */
#include "render/glbinding.h"

#include <algorithm>
#include <cctype>
#include <charconv>

// Matches whole space-separated entries only. Searching for GL_A in "GL_AB GL_A": the hit at 0 is
// followed by B, so the search resumes at 1 and finds 6, which follows a space and ends the list,
// giving true. An empty name is never found.
bool HasExtension(std::string_view list, std::string_view name) {
    if (name.empty()) return false;
    size_t from = 0;
    while (from < list.size()) {
        const size_t at = list.find(name, from);
        if (at == std::string_view::npos) return false;
        const size_t end = at + name.size();
        const bool startsEntry = at == 0 || list[at - 1] == ' ';
        const bool endsEntry = end == list.size() || list[end] == ' ';
        if (startsEntry && endsEntry) return true;
        from = at + 1;
    }
    return false;
}

// Needs digits, a dot, then digits at the start, and ignores anything after the minor number, so
// "4.6.0 build 12" gives 4 and 6. On failure neither output is written.
bool ParseGLVersion(std::string_view version, int* major, int* minor) {
    const char* p = version.data();
    const char* end = p + version.size();
    int ma = 0, mi = 0;
    auto r = std::from_chars(p, end, ma);
    if (r.ec != std::errc() || r.ptr == end || *r.ptr != '.') return false;
    r = std::from_chars(r.ptr + 1, end, mi);
    if (r.ec != std::errc()) return false;
    *major = ma;
    *minor = mi;
    return true;
}

TGLCapabilities ReadCapabilities(std::string_view version, std::string_view extensions, std::string_view renderer) {
    TGLCapabilities caps;
    // The result is not checked: an unparsable version leaves major and minor as TGLCapabilities
    // starts them.
    ParseGLVersion(version, &caps.major, &caps.minor);
    caps.vertexPrograms = HasExtension(extensions, "GL_ARB_vertex_program");
    caps.fragmentPrograms = HasExtension(extensions, "GL_ARB_fragment_program");
    caps.multitexture = HasExtension(extensions, "GL_ARB_multitexture");
    caps.windowPos = HasExtension(extensions, "GL_ARB_window_pos");
    // Means version 1.5 or later: 1.5 gives 15 and 2.0 gives 20, both passing, while 1.4 gives 14.
    caps.bufferObjects = caps.major * 10 + caps.minor >= 15;
    // Framebuffer objects are core from 3.0, so the extension is needed only before that.
    caps.framebufferObjects = caps.major >= 3 || HasExtension(extensions, "GL_ARB_framebuffer_object");
    // Lower-cased so that the substring test for materialQuirk ignores case.
    std::string lower(renderer);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    caps.materialQuirk = lower.find("radeon") != std::string::npos || lower.find("fire") != std::string::npos;
    return caps;
}

namespace {

std::string GLText(GLenum name) {
    const GLubyte* s = glGetString(name);
    return s ? reinterpret_cast<const char*>(s) : std::string();
}

// The extension names of the current context, space-separated. From 3.0 on the names are read one
// by one (a core profile has no single string); before that there is only the single string.
std::string ReadExtensions(IGLContextProvider& provider, int major) {
    if (major >= 3) {
        auto getStringi = reinterpret_cast<PFNGLGETSTRINGIPROC>(provider.GetProcAddress("glGetStringi"));
        GLint count = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        // Falls back to the single string when glGetStringi cannot be found or reports no
        // extensions, even from 3.0 on.
        if (getStringi && count > 0) {
            std::string list;
            for (GLint i = 0; i < count; ++i) {
                const GLubyte* s = getStringi(GL_EXTENSIONS, GLuint(i));
                // A null entry is skipped without adding a separator.
                if (!s) continue;
                if (!list.empty()) list += ' ';
                list += reinterpret_cast<const char*>(s);
            }
            return list;
        }
    }
    return GLText(GL_EXTENSIONS);
}

// Casts the provider's generic pointer to the slot's own function-pointer type. Whatever the
// provider returns, null included, overwrites the slot.
template <typename F>
void Fetch(IGLContextProvider& provider, F& slot, const char* name) {
    slot = reinterpret_cast<F>(provider.GetProcAddress(name));
}

} // namespace

void TGLBinding::Clear() {
    // Keep nothing from an earlier load: every entry point goes back to null.
    *this = TGLBinding();
}

// Fails only when no context is current. Otherwise it returns true even if some entry points were
// not found, so callers test the pointers they need.
bool TGLBinding::Load(IGLContextProvider& provider, std::string* error) {
    // Cleared first, so a failed or repeated load keeps no pointer from an earlier context.
    Clear();
    version_ = GLText(GL_VERSION);
    // glGetString answers null without a current context, and GLText turns that into an empty
    // string.
    if (version_.empty()) {
        if (error) *error = "OpenGL: no context is current";
        return false;
    }
    provider_ = &provider;
    vendor_ = GLText(GL_VENDOR);
    renderer_ = GLText(GL_RENDERER);
    int major = 0, minor = 0;
    ParseGLVersion(version_, &major, &minor);
    // The parsed major version chooses how extensions are read. A failed parse leaves major at 0,
    // which selects the single string.
    extensions_ = ReadExtensions(provider, major);
    caps_ = ReadCapabilities(version_, extensions_, renderer_);
    // Reading the strings must leave no error behind for the caller's first check.
    TakeGLError();

#define LUMARIND_FETCH(member, name) Fetch(provider, member, name)
    // A group is fetched only when its capability is set; every other pointer stays null from
    // Clear.
    if (caps_.framebufferObjects) {
        LUMARIND_FETCH(GenFramebuffers, "glGenFramebuffers");
        LUMARIND_FETCH(DeleteFramebuffers, "glDeleteFramebuffers");
        LUMARIND_FETCH(BindFramebuffer, "glBindFramebuffer");
        LUMARIND_FETCH(CheckFramebufferStatus, "glCheckFramebufferStatus");
        LUMARIND_FETCH(FramebufferRenderbuffer, "glFramebufferRenderbuffer");
        LUMARIND_FETCH(GenRenderbuffers, "glGenRenderbuffers");
        LUMARIND_FETCH(DeleteRenderbuffers, "glDeleteRenderbuffers");
        LUMARIND_FETCH(BindRenderbuffer, "glBindRenderbuffer");
        LUMARIND_FETCH(RenderbufferStorage, "glRenderbufferStorage");
    }
    if (caps_.bufferObjects) {
        LUMARIND_FETCH(GenBuffers, "glGenBuffers");
        LUMARIND_FETCH(DeleteBuffers, "glDeleteBuffers");
        LUMARIND_FETCH(BindBuffer, "glBindBuffer");
        LUMARIND_FETCH(BufferData, "glBufferData");
        LUMARIND_FETCH(BufferSubData, "glBufferSubData");
    }
    // Vertex and fragment programs share their entry points.
    if (caps_.vertexPrograms || caps_.fragmentPrograms) {
        LUMARIND_FETCH(EnableVertexAttribArrayARB, "glEnableVertexAttribArrayARB");
        LUMARIND_FETCH(DisableVertexAttribArrayARB, "glDisableVertexAttribArrayARB");
        LUMARIND_FETCH(ProgramStringARB, "glProgramStringARB");
        LUMARIND_FETCH(BindProgramARB, "glBindProgramARB");
        LUMARIND_FETCH(DeleteProgramsARB, "glDeleteProgramsARB");
        LUMARIND_FETCH(GenProgramsARB, "glGenProgramsARB");
        LUMARIND_FETCH(ProgramEnvParameter4dARB, "glProgramEnvParameter4dARB");
        LUMARIND_FETCH(ProgramEnvParameter4dvARB, "glProgramEnvParameter4dvARB");
        LUMARIND_FETCH(ProgramEnvParameter4fARB, "glProgramEnvParameter4fARB");
        LUMARIND_FETCH(ProgramEnvParameter4fvARB, "glProgramEnvParameter4fvARB");
        LUMARIND_FETCH(ProgramLocalParameter4dARB, "glProgramLocalParameter4dARB");
        LUMARIND_FETCH(ProgramLocalParameter4dvARB, "glProgramLocalParameter4dvARB");
        LUMARIND_FETCH(ProgramLocalParameter4fARB, "glProgramLocalParameter4fARB");
        LUMARIND_FETCH(ProgramLocalParameter4fvARB, "glProgramLocalParameter4fvARB");
        LUMARIND_FETCH(GetProgramEnvParameterdvARB, "glGetProgramEnvParameterdvARB");
        LUMARIND_FETCH(GetProgramEnvParameterfvARB, "glGetProgramEnvParameterfvARB");
        LUMARIND_FETCH(GetProgramLocalParameterdvARB, "glGetProgramLocalParameterdvARB");
        LUMARIND_FETCH(GetProgramLocalParameterfvARB, "glGetProgramLocalParameterfvARB");
        LUMARIND_FETCH(GetProgramivARB, "glGetProgramivARB");
        LUMARIND_FETCH(GetProgramStringARB, "glGetProgramStringARB");
        LUMARIND_FETCH(GetVertexAttribdvARB, "glGetVertexAttribdvARB");
        LUMARIND_FETCH(GetVertexAttribfvARB, "glGetVertexAttribfvARB");
        LUMARIND_FETCH(GetVertexAttribivARB, "glGetVertexAttribivARB");
        LUMARIND_FETCH(GetVertexAttribPointervARB, "glGetVertexAttribPointervARB");
        LUMARIND_FETCH(IsProgramARB, "glIsProgramARB");
    }
    if (caps_.multitexture) {
        LUMARIND_FETCH(ActiveTextureARB, "glActiveTextureARB");
        LUMARIND_FETCH(ClientActiveTextureARB, "glClientActiveTextureARB");
        LUMARIND_FETCH(MultiTexCoord2fARB, "glMultiTexCoord2fARB");
        LUMARIND_FETCH(MultiTexCoord3dARB, "glMultiTexCoord3dARB");
        LUMARIND_FETCH(MultiTexCoord4dARB, "glMultiTexCoord4dARB");
    }
    if (caps_.windowPos) LUMARIND_FETCH(WindowPos2iARB, "glWindowPos2iARB");
#undef LUMARIND_FETCH
    return true;
}

// Any code not listed yields one generic text.
const char* GLErrorText(GLenum code) {
    switch (code) {
        case GL_NO_ERROR: return "no error";
        case GL_INVALID_ENUM: return "invalid enumerant";
        case GL_INVALID_VALUE: return "invalid value";
        case GL_INVALID_OPERATION: return "invalid operation";
        case GL_STACK_OVERFLOW: return "stack overflow";
        case GL_STACK_UNDERFLOW: return "stack underflow";
        case GL_OUT_OF_MEMORY: return "out of memory";
        case GL_INVALID_FRAMEBUFFER_OPERATION: return "invalid framebuffer operation";
        default: return "unknown GL error";
    }
}

// Returns the first error read, or GL_NO_ERROR, and discards the rest. Reading stops at the first
// GL_NO_ERROR or after 16 reads.
GLenum TakeGLError() {
    GLenum first = GL_NO_ERROR;
    // Each kind of error has its own flag, so a few reads clear them all. The bound keeps a call
    // without a current context (which answers an error forever on some drivers) from spinning.
    for (int i = 0; i < 16; ++i) {
        const GLenum e = glGetError();
        if (e == GL_NO_ERROR) break;
        if (first == GL_NO_ERROR) first = e;
    }
    return first;
}

// On an error, writes the operation, a colon and the text, for example "Offscreen target: out of
// memory".
bool CheckGL(std::string_view operation, std::string* error) {
    const GLenum e = TakeGLError();
    if (e == GL_NO_ERROR) return true;
    if (error) {
        *error = operation;
        *error += ": ";
        *error += GLErrorText(e);
    }
    return false;
}

bool CompileARBProgram(const TGLBinding& gl, GLenum target, std::string_view source, GLuint* program,
                       std::string* error) {
    // Only the two ARB program targets are accepted; any other target counts as unsupported.
    const bool present = target == GL_VERTEX_PROGRAM_ARB ? gl.Caps().vertexPrograms
                       : target == GL_FRAGMENT_PROGRAM_ARB ? gl.Caps().fragmentPrograms
                                                           : false;
    // ProgramStringARB is tested as well, because a binding loaded without either program
    // capability leaves it null.
    if (!present || !gl.ProgramStringARB) {
        if (error) *error = "ARB program: not supported by this OpenGL";
        return false;
    }
    GLint previous = 0;
    // The caller's bound program is saved so that compiling does not change it. It is restored on
    // both the success and the failure path.
    gl.GetProgramivARB(target, GL_PROGRAM_BINDING_ARB, &previous);
    GLuint name = 0;
    gl.GenProgramsARB(1, &name);
    gl.BindProgramARB(target, name);
    gl.ProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(source.size()), source.data());
    GLint position = -1;
    // A position of -1 means the string parsed; otherwise it is the offset of the error within
    // source.
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
    GLint native = 1;
    // Native limits are queried only after a clean parse. native starts at 1, so a parse error is
    // judged by position alone.
    if (position == -1) gl.GetProgramivARB(target, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, &native);
    const bool ok = position == -1 && native;
    if (!ok) {
        if (error) {
            const GLubyte* text = glGetString(GL_PROGRAM_ERROR_STRING_ARB);
            *error = position == -1 ? "ARB program: beyond the native limits of this OpenGL"
                                    : "ARB program: error at character " + std::to_string(position);
            // The driver's error string is appended only when it is non-empty.
            if (text && *text) {
                *error += ": ";
                *error += reinterpret_cast<const char*>(text);
            }
        }
        // A rejected program string raises GL_INVALID_OPERATION; it belongs to this failure, which
        // is reported here, and must not surface at the caller's next error check.
        TakeGLError();
    }
    // Restored first, so the failed program is no longer bound when it is deleted.
    gl.BindProgramARB(target, GLuint(previous));
    // On failure the name is freed and *program is left untouched.
    if (!ok) {
        gl.DeleteProgramsARB(1, &name);
        return false;
    }
    *program = name;
    return true;
}
