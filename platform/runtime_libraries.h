// Libraries that SDL loads and unloads at run time, held for the whole process.
#pragma once

namespace me {

// libdbus (loaded by SDL's X11 video start for input methods and the screen
// saver) keeps global allocations until the process ends. SDL unloads it
// again when video stops; the leak checker then finds blocks whose code is no
// longer mapped, which no suppression by library name can match. Holding one
// reference of our own (never given back) keeps it mapped until exit.
// Harmless when the library is absent; safe to call more than once.
void keep_runtime_libraries_loaded();

}  // namespace me
