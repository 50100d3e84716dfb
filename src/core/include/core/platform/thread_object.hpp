// An object of each thread's own, made on first use and destroyed when the
// thread ends: what `thread_local T` gives, for a T with a destructor.
#pragma once

#if defined(_WIN32)
#  include <pthread.h>

#  include <mutex>
#endif

namespace kfk::platform {

/// The calling thread's T. On Windows a `thread_local` with a destructor is
/// unusable: mingw-w64's GCC frees a thread's thread_local storage before it
/// runs their destructors, which then work on freed memory (a map's nodes,
/// OpenSSL's contexts) and corrupt the heap. There the object lives on the
/// heap instead, and a POSIX-threads key (winpthreads) destroys it when the
/// thread ends; the main thread's is left to the end of the process.
template <class T>
T& thread_object() {
#if defined(_WIN32)
    static pthread_key_t key;
    static std::once_flag made;
    std::call_once(made, [] { pthread_key_create(&key, [](void* object) { delete static_cast<T*>(object); }); });
    T* object = static_cast<T*>(pthread_getspecific(key));
    if (!object) {
        object = new T();
        pthread_setspecific(key, object);
    }
    return *object;
#else
    thread_local T object;
    return object;
#endif
}

}  // namespace kfk::platform
