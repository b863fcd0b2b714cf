/*
 * Helpers for tests that run whole games as subprocesses. They pick a loopback port, write a
 * minimal game folder, build the run's environment, and pick log text apart by line prefix or
 * exact match.
 */
#include "support/game_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

namespace me::test {

uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 lets the kernel choose the port, and getsockname then reads back which one
    // it chose.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

void write_game(const TempDir& dir, const std::string& constants, const std::string& main, int node) {
    // Each setting sits on its own line, and the node id comes last.
    dir.write("boot.config", "system::save_dir = \"root:save\"\nsystem::maximum_fps = 200\nnetwork::node_id = " +
                                 std::to_string(node) + "\n");
    dir.write("scripts/constants.nut", constants);
    dir.write("scripts/main.nut", main);
}

std::vector<std::string> callbacks(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("cb ", 0) == 0) out.push_back(line.substr(3));
    return out;
}

size_t count_lines(const std::string& log, const std::string& line) {
    size_t n = 0;
    std::istringstream in(log);
    std::string each;
    while (std::getline(in, each)) n += each == line;
    return n;
}

std::string error_lines(const std::string& log) {
    std::string out;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        // A last line with no line break is still checked.
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(at, end - at);
        // A line is kept when it starts with "error" or contains the VM's report anywhere.
        if (line.rfind("error", 0) == 0 || line.find("AN ERROR HAS OCCURED") != std::string::npos) out += line + "\n";
        at = end + 1;
    }
    return out;
}

std::map<std::string, std::string> game_env(std::map<std::string, std::string> extra) {
    // Overrides any SDL_AUDIODRIVER passed in extra.
    extra["SDL_AUDIODRIVER"] = "dummy";
    return extra;
}

}  // namespace me::test
