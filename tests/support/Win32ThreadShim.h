// Forced into GoogleTest's sources and, through its PUBLIC flags, into every test that links
// it, whose GoogleTest headers name these too: before GCC 13 the win32 thread model of
// mingw's libstdc++ has no std::mutex or std::condition_variable (and our single-threaded
// tests never reach them). These stand in for them over the Windows primitives,
// only where the library says it has no threads of its own (_GLIBCXX_HAS_GTHREADS unset).
#pragma once

#include <windows.h>

#include <mutex>

#if !defined(_GLIBCXX_HAS_GTHREADS)
namespace std {

class mutex {
public:
    mutex() { InitializeSRWLock(&m_lock); }
    mutex(const mutex&) = delete;
    mutex& operator=(const mutex&) = delete;
    void lock() { AcquireSRWLockExclusive(&m_lock); }
    void unlock() { ReleaseSRWLockExclusive(&m_lock); }
    SRWLOCK* native_handle() { return &m_lock; }

private:
    SRWLOCK m_lock;
};

class condition_variable {
public:
    condition_variable() { InitializeConditionVariable(&m_cv); }
    condition_variable(const condition_variable&) = delete;
    condition_variable& operator=(const condition_variable&) = delete;
    void notify_all() { WakeAllConditionVariable(&m_cv); }
    void notify_one() { WakeConditionVariable(&m_cv); }
    template <typename Predicate>
    void wait(unique_lock<mutex>& lock, Predicate ready) {
        while (!ready())
            SleepConditionVariableSRW(&m_cv, lock.mutex()->native_handle(), INFINITE, 0);
    }

private:
    CONDITION_VARIABLE m_cv;
};

}  // namespace std
#endif  // !_GLIBCXX_HAS_GTHREADS
