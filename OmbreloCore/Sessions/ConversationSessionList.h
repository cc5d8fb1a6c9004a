#pragma once

#include "OmbreloCore/Sessions/ConversationSessionRecord.h"

#include <QByteArray>
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace ombrelo {

// The library's listing, shared by every holder that keeps it (the store's index cache, the view
// model's published list, the navigator's rows), so a library of 10,000 sessions is held once. A
// holder that changes it while another keeps it changes a copy of its own.
//
// The rows are packed: a session's fixed fields in one small row, its title in one buffer for the
// whole list (one byte a character where it can), and the few profiles and partners the rows name
// in tables of their own. An entry is made when asked for, so only the rows on screen are ever
// made whole; the fields a pass over the library needs (identifier, start, count) are read from
// the row itself.
class ConversationSessionList {
public:
    using Entries = std::vector<ConversationSessionIndexEntry>;
    using value_type = ConversationSessionIndexEntry;

    // Hands out entries made on the spot (their values, not references into the list).
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = ConversationSessionIndexEntry;
        using difference_type = std::ptrdiff_t;
        using reference = ConversationSessionIndexEntry;
        using pointer = void;

        const_iterator() = default;
        const_iterator(const ConversationSessionList* list, std::size_t at) : m_list(list), m_at(at) {}
        ConversationSessionIndexEntry operator*() const { return (*m_list)[m_at]; }
        const_iterator& operator++() { ++m_at; return *this; }
        const_iterator operator++(int) { const_iterator before = *this; ++m_at; return before; }
        const_iterator& operator+=(difference_type n) { m_at = static_cast<std::size_t>(static_cast<difference_type>(m_at) + n); return *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.m_at) - static_cast<difference_type>(b.m_at);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_at == b.m_at; }
        std::size_t position() const noexcept { return m_at; }

    private:
        const ConversationSessionList* m_list = nullptr;
        std::size_t m_at = 0;
    };

    ConversationSessionList() = default;
    ConversationSessionList(const Entries& entries); // NOLINT(google-explicit-constructor): published from a vector
    ConversationSessionList(std::initializer_list<ConversationSessionIndexEntry> entries) : ConversationSessionList(Entries(entries)) {}

    // Rows appended in their final order; the list is made once at the end.
    class Builder {
    public:
        explicit Builder(std::size_t expected = 0);
        ~Builder();
        Builder(const Builder&) = delete;
        Builder& operator=(const Builder&) = delete;
        void append(const ConversationSessionIndexEntry& entry);
        ConversationSessionList finish();

    private:
        struct State;
        std::unique_ptr<State> m_state;
    };

    std::size_t size() const noexcept { return m_data ? m_data->rows.size() : 0; }
    bool empty() const noexcept { return size() == 0; }
    const_iterator begin() const noexcept { return {this, 0}; }
    const_iterator end() const noexcept { return {this, size()}; }

    // The entry at `i`, made whole.
    ConversationSessionIndexEntry operator[](std::size_t i) const;
    ConversationSessionIndexEntry front() const { return (*this)[0]; }
    // Every entry made whole: for a change of the whole list, never for a pass that reads a field.
    Entries entries() const;

    // A row's own fields, read without making the entry.
    const QUuid& sessionID(std::size_t i) const { return m_data->rows[i].sessionID; }
    QDateTime startedAt(std::size_t i) const;
    qint64 openActionItemCount(std::size_t i) const { return m_data->rows[i].openActionItemCount; }
    std::optional<std::size_t> indexOf(const QUuid& sessionID) const;

    // Changes. Each changes a copy first while any other holder keeps the rows; called only where no
    // other thread can take a new share meanwhile (the store, under its lock).
    void setOpenActionItemCount(std::size_t i, qint64 count);
    void insert(std::size_t at, const ConversationSessionIndexEntry& entry);
    void erase(std::size_t at);
    // Orders the rows by `precedes`, which compares two positions of the list as it stands; rows
    // that compare equal keep their order.
    template <typename Precedes>
    void stableSort(Precedes precedes);

    // The library's order: the later start first, then the smaller identifier.
    static bool precedesInLibraryOrder(const QDateTime& aStarted, const QUuid& a, const QDateTime& bStarted, const QUuid& b);
    void sortInLibraryOrder();
    // Where the entry goes in a list in the library's order: after every row it does not precede.
    std::size_t insertionPointInLibraryOrder(const ConversationSessionIndexEntry& entry) const;
    // The entry in place of the session's row, or added, where the library's order puts it.
    void upsertInLibraryOrder(const ConversationSessionIndexEntry& entry);
    // Takes out every row of the session; whether there was one.
    bool eraseSession(const QUuid& sessionID);

    // The list as bytes, for a cache of this build on this machine (its own byte order and layout).
    QByteArray packed() const;
    // The list those bytes hold; none when they do not hold together (cut, or a field out of range).
    static std::optional<ConversationSessionList> fromPacked(QByteArrayView bytes);

    // The same rows held, not merely equal ones: nothing to compare.
    bool isSharedWith(const ConversationSessionList& other) const noexcept { return m_data == other.m_data; }

    friend bool operator==(const ConversationSessionList& a, const ConversationSessionList& b);
    friend bool operator==(const ConversationSessionList& a, const Entries& b);

private:
    enum Flag : quint8 {
        hasArtifactsFlag = 1u << 0,
        startedValidFlag = 1u << 1,
        endedPresentFlag = 1u << 2,
        endedValidFlag = 1u << 3,
        wideTitleFlag = 1u << 4, // the title's characters are two bytes each
    };
    static constexpr quint32 kNoLabel = 0xffffffffu;
    struct Row {
        QUuid sessionID;
        qint64 startedAt = 0; // milliseconds since the epoch
        qint64 endedAt = 0;
        qint64 openActionItemCount = 0;
        quint32 titleAt = 0;   // byte offset in the texts
        quint32 titleSize = 0; // characters
        quint32 profile = 0;   // position in the profiles
        quint32 label = kNoLabel;
        quint8 status = 0;
        quint8 purpose = 0;
        quint8 coverage = 0;
        quint8 flags = 0;
    };
    struct Profile {
        QUuid id;
        QString name;
    };
    struct Data {
        std::vector<Row> rows;
        QByteArray texts;            // the titles, back to back
        qsizetype liveTextBytes = 0; // what the rows still use of them
        std::vector<Profile> profiles;
        std::vector<QString> labels;
    };
    Data& mutableData();
    // The row's own fields and its title, laid into `data`; its profile and partner not yet found.
    static Row layRow(Data& data, const ConversationSessionIndexEntry& entry);
    static Row rowOf(Data& data, const ConversationSessionIndexEntry& entry);
    static ConversationSessionIndexEntry entryOf(const Data& data, const Row& row);
    static QString titleOf(const Data& data, const Row& row);
    static bool rowsEqual(const Data& a, const Row& x, const Data& b, const Row& y);
    // The titles laid out again without those of rows taken out, once they are most of the buffer.
    static void compactTexts(Data& data);

    std::shared_ptr<Data> m_data; // changed only through mutableData()
};

template <typename Precedes>
void ConversationSessionList::stableSort(Precedes precedes) {
    const std::size_t n = size();
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    bool sorted = true;
    for (std::size_t i = 1; i < n && sorted; ++i) sorted = !precedes(i, i - 1);
    if (sorted) return;
    std::stable_sort(order.begin(), order.end(), precedes);
    Data& data = mutableData();
    std::vector<Row> rows;
    rows.reserve(n);
    for (std::size_t i : order) rows.push_back(data.rows[i]);
    data.rows = std::move(rows);
}

} // namespace ombrelo
