/*
 * Writes script lines to the frame logs. Every line goes straight to the all-log; while the acked
 * log is open, a copy also waits in memory until ack writes the lines of a frame range or discard
 * drops them.
 */
#include "net/network_log.h"

#include <algorithm>

#include "core/cvar.h"
#include "core/file.h"
#include "core/file_open.h"
#include "core/log.h"

namespace me {

NetworkLog* g_network_log = nullptr;

NetworkLog::~NetworkLog() { close(); }

void NetworkLog::open() { open_files(cvars::network_log.get_int(), save_folder()); }

void NetworkLog::open_files(int64_t bits, const String& folder) {
    // Once either file is open, or when bits is 0, the call opens nothing more.
    if (all_ || acked_ || bits == 0) return;
    const auto open_one = [&](const char* name) -> FILE* {
        const String path = join_path(folder, String(name));
        create_parent_directories(path);
        String refusal;
        FILE* file = open_file_stream(path, FileAccess::WRITE, &refusal);
        // A file that cannot be opened is logged as an error and left null, so that log stays off.
        if (!refusal.empty()) log_error(refusal);
        return file;
    };
    if (bits & LOG_ALL) all_ = open_one("network_log_all.txt");
    if (bits & LOG_ACKED) acked_ = open_one("network_log_acked.txt");
}

void NetworkLog::close() {
    if (all_) std::fclose(all_);
    if (acked_) std::fclose(acked_);
    all_ = nullptr;
    acked_ = nullptr;
    pending_.clear();
}

void NetworkLog::write_line(FILE* file, uint32_t frame, const String& text) {
    std::fprintf(file, "%u : ", frame);
    // The text may hold zero bytes; it is written whole.
    std::fwrite(text.c_str(), 1, static_cast<size_t>(text.length()), file);
    std::fputc('\n', file);
    // Each line is flushed, so the file always holds everything logged so far.
    std::fflush(file);
}

void NetworkLog::log(uint32_t frame, const String& text) {
    if (all_) write_line(all_, frame, text);
    if (acked_) pending_.push_back(Entry{frame, text});
}

void NetworkLog::discard(uint32_t first, uint32_t last) {
    if (!acked_) return;
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [&](const Entry& e) { return first <= e.frame && e.frame <= last; }),
                   pending_.end());
}

void NetworkLog::ack(uint32_t first, uint32_t last) {
    if (!acked_) return;
    for (const Entry& e : pending_) {
        if (first <= e.frame && e.frame <= last) write_line(acked_, e.frame, e.text);
    }
    // Acked lines are dropped after writing, so acking the same range twice writes them only once.
    // A range with first above last, such as 5..3, matches nothing.
    discard(first, last);
}

}  // namespace me
