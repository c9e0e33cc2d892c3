/*
 * Turns GLSL source text into a linked GL program, or into 0 with a message that names what
 * failed. Building a whole program compiles the vertex stage, then the fragment stage, then links
 * the two, and stops at the first failure, so the message is about that one alone. The shaders
 * made on the way are deleted on success and failure alike; the program returned is the caller's
 * to delete.
 */
#include "engine/render/gl_program.h"

#include <array>

namespace eng::render {

GLuint compileShader(GLenum type, const char* what, const char* defines, const char* body,
                     std::string* error) {
    const char* version = epoxy_is_desktop_gl() ? "#version 330 core\n" : "#version 300 es\n";
    GLuint s = glCreateShader(type);
    // GLSL wants the version line ahead of all other code, so it goes first. The strings are
    // joined with nothing between them: `defines`, when not empty, must end its own last line.
    const std::array<const char*, 3> parts = {version, defines, body};
    glShaderSource(s, 3, parts.data(), nullptr);
    glCompileShader(s);
    GLint ok = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return s;
    // Zero-filled, so an empty log reads as an empty string; a long one is cut to 1023 characters.
    std::array<char, 1024> log{};
    glGetShaderInfoLog(s, static_cast<GLsizei>(log.size()), nullptr, log.data());
    if (error)
        *error = std::string("the ") + what + " " +
                 (type == GL_VERTEX_SHADER ? "vertex" : "fragment") +
                 " shader does not compile: " + log.data();
    glDeleteShader(s);
    return 0;
}

GLuint linkShaders(GLuint vs, GLuint fs, const char* what, std::string* error) {
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    GLint ok = GL_FALSE;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    // A linked program no longer needs its shaders; while attached, the driver keeps
    // each one's compiled form (over a megabyte apiece on a software renderer) for a
    // relink that never comes. Detached, the caller's delete frees them.
    glDetachShader(p, vs);
    glDetachShader(p, fs);
    if (ok == GL_TRUE) return p;
    std::array<char, 1024> log{};
    glGetProgramInfoLog(p, static_cast<GLsizei>(log.size()), nullptr, log.data());
    if (error) *error = std::string("the ") + what + " shaders do not link: " + log.data();
    glDeleteProgram(p);
    return 0;
}

GLuint linkProgram(const char* what, const char* vertex, const char* fragment, std::string* error,
                   const char* defines) {
    GLuint vs = compileShader(GL_VERTEX_SHADER, what, defines, vertex, error);
    if (!vs) return 0;
    GLuint fs = compileShader(GL_FRAGMENT_SHADER, what, defines, fragment, error);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    const GLuint p = linkShaders(vs, fs, what, error);
    glDeleteShader(vs);
    glDeleteShader(fs);
    return p;
}

}  // namespace eng::render
