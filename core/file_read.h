// Whole-file reads with their size limits. A failed read logs "Can't read
// file '%1'." after the reason and leaves the output empty.
#pragma once
#include <cstdint>

#include "core/byte_buffer.h"
#include "core/string.h"
#include "core/wide_string.h"

namespace me {

constexpr int32_t k_max_file_bytes = 0x4000000;
constexpr int32_t k_max_file_text = 0x2000000;

bool read_file_bytes(const WideString& path, ByteBlock& block);
bool read_file_bytes(const String& path, ByteBlock& block);
bool read_file_text(const WideString& path, String& text);
bool read_file_text(const String& path, String& text);
// "data" joined with the path.
bool read_data_file(const String& path, ByteBlock& block);

}  // namespace me
