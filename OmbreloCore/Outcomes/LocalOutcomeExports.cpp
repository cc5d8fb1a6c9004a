// The action CSV and the iCalendar export of LocalOutcomeRenderer.

#include "OmbreloCore/Foundation/TimeZones.h"
#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Outcomes/LocalOutcomeRenderer.h"
#include "OmbreloCore/WorkItems/WorkItem.h"

#include <QHash>
#include <QTimeZone>
#include <array>
#include <unicode/uchar.h>

namespace ombrelo {

namespace {

const QString kExportCRLF = QStringLiteral("\r\n");
// The domain part of every event UID; the same for every export.
const QString kUIDDomain = QStringLiteral("work-items.ombrelo.dev");
constexpr qsizetype kICSLineBytes = 74; // a physical line holds at most 73 bytes

QString csvCell(const QString& value) {
    const bool quoted = value.contains(u',') || value.contains(u'"') || value.contains(u'\n') || value.contains(u'\r');
    if (!quoted) return value;
    return u'"' + QString(value).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString ownerText(const WorkItem& item) {
    if (item.ownerKind == WorkItemOwnerKind::me) return QStringLiteral("Me");
    if (item.ownerKind == WorkItemOwnerKind::participant) return item.ownerLabel.value_or(QString());
    return {};
}

char32_t scalarAt(const QString& text, qsizetype i) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[i], text[i + 1]);
    return text[i].unicode();
}

// Every scalar of text[begin, end) passes the test.
template <typename Test>
bool allScalars(const QString& text, qsizetype begin, qsizetype end, Test test) {
    for (qsizetype i = begin; i < end; i += QChar::requiresSurrogates(scalarAt(text, i)) ? 2 : 1)
        if (!test(scalarAt(text, i))) return false;
    return true;
}

bool isWhiteSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) || QChar::isSpace(c); }
bool isControl(char32_t c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

QString icsUTC(const QDateTime& date) { return date.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")); }

// RFC 5545 TEXT: backslash, semicolon and comma escaped, every line break as "\n", and the
// control characters TEXT may not hold (all of C0 but HTAB, and DEL) left out.
QString icsEscape(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\' || c == u';' || c == u',') {
            out += u'\\';
            out += c;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            out += QStringLiteral("\\n");
        } else if ((c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7F) {
            continue;
        } else {
            out += c;
        }
    }
    return out;
}

qsizetype utf8Length(QStringView text) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) n += 1;
        else if (c < 0x800) n += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) n += 4, ++i;
        else n += 3;
    }
    return n;
}

// Folds at whole characters: no physical line reaches 74 UTF-8 bytes unless one character does.
QString foldICSLine(const QString& line) {
    if (utf8Length(line) < kICSLineBytes) return line;
    const auto breaks = Text::graphemeBreaks(line);
    QString out;
    out.reserve(line.size() + line.size() / 16 + 8);
    qsizetype pieceBytes = 0;
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        const QStringView character = QStringView(line).mid(breaks[i], breaks[i + 1] - breaks[i]);
        const qsizetype bytes = utf8Length(character);
        if (pieceBytes > 0 && pieceBytes + bytes >= kICSLineBytes) {
            out += kExportCRLF;
            out += u' ';
            pieceBytes = 1;
        }
        out += character;
        pieceBytes += bytes;
    }
    return out;
}

} // namespace

LocalOutcomeRenderingError::LocalOutcomeRenderingError(Case kase, QUuid id, const QString& message)
    : AppError(QStringLiteral("OmbreloCore.LocalOutcomeRenderingError"), static_cast<int>(kase), message), m_case(kase), m_id(id) {}

LocalOutcomeRenderingError LocalOutcomeRenderingError::invalidDueDate(const QUuid& id) {
    return {Case::invalidDueDate, id, QStringLiteral("Work Item %1 does not have a confirmed due instant.").arg(Json::uuidString(id))};
}

LocalOutcomeRenderingError LocalOutcomeRenderingError::invalidTimezone(const QUuid& id) {
    return {Case::invalidTimezone, id, QStringLiteral("Work Item %1 uses an invalid timezone.").arg(Json::uuidString(id))};
}

