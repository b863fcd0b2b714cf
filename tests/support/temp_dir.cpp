/*
 * Scope-bound helpers for tests. TempDir makes a unique folder under the system temporary
 * directory and removes its whole tree at the end. ScopedChdir and ScopedEnv save the previous
 * working directory or variable and restore it in their destructors.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace me::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tessavel-test-XXXXXX").string();
    // mkdtemp replaces the Xs in place, hence tmpl.data(). Failure throws.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing in a destructor.
    fs::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& contents) const {
    const fs::path p = fs::path(path_) / name;
    // Creates the parent folders, so "scripts/main.nut" creates "scripts".
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << contents;
    return p.string();
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream in(fs::path(path_) / name, std::ios::binary);
    std::stringstream ss;
    // A missing file reads as "".
    ss << in.rdbuf();
    return ss.str();
}

bool TempDir::exists(const std::string& name) const { return fs::exists(fs::path(path_) / name); }

ScopedChdir::ScopedChdir(const std::string& dir) {
    old_ = fs::current_path().string();
    // The old directory is saved first. If the change throws, nothing has changed and no
    // destructor runs.
    fs::current_path(dir);
}

ScopedChdir::~ScopedChdir() {
    std::error_code ec;
    fs::current_path(old_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // had_ separates unset from set-to-empty, so the destructor unsets rather than setting "".
    if (const char* o = std::getenv(name)) {
        had_ = true;
        old_ = o;
    }
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
}

}  // namespace me::test
