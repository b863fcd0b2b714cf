// Replays: files of tagged binary elements that the scripts record during
// play (saved world states and custom elements of integers and strings) and
// read back later.
//
// The file, structure little-endian and element contents big-endian:
//   u32 tag, u32 version, u32 element count,
//   per element: u32 element tag, u32 length n, n bytes of data.
// Element data is the payload followed by the CRC-32 of the payload (initial
// value 0) as 4 bytes big-endian, the finished-buffer form of state buffers.
//
// Recording happens in memory; the file is written by save() through the
// atomic writer (a temporary file in the same folder, synced, then renamed
// over the old one), so a failed save or a kill never destroys the previous
// file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/byte_buffer.h"
#include "core/string.h"

namespace me {

class Replay {
public:
    static constexpr int k_max_string_bytes = 32767;

    struct Element {
        uint32_t tag = 0;
        // Null for an element of a damaged file that was not read.
        std::unique_ptr<ByteBuffer> buffer;
    };

    // Frees every element; reading, not dirty, tag and version 0.
    void reset();

    // Recording.
    void create(const String& file_name, uint32_t tag, uint32_t version);
    bool add_save(uint32_t element_tag);
    bool create_element(uint32_t element_tag);
    bool write_uint8(int64_t value);
    bool write_uint16(int64_t value);
    // Also the "fixed" values: the low 32 bits of a signed or unsigned 32-bit value.
    bool write_uint32(int64_t value);
    bool write_string(const char* text, int64_t length);
    bool finish_element();
    bool should_save() const { return !reading && dirty; }
    bool save();
    // The bytes save() writes: every element as it stands, an unfinished one
    // completed with its CRC in the copy only.
    std::vector<uint8_t> file_bytes() const;

    // Playing back.
    bool load(const String& file_name);
    // Loads from memory (same checks as a file of these bytes).
    bool load_bytes(const uint8_t* bytes, size_t size);
    uint32_t get_tag() const;
    uint32_t get_version() const;
    int element_count() const;
    bool open_element(int64_t index);
    uint32_t read_element_tag() const;
    bool copy_to_save_slot(int64_t slot);
    // Failure results are 0, and false from read_string.
    uint8_t read_uint8();
    uint16_t read_uint16();
    int32_t read_uint32();
    int32_t read_fixed();
    bool read_string(String* out);
    bool close_element();

    // Names are relative to the save folder; sub-folders are allowed,
    // absolute paths and ".." components are not.
    static bool is_valid_file_name(const String& name);

    String file_name;
    bool reading = true;
    bool dirty = false;
    uint32_t tag = 0;
    uint32_t version = 0;
    std::vector<Element> elements;
    int active = -1;

    // Where a load reads from.
    class Input;

private:
    bool read_elements(Input& input);
    ByteBuffer* writable_element();
    // The active element's buffer for a read, or null after the refusal warning.
    ByteBuffer* readable_element(const char* what);
    bool check_read(ByteBuffer* buffer, const char* what);
};

extern Replay* g_replay;

}  // namespace me
