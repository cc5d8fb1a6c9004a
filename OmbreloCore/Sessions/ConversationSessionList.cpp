/*
 * Keeps session index entries as compact fixed-size rows that point into shared tables: one byte
 * buffer for titles, one table of profiles and one of labels. Entries are laid into rows by the
 * builder or by insert, and rebuilt on demand by entryOf. Copies of a list share one data block,
 * and changes go through mutableData, which first detaches a shared block. Erasing leaves dead
 * title bytes that compactTexts later reclaims. The whole block can be packed to bytes and read
 * back, with the row references checked before a list is made. Functions working in library order
 * expect the rows to be sorted newest first.
 */
#include "OmbreloCore/Sessions/ConversationSessionList.h"

#include <QHash>
#include <QUuid>
#include <QSet>
#include <cstring>
#include <type_traits>
#include <limits>
#include <utility>

namespace ombrelo {

namespace {

// Works on UTF-16 units. Characters outside the basic plane are surrogate pairs, well above 0xff,
// so they make a title wide.
bool fitsLatin1(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() > 0xff) return false;
    return true;
}

// Sizes count UTF-16 units, so 4 units take 4 bytes narrow and 8 wide. The cast comes before the
// doubling so that the product is computed as qsizetype, not quint32.
qsizetype textBytes(quint32 size, bool wide) { return static_cast<qsizetype>(size) * (wide ? 2 : 1); }

// Fields one after another in this machine's own order, no padding between them.
class PackWriter {
public:
    // Raw copy of the object's bytes, hence the trivially copyable check. Types holding pointers,
    // such as QString and QByteArrayView, must reach the overloads below.
    template <typename T>
    void put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        m_bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    // A length of 8 bytes goes first so the reader knows where the run ends.
    void put(QByteArrayView bytes) {
        put(static_cast<quint64>(bytes.size()));
        m_bytes.append(bytes.data(), bytes.size());
    }
    // The length is in bytes, not characters: "abc" is written as the number 6 followed by 6
    // bytes, 14 in all.
    void put(const QString& text) { put(QByteArrayView(reinterpret_cast<const char*>(text.utf16()), text.size() * 2)); }
    QByteArray take() { return std::move(m_bytes); }

private:
    QByteArray m_bytes;
};

// Mirror of PackWriter over borrowed bytes, which must outlive the reader and any view it hands
// out. Every get checks the remaining length first, so m_at never passes the end; a false result
// means reading should stop.
class PackReader {
public:
    explicit PackReader(QByteArrayView bytes) : m_bytes(bytes) {}
    template <typename T>
    bool get(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (m_bytes.size() - m_at < static_cast<qsizetype>(sizeof value)) return false;
        // Copied rather than read through a cast pointer, since packed fields have no alignment.
        std::memcpy(&value, m_bytes.data() + m_at, sizeof value);
        m_at += static_cast<qsizetype>(sizeof value);
        return true;
    }
    bool get(QByteArrayView& bytes) {
        quint64 size = 0;
        // Compared as unsigned before the cast to qsizetype, so a huge stored length is refused
        // instead of turning negative.
        if (!get(size) || size > static_cast<quint64>(m_bytes.size() - m_at)) return false;
        bytes = m_bytes.sliced(m_at, static_cast<qsizetype>(size));
        m_at += static_cast<qsizetype>(size);
        return true;
    }
    bool get(QString& text) {
        QByteArrayView bytes;
        // UTF-16 text takes an even number of bytes, so an odd length cannot be a string.
        if (!get(bytes) || bytes.size() % 2) return false;
        text = QString(bytes.size() / 2, Qt::Uninitialized);
        std::memcpy(text.data(), bytes.data(), static_cast<std::size_t>(bytes.size()));
        return true;
    }
    bool atEnd() const { return m_at == m_bytes.size(); }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
};

// Must change whenever the packed layout does, since fromPacked refuses any other number and has
// no other way to tell layouts apart.
constexpr quint32 kPackVersion = 1;

// A row's fields in the order they are packed, each handed to `use` until one fails.
template <typename PackedRow, typename Use>
bool packedRowFields(PackedRow& row, Use&& use) {
    // Writing and reading both go through this one list, so their field order cannot drift apart.
    // Adding or resizing a field also means updating kPackedRowBytes in fromPacked.
    return use(row.sessionID) && use(row.startedAt) && use(row.endedAt) && use(row.openActionItemCount) && use(row.titleAt) &&
           use(row.titleSize) && use(row.profile) && use(row.label) && use(row.status) && use(row.purpose) && use(row.coverage) &&
           use(row.flags);
}

} // namespace

