// Libraries that SDL and the GL loader load and unload at run time, held for
// the whole process.
#pragma once

namespace me {

// libdbus (loaded by SDL's X11 video start for input methods and the screen
// saver) keeps global allocations until the process ends. SDL unloads it
// again when video stops; the leak checker then finds blocks whose code is no
// longer mapped, which no suppression by library name can match. Holding one
// reference of our own (never given back) keeps it mapped until exit.
// Harmless when the library is absent; safe to call more than once.
void keep_runtime_libraries_loaded();

// The same for the GL driver (Mesa's "*_dri.so" or libgallium, with what it
// pulls in), which the GL library loads for the first context and unloads
// with the display: every driver module mapped now stays mapped until exit.
// Call it once a GL context exists; safe to call more than once.
void keep_gl_driver_loaded();

}  // namespace me
