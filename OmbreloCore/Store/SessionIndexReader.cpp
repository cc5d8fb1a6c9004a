#include "OmbreloCore/Store/SessionIndexReader.h"

#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Json.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace ombrelo::SessionIndexReader {

namespace {

// A row's keys, one bit each: each at most once, the required ones all present.
enum Key : unsigned {
    sessionID = 1u << 0,
    profileID = 1u << 1,
    profileNameSnapshot = 1u << 2,
    title = 1u << 3,
    status = 1u << 4,
    startedAt = 1u << 5,
    endedAt = 1u << 6,
    purpose = 1u << 7,
    participantLabel = 1u << 8,
    hasArtifacts = 1u << 9,
    openActionItemCount = 1u << 10,
    transcriptCoverage = 1u << 11,
};
constexpr unsigned kRequiredKeys =
    sessionID | profileID | profileNameSnapshot | title | status | startedAt | purpose | hasArtifacts | openActionItemCount | transcriptCoverage;

struct KeyName {
    QByteArrayView text;
    Key key;
};
// In the order the index writes them (a JSON object's keys, sorted).
constexpr KeyName kKeyNames[] = {
    {"ended_at", endedAt},
    {"has_artifacts", hasArtifacts},
    {"open_action_item_count", openActionItemCount},
    {"participant_label", participantLabel},
    {"profile_id", profileID},
    {"profile_name_snapshot", profileNameSnapshot},
    {"purpose", purpose},
    {"session_id", sessionID},
    {"started_at", startedAt},
    {"status", status},
    {"title", title},
    {"transcript_coverage", transcriptCoverage},
};

// Every member returns false where the general reader could read the bytes otherwise or refuse
// them: the caller then leaves the whole file to it.
class Scanner {
public:
    explicit Scanner(const QByteArray& bytes) : m_p(bytes.constData()), m_end(bytes.constData() + bytes.size()) {}

    void skipSpace() {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t')) {
            ++m_p;
            // The writer's indentation, eight spaces at a time.
            std::uint64_t eight = 0;
            while (m_end - m_p >= 8 && (std::memcpy(&eight, m_p, 8), eight == 0x2020202020202020u)) m_p += 8;
        }
    }

    bool take(char c) {
        skipSpace();
        if (m_p >= m_end || *m_p != c) return false;
        ++m_p;
        return true;
    }

    bool atEnd() {
        skipSpace();
        return m_p == m_end;
    }

    // A key: plain lower-case ASCII and underscores, as every key of the index is.
    bool key(QByteArrayView& out) {
        if (!take('"')) return false;
        const char* start = m_p;
        while (m_p < m_end && ((*m_p >= 'a' && *m_p <= 'z') || *m_p == '_')) ++m_p;
        if (m_p >= m_end || *m_p != '"') return false;
        out = QByteArrayView(start, m_p - start);
        ++m_p;
        return take(':');
    }

    bool string(QString& out) {
        if (!take('"')) return false;
        const char* start = m_p;
        bool ascii = true;
        bool escaped = false;
        while (m_p < m_end && *m_p != '"') {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c < 0x20) return false;
            if (c >= 0x80) ascii = false;
            if (c == '\\') {
                escaped = true;
                if (++m_p >= m_end) return false;
            }
            ++m_p;
        }
        if (m_p >= m_end) return false;
        const QByteArrayView raw(start, m_p - start);
        ++m_p;
        // The general reader drops a byte-order mark that begins a string (unless an escape follows).
        if (raw.startsWith("\xef\xbb\xbf")) return false;
        if (!escaped) return ascii ? (out = QString::fromLatin1(raw), true) : utf8(raw, out);
        QByteArray text;
        if (!unescape(raw, text)) return false;
        return utf8(text, out);
    }

    // A text of plain ASCII without escapes, as the index writes its identifiers, dates and cases:
    // its bytes, where they stand. Nothing is taken when the text is otherwise.
    bool plainText(QByteArrayView& out) {
        skipSpace();
        if (m_p >= m_end || *m_p != '"') return false;
        const char* const start = m_p + 1;
        const char* p = start;
        while (p < m_end) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++p;
        }
        if (p >= m_end || *p != '"') return false;
        out = QByteArrayView(start, p - start);
        m_p = p + 1;
        return true;
    }

    // A short value (an identifier, a date, the name of a case) handed to `use` as a view: plain
    // ASCII, as the index writes them, is read without an allocation of its own.
    template <typename F>
    bool shortText(F&& use) {
        QByteArrayView plain;
        if (plainText(plain)) {
            if (plain.size() > 64) return use(QStringView(QString::fromLatin1(plain)));
            char16_t units[64];
            std::copy(plain.begin(), plain.end(), units);
            return use(QStringView(units, plain.size()));
        }
        QString text;
        return string(text) && use(QStringView(text));
    }

    // An optional value: null (or absent) is none.
    bool isNull() {
        skipSpace();
        if (m_end - m_p >= 4 && std::memcmp(m_p, "null", 4) == 0) {
            m_p += 4;
            return true;
        }
        return false;
    }

    bool boolean(bool& out) {
        skipSpace();
        if (m_end - m_p >= 4 && std::memcmp(m_p, "true", 4) == 0) {
            m_p += 4;
            out = true;
            return true;
        }
        if (m_end - m_p >= 5 && std::memcmp(m_p, "false", 5) == 0) {
            m_p += 5;
            out = false;
            return true;
        }
        return false;
    }

    // A whole number as JSON writes it, within the exact range of a double.
    bool integer(qint64& out) {
        skipSpace();
        const bool negative = m_p < m_end && *m_p == '-';
        if (negative) ++m_p;
        const char* start = m_p;
        qint64 value = 0;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9') {
            if (m_p - start >= 15) return false;
            value = value * 10 + (*m_p - '0');
            ++m_p;
        }
        const qsizetype digits = m_p - start;
        if (digits == 0 || (digits > 1 && *start == '0')) return false;
        if (m_p < m_end && (*m_p == '.' || *m_p == 'e' || *m_p == 'E')) return false;
        out = negative ? -value : value;
        return true;
    }

