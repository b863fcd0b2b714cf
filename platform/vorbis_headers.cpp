#include "platform/vorbis_headers.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstring>

namespace me::audio {

namespace {

constexpr size_t k_read_size = 4096;

// Whether the decoder reads the bytes as Ogg: "OggS" at the start or right
// after ID3v2 tags (each skipped only when the file goes on past it).
bool reads_as_ogg(const ReadAt& read_at, uint64_t size) {
    uint64_t offset = 0;
    for (;;) {
        unsigned char head[12];
        if (read_at(offset, head, sizeof head) != sizeof head) return false;
        if (std::memcmp(head, "OggS", 4) == 0) return true;
        if (std::memcmp(head, "ID3", 3) != 0 || head[3] < 2 || head[3] > 4) return false;
        const uint64_t length =
            ((uint64_t(head[6] & 0x7f) << 21) | (uint64_t(head[7] & 0x7f) << 14) | (uint64_t(head[8] & 0x7f) << 7) |
             uint64_t(head[9] & 0x7f)) +
            10;
        if (offset + length >= size) return false;
        offset += length;
    }
}

// The whole pages of the bytes in order, junk between them skipped, as the
// decoder finds them.
class PageReader {
public:
    PageReader(const ReadAt& read_at, uint64_t size) : read_at_(read_at), size_(size) { ogg_sync_init(&sync_); }
    ~PageReader() { ogg_sync_clear(&sync_); }
    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;

    // False at the end of the bytes.
    bool next(ogg_page* page) {
        for (;;) {
            const long found = ogg_sync_pageseek(&sync_, page);
            if (found > 0) return true;
            if (found < 0) continue;  // bytes skipped before a page
            if (offset_ >= size_) return false;
            char* buffer = ogg_sync_buffer(&sync_, static_cast<long>(k_read_size));
            if (!buffer) return false;
            const size_t got = read_at_(offset_, buffer, k_read_size);
            if (got == 0) return false;
            ogg_sync_wrote(&sync_, static_cast<long>(got));
            offset_ += got;
        }
    }

private:
    const ReadAt& read_at_;
    uint64_t size_;
    uint64_t offset_ = 0;
    ogg_sync_state sync_;
};

struct Stream {
    explicit Stream(int serial) { ogg_stream_init(&state, serial); }
    ~Stream() { ogg_stream_clear(&state); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ogg_stream_state state;
};

struct Headers {
    Headers() {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~Headers() {
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    Headers(const Headers&) = delete;
    Headers& operator=(const Headers&) = delete;
    vorbis_info info;
    vorbis_comment comment;
};

}  // namespace

bool vorbis_headers_broken(const ReadAt& read_at, uint64_t size) {
    if (!reads_as_ogg(read_at, size)) return false;
    // The first page must begin the stream and hold the identification
    // header; otherwise the decoder refuses the bytes before its Vorbis part
    // (or reads them as another codec).
    PageReader pages(read_at, size);
    ogg_page page;
    if (!pages.next(&page) || !ogg_page_bos(&page)) return false;
    Stream stream(ogg_page_serialno(&page));
    ogg_packet packet;
    if (ogg_stream_pagein(&stream.state, &page) != 0 || ogg_stream_packetout(&stream.state, &packet) != 1) return false;
    if (page.body_len < 7 || std::memcmp(page.body, "\x01vorbis", 7) != 0) return false;

    // The decoder reads it as Vorbis from here on. The identification
    // header must be alone on the first page.
    Headers headers;
    if (!packet.b_o_s || ogg_stream_packetpeek(&stream.state, nullptr) != 0 ||
        vorbis_synthesis_headerin(&headers.info, &headers.comment, &packet) != 0)
        return true;
    // The comment and set-up headers follow on the stream's next pages
    // (pages of other streams skipped), with no page missing before them
    // and none read after a page that ends the stream.
    bool ended = false;
    for (int read = 0; read < 2;) {
        const int got = ogg_stream_packetout(&stream.state, &packet);
        if (got < 0) return true;
        if (got == 0) {
            if (ended) return true;
            do {
                if (!pages.next(&page)) return true;
            } while (ogg_page_serialno(&page) != stream.state.serialno);
            ended = ogg_page_eos(&page) != 0;
            if (ogg_stream_pagein(&stream.state, &page) != 0) return true;
            continue;
        }
        if (vorbis_synthesis_headerin(&headers.info, &headers.comment, &packet) != 0) return true;
        ++read;
    }
    return false;
}

}  // namespace me::audio
