#pragma once

// The latency benchmarks' clock and the number a test-pattern picture carries, read from I420.

#include "support/testpattern_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace picturenumber {

inline int64_t nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The number in an I420 picture, read at a quarter of its size.
inline std::optional<uint32_t> readI420(const uint8_t* y, const uint8_t* u, const uint8_t* v, int strideY,
    int strideU, int strideV, int width, int height)
{
    const int w = width / 4;
    const int h = height / 4;
    std::vector<uint8_t> bgrx(size_t(w) * h * 4);
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            const int c = y[row * 4 * strideY + col * 4] - 16;
            const int d = u[row * 2 * strideU + col * 2] - 128;
            const int e = v[row * 2 * strideV + col * 2] - 128;
            uint8_t* p = &bgrx[(size_t(row) * w + col) * 4];
            p[0] = uint8_t(std::clamp((298 * c + 516 * d + 128) >> 8, 0, 255));
            p[1] = uint8_t(std::clamp((298 * c - 100 * d - 208 * e + 128) >> 8, 0, 255));
            p[2] = uint8_t(std::clamp((298 * c + 409 * e + 128) >> 8, 0, 255));
        }
    }
    return testpattern_reader::readBgrx(bgrx.data(), w * 4, w, h);
}

} // namespace picturenumber
