#include "OmbreloCore/Outcomes/ExcerptMatcher.h"

#include <algorithm>
#include <bit>

namespace ombrelo {

namespace {
std::uint64_t keyOf(int state, char16_t unit) { return ((static_cast<std::uint64_t>(state) << 16) | unit) + 1; }
std::uint64_t slotOf(std::uint64_t key, std::uint64_t mask) { return (key * 0x9E3779B97F4A7C15ULL >> 20) & mask; }
} // namespace

ExcerptMatcher::ExcerptMatcher(QStringView text) {
    const auto n = static_cast<std::uint64_t>(text.size());
    // At most 2n states and 3n transitions; the table stays at most half full.
    const std::uint64_t capacity = std::bit_ceil(std::max<std::uint64_t>(16, 6 * n + 8));
    m_slots.assign(capacity, Slot{});
    m_mask = capacity - 1;
    m_edgeTarget.reserve(3 * n + 4);
    m_edgeNext.reserve(3 * n + 4);
    m_edgeUnit.reserve(3 * n + 4);
    m_firstEdge.reserve(2 * n + 2);
    m_length.reserve(2 * n + 2);
    m_link.reserve(2 * n + 2);
    m_firstEdge.push_back(-1);
    m_length.push_back(0);
    m_link.push_back(-1);
    for (const QChar c : text) extend(c.unicode());
}

int ExcerptMatcher::transition(int state, char16_t unit) const {
    const std::uint64_t key = keyOf(state, unit);
    for (std::uint64_t i = slotOf(key, m_mask);; i = (i + 1) & m_mask) {
        const Slot& slot = m_slots[i];
        if (slot.key == key) return slot.target;
        if (slot.key == 0) return -1;
    }
}

void ExcerptMatcher::setTransition(int state, char16_t unit, int target) {
    const std::uint64_t key = keyOf(state, unit);
    std::uint64_t i = slotOf(key, m_mask);
    for (; m_slots[i].key != 0; i = (i + 1) & m_mask) {
        if (m_slots[i].key == key) {
            m_slots[i].target = target;
            m_edgeTarget[static_cast<std::size_t>(m_slots[i].edge)] = target;
            return;
        }
    }
    const auto edge = static_cast<std::int32_t>(m_edgeTarget.size());
    m_edgeTarget.push_back(target);
    m_edgeUnit.push_back(unit);
    m_edgeNext.push_back(m_firstEdge[static_cast<std::size_t>(state)]);
    m_firstEdge[static_cast<std::size_t>(state)] = edge;
    m_slots[i] = Slot{key, target, edge};
}

void ExcerptMatcher::extend(char16_t unit) {
    const auto newState = [this](int length, int link) {
        m_firstEdge.push_back(-1);
        m_length.push_back(length);
        m_link.push_back(link);
        return static_cast<int>(m_length.size()) - 1;
    };
    const int current = newState(m_length[static_cast<std::size_t>(m_last)] + 1, 0);
    int p = m_last;
    while (p != -1 && transition(p, unit) < 0) {
        setTransition(p, unit, current);
        p = m_link[static_cast<std::size_t>(p)];
    }
    if (p != -1) {
        const int q = transition(p, unit);
        if (m_length[static_cast<std::size_t>(p)] + 1 == m_length[static_cast<std::size_t>(q)]) {
            m_link[static_cast<std::size_t>(current)] = q;
        } else {
            const int clone = newState(m_length[static_cast<std::size_t>(p)] + 1, m_link[static_cast<std::size_t>(q)]);
            for (int e = m_firstEdge[static_cast<std::size_t>(q)]; e >= 0; e = m_edgeNext[static_cast<std::size_t>(e)])
                setTransition(clone, m_edgeUnit[static_cast<std::size_t>(e)], m_edgeTarget[static_cast<std::size_t>(e)]);
            while (p != -1 && transition(p, unit) == q) {
                setTransition(p, unit, clone);
                p = m_link[static_cast<std::size_t>(p)];
            }
            m_link[static_cast<std::size_t>(q)] = clone;
            m_link[static_cast<std::size_t>(current)] = clone;
        }
    }
    m_last = current;
}

bool ExcerptMatcher::contains(QStringView excerpt) const {
    int state = 0;
    for (const QChar c : excerpt) {
        state = transition(state, c.unicode());
        if (state < 0) return false;
    }
    return true;
}

} // namespace ombrelo
