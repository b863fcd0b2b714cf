// Growable array with the engine's growth rule: a full array grows to the
// larger of 7 and (count + 1) * 3 / 2 elements. Erasing keeps order.
//
// Elements are reached by index below the count only: an index outside
// 0..count-1 (with erase, back and pop_back on an empty array) and a
// negative count to resize to stop the process in every build
// (ME_RELEASE_INVARIANT, core/invariant.h). A read past the count but inside
// the capacity touches allocated memory, which no sanitizer would notice. A
// hot loop over every element walks begin()..end(), which holds the
// elements and nothing else, rather than paying a compare per index.
#pragma once
#include <utility>

#include "core/invariant.h"

namespace me {

template <typename T>
class Array {
public:
    Array() = default;
    Array(const Array& o) { *this = o; }
    Array(Array&& o) noexcept : data_(o.data_), count_(o.count_), capacity_(o.capacity_) {
        o.data_ = nullptr;
        o.count_ = o.capacity_ = 0;
    }
    Array& operator=(const Array& o) {
        if (this == &o) return *this;
        clear();
        reserve(o.count_);
        for (int i = 0; i < o.count_; ++i) data_[i] = o.data_[i];
        count_ = o.count_;
        return *this;
    }
    Array& operator=(Array&& o) noexcept {
        if (this == &o) return *this;
        clear();
        std::swap(data_, o.data_);
        std::swap(count_, o.count_);
        std::swap(capacity_, o.capacity_);
        return *this;
    }
    ~Array() { clear(); }

    int count() const { return count_; }
    int size() const { return count_; }
    int capacity() const { return capacity_; }
    bool empty() const { return count_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](int i) {
        ME_RELEASE_INVARIANT(i >= 0 && i < count_, "Array: index outside the elements");
        return data_[i];
    }
    const T& operator[](int i) const {
        ME_RELEASE_INVARIANT(i >= 0 && i < count_, "Array: index outside the elements");
        return data_[i];
    }
    T* begin() { return data_; }
    T* end() { return data_ + count_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + count_; }
    T& back() {
        ME_RELEASE_INVARIANT(count_ > 0, "Array: back of an empty array");
        return data_[count_ - 1];
    }

    void reserve(int n) {
        if (capacity_ >= n) return;
        // The count is read before the allocation: the compiler cannot tell
        // that operator new leaves it alone, and would otherwise see writes
        // beyond the fresh block.
        const int count = count_;
        T* fresh = new T[n];
        for (int i = 0; i < count; ++i) fresh[i] = std::move(data_[i]);
        delete[] data_;
        data_ = fresh;
        capacity_ = n;
    }
    int push_back(const T& value) {
        if (count_ + 1 > capacity_) {
            // value may live inside our own storage: copy it first.
            T copy(value);
            grow();
            data_[count_] = std::move(copy);
        } else {
            data_[count_] = value;
        }
        return count_++;
    }
    int push_back(T&& value) {
        if (count_ + 1 > capacity_) grow();
        data_[count_] = std::move(value);
        return count_++;
    }
    // Sets the count; new elements are default values, dropped ones are reset.
    void resize(int n) {
        ME_RELEASE_INVARIANT(n >= 0, "Array: resize to a negative count");
        const int count = count_;  // read before reserve allocates, as there
        if (n < count) {
            for (int i = n; i < count; ++i) data_[i] = T();
        } else {
            reserve(n);
            for (int i = count; i < n; ++i) data_[i] = T();
        }
        count_ = n;
    }
    void erase(int index) {
        ME_RELEASE_INVARIANT(index >= 0 && index < count_, "Array: erase outside the elements");
        for (int i = index; i + 1 < count_; ++i) data_[i] = std::move(data_[i + 1]);
        data_[--count_] = T();
    }
    void pop_back() {
        ME_RELEASE_INVARIANT(count_ > 0, "Array: pop_back of an empty array");
        erase(count_ - 1);
    }
    int index_of(const T& value) const {
        for (int i = 0; i < count_; ++i)
            if (data_[i] == value) return i;
        return -1;
    }
    void clear() {
        delete[] data_;
        data_ = nullptr;
        count_ = capacity_ = 0;
    }

private:
    void grow() {
        int n = (count_ + 1) * 3 / 2;
        reserve(n > 7 ? n : 7);
    }
    T* data_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
};

}  // namespace me
