#pragma once

#include <QStringView>
#include <cstdint>
#include <vector>

namespace ombrelo {

// Answers "does this excerpt occur literally in the text?" for many excerpts of one text: a suffix
// automaton over UTF-16 units (for well-formed text, scalar-for-scalar matching), built in time linear
// in the text; each question then costs one step per unit of the excerpt, whatever the excerpt holds.
class ExcerptMatcher {
public:
    explicit ExcerptMatcher(QStringView text);

    bool contains(QStringView excerpt) const;

private:
    int transition(int state, char16_t unit) const;
    void setTransition(int state, char16_t unit, int target);
    void extend(char16_t unit);

    // Transitions: a hash from (state, unit) to an edge, and per state a list of its edges for cloning.
    struct Slot {
        std::uint64_t key = 0; // (state << 16 | unit) + 1; 0 is empty
        std::int32_t target = -1;
        std::int32_t edge = -1;
    };
    std::vector<Slot> m_slots; // one cache line access per step
    std::uint64_t m_mask = 0;
    std::vector<std::int32_t> m_edgeTarget;
    std::vector<std::int32_t> m_edgeNext;
    std::vector<char16_t> m_edgeUnit;
    std::vector<std::int32_t> m_firstEdge;
    std::vector<std::int32_t> m_length;
    std::vector<std::int32_t> m_link;
    int m_last = 0;
};

} // namespace ombrelo