// The order here is the format: version, row count, rows, title bytes, live byte count, profiles,
// labels. fromPacked must read in the same order. A list without a data block is written as an
// empty one.
QByteArray ConversationSessionList::packed() const {
    PackWriter out;
    out.put(kPackVersion);
    const Data empty;
    const Data& data = m_data ? *m_data : empty;
    out.put(static_cast<quint64>(data.rows.size()));
    for (const Row& row : data.rows)
        packedRowFields(row, [&out](const auto& field) {
            out.put(field);
            return true;
        });
    // Wrapped in a view on purpose: a plain QByteArray would match the template overload and fail
    // its static_assert.
    out.put(QByteArrayView(data.texts));
    out.put(static_cast<qint64>(data.liveTextBytes));
    out.put(static_cast<quint64>(data.profiles.size()));
    for (const Profile& profile : data.profiles) {
        out.put(profile.id);
        out.put(profile.name);
    }
    out.put(static_cast<quint64>(data.labels.size()));
    for (const QString& label : data.labels) out.put(label);
    return out.take();
}

// Returns nullopt for a wrong version, a short read, trailing bytes or an index out of range; a
// list is made only after the last check has passed.
std::optional<ConversationSessionList> ConversationSessionList::fromPacked(QByteArrayView bytes) {
    PackReader in(bytes);
    quint32 version = 0;
    quint64 rowCount = 0;
    if (!in.get(version) || version != kPackVersion || !in.get(rowCount)) return std::nullopt;
    // 60 bytes: the 16-byte identifier, three 8-byte numbers, four 4-byte ones and four single
    // bytes. The count is tested against it before the resize, so 600 bytes of input can never ask
    // for more than 10 rows.
    constexpr quint64 kPackedRowBytes = 16 + 3 * 8 + 4 * 4 + 4;
    if (rowCount > static_cast<quint64>(bytes.size()) / kPackedRowBytes) return std::nullopt;
    Data data;
    data.rows.resize(static_cast<std::size_t>(rowCount));
    for (Row& row : data.rows)
        if (!packedRowFields(row, [&in](auto& field) { return in.get(field); })) return std::nullopt;
    QByteArrayView texts;
    qint64 liveTextBytes = 0;
    quint64 profileCount = 0;
    // Each profile takes more than one byte, so a count above the input size is impossible and is
    // refused before memory is reserved for it. The label count gets the same test.
    if (!in.get(texts) || !in.get(liveTextBytes) || !in.get(profileCount) || profileCount > static_cast<quint64>(bytes.size()))
        return std::nullopt;
    // A deep copy, since the view points into the caller's bytes and the list must own its text.
    data.texts = texts.toByteArray();
    data.liveTextBytes = static_cast<qsizetype>(liveTextBytes);
    data.profiles.resize(static_cast<std::size_t>(profileCount));
    for (Profile& profile : data.profiles)
        if (!in.get(profile.id) || !in.get(profile.name)) return std::nullopt;
    quint64 labelCount = 0;
    if (!in.get(labelCount) || labelCount > static_cast<quint64>(bytes.size())) return std::nullopt;
    data.labels.resize(static_cast<std::size_t>(labelCount));
    for (QString& label : data.labels)
        if (!in.get(label)) return std::nullopt;
    if (!in.atEnd() || liveTextBytes < 0 || liveTextBytes > data.texts.size()) return std::nullopt;
    // Every field a row names lies within the list: an entry is made from them unchecked.
    constexpr quint8 kKnownFlags = hasArtifactsFlag | startedValidFlag | endedPresentFlag | endedValidFlag | wideTitleFlag;
    // Rows are checked only now because their indexes refer to tables that follow them in the
    // format. For a title, offset plus length must stay inside the text: a wide title of 4 units
    // at offset 10 needs at least 18 bytes.
    for (const Row& row : data.rows) {
        const bool wide = row.flags & wideTitleFlag;
        if ((row.flags & ~kKnownFlags) || row.status >= kAllConversationWorkSessionStatuses.size() ||
            row.purpose >= kAllConversationWorkSessionPurposes.size() || row.coverage >= kAllConversationTranscriptCoverages.size() ||
            row.profile >= data.profiles.size() || (row.label != kNoLabel && row.label >= data.labels.size()) ||
            static_cast<qsizetype>(row.titleAt) + textBytes(row.titleSize, wide) > data.texts.size())
            return std::nullopt;
    }
    ConversationSessionList list;
    // With no rows the list stays without a block, and any text or tables that were read are
    // dropped.
    if (!data.rows.empty()) list.m_data = std::make_shared<Data>(std::move(data));
    return list;
}

