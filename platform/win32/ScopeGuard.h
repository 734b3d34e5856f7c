// A rollback that runs when its scope is left, unless the work it undoes was kept (Dismiss).
#pragma once

#include <utility>

template <class F>
class CScopeGuard {
public:
    explicit CScopeGuard(F rollback) : m_rollback(std::move(rollback)) {}
    ~CScopeGuard()
    {
        if (m_bActive) m_rollback();
    }
    CScopeGuard(const CScopeGuard&) = delete;
    CScopeGuard& operator=(const CScopeGuard&) = delete;

    // The work succeeded: nothing is rolled back.
    void Dismiss() { m_bActive = false; }

private:
    F m_rollback;
    bool m_bActive = true;
};
