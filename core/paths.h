// The user's folders, which "user:" paths and the save folder build on.
#pragma once
#include "core/string.h"

namespace me {

// The user's documents folder as UTF-8, created when missing: the XDG
// documents folder (from user-dirs.dirs), else $HOME/Documents. When it can
// be neither found nor created, logs "Failed to obtain My Documents
// directory." and returns the empty string.
String get_documents_folder();
// The user's home folder ($HOME, else the password database); empty when
// neither has one.
String get_home_folder();

}  // namespace me