// The maps give each profile and label its table position without a search. A profile's key is
// identifier plus name, so one profile seen under two names gets two table entries.
struct ConversationSessionList::Builder::State {
    Data data;
    QHash<std::pair<QUuid, QString>, quint32> profiles;
    QHash<QString, quint32> labels;
    QSet<QString> names; // one text for a name several profiles were known by
};

ConversationSessionList::Builder::Builder(std::size_t expected) : m_state(std::make_unique<State>()) {
    m_state->data.rows.reserve(expected);
}

ConversationSessionList::Builder::~Builder() = default;

// Reuses a table position when the profile or label was seen before. Entries with profiles (A,
// "x"), (B, "x"), (A, "x") get positions 0, 1 and 0.
void ConversationSessionList::Builder::append(const ConversationSessionIndexEntry& entry) {
    Data& data = m_state->data;
    const auto profile = m_state->profiles.constFind({entry.profileID, entry.profileNameSnapshot});
    quint32 profileAt = 0;
    if (profile != m_state->profiles.constEnd()) {
        profileAt = *profile;
    } else {
        profileAt = static_cast<quint32>(data.profiles.size());
        // insert returns the string already in the set when an equal one exists, so both table
        // entries share its buffer through Qt's implicit sharing.
        data.profiles.push_back(Profile{entry.profileID, *m_state->names.insert(entry.profileNameSnapshot)});
        m_state->profiles.insert({entry.profileID, entry.profileNameSnapshot}, profileAt);
    }
    quint32 labelAt = kNoLabel;
    if (entry.participantLabel) {
        const auto label = m_state->labels.constFind(*entry.participantLabel);
        if (label != m_state->labels.constEnd()) {
            labelAt = *label;
        } else {
            labelAt = static_cast<quint32>(data.labels.size());
            data.labels.push_back(*entry.participantLabel);
            m_state->labels.insert(*entry.participantLabel, labelAt);
        }
    }
    // The tables are found through the builder's maps: rowOf's own search is for a change of one row.
    Row row = layRow(data, entry);
    row.profile = profileAt;
    row.label = labelAt;
    data.rows.push_back(row);
}

// Hands the collected data over to a list and leaves the builder ready for a new one. Without any
// appended entry the list has no data block.
ConversationSessionList ConversationSessionList::Builder::finish() {
    ConversationSessionList list;
    if (m_state->data.rows.empty()) return list;
    m_state->data.rows.shrink_to_fit(); // the rows stay while the program runs: not room they did not take
    m_state->data.texts.squeeze();
    m_state->data.profiles.shrink_to_fit();
    m_state->data.labels.shrink_to_fit();
    list.m_data = std::make_shared<Data>(std::move(m_state->data));
    // The maps must go together with the tables: their positions refer to data that has just been
    // moved away.
    m_state = std::make_unique<State>();
    return list;
}

ConversationSessionList::ConversationSessionList(const Entries& entries) {
    Builder builder(entries.size());
    for (const ConversationSessionIndexEntry& entry : entries) builder.append(entry);
    *this = builder.finish();
}