private:
    // The escapes JSON has, into UTF-8. An escaped surrogate, paired or alone, is left to the
    // general reader, which refuses one alone.
    static bool unescape(QByteArrayView raw, QByteArray& out) {
        out.reserve(raw.size());
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c != '\\') {
                out.append(c);
                continue;
            }
            const char e = raw[++i];
            switch (e) {
            case '"': out.append('"'); break;
            case '\\': out.append('\\'); break;
            case '/': out.append('/'); break;
            case 'b': out.append('\b'); break;
            case 'f': out.append('\f'); break;
            case 'n': out.append('\n'); break;
            case 'r': out.append('\r'); break;
            case 't': out.append('\t'); break;
            case 'u': {
                if (i + 4 >= raw.size()) return false;
                char16_t unit = 0;
                for (int k = 1; k <= 4; ++k) {
                    const char h = raw[i + k];
                    const int digit = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
                    if (digit < 0) return false;
                    unit = static_cast<char16_t>(unit * 16 + digit);
                }
                if (unit >= 0xD800 && unit <= 0xDFFF) return false;
                out.append(QString(QChar(unit)).toUtf8());
                i += 4;
                break;
            }
            default: return false;
            }
        }
        return true;
    }

    // Text that is not valid UTF-8 the general reader refuses; a byte-order mark an escape put first
    // stays, as it does there.
    static bool utf8(QByteArrayView raw, QString& out) {
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        out = decoder.decode(raw);
        return !decoder.hasError();
    }

    const char* m_p;
    const char* m_end;
};

bool readDate(Scanner& scanner, QDateTime& out) {
    return scanner.shortText([&out](QStringView text) {
        const std::optional<QDateTime> date = OmbriISO8601::parse(text);
        if (date) out = *date;
        return date.has_value();
    });
}

bool readUuid(Scanner& scanner, QUuid& out) {
    if (QByteArrayView plain; scanner.plainText(plain)) {
        const std::optional<QUuid> id = Json::parseUuid(plain);
        if (id) out = *id;
        return id.has_value();
    }
    return scanner.shortText([&out](QStringView text) {
        const std::optional<QUuid> id = Json::parseUuid(text);
        if (id) out = *id;
        return id.has_value();
    });
}

template <typename E, typename F>
bool readEnumeration(Scanner& scanner, E& out, F fromWire) {
    return scanner.shortText([&out, fromWire](QStringView text) {
        const std::optional<E> value = fromWire(QString::fromRawData(reinterpret_cast<const QChar*>(text.data()), text.size()));
        if (value) out = *value;
        return value.has_value();
    });
}

