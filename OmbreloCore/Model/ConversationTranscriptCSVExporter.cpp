/*
 * Turns transcript entries into one CSV string held in memory. Each entry becomes ten fields; free
 * text passes through the formula guard first and the CSV quoting second, so the added apostrophe
 * ends up inside the quotes. The order of the header names and of the field array must agree,
 * because nothing but position ties them together.
 */
#include "OmbreloCore/Model/ConversationTranscriptCSVExporter.h"

#include "OmbreloCore/Foundation/DateCoding.h"

#include <array>

namespace ombrelo {

namespace {

// Quotes only where a comma, quote or line break demands it, doubling inner quotes: say "hi"
// becomes "say ""hi""", while plain text stays bare.
QString quoted(const QString& field) {
    const bool needsQuotes = field.contains(u',') || field.contains(u'"') || field.contains(u'\n') || field.contains(u'\r');
    if (!needsQuotes) return field;
    QString inner = field;
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

// The local side is always "You"; a partner without a label becomes "Partner".
QString speakerName(const ConversationTranscriptEntry& entry) {
    if (entry.speaker() == ConversationParticipant::local) return QStringLiteral("You");
    return entry.speakerLabel().value_or(QStringLiteral("Partner"));
}

} // namespace

const QStringList& ConversationTranscriptCSVExporter::header() {
    static const QStringList names{
        QStringLiteral("start_time"),          QStringLiteral("end_time"),          QStringLiteral("duration_seconds"),
        QStringLiteral("speaker"),             QStringLiteral("original_language"), QStringLiteral("original_locale"),
        QStringLiteral("original_text"),       QStringLiteral("translated_language"), QStringLiteral("translated_locale"),
        QStringLiteral("translated_text"),
    };
    return names;
}

// Only the first character decides: "=1+1" becomes "'=1+1", while "1=1" is unchanged.
QString ConversationTranscriptCSVExporter::spreadsheetSafe(const QString& text) {
    if (text.isEmpty()) return text;
    switch (text.front().unicode()) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case u'\t':
    case u'\r':
        return u'\'' + text;
    default:
        return text;
    }
}

QString ConversationTranscriptCSVExporter::csv(const std::vector<ConversationTranscriptEntry>& entries) {
    QString out;
    out += QChar(0xFEFF);
    out += header().join(u',');
    out += u'\n';
    for (const auto& entry : entries) {
        // Without a requested translation the last three columns stay empty, but their commas are
        // still written, so every row has ten columns.
        const bool translated = entry.translationRequested();
        const std::array<QString, 10> fields{
            OmbriISO8601::formatFractional(entry.startedAt()),
            OmbriISO8601::formatFractional(entry.endedAt()),
            QString::asprintf("%.3f", entry.duration()), // QString's own formatting: always a point, no grouping
            // A partner's label is free text as much as the utterances are.
            spreadsheetSafe(speakerName(entry)),
            entry.originalLanguage().englishDisplayName(),
            entry.originalLanguage().localeIdentifier(),
            spreadsheetSafe(entry.originalText()),
            translated ? entry.translatedLanguage().englishDisplayName() : QString(),
            translated ? entry.translatedLanguage().localeIdentifier() : QString(),
            translated ? spreadsheetSafe(entry.translatedText()) : QString(),
        };
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) out += u',';
            out += quoted(fields[i]);
        }
        out += u'\n';
    }
    return out;
}

} // namespace ombrelo
