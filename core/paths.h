// Paths and folders: "user:" and "root:" prefixes, separators, the data and
// save folders, and the user's home and documents folders.
//
// Paths are held as UTF-16 (WideString) and handed to the OS as UTF-8. The
// separator is "/": normalising turns "\" into "/" and drops trailing
// separators, keeping a leading "/" or "//". Every function taking a String
// path treats it as UTF-8 and goes through the same WideString path.
#pragma once
#include "core/string.h"
#include "core/wide_string.h"

namespace me {

// Resolves a "user:" or "root:" prefix (UTF-8 in, UTF-8 out). "user:rest"
// becomes the documents folder + "/" + rest (the home folder when there is no
// documents folder); "root:rest" becomes rest; anything else is returned
// unchanged.
String resolve_path_prefix(const String& path);
// Normalises separators and trailing slashes; joins with one "/".
String normalize_path(const String& path);
String join_path(const String& a, const String& b);

// The data folder ("data") and the save folder (`system::save_dir`, resolved).
extern String* g_data_root;
String data_folder();
String save_folder();
// The save folder joined with a file name, resolved.
String save_path(const char* file_name);
WideString save_path_wide(const String& file_name);
// Creates every missing folder on the way to the file `path` (not the file
// itself). Errors such as "already exists" are ignored.
void create_parent_directories(const String& path);
void create_parent_directories(const WideString& path);

// The user's documents folder as UTF-8, created when missing: the XDG
// documents folder (from user-dirs.dirs), else $HOME/Documents. When it can
// be neither found nor created, logs "Failed to obtain My Documents
// directory." and returns the empty string.
String get_documents_folder();
// The user's home folder ($HOME, else the password database); empty when
// neither has one.
String get_home_folder();

}  // namespace me
