#pragma once
// NoDestructor<T>: a process-wide object built on first use and never destroyed.
//
// For state that unload, ClearAdObjectCache or threads still running at exit may reach after
// static destruction has begun (the log, the handle and slot tables, the directory caches).
// Used as a function-local static, `static NoDestructor<T> x;` is constructed once and
// thread-safely; its destructor is trivial, so nothing is registered to run at exit and the
// object stays usable until the process ends. Its memory is part of the static storage, not a
// heap block left behind.
#include <new>
#include <utility>

template <class T> class NoDestructor {
public:
    template <class... Args> explicit NoDestructor(Args&&... args) {
        new (m_storage) T(std::forward<Args>(args)...);
    }
    NoDestructor(NoDestructor const&) = delete;
    NoDestructor& operator=(NoDestructor const&) = delete;

    T* get() { return std::launder(reinterpret_cast<T*>(m_storage)); }
    T const* get() const { return std::launder(reinterpret_cast<T const*>(m_storage)); }
    T& operator*() { return *get(); }
    T const& operator*() const { return *get(); }
    T* operator->() { return get(); }
    T const* operator->() const { return get(); }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
};
