/*
 * Turns a session's record, transcript, markers and artifacts into searchable text and stores it
 * in one binary file. The section functions feed a builder that keeps two forms of each text, a
 * normalised one for matching and a shortened one for display, each form in a single blob with a
 * list of end offsets. Encoding writes a head, then the matching part, then the display part and a
 * trailer, so a search can load just the front of the file. Decoding walks the same order through
 * a bounds-checked cursor and yields nothing when a check fails; the decoded blobs are views into
 * the file's buffer.
 */
#include "OmbreloCore/Store/SessionSearchText.h"

#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Store/ConversationSessionSearch.h"

#include <cstring>
#include <unicode/uversion.h>

namespace ombrelo {

const QString SessionSearchText::fileName = QStringLiteral("search-text.bin");

namespace {

namespace Engine = ConversationSessionSearchEngine;

constexpr char kSearchTextMagic[8] = {'O', 'M', 'B', 'S', 'R', 'C', 'H', '1'};
// Stands in the last eight bytes, after the length. It is compared only when the display part is
// wanted, since a front portion of the file does not reach it.
constexpr char kSearchTextTrailer[8] = {'O', 'M', 'B', 'S', 'R', 'C', 'H', '.'};
// Bumped whenever what a text becomes changes; the ICU version is part of it, as folding follows it.
constexpr quint32 kSearchTextFormat = 2;
// Major version in the upper half, minor in bits 8 to 15, and a constant 1 in the low byte: major
// 3 with minor 2 would give 0x00030201. A file made with another value is not decoded.
constexpr quint32 kSearchTextFolding = (quint32(U_ICU_VERSION_MAJOR_NUM) << 16) | (quint32(U_ICU_VERSION_MINOR_NUM) << 8) | 1u;

class SearchTextWriter {
public:
    // Copies the value's bytes in the machine's own byte order. Callers name T explicitly because
    // its width is the width in the file, and the reader must ask for the same type at the same
    // place.
    template <typename T>
    void put(T value) {
        static_assert(std::is_trivially_copyable_v<T>);
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void putUuid(const QUuid& id) { out.append(id.toRfc4122()); }
    void putBytes(const QByteArray& bytes) {
        put<quint32>(static_cast<quint32>(bytes.size()));
        out.append(bytes);
    }
    QByteArray out;
};

// A cursor over bytes it does not own: the array must outlive it. Each read checks the remaining
// length before it moves, so a short file ends in std::out_of_range, which decode and decodeHead
// turn into nullopt.
class SearchTextReader {
public:
    explicit SearchTextReader(const QByteArray& bytes) : m_bytes(bytes) {}
    template <typename T>
    T get() {
        T value{};
        need(sizeof value);
        // Fields are packed without padding, so a value may stand at an unaligned address; copying
        // it avoids reading through a misaligned pointer.
        std::memcpy(&value, m_bytes.constData() + m_at, sizeof value);
        m_at += static_cast<qsizetype>(sizeof value);
        return value;
    }
    QUuid getUuid() {
        need(16);
        const QUuid id = QUuid::fromRfc4122(QByteArrayView(m_bytes.constData() + m_at, 16));
        m_at += 16;
        return id;
    }
    // A view into the file bytes, which the decoded text keeps alive.
    QByteArray getBytes() {
        const auto size = get<quint32>();
        need(size);
        QByteArray view = QByteArray::fromRawData(m_bytes.constData() + m_at, static_cast<qsizetype>(size));
        m_at += static_cast<qsizetype>(size);
        return view;
    }
    // The next `size` bytes, passed over.
    const char* take(std::size_t size) {
        need(size);
        const char* at = m_bytes.constData() + m_at;
        m_at += static_cast<qsizetype>(size);
        return at;
    }
    void need(std::size_t size) const {
        // Comparing with what remains, rather than adding `size` to the position, cannot overflow
        // for a huge length. The difference is never negative, because the position moves only
        // after this check.
        if (static_cast<std::size_t>(m_bytes.size() - m_at) < size) throw std::out_of_range("search text");
    }
    qsizetype position() const { return m_at; }

private:
    const QByteArray& m_bytes;
    qsizetype m_at = 0;
};

bool isAsciiText(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Collects one part's items and texts.
class SectionBuilder {
public:
    explicit SectionBuilder(std::optional<FileIdentity> source) { m_section.source = source; }

    // Opens an item whose texts begin at the current text count. With two texts per item,
    // successive items get firstText 0, 2, 4. It must come before item() and addText, which both
    // work on the last item.
    void beginItem(const QUuid& sourceID, const QDateTime& at) {
        SessionSearchText::Item item;
        item.sourceID = sourceID;
        item.occurredAt = at.toMSecsSinceEpoch();
        item.firstText = static_cast<quint32>(m_section.textCount());
        m_section.items.push_back(item);
    }
    SessionSearchText::Item& item() { return m_section.items.back(); }

    // Appends one text in both forms and counts it for the open item. An empty text still gets an
    // end offset and a line feed, so the two blobs keep the same number of texts and index i means
    // the same text in both.
    void addText(const QString& text) {
        const QString normalised = Engine::normalized(text);
        // The start of the collapsed original, as a snippet cuts it, and whether it goes on.
        const QString collapsed = Text::words(text).join(u' ');
        const qsizetype limit = Engine::snippetSourceCharacterCount;
        QString display = collapsed;
        bool truncated = false;
        // A text never has more graphemes than UTF-16 units, so one within the limit by size needs
        // no counting. For ASCII the units can be cut directly; other text is segmented, so that a
        // cut does not split a character made of several units.
        if (collapsed.size() > limit) {
            if (isAsciiText(collapsed)) {
                display = collapsed.left(limit);
                truncated = true;
            } else if (Text::graphemeCount(collapsed) > limit) {
                display = Text::graphemePrefix(collapsed, limit);
                truncated = true;
            }
        }
        // Checked before the conversion, as toUtf8 would quietly put a replacement character in
        // place of a lone surrogate. The flag stays down once lowered, and take() then refuses the
        // whole section.
        if (!SessionSearchText::carries(normalised) || !SessionSearchText::carries(display)) m_carried = false;
        m_section.normalised.append(normalised.toUtf8());
        // The end is noted before the line feed is added, so it is the feed's own offset. Texts
        // "ab" and "" give the blob "ab\n\n" with ends 2 and 3.
        m_section.normalisedEnds.push_back(static_cast<quint32>(m_section.normalised.size()));
        m_section.normalised.append('\n');
        m_section.display.append(display.toUtf8());
        m_section.displayEnds.push_back(static_cast<quint32>(m_section.display.size()));
        m_section.display.append('\n');
        m_section.displayTruncated.push_back(truncated ? 1 : 0);
        ++m_section.items.back().textCount;
    }

    // Moves the section out, so a builder serves once. The std::invalid_argument reaches whoever
    // called the section function; the decoders' handlers do not cover it.
    SessionSearchText::Section take() {
        if (!m_carried) throw std::invalid_argument("a text UTF-8 cannot carry");
        return std::move(m_section);
    }

private:
    SessionSearchText::Section m_section;
    bool m_carried = true;
};

// Writes 25 bytes whether or not there is a source, zeros standing in for an absent one. The head
// therefore has a fixed size and its last field a fixed place.
void putSource(SearchTextWriter& w, const std::optional<FileIdentity>& source) {
    w.put<quint8>(source ? 1 : 0);
    const FileIdentity identity = source.value_or(FileIdentity{});
    w.put<quint64>(identity.byteCount);
    w.put<qint64>(identity.modifiedAtNanoseconds);
    w.put<quint64>(identity.fileNumber);
}

// Writes what matching needs, with the truncation flags but without the display text or its ends.
// The field order and widths are repeated by hand in getSection, so the two must change together
// along with the format number.
void putSection(SearchTextWriter& w, const SessionSearchText::Section& s) {
    w.put<quint32>(static_cast<quint32>(s.items.size()));
    for (const auto& item : s.items) {
        w.putUuid(item.sourceID);
        w.put<qint64>(item.occurredAt);
        w.put<quint8>(item.transcriptEntryID ? 1 : 0);
        w.putUuid(item.transcriptEntryID.value_or(QUuid()));
        w.put<quint8>(item.speaker);
        w.put<quint32>(item.firstText);
        w.put<quint8>(item.textCount);
    }
    w.put<quint32>(static_cast<quint32>(s.textCount()));
    for (quint32 end : s.normalisedEnds) w.put<quint32>(end);
    for (quint8 t : s.displayTruncated) w.put<quint8>(t);
    w.putBytes(s.normalised);
}

void putDisplay(SearchTextWriter& w, const SessionSearchText::Section& s) {
    for (quint32 end : s.displayEnds) w.put<quint32>(end);
    w.putBytes(s.display);
}

// Every offset inside its blob and every text followed by its line feed, so a file cut short or with
// a block of zeros reads as damaged.
bool endsFit(const QByteArray& blob, const std::vector<quint32>& ends) {
    quint32 start = 0;
    for (quint32 end : ends) {
        if (end < start || end >= static_cast<quint32>(blob.size()) || blob.at(end) != '\n') return false;
        start = end + 1;
    }
    return start == static_cast<quint32>(blob.size());
}

// Reads all three numbers even when the flag says there is no source, which leaves the cursor at
// the next entry.
std::optional<FileIdentity> getSource(SearchTextReader& r) {
    const bool present = r.get<quint8>() != 0;
    FileIdentity identity;
    identity.byteCount = r.get<quint64>();
    identity.modifiedAtNanoseconds = r.get<qint64>();
    identity.fileNumber = r.get<quint64>();
    if (!present) return std::nullopt;
    return identity;
}

SessionSearchText::Section getSection(SearchTextReader& r, SessionSearchText::Part part) {
    SessionSearchText::Section s;
    const auto itemCount = r.get<quint32>();
    // Every session's items are decoded by every search: read in place, in one bounds check.
    constexpr std::size_t itemBytes = 16 + 8 + 1 + 16 + 1 + 4 + 1;
    // Taken before the resize, so a damaged count fails against the file's length instead of
    // asking for a huge allocation. The offsets below follow putSection: time at 16, flag at 24,
    // entry at 25, speaker at 41, first text at 42, text count at 46, 47 bytes in all.
    const char* at = r.take(std::size_t(itemCount) * itemBytes);
    s.items.resize(itemCount);
    // Copies as many bytes as the destination member holds, so a member whose type changes width
    // would no longer fit the fixed offsets.
    const auto field = [](const char* from, auto& value) { std::memcpy(&value, from, sizeof value); };
    for (auto& item : s.items) {
        item.sourceID = QUuid::fromRfc4122(QByteArrayView(at, 16));
        field(at + 16, item.occurredAt);
        if (at[24] != 0) item.transcriptEntryID = QUuid::fromRfc4122(QByteArrayView(at + 25, 16));
        field(at + 41, item.speaker);
        field(at + 42, item.firstText);
        field(at + 46, item.textCount);
        at += itemBytes;
    }
    const auto textCount = r.get<quint32>();
    // Each text needs four bytes of end offset and one flag, checked together before either list
    // is sized.
    r.need(std::size_t(textCount) * 5);
    s.normalisedEnds.resize(textCount);
    s.displayTruncated.resize(textCount);
    const char* ends = r.take(std::size_t(textCount) * sizeof(quint32));
    const char* truncated = r.take(textCount);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (textCount > 0) {
        std::memcpy(s.normalisedEnds.data(), ends, std::size_t(textCount) * sizeof(quint32));
        std::memcpy(s.displayTruncated.data(), truncated, textCount);
    }
    s.normalised = r.getBytes();
    // This table has to agree with the addText calls made per item: six for the record, two for a
    // transcript entry, one for a marker, two for an artifact. Otherwise files just written would
    // be refused.
    const quint8 perItem = SessionSearchText::textsPerItem[static_cast<std::size_t>(part)];
    if (part == SessionSearchText::Part::record && s.items.size() != 1) throw std::out_of_range("search text record");
    quint32 next = 0;
    for (const auto& item : s.items) {
        // Items must claim the texts in order without gaps or overlap, and the sum must equal
        // textCount below. That keeps every firstText plus textCount inside the offset lists.
        if (item.firstText != next || item.textCount != perItem) throw std::out_of_range("search text items");
        if (part == SessionSearchText::Part::transcript && item.speaker >= kAllConversationParticipants.size())
            throw std::out_of_range("search text speaker");
        next += item.textCount;
    }
    if (next != textCount || !endsFit(s.normalised, s.normalisedEnds)) throw std::out_of_range("search text texts");
    return s;
}

// The number of display ends is not stored again but taken from the section, so getSection must
// have filled it first.
void getDisplay(SearchTextReader& r, SessionSearchText::Section& s) {
    r.need(s.textCount() * 4);
    s.displayEnds.resize(s.textCount());
    for (auto& end : s.displayEnds) end = r.get<quint32>();
    s.display = r.getBytes();
    if (!endsFit(s.display, s.displayEnds)) throw std::out_of_range("search text display");
}

} // namespace

// Text i starts one past the line feed of the text before it and excludes its own. With ends 2 and
// 3, text 0 is bytes 0 to 1 and text 1 is empty. The result is a view, valid only while the blob's
// buffer lives; `i` must be below ends.size().
QByteArray SessionSearchText::Section::slice(const QByteArray& blob, const std::vector<quint32>& ends, std::size_t i) {
    const quint32 start = i == 0 ? 0 : ends[i - 1] + 1;
    return QByteArray::fromRawData(blob.constData() + start, static_cast<qsizetype>(ends[i] - start));
}

// True when every high surrogate is directly followed by a low one and no low one stands alone.
// The pair D83D DE00 passes; D83D at the end of the text does not.
bool SessionSearchText::carries(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate()) return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

SessionSearchText::Section SessionSearchText::recordSection(const ConversationSessionRecord& record, std::optional<FileIdentity> source) {
    SectionBuilder b(source);
    b.beginItem(record.id, record.startedAt);
    // Missing optional values are added as empty texts, so the record has six texts and each field
    // keeps its position within them.
    for (const QString& text : {record.title, record.profileNameSnapshot, record.participantLabel, record.objective,
                                record.continuitySourceTitle.value_or(QString()), record.continuityContextPreview.value_or(QString())})
        b.addText(text);
    return b.take();
}

SessionSearchText::Section SessionSearchText::transcriptSection(const std::vector<ConversationTranscriptEntry>& entries,
                                                                std::optional<FileIdentity> source) {
    SectionBuilder b(source);
    for (const auto& entry : entries) {
        b.beginItem(entry.id(), entry.startedAt());
        b.item().speaker = static_cast<quint8>(entry.speaker());
        b.addText(entry.originalText());
        b.addText(entry.translatedText());
    }
    return b.take();
}

SessionSearchText::Section SessionSearchText::markersSection(const std::vector<ConversationSessionMarker>& markers,
                                                             std::optional<FileIdentity> source) {
    SectionBuilder b(source);
    for (const auto& marker : markers) {
        b.beginItem(marker.id, marker.createdAt);
        b.item().transcriptEntryID = marker.transcriptEntryID;
        b.addText(marker.note);
    }
    return b.take();
}

SessionSearchText::Section SessionSearchText::artifactsSection(const std::vector<ConversationSessionArtifact>& artifacts,
                                                               std::optional<FileIdentity> source) {
    SectionBuilder b(source);
    for (const auto& artifact : artifacts) {
        // Artifacts that are not completed are skipped before an item is opened, so the section
        // may hold fewer items than the list passed in.
        if (artifact.generationStatus != ConversationSessionArtifactStatus::completed) continue;
        b.beginItem(artifact.id, artifact.createdAt);
        b.addText(artifact.title);
        b.addText(artifact.contentMarkdown);
    }
    return b.take();
}

QByteArray SessionSearchText::encode() const {
    SearchTextWriter w;
    w.out.append(kSearchTextMagic, sizeof kSearchTextMagic);
    w.put<quint32>(kSearchTextFormat);
    w.put<quint32>(kSearchTextFolding);
    w.putUuid(sessionID);
    w.putUuid(profileID);
    w.put<qint64>(startedAt);
    for (const auto& s : sections) putSource(w, s.source);
    // Kept as an offset rather than a pointer, because the appends that follow can move the buffer
    // before the value is filled in.
    const qsizetype offsets = w.out.size();
    w.put<quint64>(0); // where the display part starts, filled in below
    for (const auto& s : sections) putSection(w, s);
    const auto displayOffset = static_cast<quint64>(w.out.size());
    std::memcpy(w.out.data() + offsets, &displayOffset, sizeof displayOffset);
    for (const auto& s : sections) putDisplay(w, s);
    // The size is taken before this field is appended, so it counts neither itself nor the
    // trailer: 1000 bytes of content give the value 1000 in a file of 1016.
    w.put<quint64>(static_cast<quint64>(w.out.size()));
    w.out.append(kSearchTextTrailer, sizeof kSearchTextTrailer);
    return w.out;
}

// Tells from the head alone how many leading bytes decode needs when no display text is wanted.
// The offset is the head's last eight bytes, so headByteCount must match what encode writes before
// the sections. An offset inside the head or above 2^31 is refused.
std::optional<qsizetype> SessionSearchText::matchingPartSize(const QByteArray& head) {
    if (head.size() < headByteCount || std::memcmp(head.constData(), kSearchTextMagic, 8) != 0) return std::nullopt;
    quint64 displayOffset = 0;
    std::memcpy(&displayOffset, head.constData() + headByteCount - 8, 8);
    if (displayOffset < quint64(headByteCount) || displayOffset > quint64(1) << 31) return std::nullopt;
    return static_cast<qsizetype>(displayOffset);
}

// Reads the identifiers and sources without touching any section, so the leading headByteCount
// bytes are enough. A different format or folding gives nullopt, just as damage does.
std::optional<SessionSearchText::Head> SessionSearchText::decodeHead(const QByteArray& bytes) {
    try {
        if (bytes.size() < headByteCount || std::memcmp(bytes.constData(), kSearchTextMagic, 8) != 0) return std::nullopt;
        SearchTextReader r(bytes);
        (void)r.get<quint64>();
        if (r.get<quint32>() != kSearchTextFormat || r.get<quint32>() != kSearchTextFolding) return std::nullopt;
        Head head;
        head.sessionID = r.getUuid();
        head.profileID = r.getUuid();
        (void)r.get<qint64>();
        for (auto& source : head.sources) source = getSource(r);
        return head;
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
}

// Without display text, `bytes` may stop at the display part, and the length and trailer are not
// looked at. With it, the whole file is required and both are checked before anything is parsed.
std::optional<SessionSearchText> SessionSearchText::decode(const QByteArray& bytes, bool withDisplay) {
    try {
        const qsizetype tail = 8 + static_cast<qsizetype>(sizeof kSearchTextTrailer);
        if (withDisplay) {
            if (bytes.size() < tail + 8 || std::memcmp(bytes.constData() + bytes.size() - 8, kSearchTextTrailer, 8) != 0) return std::nullopt;
            quint64 length = 0;
            std::memcpy(&length, bytes.constData() + bytes.size() - tail, 8);
            if (length != static_cast<quint64>(bytes.size() - tail)) return std::nullopt;
        }
        const auto matchingSize = matchingPartSize(bytes);
        if (!matchingSize || *matchingSize > bytes.size()) return std::nullopt;
        SearchTextReader r(bytes);
        r.need(8);
        (void)r.get<quint64>(); // the magic
        if (r.get<quint32>() != kSearchTextFormat || r.get<quint32>() != kSearchTextFolding) return std::nullopt;
        SessionSearchText text;
        // Shares the buffer that the section views below point into, so they stay valid after the
        // caller lets go of its own array.
        text.storage = bytes;
        text.sessionID = r.getUuid();
        text.profileID = r.getUuid();
        text.startedAt = r.get<qint64>();
        std::array<std::optional<FileIdentity>, partCount> sources;
        for (auto& source : sources) source = getSource(r);
        (void)r.get<quint64>(); // the display part's offset
        for (std::size_t i = 0; i < text.sections.size(); ++i) {
            text.sections[i] = getSection(r, static_cast<Part>(i));
            text.sections[i].source = sources[i];
        }
        // The sections must end exactly where the head says the display part begins; a mismatch
        // means the counts and the offset disagree.
        if (r.position() != *matchingSize) return std::nullopt;
        if (!withDisplay) return text;
        for (auto& section : text.sections) getDisplay(r, section);
        if (r.position() != bytes.size() - tail) return std::nullopt;
        return text;
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
}

} // namespace ombrelo
