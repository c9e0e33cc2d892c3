#include "engine/render/gl_program.h"

#include <array>

namespace eng::render {

namespace {

constexpr const char* kVersion = "#version 330 core\n";

GLuint compile(const char* what, GLenum type, const char* defines, const char* body,
               std::string* error) {
    GLuint s = glCreateShader(type);
    const std::array<const char*, 3> parts = {kVersion, defines, body};
    glShaderSource(s, 3, parts.data(), nullptr);
    glCompileShader(s);
    GLint ok = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return s;
    std::array<char, 1024> log{};
    glGetShaderInfoLog(s, static_cast<GLsizei>(log.size()), nullptr, log.data());
    if (error)
        *error = std::string("the ") + what + " " +
                 (type == GL_VERTEX_SHADER ? "vertex" : "fragment") +
                 " shader does not compile: " + log.data();
    glDeleteShader(s);
    return 0;
}

}  // namespace

GLuint linkProgram(const char* what, const char* vertex, const char* fragment, std::string* error,
                   const char* defines) {
    GLuint vs = compile(what, GL_VERTEX_SHADER, defines, vertex, error);
    if (!vs) return 0;
    GLuint fs = compile(what, GL_FRAGMENT_SHADER, defines, fragment, error);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE) return p;
    std::array<char, 1024> log{};
    glGetProgramInfoLog(p, static_cast<GLsizei>(log.size()), nullptr, log.data());
    if (error) *error = std::string("the ") + what + " shaders do not link: " + log.data();
    glDeleteProgram(p);
    return 0;
}

}  // namespace eng::render
