#pragma once
// Shader programs for the world's renderers: a vertex and a fragment shader written
// in the GLSL ES 3.00 subset, compiled under the desktop 3.30 version line and linked.

#include <epoxy/gl.h>

#include <string>

namespace eng::render {

// The program, or 0 with the compiler's or linker's message in `error`. `what` names
// the renderer in that message ("the world vertex shader does not compile: ...");
// `defines` go between the version line and each shader's body.
GLuint linkProgram(const char* what, const char* vertex, const char* fragment, std::string* error,
                   const char* defines = "");

}  // namespace eng::render