// Appends the title to data.texts and fills every field except profile and label, which the
// callers set because they look them up differently. The row belongs to this data only, since
// titleAt is an offset into its text.
ConversationSessionList::Row ConversationSessionList::layRow(Data& data, const ConversationSessionIndexEntry& entry) {
    Row row;
    row.sessionID = entry.sessionID;
    // An invalid date is stored as 0, which is also the epoch itself; the flag is what tells the
    // two apart.
    row.startedAt = entry.startedAt.isValid() ? entry.startedAt.toMSecsSinceEpoch() : 0;
    if (entry.startedAt.isValid()) row.flags |= startedValidFlag;
    // Two flags keep three cases distinct: no end, an end that is present but invalid, and a valid
    // end.
    if (entry.endedAt) {
        row.flags |= endedPresentFlag;
        if (entry.endedAt->isValid()) {
            row.flags |= endedValidFlag;
            row.endedAt = entry.endedAt->toMSecsSinceEpoch();
        }
    }
    if (entry.hasArtifacts) row.flags |= hasArtifactsFlag;
    row.openActionItemCount = entry.openActionItemCount;
    row.status = static_cast<quint8>(entry.status);
    row.purpose = static_cast<quint8>(entry.purpose);
    row.coverage = static_cast<quint8>(entry.transcriptCoverage);

    // One character above 0xff makes the whole title wide: "Café" takes 4 bytes, "€uro" takes 8.
    const bool wide = !fitsLatin1(entry.title);
    if (wide) row.flags |= wideTitleFlag;
    // Taken before the text grows, so it marks where this title begins.
    row.titleAt = static_cast<quint32>(data.texts.size());
    row.titleSize = static_cast<quint32>(entry.title.size());
    if (wide) {
        data.texts.append(reinterpret_cast<const char*>(entry.title.constData()), entry.title.size() * 2);
    } else {
        const qsizetype at = data.texts.size();
        data.texts.resize(at + entry.title.size());
        char* out = data.texts.data() + at;
        // The cast loses nothing, as every unit is at most 0xff here; fromLatin1 in titleOf
        // reverses it.
        for (const QChar c : entry.title) *out++ = static_cast<char>(c.unicode());
    }
    // Counts only bytes that some row still uses. erase subtracts the same amount, and
    // compactTexts relies on the two agreeing.
    data.liveTextBytes += textBytes(row.titleSize, wide);
    return row;
}

// For changing one row without the builder's maps: it scans the tables and appends a profile or
// label that is not found. Existing positions never move, so the other rows stay valid.
ConversationSessionList::Row ConversationSessionList::rowOf(Data& data, const ConversationSessionIndexEntry& entry) {
    Row row = layRow(data, entry);
    std::size_t profile = 0;
    while (profile < data.profiles.size() &&
           (data.profiles[profile].id != entry.profileID || data.profiles[profile].name != entry.profileNameSnapshot))
        ++profile;
    if (profile == data.profiles.size()) data.profiles.push_back(Profile{entry.profileID, entry.profileNameSnapshot});
    row.profile = static_cast<quint32>(profile);
    if (entry.participantLabel) {
        std::size_t label = 0;
        while (label < data.labels.size() && data.labels[label] != *entry.participantLabel) ++label;
        if (label == data.labels.size()) data.labels.push_back(*entry.participantLabel);
        row.label = static_cast<quint32>(label);
    }
    return row;
}

QString ConversationSessionList::titleOf(const Data& data, const Row& row) {
    const char* at = data.texts.constData() + row.titleAt;
    if (!(row.flags & wideTitleFlag)) return QString::fromLatin1(at, static_cast<qsizetype>(row.titleSize));
    QString title(static_cast<qsizetype>(row.titleSize), Qt::Uninitialized);
    // A wide title can begin at an odd offset, for example 3 after a narrow "abc", so it is copied
    // instead of being read in place as UTF-16.
    std::memcpy(title.data(), at, static_cast<std::size_t>(row.titleSize) * 2);
    return title;
}

// Trusts the row's indexes without checks, which is why fromPacked tests them beforehand. Dates
// come back in UTC with millisecond precision, whatever time zone the original entry used.
ConversationSessionIndexEntry ConversationSessionList::entryOf(const Data& data, const Row& row) {
    ConversationSessionIndexEntry entry;
    entry.sessionID = row.sessionID;
    const Profile& profile = data.profiles[row.profile];
    entry.profileID = profile.id;
    entry.profileNameSnapshot = profile.name;
    entry.title = titleOf(data, row);
    entry.status = static_cast<ConversationWorkSessionStatus>(row.status);
    if (row.flags & startedValidFlag) entry.startedAt = QDateTime::fromMSecsSinceEpoch(row.startedAt, Qt::UTC);
    if (row.flags & endedPresentFlag)
        entry.endedAt = (row.flags & endedValidFlag) ? QDateTime::fromMSecsSinceEpoch(row.endedAt, Qt::UTC) : QDateTime();
    entry.purpose = static_cast<ConversationWorkSessionPurpose>(row.purpose);
    if (row.label != kNoLabel) entry.participantLabel = data.labels[row.label];
    entry.hasArtifacts = row.flags & hasArtifactsFlag;
    entry.openActionItemCount = row.openActionItemCount;
    entry.transcriptCoverage = static_cast<ConversationTranscriptCoverage>(row.coverage);
    return entry;
}

