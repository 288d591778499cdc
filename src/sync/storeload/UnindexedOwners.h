#pragma once

#include <cstdint>
#include <vector>

namespace tavlo {

// The keys of the new rows of a load whose link rows were held without the load's index, in the
// order held (keys a load gives in turn: sorted but for keys a clean freed), sorted when asked.
class UnindexedOwners {
public:
    void add(int64_t key);
    // Whether the key was one; it is no longer.
    bool take(int64_t key);

private:
    std::vector<int64_t> keys_;
    bool sorted_ = true;
};

} // namespace tavlo
