// A rollback that runs when it leaves scope unless dismissed: for operations of several steps that must undo
// what they did when a later step fails, on every path out.
//
//     ScopeGuard rollback([&] { Undo(); });
//     ... steps that may return early ...
//     rollback.Dismiss();   // success: keep what was done
#pragma once

#include <utility>

template <class Rollback>
class ScopeGuard {
public:
    explicit ScopeGuard(Rollback rollback) : m_rollback(std::move(rollback)) {}
    ~ScopeGuard() {
        if (m_armed) m_rollback();
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

    void Dismiss() { m_armed = false; }

private:
    Rollback m_rollback;
    bool m_armed = true;
};
