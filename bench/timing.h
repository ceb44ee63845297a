// The clock and the summary that the bench's measuring programs share: milliseconds from the
// performance counter, and the median of some times.
#pragma once

#include <windows.h>

#include <algorithm>
#include <vector>

// Milliseconds since some fixed point, from the performance counter; only differences count.
inline double now_ms() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The median; of an even count, the mean of the middle two.
inline double median(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    return t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
}
