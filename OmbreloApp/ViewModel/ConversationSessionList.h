#pragma once

#include "OmbreloCore/Sessions/ConversationSessionRecord.h"

#include <memory>
#include <utility>
#include <vector>

namespace ombrelo {

// The library's listing as the view model publishes it. Every reader that keeps it (the navigator's
// rows) shares the one copy, so a library of 10,000 sessions is not held twice; a change publishes a
// new list.
class ConversationSessionList {
public:
    using Entries = std::vector<ConversationSessionIndexEntry>;
    using value_type = ConversationSessionIndexEntry;
    using const_iterator = Entries::const_iterator;

    ConversationSessionList() = default;
    ConversationSessionList(Entries entries) // NOLINT(google-explicit-constructor): published from a vector
        : m_entries(entries.empty() ? nullptr : std::make_shared<const Entries>(std::move(entries))) {}

    const Entries& entries() const noexcept { return m_entries ? *m_entries : none(); }
    operator const Entries&() const noexcept { return entries(); } // NOLINT(google-explicit-constructor)

    const_iterator begin() const noexcept { return entries().begin(); }
    const_iterator end() const noexcept { return entries().end(); }
    std::size_t size() const noexcept { return entries().size(); }
    bool empty() const noexcept { return entries().empty(); }
    const ConversationSessionIndexEntry& operator[](std::size_t i) const { return entries()[i]; }
    const ConversationSessionIndexEntry& front() const { return entries().front(); }

    friend bool operator==(const ConversationSessionList& a, const ConversationSessionList& b) {
        return a.m_entries == b.m_entries || a.entries() == b.entries();
    }
    friend bool operator==(const ConversationSessionList& a, const Entries& b) { return a.entries() == b; }

private:
    static const Entries& none() noexcept {
        static const Entries entries;
        return entries;
    }
    std::shared_ptr<const Entries> m_entries;
};

} // namespace ombrelo
