/*
 * Appends keys, noting any that break ascending order; take sorts them once when needed, then
 * finds and erases each key by binary search.
 */
#include "sync/storeload/UnindexedOwners.h"

#include <algorithm>

namespace tavlo {

void UnindexedOwners::add(int64_t key) {
    if (!keys_.empty() && keys_.back() > key) sorted_ = false;
    keys_.push_back(key);
}

bool UnindexedOwners::take(int64_t key) {
    if (keys_.empty()) return false;
    if (!sorted_) {
        std::sort(keys_.begin(), keys_.end());
        sorted_ = true;
    }
    const auto at = std::lower_bound(keys_.begin(), keys_.end(), key);
    if (at == keys_.end() || *at != key) return false;
    // Erasing leaves the rest sorted, so sorted_ stays true until an add breaks the order.
    keys_.erase(at);
    return true;
}

} // namespace tavlo
