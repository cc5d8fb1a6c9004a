#pragma once

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace ombrelo {

// Merges two lists that each follow `precedes`: the second list's head is taken only when it strictly
// precedes the first list's head, so on a tie the first list's row comes first.
template <typename T, typename Precedes>
std::vector<T> mergeSorted(std::vector<T> first, std::vector<T> second, Precedes precedes) {
    std::vector<T> out;
    out.reserve(first.size() + second.size());
    auto a = first.begin();
    auto b = second.begin();
    while (a != first.end() && b != second.end()) {
        if (precedes(*b, *a))
            out.push_back(std::move(*b++));
        else
            out.push_back(std::move(*a++));
    }
    std::move(a, first.end(), std::back_inserter(out));
    std::move(b, second.end(), std::back_inserter(out));
    return out;
}

// A stable bottom-up merge sort that asks only "does b strictly precede a". It never reads outside the
// list and always ends, whatever the predicate, so it stays safe on orders that are not strict weak
// orderings (where std::sort and std::stable_sort are undefined).
template <typename T, typename Precedes>
void stableMergeSort(std::vector<T>& items, Precedes precedes) {
    const std::size_t n = items.size();
    if (n < 2) return;
    std::vector<T> buffer(n);
    std::vector<T>* from = &items;
    std::vector<T>* to = &buffer;
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t left = 0; left < n; left += 2 * width) {
            const std::size_t mid = std::min(left + width, n);
            const std::size_t right = std::min(left + 2 * width, n);
            std::size_t a = left, b = mid, k = left;
            while (a < mid && b < right) (*to)[k++] = precedes((*from)[b], (*from)[a]) ? std::move((*from)[b++]) : std::move((*from)[a++]);
            while (a < mid) (*to)[k++] = std::move((*from)[a++]);
            while (b < right) (*to)[k++] = std::move((*from)[b++]);
        }
        std::swap(from, to);
    }
    if (from != &items) items = std::move(*from);
}

} // namespace ombrelo
