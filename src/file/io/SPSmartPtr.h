// A reference-counting pointer whose counts live outside the objects: one table per pointee
// type maps an object's address to its count, under one lock of that type. Any number of
// pointers on any threads may share an object; the last one to let go deletes it through its
// virtual destructor.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace Quolex {
namespace StreamParser {

template <typename T>
class CSPSmartPtr {
public:
    CSPSmartPtr() = default;
    // Takes a reference on `object` (which may be freshly allocated or already shared).
    explicit CSPSmartPtr(T* object) : m_object(object) { AddRef(m_object); }
    CSPSmartPtr(const CSPSmartPtr& other) : m_object(other.m_object) { AddRef(m_object); }
    CSPSmartPtr(CSPSmartPtr&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    ~CSPSmartPtr() { DropRef(m_object); }

    CSPSmartPtr& operator=(const CSPSmartPtr& other) {
        if (other.m_object != m_object) {
            AddRef(other.m_object);
            T* old = m_object;
            m_object = other.m_object;
            DropRef(old);
        }
        return *this;
    }
    CSPSmartPtr& operator=(CSPSmartPtr&& other) noexcept {
        if (this != &other) {
            T* old = m_object;
            m_object = other.m_object;
            other.m_object = nullptr;
            if (old != m_object) DropRef(old);
            else if (old != nullptr) DropRef(old);  // both held a reference on the same object
        }
        return *this;
    }

    // Drops the reference; the pointer holds null afterwards.
    void Reset() {
        T* old = m_object;
        m_object = nullptr;
        DropRef(old);
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    // The number of references on an object (0 when it is not held); for tests.
    static long CountOf(const T* object) {
        Counts& counts = Table();
        std::lock_guard<std::mutex> lock(counts.mutex);
        auto it = counts.table.find(object);
        return it == counts.table.end() ? 0 : it->second;
    }

private:
    struct Counts {
        std::mutex mutex;
        std::unordered_map<const T*, long> table;
    };

    // Never destroyed: objects may still be released by other static destructors at exit.
    static Counts& Table() {
        static Counts* counts = new Counts;
        return *counts;
    }

    static void AddRef(T* object) {
        if (object == nullptr) return;
        Counts& counts = Table();
        std::lock_guard<std::mutex> lock(counts.mutex);
        ++counts.table[object];
    }

    static void DropRef(T* object) {
        if (object == nullptr) return;
        Counts& counts = Table();
        {
            std::lock_guard<std::mutex> lock(counts.mutex);
            auto it = counts.table.find(object);
            if (it == counts.table.end()) return;
            if (--it->second > 0) return;
            counts.table.erase(it);
        }
        delete object;
    }

    T* m_object = nullptr;
};

}  // namespace StreamParser
}  // namespace Quolex
