/*
 * Builds the sentence a user sees for why a path cannot be read. It stats the path, then reports a
 * non-regular file, an oversize one or a system error. It ends with a real open_file for reading,
 * which catches refusals that show only at open time.
 */
#include "core/file_status.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/file_open.h"

namespace me {

String unreadable_file_reason(const String& path, int64_t limit) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        // A missing path, or a missing folder within it, counts as nothing there and not as an
        // error.
        if (errno == ENOENT || errno == ENOTDIR) return String();
        return String("'%1': %2.").arg(path).arg(std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) return not_a_file_reason(path, st.st_mode);
    if (static_cast<int64_t>(st.st_size) > limit)
        return String("'%1' is %2 bytes long; at most %3 bytes are read.").arg(path).arg_int(st.st_size).arg_int(limit);
    String refusal;
    const int fd = open_file(path, FileAccess::READ, &refusal);
    if (!refusal.empty()) return refusal;
    if (fd < 0) return String("'%1': %2.").arg(path).arg(std::strerror(errno));
    ::close(fd);
    return String();
}

}  // namespace me
