#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// The median of the samples (the mean of the middle two for an even count). In a header of its
// own so that the benches built without the toolkit share it too.
inline double median(std::vector<double> samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const std::size_t mid = samples.size() / 2;
    return samples.size() % 2 ? samples[mid] : (samples[mid - 1] + samples[mid]) / 2;
}
