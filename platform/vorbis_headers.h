// The Vorbis headers of an Ogg stream, checked before the decoder sees them.
//
// libsndfile (1.2) loses the memory of a Vorbis stream's set-up when it
// refuses the stream while reading its three header packets: a file cut
// short in its headers, a page missing among them or a broken first header
// leaks about 6 KB at each attempt, and the handle it never returns can't
// free it. Such a stream is refused here instead, with the same libraries
// reading the same pages, so that the decoder only sees Ogg Vorbis streams
// whose headers it reads whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace me::audio {

// Reads up to `n` bytes at `offset` into `buffer`; returns how many were
// read (0 at the end).
using ReadAt = std::function<size_t(uint64_t offset, void* buffer, size_t n)>;

// True when the `size` bytes are what the decoder takes for an Ogg Vorbis
// stream ("OggS" at the start, or right after ID3v2 tags, and a first page
// holding the Vorbis identification header) and its three header packets
// (identification, comment, set-up) can't all be read from the stream's
// pages and accepted by libvorbis. False for any other input, which is left
// to the decoder.
bool vorbis_headers_broken(const ReadAt& read_at, uint64_t size);

}  // namespace me::audio
