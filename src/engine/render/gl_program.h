#pragma once
// Shader programs for the renderers: a vertex and a fragment shader written in the
// GLSL ES 3.00 subset, compiled under the desktop 3.30 version line (the ES one on an
// ES context) and linked.

#include <epoxy/gl.h>

#include <string>

namespace eng::render {

// The program, or 0 with the compiler's or linker's message in `error`. `what` names
// the renderer in that message ("the world vertex shader does not compile: ...");
// `defines` go between the version line and each shader's body.
GLuint linkProgram(const char* what, const char* vertex, const char* fragment, std::string* error,
                   const char* defines = "");

// The two steps apart, for programs that share a stage (the UI's fragment variants on
// one vertex shader). A shader of `type`, or 0 with "the <what> vertex|fragment shader
// does not compile: ..." in `error`.
GLuint compileShader(GLenum type, const char* what, const char* defines, const char* body,
                     std::string* error);
// `vs` and `fs` linked into a program, or 0 with "the <what> shaders do not link: ..."
// in `error`. The shaders come back detached and stay the caller's to delete.
GLuint linkShaders(GLuint vs, GLuint fs, const char* what, std::string* error);

}  // namespace eng::render