// Needs i below size(). A new entry is built on each call, title included, so loops that need one
// field do better with a direct accessor.
ConversationSessionIndexEntry ConversationSessionList::operator[](std::size_t i) const { return entryOf(*m_data, m_data->rows[i]); }

ConversationSessionList::Entries ConversationSessionList::entries() const {
    Entries entries;
    if (!m_data) return entries;
    entries.reserve(m_data->rows.size());
    for (const Row& row : m_data->rows) entries.push_back(entryOf(*m_data, row));
    return entries;
}

// Same precondition as operator[], but builds no strings, which keeps sorting and searching cheap.
QDateTime ConversationSessionList::startedAt(std::size_t i) const {
    const Row& row = m_data->rows[i];
    return (row.flags & startedValidFlag) ? QDateTime::fromMSecsSinceEpoch(row.startedAt, Qt::UTC) : QDateTime();
}

// A linear scan that gives the first match if an identifier occurs more than once.
std::optional<std::size_t> ConversationSessionList::indexOf(const QUuid& sessionID) const {
    for (std::size_t i = 0; i < size(); ++i)
        if (m_data->rows[i].sessionID == sessionID) return i;
    return std::nullopt;
}

// Copy on write: with two lists on one block, the one being changed gets its own copy and the
// other keeps its rows. Call it before taking references or iterators to rows, since it may
// replace m_data.
ConversationSessionList::Data& ConversationSessionList::mutableData() {
    if (!m_data)
        m_data = std::make_shared<Data>();
    else if (m_data.use_count() > 1)
        m_data = std::make_shared<Data>(*m_data);
    else
        std::atomic_thread_fence(std::memory_order_acquire); // after the last other holder's reads
    return *m_data;
}

void ConversationSessionList::setOpenActionItemCount(std::size_t i, qint64 count) {
    // Tested first so that an unchanged count does not copy a shared block.
    if (m_data->rows[i].openActionItemCount == count) return;
    mutableData().rows[i].openActionItemCount = count;
}

// The position may run from 0 to size(), the latter adding at the end. The caller chooses it;
// nothing here keeps the library order.
void ConversationSessionList::insert(std::size_t at, const ConversationSessionIndexEntry& entry) {
    Data& data = mutableData();
    const Row row = rowOf(data, entry);
    data.rows.insert(data.rows.begin() + static_cast<std::ptrdiff_t>(at), row);
}

void ConversationSessionList::erase(std::size_t at) {
    Data& data = mutableData();
    const Row& row = data.rows[at];
    // Must come before the row is erased, because afterwards the reference names the next row or
    // none.
    data.liveTextBytes -= textBytes(row.titleSize, row.flags & wideTitleFlag);
    data.rows.erase(data.rows.begin() + static_cast<std::ptrdiff_t>(at));
    // Runs after the row is gone, so that its title is not carried into the new buffer. The
    // profile and label tables are left alone, which keeps the other rows' positions right.
    compactTexts(data);
}

void ConversationSessionList::compactTexts(Data& data) {
    constexpr qsizetype kSlack = 4096;
    // Rewriting waits until dead text clearly outweighs live text, so most single erasures stay
    // cheap. With 10000 live bytes it happens only above 24096.
    if (data.texts.size() <= 2 * data.liveTextBytes + kSlack) return;
    QByteArray texts;
    texts.reserve(data.liveTextBytes);
    for (Row& row : data.rows) {
        const qsizetype bytes = textBytes(row.titleSize, row.flags & wideTitleFlag);
        // The new offset is kept aside until the title has been copied, because the copy still
        // needs the old one.
        const auto at = static_cast<quint32>(texts.size());
        texts.append(data.texts.constData() + row.titleAt, bytes);
        row.titleAt = at;
    }
    data.texts = std::move(texts);
}

// Later starts come first, and equal starts are ordered by ascending identifier. Two equal pairs
// give false both ways, as sorting requires.
bool ConversationSessionList::precedesInLibraryOrder(const QDateTime& aStarted, const QUuid& a, const QDateTime& bStarted,
                                                     const QUuid& b) {
    if (aStarted != bStarted) return aStarted > bStarted;
    // An identifier's text is its fields' hexadecimal digits, most significant first: it orders as they do.
    if (a.data1 != b.data1) return a.data1 < b.data1;
    if (a.data2 != b.data2) return a.data2 < b.data2;
    if (a.data3 != b.data3) return a.data3 < b.data3;
    return std::lexicographical_compare(std::begin(a.data4), std::end(a.data4), std::begin(b.data4), std::end(b.data4));
}

