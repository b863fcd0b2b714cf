// The network frame logs: script lines tagged with a frame number.
// "network_log_all.txt" gets every line at once; "network_log_acked.txt" gets
// the lines of the frames the scripts acknowledge, in the order they were
// logged, and never those of discarded frames. `network::log` picks the
// files: bit 1 the all-log, bit 2 the acked log.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/string.h"

namespace me {

class NetworkLog {
public:
    enum LogBits : int64_t { LOG_ALL = 1, LOG_ACKED = 2 };

    NetworkLog() = default;
    ~NetworkLog();
    NetworkLog(const NetworkLog&) = delete;
    NetworkLog& operator=(const NetworkLog&) = delete;

    // Start-up: opens the files chosen by `network::log` in the save folder,
    // emptied. Does nothing when a file is already open. A file that cannot
    // be opened stays off, silently.
    void open();
    // The same with the choice and the folder given.
    void open_files(int64_t bits, const String& folder);
    void close();

    // One line for `frame`; an empty text is allowed.
    void log(uint32_t frame, const String& text);
    void discard_all() { pending_.clear(); }
    // Frames first <= frame <= last, compared unsigned.
    void discard(uint32_t first, uint32_t last);
    void ack(uint32_t first, uint32_t last);

    bool all_open() const { return all_ != nullptr; }
    bool acked_open() const { return acked_ != nullptr; }
    int pending_count() const { return static_cast<int>(pending_.size()); }

private:
    struct Entry {
        uint32_t frame;
        String text;
    };
    static void write_line(FILE* file, uint32_t frame, const String& text);

    FILE* all_ = nullptr;
    FILE* acked_ = nullptr;
    std::vector<Entry> pending_;
};

extern NetworkLog* g_network_log;

}  // namespace me
