// The file layer: paths, the data and save folders, StdFile, whole-file
// reads with their size limits, and text helpers.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/array.h"
#include "core/byte_buffer.h"
#include "core/string.h"

class TiXmlDocument;

namespace me {

// Resolves a "user:" or "root:" prefix (UTF-8 in, UTF-8 out).
String resolve_path_prefix(const String& path);
// Normalises separators and trailing slashes; joins with one "/".
String normalize_path(const String& path);
String join_path(const String& a, const String& b);

// The data folder ("data") and the save folder (`system::save_dir`, resolved).
extern String* g_data_root;
String data_folder();
String save_folder();
// The save folder joined with a file name.
String save_path(const char* file_name);
// Creates every missing folder on the way to the file `path` (not the file).
void create_parent_directories(const String& path);

class StdFile {
public:
    enum Mode { READ = 1, WRITE = 2 };
    StdFile() = default;
    ~StdFile() { close(); }
    StdFile(const StdFile&) = delete;
    StdFile& operator=(const StdFile&) = delete;

    bool open(const String& path, int mode);
    bool close();
    bool read(void* buffer, int64_t n);
    bool write(const void* bytes, int64_t n);
    int64_t tell();
    bool seek(int64_t offset);
    int64_t size();
    bool is_open() const { return handle_ != nullptr; }

private:
    FILE* handle_ = nullptr;
};

enum : int32_t { MAX_FILE_BYTES = 0x4000000, MAX_FILE_TEXT = 0x2000000 };

bool read_file_bytes(const String& path, ByteBlock& block);
bool read_file_text(const String& path, String& text);
String read_text_file(const String& path);
bool read_binary_file(const String& path, ByteBlock& block);
bool read_data_file(const String& path, ByteBlock& block);
// Parses an XML file; null (after logging) on failure. The caller owns it.
TiXmlDocument* load_xml_file(const String& path);

// Text helpers.
String trim_text(const char* begin, const char* end);
String trim_unquote_text(const char* begin, const char* end);
Array<String> split_string(const char* begin, const char* end, const char* delimiters);

}  // namespace me
