/*
 * Builds a suffix automaton of one text and answers substring questions by walking it. The
 * constructor feeds the text scalar by scalar to extend, after which each substring read so far
 * spells a path from state 0; contains follows such a path and changes nothing. transition and
 * setTransition hide where an edge lives: a state's first two stay in the state, later ones go to
 * a hash table shared by all states.
 */
#include "OmbreloCore/Outcomes/ExcerptMatcher.h"

#include <algorithm>
#include <bit>

namespace ombrelo {

namespace {
// Scalars end at 0x10FFFF, below 2^21, so state and scalar bits never overlap; the added 1 keeps
// state 0 with U+0000 off the empty mark.
std::uint64_t keyOf(int state, char32_t unit) { return ((static_cast<std::uint64_t>(state) << 21) | unit) + 1; }
std::uint64_t slotOf(std::uint64_t key, std::uint64_t mask) { return (key * 0x9E3779B97F4A7C15ULL >> 20) & mask; }

// Calls f with each scalar of the text; an unpaired surrogate is passed on as its own unit.
template <typename F>
bool forEachScalar(QStringView text, F f) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < n && text[i + 1].isLowSurrogate())
            unit = QChar::surrogateToUcs4(static_cast<char16_t>(unit), text[++i].unicode());
        if (!f(unit)) return false;
    }
    return true;
}
} // namespace

ExcerptMatcher::ExcerptMatcher(QStringView text) {
    const auto n = static_cast<std::uint64_t>(text.size());
    // Each scalar adds at most two states, its own and a clone, to the root, so building never
    // reallocates this vector.
    m_states.reserve(2 * n + 2);
    m_states.push_back(State{});
    forEachScalar(text, [this](char32_t unit) {
        extend(unit);
        return true;
    });
}

int ExcerptMatcher::transition(int state, char32_t unit) const {
    const State& s = m_states[static_cast<std::size_t>(state)];
    if (s.count > 0 && s.unit[0] == unit) return s.target[0];
    if (s.count > 1 && s.unit[1] == unit) return s.target[1];
    // A state without a third edge has nothing in the table, which may not even be allocated yet.
    if (s.count <= 2) return -1;
    const std::uint64_t key = keyOf(state, unit);
    // Probing ends because setTransition keeps the table at most half full; no slot is ever
    // emptied, so no chain breaks.
    for (std::uint64_t i = slotOf(key, m_mask);; i = (i + 1) & m_mask) {
        if (m_slots[i].key == key) return m_slots[i].target;
        if (m_slots[i].key == 0) return -1;
    }
}

void ExcerptMatcher::setTransition(int state, char32_t unit, int target) {
    State& s = m_states[static_cast<std::size_t>(state)];
    for (int k = 0; k < std::min(s.count, 2); ++k) {
        if (s.unit[k] == unit) {
            s.target[k] = target;
            return;
        }
    }
    if (s.count < 2) {
        s.unit[s.count] = unit;
        s.target[s.count] = target;
        ++s.count;
        return;
    }
    // One list entry stands for one used slot: 64 slots hold 32 edges, and the 33rd, as 66 > 64,
    // doubles the table first.
    if (m_slots.empty() || (m_overflowUnit.size() + 1) * 2 > m_slots.size()) {
        // Grow and rehash: overflow transitions are few in real text, so start small.
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(std::max<std::size_t>(64, old.size() * 2), Slot{});
        m_mask = m_slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.key == 0) continue;
            std::uint64_t i = slotOf(slot.key, m_mask);
            while (m_slots[i].key != 0) i = (i + 1) & m_mask;
            m_slots[i] = slot;
        }
    }
    const std::uint64_t key = keyOf(state, unit);
    std::uint64_t i = slotOf(key, m_mask);
    for (; m_slots[i].key != 0; i = (i + 1) & m_mask) {
        if (m_slots[i].key == key) {
            m_slots[i].target = target;
            return;
        }
    }
    m_slots[i] = Slot{key, target};
    m_overflowUnit.push_back(unit);
    m_overflowNext.push_back(s.firstOverflow);
    s.firstOverflow = static_cast<std::int32_t>(m_overflowUnit.size()) - 1;
    ++s.count;
}

void ExcerptMatcher::extend(char32_t unit) {
    const auto newState = [this](int length, int link) {
        State s;
        s.length = length;
        s.link = link;
        m_states.push_back(s);
        return static_cast<int>(m_states.size()) - 1;
    };
    const int current = newState(m_states[static_cast<std::size_t>(m_last)].length + 1, 0);
    int p = m_last;
    // Each suffix that lacks this edge gets it; reaching -1 means the scalar is new to the text,
    // and the link stays 0.
    while (p != -1 && transition(p, unit) < 0) {
        setTransition(p, unit, current);
        p = m_states[static_cast<std::size_t>(p)].link;
    }
    if (p != -1) {
        const int q = transition(p, unit);
        if (m_states[static_cast<std::size_t>(p)].length + 1 == m_states[static_cast<std::size_t>(q)].length) {
            m_states[static_cast<std::size_t>(current)].link = q;
        } else {
            // q also stands for longer strings that do not end here, so its short ones split off.
            // In "abb" the second b finds q holding "ab" and "b" with length 2, not 1; the clone
            // takes "b".
            const int clone = newState(m_states[static_cast<std::size_t>(p)].length + 1, m_states[static_cast<std::size_t>(q)].link);
            const State source = m_states[static_cast<std::size_t>(q)];
            for (int k = 0; k < std::min(source.count, 2); ++k) setTransition(clone, source.unit[k], source.target[k]);
            // The list holds scalars only, so targets are looked up in q; the clone's additions go
            // to its own list.
            for (int e = source.firstOverflow; e >= 0; e = m_overflowNext[static_cast<std::size_t>(e)]) {
                const char32_t u = m_overflowUnit[static_cast<std::size_t>(e)];
                setTransition(clone, u, transition(q, u));
            }
            while (p != -1 && transition(p, unit) == q) {
                setTransition(p, unit, clone);
                p = m_states[static_cast<std::size_t>(p)].link;
            }
            m_states[static_cast<std::size_t>(q)].link = clone;
            m_states[static_cast<std::size_t>(current)].link = clone;
        }
    }
    m_last = current;
}

bool ExcerptMatcher::contains(QStringView excerpt) const {
    // An empty excerpt takes no step and counts as contained.
    int state = 0;
    return forEachScalar(excerpt, [&](char32_t unit) {
        state = transition(state, unit);
        return state >= 0;
    });
}

} // namespace ombrelo
