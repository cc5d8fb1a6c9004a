#pragma once

#include "OmbreloCore/Sessions/ConversationSessionRecord.h"

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace ombrelo {

// The library's listing, shared by every holder that keeps it (the store's index cache, the view
// model's published list, the navigator's rows), so a library of 10,000 sessions is held once. A
// holder that changes it while another keeps it changes a copy of its own (edit).
class ConversationSessionList {
public:
    using Entries = std::vector<ConversationSessionIndexEntry>;
    using value_type = ConversationSessionIndexEntry;
    using const_iterator = Entries::const_iterator;

    ConversationSessionList() = default;
    ConversationSessionList(Entries entries) // NOLINT(google-explicit-constructor): published from a vector
        : m_entries(entries.empty() ? nullptr : std::make_shared<Entries>(std::move(entries))) {}

    const Entries& entries() const noexcept { return m_entries ? *m_entries : none(); }
    operator const Entries&() const noexcept { return entries(); } // NOLINT(google-explicit-constructor)

    const_iterator begin() const noexcept { return entries().begin(); }
    const_iterator end() const noexcept { return entries().end(); }
    std::size_t size() const noexcept { return entries().size(); }
    bool empty() const noexcept { return entries().empty(); }
    const ConversationSessionIndexEntry& operator[](std::size_t i) const { return entries()[i]; }
    const ConversationSessionIndexEntry& front() const { return entries().front(); }

    // The entries to change in place: a copy first while any other holder keeps them. Called only
    // where no other thread can take a new share meanwhile (the store, under its lock).
    Entries& edit() {
        if (!m_entries)
            m_entries = std::make_shared<Entries>();
        else if (m_entries.use_count() > 1)
            m_entries = std::make_shared<Entries>(*m_entries);
        else
            std::atomic_thread_fence(std::memory_order_acquire); // after the last other holder's reads
        return *m_entries;
    }

    // The same entries held, not merely equal ones: nothing to compare.
    bool isSharedWith(const ConversationSessionList& other) const noexcept { return m_entries == other.m_entries; }

    friend bool operator==(const ConversationSessionList& a, const ConversationSessionList& b) {
        return a.m_entries == b.m_entries || a.entries() == b.entries();
    }
    friend bool operator==(const ConversationSessionList& a, const Entries& b) { return a.entries() == b; }

private:
    static const Entries& none() noexcept {
        static const Entries entries;
        return entries;
    }
    std::shared_ptr<Entries> m_entries; // changed only through edit()
};

} // namespace ombrelo
