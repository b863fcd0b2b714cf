/*
 * Records a replay as a list of tagged elements and writes it to or reads it from a file. Each
 * element is a ByteBuffer holding either a world-state snapshot or script-written values, sealed
 * with a CRC. The `reading` flag picks the mode: create, add_save, create_element, the write_*
 * calls, finish_element and save run only while writing. load or load_bytes, then open_element,
 * the read_* calls and close_element run only while reading. `active` is the index of the one open
 * element, or -1. `dirty` marks changes that are not yet saved. The file is a 12-byte
 * little-endian header of tag, version and count, followed by, for each element, its tag, its
 * length and its bytes.
 */
#include "state/replay.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "core/atomic_file.h"
#include "core/file.h"
#include "core/log.h"
#include "state/state_value.h"
#include "state/world_state.h"

namespace me {

Replay* g_replay = nullptr;

namespace {

// Little-endian: the value 0x01020304 is written as the bytes 04 03 02 01.
void put_le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t get_le32(const uint8_t* b) {
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

}  // namespace

// Where a load reads from: a file or a block of memory. Every length taken
// from the data is checked against what is left before anything is
// allocated for it.
class Replay::Input {
public:
    virtual ~Input() = default;
    virtual bool read(void* out, size_t n) = 0;
    // remaining is what lets every length taken from the data be checked before anything is
    // allocated for it.
    uint64_t remaining() const { return size_ - consumed_; }

protected:
    uint64_t size_ = 0;
    uint64_t consumed_ = 0;
};

namespace {

class MemoryInput : public Replay::Input {
public:
    MemoryInput(const uint8_t* bytes, size_t size) : bytes_(bytes) { size_ = size; }
    bool read(void* out, size_t n) override {
        if (n > remaining()) return false;
        if (n) std::memcpy(out, bytes_ + consumed_, n);
        consumed_ += n;
        return true;
    }

private:
    const uint8_t* bytes_;
};

class FileInput : public Replay::Input {
public:
    explicit FileInput(FILE* file) : file_(file) {
        struct stat st;
        // If the size can't be taken, or the file is empty, `size_` stays 0 and every nonzero read
        // fails.
        if (fstat(fileno(file), &st) == 0 && st.st_size > 0) size_ = static_cast<uint64_t>(st.st_size);
    }
    bool read(void* out, size_t n) override {
        if (n > remaining()) return false;
        // A short read counts as failure, and in that case `consumed_` is not advanced.
        if (n && std::fread(out, 1, n, file_) != n) return false;
        consumed_ += n;
        return true;
    }

private:
    FILE* file_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Recording

void Replay::reset() {
    elements.clear();
    active = -1;
    // After reset the replay is in reading mode, so every writing call is refused until create.
    // `file_name` is left as it was.
    reading = true;
    dirty = false;
    tag = 0;
    version = 0;
}

void Replay::create(const String& name, uint32_t new_tag, uint32_t new_version) {
    reset();
    file_name = name;
    tag = new_tag;
    version = new_version;
    reading = false;
    // A new recording counts as unsaved even while it is empty.
    dirty = true;
}

bool Replay::add_save(uint32_t element_tag) {
    if (reading) {
        log_warning("Tried to save state to replay while not writing a replay");
        return false;
    }
    if (!g_world_state) return false;
    // The replay is marked unsaved even if the snapshot then fails.
    dirty = true;
    g_world_state->compact_objects();
    std::unique_ptr<ByteBuffer> buffer = g_world_state->write_state_buffer();
    if (!buffer) return false;
    Element e;
    e.tag = element_tag;
    e.buffer = std::move(buffer);
    elements.push_back(std::move(e));
    return true;
}

bool Replay::create_element(uint32_t element_tag) {
    // Only one element can be open at a time, in either mode.
    if (active >= 0) {
        log_warning("Tried to create new replay element while another element is already active");
        return false;
    }
    if (reading) {
        log_warning("Tried to add custom replay element while not writing a replay");
        return false;
    }
    dirty = true;
    Element e;
    e.tag = element_tag;
    e.buffer = std::make_unique<ByteBuffer>();
    elements.push_back(std::move(e));
    // The new element is the last one, and it stays writable until finish_element.
    active = static_cast<int>(elements.size()) - 1;
    return true;
}

ByteBuffer* Replay::writable_element() {
    if (active < 0) {
        log_warning("Tried to write to a replay element while no element is active");
        return nullptr;
    }
    if (reading) {
        log_warning("Tried to write to a replay element while not writing a replay");
        return nullptr;
    }
    return elements[active].buffer.get();
}

bool Replay::write_uint8(int64_t value) {
    // Example: 255 is written, while 256 and -1 are refused with a warning.
    if (value < 0 || value > 0xFF) {
        log_warning(String("Tried to write out of range value %1 as uint8 to replay element").arg_int(value));
        return false;
    }
    ByteBuffer* b = writable_element();
    if (!b) return false;
    b->write_u8(static_cast<uint8_t>(value));
    dirty = true;
    return true;
}

bool Replay::write_uint16(int64_t value) {
    if (value < 0 || value > 0xFFFF) {
        log_warning(String("Tried to write out of range value %1 as uint16 to replay element").arg_int(value));
        return false;
    }
    ByteBuffer* b = writable_element();
    if (!b) return false;
    b->write_u16(static_cast<uint16_t>(value));
    dirty = true;
    return true;
}

bool Replay::write_uint32(int64_t value) {
    // Script integers are 64-bit: only values that 32 bits hold, as signed
    // or as unsigned, are written.
    if (value < INT32_MIN || value > int64_t(UINT32_MAX)) {
        log_warning(String("Tried to write out of range value %1 as uint32 to replay element").arg_int(value));
        return false;
    }
    ByteBuffer* b = writable_element();
    if (!b) return false;
    b->write_u32(static_cast<uint32_t>(value));
    dirty = true;
    return true;
}

bool Replay::write_string(const char* text, int64_t length) {
    ByteBuffer* b = writable_element();
    if (!b) return false;
    // The active element is checked before the length, so a call with no open element gets that
    // warning instead of this one.
    if (length < 0 || length > k_max_string_bytes) {
        log_warning(String("Tried to write a string of %1 bytes to replay element, the limit is %2")
                        .arg_int(length)
                        .arg_int(k_max_string_bytes));
        return false;
    }
    // A varint15 length prefix is followed by the raw bytes with no terminator; read_string reads
    // the same layout back.
    write_varint15(*b, static_cast<int>(length));
    b->write_bytes(text, static_cast<int>(length));
    dirty = true;
    return true;
}

bool Replay::finish_element() {
    if (reading) {
        log_warning("Tried to finish a replay element while not writing a replay");
        return false;
    }
    if (active < 0) {
        log_warning("Tried to finish a replay element while no element is active");
        return false;
    }
    ByteBuffer& b = *elements[active].buffer;
    // The CRC is added only once. Because `active` goes to -1, nothing can write to this element
    // again.
    if (!is_finished(b)) finish_crc(b);
    active = -1;
    return true;
}

std::vector<uint8_t> Replay::file_bytes() const {
    std::vector<uint8_t> out;
    // The reserve counts the 12-byte header plus, for each element, its 8-byte header, its data,
    // and 4 spare bytes for a CRC that may still be added.
    size_t total = 12;
    for (const Element& e : elements) total += 8 + (e.buffer ? e.buffer->length() : 0) + 4;
    out.reserve(total);
    put_le32(out, tag);
    put_le32(out, version);
    // Elements of a damaged file that were never read have nothing to write.
    uint32_t count = 0;
    // Elements without a buffer are left out of both the count and the body, so the count matches
    // what follows.
    for (const Element& e : elements) count += e.buffer ? 1 : 0;
    put_le32(out, count);
    for (const Element& e : elements) {
        if (!e.buffer) continue;
        const ByteBuffer& b = *e.buffer;
        put_le32(out, e.tag);
        if (is_finished(b)) {
            put_le32(out, static_cast<uint32_t>(b.length()));
            out.insert(out.end(), b.data.begin(), b.data.end());
        } else {
            // An element still being written is stored finished, so that the
            // file loads; the element itself stays open for more writes.
            ByteBuffer copy;
            copy.write_bytes(b.data.data(), b.length());
            finish_crc(copy);
            put_le32(out, static_cast<uint32_t>(copy.length()));
            out.insert(out.end(), copy.data.begin(), copy.data.end());
        }
    }
    return out;
}

// Accepts relative paths only. It rejects empty names, a leading '/' or '\\', embedded NULs and
// any ".." component. "a/../b" fails, while "a/..b" and "a//b" pass.
bool Replay::is_valid_file_name(const String& name) {
    if (name.empty()) return false;
    const char* p = name.c_str();
    const int n = name.length();
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    if (separator(p[0])) return false;
    const char* component = p;
    // The loop runs to i == n inclusive, so the last component is also checked for "..".
    for (int i = 0; i <= n; ++i) {
        if (i < n && p[i] == '\0') return false;
        if (i == n || separator(p[i])) {
            const int len = static_cast<int>(p + i - component);
            if (len == 2 && component[0] == '.' && component[1] == '.') return false;
            component = p + i + 1;
        }
    }
    return true;
}

bool Replay::save() {
    if (reading) {
        log_warning("Tried to save replay while not writing a replay");
        return false;
    }
    // An unchanged replay reports success without touching the disk.
    if (!dirty) return true;
    if (!is_valid_file_name(file_name)) {
        log_warning(String("Refused replay file name '%1': it must be a relative path inside the save folder")
                        .arg(file_name));
        return false;
    }
    const String path = save_path(file_name.c_str());
    create_parent_directories(path);
    AtomicFileWriter file;
    if (!file.open(path)) {
        log_warning(String("Failed to create replay file %1").arg(path));
        return false;
    }
    // The writer logs each failure in its own words; the previous file stays
    // as it was and the temporary file goes.
    const std::vector<uint8_t> bytes = file_bytes();
    if (!file.write(bytes.data(), static_cast<int64_t>(bytes.size()))) {
        log_warning(String("Failed to write replay file %1").arg(path));
        return false;
    }
    if (!file.commit()) {
        log_warning(String("Failed to replace replay file %1").arg(path));
        return false;
    }
    // The replay is marked clean only after the new file has replaced the old one.
    dirty = false;
    return true;
}

// ---------------------------------------------------------------------------
// Playing back

bool Replay::read_elements(Input& input) {
    uint8_t header[12];
    if (!input.read(header, sizeof header)) return false;
    tag = get_le32(header);
    version = get_le32(header + 4);
    // The count is read as signed 32 bits, so 0x80000000 becomes negative and is rejected.
    const int64_t count = static_cast<int32_t>(get_le32(header + 8));
    if (count < 0) return false;
    // Every element takes at least its 8 header bytes: a count beyond what
    // the rest can hold keeps only the entries that could be there.
    const uint64_t possible = input.remaining() / 8;
    const bool count_fits = static_cast<uint64_t>(count) <= possible;
    elements.resize(count_fits ? static_cast<size_t>(count) : static_cast<size_t>(possible));
    // If reading stops early, the entries not reached keep a null buffer; open_element refuses
    // them and file_bytes skips them.
    for (Element& e : elements) {
        uint8_t element_header[8];
        if (!input.read(element_header, sizeof element_header)) return false;
        const int64_t length = static_cast<int32_t>(get_le32(element_header + 4));
        // The length is checked against the bytes left before the buffer is resized for it.
        if (length < 0 || static_cast<uint64_t>(length) > input.remaining()) return false;
        auto buffer = std::make_unique<ByteBuffer>();
        buffer->data.resize(static_cast<int>(length));
        if (!input.read(buffer->data.data(), static_cast<size_t>(length))) return false;
        if (!check_crc(*buffer)) return false;
        // The tag and buffer are stored only once the CRC has passed.
        e.tag = get_le32(element_header);
        e.buffer = std::move(buffer);
    }
    // The result is false when the count was clipped, even if every kept element read cleanly.
    return count_fits;
}

bool Replay::load(const String& name) {
    reset();
    file_name = name;
    if (!is_valid_file_name(name)) {
        log_warning(String("Refused replay file name '%1': it must be a relative path inside the save folder")
                        .arg(name));
        return false;
    }
    const String path = save_path(name.c_str());
    FILE* f = std::fopen(path.c_str(), "rb");
    struct stat st;
    // A path that opens but is a directory, or that fstat can't describe, is treated as
    // unopenable.
    if (f && (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode))) {
        std::fclose(f);
        f = nullptr;
    }
    if (!f) {
        log_warning(String("Failed to open replay file %1").arg(path));
        return false;
    }
    FileInput input(f);
    const bool ok = read_elements(input);
    // A close failure is logged but does not change the result of the load.
    if (std::fclose(f) != 0) log_error("Error closing file. Disk full?");
    if (!ok) log_warning(String("Replay file %1 is damaged or truncated").arg(path));
    return ok;
}

bool Replay::load_bytes(const uint8_t* bytes, size_t size) {
    // load_bytes keeps the current file name across the reset, because reset leaves `file_name`
    // alone but is followed here by an explicit restore.
    const String name = file_name;
    reset();
    file_name = name;
    MemoryInput input(bytes, size);
    return read_elements(input);
}

uint32_t Replay::get_tag() const {
    // Outside reading mode, each of these getters warns and returns 0.
    if (!reading) {
        log_warning("Tried to get replay tag while not reading a replay");
        return 0;
    }
    return tag;
}

uint32_t Replay::get_version() const {
    if (!reading) {
        log_warning("Tried to get replay version while not reading a replay");
        return 0;
    }
    return version;
}

int Replay::element_count() const {
    if (!reading) {
        log_warning("Tried to get element count while not reading a replay");
        return 0;
    }
    return static_cast<int>(elements.size());
}

bool Replay::open_element(int64_t index) {
    if (!reading) {
        log_warning("Tried to open replay element while not reading a replay");
        return false;
    }
    if (active >= 0) {
        log_warning("Tried to open replay element while another element is already active");
        return false;
    }
    if (index < 0 || index >= static_cast<int64_t>(elements.size())) {
        log_warning(String("Tried to get replay element at index %1 while there are %2 elements in the replay")
                        .arg_int(index)
                        .arg_int(static_cast<int64_t>(elements.size())));
        return false;
    }
    Element& e = elements[static_cast<size_t>(index)];
    if (!e.buffer) {
        log_warning(
            String("Tried to get replay element at index %1 which has not been properly loaded").arg_int(index));
        return false;
    }
    // The failure flag stays: an element that failed a read keeps failing.
    e.buffer->read_position = 0;
    active = static_cast<int>(index);
    return true;
}

uint32_t Replay::read_element_tag() const {
    if (!reading) {
        log_warning("Tried to get replay element tag while not reading a replay");
        return 0;
    }
    if (active < 0) {
        log_warning("Tried to get replay element tag while there is no element active");
        return 0;
    }
    return elements[active].tag;
}

bool Replay::copy_to_save_slot(int64_t slot) {
    if (!reading) {
        log_warning("Tried to copy replay element into a save slot while not reading a replay");
        return false;
    }
    if (active < 0) {
        log_warning("Tried to copy replay element into a save slot while there is no element active");
        return false;
    }
    const ByteBuffer& b = *elements[active].buffer;
    // The whole buffer is handed to the world state as-is; with no world state the copy fails.
    return g_world_state && g_world_state->copy_to_slot(slot, b.data.data(), b.length());
}

ByteBuffer* Replay::readable_element(const char* what) {
    if (!reading) {
        log_warning(String("Tried to read a %1 from replay element while not reading a replay").arg(what));
        return nullptr;
    }
    if (active < 0) {
        log_warning(String("Tried to read a %1 from replay element while there is no element active").arg(what));
        return nullptr;
    }
    return elements[active].buffer.get();
}

bool Replay::check_read(ByteBuffer* buffer, const char* what) {
    // `read_failed` is sticky. After one failed read, every later read from the element returns 0
    // or false.
    if (!buffer->read_failed) return true;
    log_warning(
        String("Failed to read a %1 from replay element - tried to read past the element's size?").arg(what));
    return false;
}

uint8_t Replay::read_uint8() {
    ByteBuffer* b = readable_element("uint8");
    if (!b) return 0;
    const uint8_t v = b->read_u8();
    return check_read(b, "uint8") ? v : 0;
}

uint16_t Replay::read_uint16() {
    ByteBuffer* b = readable_element("uint16");
    if (!b) return 0;
    const uint16_t v = b->read_u16();
    return check_read(b, "uint16") ? v : 0;
}

int32_t Replay::read_uint32() {
    ByteBuffer* b = readable_element("uint32");
    if (!b) return 0;
    const uint32_t v = b->read_u32();
    // The 32 bits are returned reinterpreted as signed, so 0xFFFFFFFF comes back as -1.
    return check_read(b, "uint32") ? static_cast<int32_t>(v) : 0;
}

int32_t Replay::read_fixed() {
    ByteBuffer* b = readable_element("fixed point");
    if (!b) return 0;
    const uint32_t v = b->read_u32();
    return check_read(b, "fixed point") ? static_cast<int32_t>(v) : 0;
}

bool Replay::read_string(String* out) {
    ByteBuffer* b = readable_element("string");
    if (!b) return false;
    const int length = read_varint15(*b);
    // The string is appended to `out`, not assigned to it. A negative length or one beyond the
    // element's end marks the element failed instead.
    if (length >= 0 && b->remaining() >= length) {
        out->append(reinterpret_cast<const char*>(b->data.data() + b->read_position), length);
        b->read_position += length;
    } else {
        b->read_failed = true;
    }
    return check_read(b, "string");
}

bool Replay::close_element() {
    if (!reading) {
        log_warning("Tried to close replay element while not reading a replay");
        return false;
    }
    if (active < 0) {
        log_warning("Tried to close replay element while there is no element active");
        return false;
    }
    // Closing neither rewinds nor checks the element; the next open_element rewinds it.
    active = -1;
    return true;
}

}  // namespace me
