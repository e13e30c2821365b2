#pragma once

#include <QtGlobal>

namespace devservice {

// A pace of arrivals: `burst` may come at once, then one every `everyMs`; an arrival beyond it is refused,
// and a refused one costs nothing. Rested for long enough it holds its whole burst again, as a fresh one
// does, so that whoever keeps one may forget it then (full()).
//
// Not thread-safe: the rooms hold it under their lock. Times are in milliseconds of any clock that does not
// go back (tests pass their own).
class JoinPacer {
public:
    // The pace starts with its whole burst.
    JoinPacer(int burst, qint64 everyMs, qint64 nowMs);

    // Whether one more arrival may come now; nothing is counted.
    bool allows(qint64 nowMs) const;
    // Counts one arrival that allows() let come.
    void take(qint64 nowMs);
    // Whether one more arrival may come now; counted when it may.
    bool admit(qint64 nowMs);
    // Whether it holds its whole burst: it is then as a fresh one.
    bool full(qint64 nowMs) const;

private:
    qint64 allowanceAt(qint64 nowMs) const;

    // The allowance is counted in milliseconds of rest: an arrival costs m_everyMs of them.
    qint64 m_everyMs;
    qint64 m_capacity;
    qint64 m_allowance;
    qint64 m_lastMs;
};

} // namespace devservice
