// Points an engine global at a test's own object for one scope and puts the
// old value back when the scope ends, however it ends (a failed ASSERT
// returns early and must not leave the global pointing into a dead frame).
#pragma once

namespace me::test {

template <typename T>
class ScopedGlobal {
public:
    ScopedGlobal(T*& global, T* value) : global_(global), saved_(global) { global_ = value; }
    ~ScopedGlobal() { global_ = saved_; }
    ScopedGlobal(const ScopedGlobal&) = delete;
    ScopedGlobal& operator=(const ScopedGlobal&) = delete;

private:
    T*& global_;
    T* saved_;
};

}  // namespace me::test