void ConversationSessionList::sortInLibraryOrder() {
    // The comparator receives row positions and reads only start and identifier, so no full
    // entries are built.
    stableSort([this](std::size_t a, std::size_t b) { return precedesInLibraryOrder(startedAt(a), sessionID(a), startedAt(b), sessionID(b)); });
}

// Binary search, valid only on rows already in library order. With starts 12:00, 11:00, 10:00,
// 9:00 and a new 10:30, mid 2 sets high to 2, mid 1 sets low to 2, and 2 is returned. An equal row
// stays ahead of the new one.
std::size_t ConversationSessionList::insertionPointInLibraryOrder(const ConversationSessionIndexEntry& entry) const {
    std::size_t low = 0;
    std::size_t high = size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (precedesInLibraryOrder(entry.startedAt, entry.sessionID, startedAt(mid), sessionID(mid))) high = mid;
        else low = mid + 1;
    }
    return low;
}

// The three steps depend on their order: the search needs sorted rows, and the old row must be
// gone before the position is computed, or the position could be off by one.
void ConversationSessionList::upsertInLibraryOrder(const ConversationSessionIndexEntry& entry) {
    sortInLibraryOrder();
    eraseSession(entry.sessionID);
    insert(insertionPointInLibraryOrder(entry), entry);
}

bool ConversationSessionList::eraseSession(const QUuid& sessionID) {
    bool erased = false;
    // Goes backwards because erasing shifts only later rows, so positions still to be visited stay
    // right. It continues past a match to remove duplicates, and reads m_data afresh each time
    // since erase may replace the block.
    for (std::size_t i = size(); i-- > 0;) {
        if (m_data->rows[i].sessionID != sessionID) continue;
        erase(i);
        erased = true;
    }
    return erased;
}

// Compares what the rows mean, not their raw fields: two lists can hold the same profile, label or
// title at different positions.
bool ConversationSessionList::rowsEqual(const Data& a, const Row& x, const Data& b, const Row& y) {
    if (x.sessionID != y.sessionID || x.openActionItemCount != y.openActionItemCount || x.status != y.status ||
        x.purpose != y.purpose || x.coverage != y.coverage || x.titleSize != y.titleSize)
        return false;
    // The title's width flag is left out because it describes storage; it is compared below,
    // before the bytes are.
    constexpr quint8 kValueFlags = hasArtifactsFlag | startedValidFlag | endedPresentFlag | endedValidFlag;
    if ((x.flags & kValueFlags) != (y.flags & kValueFlags)) return false;
    if ((x.flags & startedValidFlag) && x.startedAt != y.startedAt) return false;
    if ((x.flags & endedValidFlag) && x.endedAt != y.endedAt) return false;
    const Profile& p = a.profiles[x.profile];
    const Profile& q = b.profiles[y.profile];
    if (p.id != q.id || p.name != q.name) return false;
    // Presence must agree first, as kNoLabel is not a position and must not be used to index the
    // labels.
    if ((x.label == kNoLabel) != (y.label == kNoLabel)) return false;
    if (x.label != kNoLabel && a.labels[x.label] != b.labels[y.label]) return false;
    const bool wide = x.flags & wideTitleFlag;
    // A title is laid out one way only: one byte a character exactly when every character fits.
    if (wide != bool(y.flags & wideTitleFlag)) return false;
    return std::memcmp(a.texts.constData() + x.titleAt, b.texts.constData() + y.titleAt,
                       static_cast<std::size_t>(textBytes(x.titleSize, wide))) == 0;
}

bool operator==(const ConversationSessionList& a, const ConversationSessionList& b) {
    // Copies that still share a block are equal without looking at any row.
    if (a.m_data == b.m_data) return true;
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!ConversationSessionList::rowsEqual(*a.m_data, a.m_data->rows[i], *b.m_data, b.m_data->rows[i])) return false;
    return true;
}

// Rebuilds an entry for every row until one differs, so it costs more than comparing two lists.
bool operator==(const ConversationSessionList& a, const ConversationSessionList::Entries& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

} // namespace ombrelo