bool readField(Scanner& scanner, Key key, ConversationSessionIndexEntry& row) {
    switch (key) {
    case sessionID: return readUuid(scanner, row.sessionID);
    case profileID: return readUuid(scanner, row.profileID);
    case profileNameSnapshot: return scanner.string(row.profileNameSnapshot);
    case title: return scanner.string(row.title);
    case status: return readEnumeration(scanner, row.status, conversationWorkSessionStatusFromWire);
    case startedAt: return readDate(scanner, row.startedAt);
    case endedAt: {
        if (scanner.isNull()) {
            row.endedAt.reset();
            return true;
        }
        QDateTime date;
        if (!readDate(scanner, date)) return false;
        row.endedAt = date;
        return true;
    }
    case purpose: return readEnumeration(scanner, row.purpose, conversationWorkSessionPurposeFromWire);
    case participantLabel: {
        if (scanner.isNull()) {
            row.participantLabel.reset();
            return true;
        }
        QString label;
        if (!scanner.string(label)) return false;
        row.participantLabel = std::move(label);
        return true;
    }
    case hasArtifacts: return scanner.boolean(row.hasArtifacts);
    case openActionItemCount: return scanner.integer(row.openActionItemCount);
    case transcriptCoverage: return readEnumeration(scanner, row.transcriptCoverage, conversationTranscriptCoverageFromWire);
    }
    return false;
}

// The writer puts a row's keys in one order, so the one after the last key found is tried first.
std::optional<Key> keyNamed(QByteArrayView name, std::size_t& next) {
    constexpr std::size_t count = std::size(kKeyNames);
    for (std::size_t tried = 0; tried < count; ++tried) {
        const std::size_t at = (next + tried) % count;
        if (name == kKeyNames[at].text) {
            next = (at + 1) % count;
            return kKeyNames[at].key;
        }
    }
    return std::nullopt;
}

bool readRow(Scanner& scanner, ConversationSessionIndexEntry& row) {
    if (!scanner.take('{')) return false;
    unsigned seen = 0;
    std::size_t nextKey = 0;
    if (!scanner.take('}')) {
        do {
            QByteArrayView name;
            if (!scanner.key(name)) return false;
            const std::optional<Key> key = keyNamed(name, nextKey);
            if (!key || (seen & *key)) return false;
            seen |= *key;
            if (!readField(scanner, *key, row)) return false;
        } while (scanner.take(','));
        if (!scanner.take('}')) return false;
    }
    return (seen & kRequiredKeys) == kRequiredKeys;
}

// The rows, counted before they are read so that their list is made once at its size: memory the
// process has not touched yet costs more than the reading, and growing the list by doubling and then
// shrinking it touched nearly three times its size. Every row names its session once, and that key
// cannot stand in a text, where a quote is escaped; whatever the file holds, the count stays within
// what its size could fill with rows.
// The count goes through glibc's memmem, several times faster here than Qt's own count.
qsizetype expectedRows(const QByteArray& bytes) {
    constexpr qsizetype kSmallestRowBytes = 200;
    constexpr QByteArrayView key("\"session_id\"");
    qsizetype keys = 0;
    const char* from = bytes.constData();
    const char* const end = from + bytes.size();
    while (const void* found = ::memmem(from, static_cast<std::size_t>(end - from), key.data(), static_cast<std::size_t>(key.size()))) {
        ++keys;
        from = static_cast<const char*>(found) + 1;
    }
    return std::min(keys, bytes.size() / kSmallestRowBytes + 1);
}

bool readSessions(Scanner& scanner, ConversationSessionList& rows, qsizetype expected) {
    if (!scanner.take('[')) return false;
    if (scanner.take(']')) return true;
    // The rows name the same few profiles and partners over and over: the list keeps each once.
    ConversationSessionList::Builder listed(static_cast<std::size_t>(expected));
    do {
        ConversationSessionIndexEntry row;
        if (!readRow(scanner, row)) return false;
        listed.append(row);
    } while (scanner.take(','));
    if (!scanner.take(']')) return false;
    rows = listed.finish();
    return true;
}

} // namespace

std::optional<Document> read(const QByteArray& bytes) {
    if (bytes.size() > Json::kDefaultMaxBytes) return std::nullopt;
    Scanner scanner(bytes);
    Document document;
    bool hasVersion = false;
    bool hasSessions = false;
    if (!scanner.take('{')) return std::nullopt;
    if (scanner.take('}')) return std::nullopt;
    do {
        QByteArrayView name;
        if (!scanner.key(name)) return std::nullopt;
        if (name == QByteArrayView("schema_version") && !hasVersion) {
            hasVersion = true;
            if (!scanner.integer(document.schemaVersion)) return std::nullopt;
        } else if (name == QByteArrayView("sessions") && !hasSessions) {
            hasSessions = true;
            if (!readSessions(scanner, document.sessions, expectedRows(bytes))) return std::nullopt;
        } else {
            return std::nullopt;
        }
    } while (scanner.take(','));
    if (!scanner.take('}') || !scanner.atEnd() || !hasVersion || !hasSessions) return std::nullopt;
    return document;
}

} // namespace ombrelo::SessionIndexReader