// The first character that is neither white space nor only control characters decides, by its
// first scalar: "=" followed by a combining mark is one character and still a formula.
QString LocalOutcomeRenderer::spreadsheetSafe(const QString& value) {
    // The deciding character starts at or before the first scalar that is neither white space nor
    // a control character, so the characters up to just past it are all that need finding.
    qsizetype visible = 0;
    while (visible < value.size() && (isWhiteSpace(scalarAt(value, visible)) || isControl(scalarAt(value, visible))))
        visible += QChar::requiresSurrogates(scalarAt(value, visible)) ? 2 : 1;
    const QString head = value.left(visible + 2);
    const auto breaks = Text::graphemeBreaks(head);
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        const qsizetype begin = breaks[i];
        const qsizetype end = breaks[i + 1];
        if (allScalars(head, begin, end, isWhiteSpace) || allScalars(head, begin, end, isControl)) continue;
        const char32_t first = scalarAt(value, begin);
        return first == U'=' || first == U'+' || first == U'-' || first == U'@' ? u'\'' + value : value;
    }
    return value;
}

QString LocalOutcomeRenderer::actionCSV(const std::vector<WorkItem>& workItems) {
    QString out = QChar(0xFEFF) + QStringLiteral("id,title,owner,due_date,due_at,due_timezone,due_precision,status,review_state,session_id") + kExportCRLF;
    for (const auto& item : workItems) {
        const std::array<QString, 10> cells{
            Json::uuidPathString(item.id),
            spreadsheetSafe(item.title),
            spreadsheetSafe(ownerText(item)),
            item.dueDate.value_or(QString()),
            item.dueAt ? OmbriISO8601::formatFractional(*item.dueAt) : QString(),
            item.dueTimezone.value_or(QString()),
            toWire(item.duePrecision),
            toWire(item.status),
            toWire(item.reviewState),
            Json::uuidPathString(item.sessionID),
        };
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) out += u',';
            out += csvCell(cells[i]);
        }
        out += kExportCRLF;
    }
    return out;
}

QString LocalOutcomeRenderer::calendar(const std::vector<WorkItem>& workItems, const QDateTime& generatedAt) {
    QHash<QString, bool> knownZones; // building a zone reads the zone database: once per name
    const auto known = [&](const QString& zone) {
        auto found = knownZones.find(zone);
        if (found == knownZones.end()) found = knownZones.insert(zone, TimeZones::isKnown(zone));
        return *found;
    };
    QStringList lines{QStringLiteral("BEGIN:VCALENDAR"), QStringLiteral("VERSION:2.0"), QStringLiteral("PRODID:-//OmbriAI//Work Items//EN"),
                      QStringLiteral("CALSCALE:GREGORIAN"), QStringLiteral("METHOD:PUBLISH")};
    for (const auto& item : workItems) {
        if (item.status == WorkItemStatus::dismissed) continue;
        QString start;
        switch (item.duePrecision) {
        case WorkItemDuePrecision::dateOnly:
            if (!item.dueDate || !LocalCalendarDate::isValid(*item.dueDate)) throw LocalOutcomeRenderingError::invalidDueDate(item.id);
            start = QStringLiteral("DTSTART;VALUE=DATE:") + QString(*item.dueDate).remove(u'-');
            break;
        case WorkItemDuePrecision::dateTime:
            if (!item.dueAt) throw LocalOutcomeRenderingError::invalidDueDate(item.id);
            if (item.dueTimezone && !known(*item.dueTimezone)) throw LocalOutcomeRenderingError::invalidTimezone(item.id);
            // UTC always: a zone named without its VTIMEZONE is not valid iCalendar, and a reader
            // guessing it lands a time in the repeated hour an hour off.
            start = QStringLiteral("DTSTART:") + icsUTC(*item.dueAt);
            break;
        case WorkItemDuePrecision::unspecified: throw LocalOutcomeRenderingError::invalidDueDate(item.id);
        }
        const QString owner = ownerText(item);
        lines << QStringLiteral("BEGIN:VEVENT") << QStringLiteral("UID:") + Json::uuidPathString(item.id) + u'@' + kUIDDomain
              << QStringLiteral("DTSTAMP:") + icsUTC(generatedAt) << start << QStringLiteral("SUMMARY:") + icsEscape(item.title)
              << QStringLiteral("DESCRIPTION:") + icsEscape(owner.isEmpty() ? QString() : QStringLiteral("Owner: ") + owner)
              << QStringLiteral("STATUS:TENTATIVE") << QStringLiteral("END:VEVENT");
    }
    lines << QStringLiteral("END:VCALENDAR");
    QString out;
    for (const auto& line : lines) out += foldICSLine(line) + kExportCRLF;
    return out;
}

} // namespace ombrelo
