// The file layer: paths, the data and save folders, StdFile, whole-file
// reads with their size limits, XML documents, and text helpers.
//
// Paths are held as UTF-16 (WideString) and handed to the OS as UTF-8. The
// separator is "/": normalising turns "\" into "/" and drops trailing
// separators, keeping a leading "/" or "//". Every function taking a String
// path treats it as UTF-8 and goes through the same WideString path.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/array.h"
#include "core/byte_buffer.h"
#include "core/string.h"
#include "core/wide_string.h"

class TiXmlDocument;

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

class StdFile {
public:
    enum Mode { READ = 1, WRITE = 2 };
    StdFile() = default;
    ~StdFile() { close(); }
    StdFile(const StdFile&) = delete;
    StdFile& operator=(const StdFile&) = delete;

    // Bit 1 read, bit 2 write: both "r+b", read "rb", write "wb" (truncates).
    bool open(const WideString& path, int mode);
    bool open(const String& path, int mode) { return open(WideString::from_string(path), mode); }
    // Closing a closed file succeeds; the handle is null afterwards.
    bool close();
    bool read(void* buffer, int64_t n);
    bool write(const void* bytes, int64_t n);
    int64_t tell();
    // A negative offset seeks to the end. Offsets of 2^31 or more are refused
    // without moving.
    bool seek(int64_t offset);
    int64_t size();
    bool is_open() const { return handle_ != nullptr; }

private:
    FILE* handle_ = nullptr;
};

enum : int32_t { MAX_FILE_BYTES = 0x4000000, MAX_FILE_TEXT = 0x2000000 };

bool read_file_bytes(const WideString& path, ByteBlock& block);
bool read_file_bytes(const String& path, ByteBlock& block);
bool read_file_text(const WideString& path, String& text);
bool read_file_text(const String& path, String& text);
String read_text_file(const String& path);
bool read_binary_file(const String& path, ByteBlock& block);
// "data" joined with the path.
bool read_data_file(const String& path, ByteBlock& block);
// Parses an XML file; null (after logging) on failure. The caller owns it.
TiXmlDocument* load_xml_file(const String& path);
// Parses XML text; null after logging "Error reading xml: %1" on failure.
TiXmlDocument* parse_xml_text(const String& text);
// Documents nested deeper than this are refused ("Error reading xml: Elements
// nested too deeply."): the parser, deleting a document and most readers of
// one recurse once per level.
enum : int32_t { MAX_XML_DEPTH = 1000 };

// Text helpers.
// Without leading and trailing bytes of value 32 or less.
String trim_text(const char* begin, const char* end);
// Trimmed, and without one pair of enclosing double quotes.
String trim_unquote_text(const char* begin, const char* end);
// Splits at any of the delimiter bytes, dropping empty pieces.
Array<String> split_string(const char* begin, const char* end, const char* delimiters);
// A 64-bit value as signed decimal (base 10, is_signed), unsigned decimal
// (base 10) or lower-case hexadecimal without leading zeros (other bases).
String format_integer(int64_t value, int base, bool is_signed);
// Appends a carriage return and a line feed.
String& append_line_end(String& s);

}  // namespace me
