#pragma once

#include <QStringView>
#include <cstdint>
#include <vector>

namespace ombrelo {

// Answers "does this excerpt occur literally in the text?" for many excerpts of one text: a suffix
// automaton over Unicode scalars, built in time linear in the text; each question then costs one step
// per scalar of the excerpt, whatever the excerpt holds. Half a surrogate pair never matches a whole
// one (an unpaired surrogate stands for itself).
class ExcerptMatcher {
public:
    explicit ExcerptMatcher(QStringView text);

    bool contains(QStringView excerpt) const;

private:
    // Most states have one or two transitions: those sit in the state itself; the rest go to a hash
    // table, with a list per state so that a clone can copy them.
    struct State {
        std::int32_t length = 0;
        std::int32_t link = -1;
        std::int32_t count = 0;
        std::int32_t firstOverflow = -1;
        std::int32_t target[2] = {-1, -1};
        char32_t unit[2] = {0, 0};
    };
    struct Slot {
        std::uint64_t key = 0; // (state << 21 | scalar) + 1; 0 is empty
        std::int32_t target = -1;
    };

    int transition(int state, char32_t unit) const;
    void setTransition(int state, char32_t unit, int target);
    void extend(char32_t unit);

    std::vector<State> m_states;
    std::vector<Slot> m_slots;
    std::uint64_t m_mask = 0;
    std::vector<char32_t> m_overflowUnit;
    std::vector<std::int32_t> m_overflowNext;
    int m_last = 0;
};

} // namespace ombrelo
