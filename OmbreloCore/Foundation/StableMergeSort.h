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
// orderings (where std::sort and std::stable_sort are undefined). It sorts positions and moves every
// element once, so large rows cost no more than small ones.
template <typename T, typename Precedes>
void stableMergeSort(std::vector<T>& items, Precedes precedes) {
    const std::size_t n = items.size();
    if (n < 2) return;
    std::vector<std::size_t> order(n), buffer(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::vector<std::size_t>* from = &order;
    std::vector<std::size_t>* to = &buffer;
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t left = 0; left < n; left += 2 * width) {
            const std::size_t mid = std::min(left + width, n);
            const std::size_t right = std::min(left + 2 * width, n);
            std::size_t a = left, b = mid, k = left;
            while (a < mid && b < right) (*to)[k++] = precedes(items[(*from)[b]], items[(*from)[a]]) ? (*from)[b++] : (*from)[a++];
            while (a < mid) (*to)[k++] = (*from)[a++];
            while (b < right) (*to)[k++] = (*from)[b++];
        }
        std::swap(from, to);
    }
    // Put every element in its place by following the permutation's cycles, without a second list.
    const std::vector<std::size_t>& source = *from;
    std::vector<bool> placed(n, false);
    for (std::size_t start = 0; start < n; ++start) {
        if (placed[start] || source[start] == start) continue;
        T held = std::move(items[start]);
        std::size_t at = start;
        while (source[at] != start) {
            items[at] = std::move(items[source[at]]);
            placed[at] = true;
            at = source[at];
        }
        items[at] = std::move(held);
        placed[at] = true;
    }
}

// Merges an ordered list into another in place, with the same tie rule as mergeSorted (the list's own
// rows first): no second list is made, so a large list costs moves only.
template <typename T, typename Precedes>
void mergeInto(std::vector<T>& list, std::vector<T> rows, Precedes precedes) {
    std::size_t kept = list.size();
    std::size_t fresh = rows.size();
    list.resize(kept + fresh);
    std::size_t write = kept + fresh;
    while (fresh > 0) {
        if (kept > 0 && precedes(rows[fresh - 1], list[kept - 1]))
            list[--write] = std::move(list[--kept]);
        else
            list[--write] = std::move(rows[--fresh]);
    }
}

} // namespace ombrelo
