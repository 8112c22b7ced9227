/*
 * Joins void promises into one through a shared counter, which callbacks on the main queue count
 * down.
 */
#include "Promise.h"

namespace Promises {

Promise<void> all(const std::vector<Promise<void>> &promises)
{
    Promise<void> result;
    if (promises.empty()) {
        result.fulfill();
        return result;
    }
    auto remaining = std::make_shared<size_t>(promises.size());
    for (const auto &p : promises) {
        p.whenSettled([p, remaining, result] {
            // A rejection leaves the counter alone, so it can no longer reach zero and fulfil the
            // result.
            if (const auto e = p.error())
                result.reject(*e);
            else if (--*remaining == 0)
                result.fulfill();
        });
    }
    return result;
}

} // namespace Promises
