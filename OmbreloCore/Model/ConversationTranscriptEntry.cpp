/*
 * Builds, revises and serialises transcript entries. The constructor enforces the rules on label
 * and times, and decoding and text corrections go through it, so a stored entry is repaired as it
 * is read. Relabelling copies the entry instead and normalises the label itself. The JSON writer
 * leaves out absent optional values, and the reader takes a missing one as none or as a default.
 */
#include "OmbreloCore/Model/ConversationTranscriptEntry.h"

#include "OmbreloCore/Foundation/EnumWire.h"

#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"

#include <QHash>

namespace ombrelo {

namespace {

constexpr qsizetype kMaxSpeakerLabelLength = 100;

// A transcript names the same two or three languages on every line; normalising an identifier
// goes through ICU, so readers remember the last few.
AppLanguage decodeLanguage(const JsonReader& reader, const QString& key) {
    // Each thread has its own cache, so no lock is needed. The key is the identifier as written in
    // the file, before normalisation.
    thread_local QHash<QString, AppLanguage> recent;
    const QJsonValue value = reader.value(key);
    if (value.isString()) {
        const auto found = recent.constFind(value.toString());
        if (found != recent.constEnd()) return found.value();
    }
    // A value that cannot be decoded throws here, before the insert, so failures are never
    // remembered.
    AppLanguage language = AppLanguage::fromJson(value, reader.pathFor(key));
    // Clearing before the insert keeps the cache at 32 entries or fewer; a cleared language is
    // simply decoded again.
    if (recent.size() >= 32) recent.clear();
    recent.insert(value.toString(), language);
    return language;
}

} // namespace

QString toWire(ConversationTranscriptTranslationStatus status) {
    switch (status) {
    case ConversationTranscriptTranslationStatus::pending: return QStringLiteral("pending");
    case ConversationTranscriptTranslationStatus::completed: return QStringLiteral("completed");
    case ConversationTranscriptTranslationStatus::failed: return QStringLiteral("failed");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers can
    // warn when a new status lacks a case.
    return {};
}

std::optional<ConversationTranscriptTranslationStatus> conversationTranscriptTranslationStatusFromWire(const QString& raw) {
    return enumFromWire(kAllConversationTranscriptTranslationStatuses, raw);
}

ConversationTranscriptEntry::ConversationTranscriptEntry(
    QUuid id, ConversationParticipant speaker, std::optional<QString> speakerLabel, const QDateTime& startedAt,
    const QDateTime& endedAt, AppLanguage originalLanguage, QString originalText,
    std::optional<QString> recognitionOriginalText, std::optional<QDateTime> originalTextEditedAt,
    AppLanguage translatedLanguage, QString translatedText, ConversationTranscriptTranslationStatus translationStatus,
    bool translationRequested)
    : m_id(id), m_speaker(speaker),
      m_speakerLabel(speaker == ConversationParticipant::partner ? normalizedSpeakerLabel(speakerLabel) : std::nullopt),
      m_startedAt(truncatedToMilliseconds(startedAt)), m_endedAt(truncatedToMilliseconds(endedAt)),
      m_originalLanguage(std::move(originalLanguage)), m_originalText(std::move(originalText)),
      m_recognitionOriginalText(std::move(recognitionOriginalText)),
      m_originalTextEditedAt(originalTextEditedAt ? std::optional(truncatedToMilliseconds(*originalTextEditedAt)) : std::nullopt),
      m_translatedLanguage(std::move(translatedLanguage)), m_translatedText(std::move(translatedText)),
      m_translationStatus(translationStatus), m_translationRequested(translationRequested) {
    // Compared after both times are cut to milliseconds, so the stored values themselves are in
    // order and duration() cannot go below zero.
    if (m_endedAt < m_startedAt) m_endedAt = m_startedAt;
}

// Trims first, so surrounding blanks do not use up the 100 characters. A missing label and a blank
// one both come out as none, which lets callers compare results directly.
std::optional<QString> ConversationTranscriptEntry::normalizedSpeakerLabel(const std::optional<QString>& label) {
    if (!label) return std::nullopt;
    QString cut = Text::trimmed(*label);
    // Never more characters than UTF-16 units, so only a long label needs the grapheme walk.
    if (cut.size() > kMaxSpeakerLabelLength) cut = Text::graphemePrefix(cut, kMaxSpeakerLabelLength);
    if (cut.isEmpty()) return std::nullopt;
    return cut;
}

double ConversationTranscriptEntry::duration() const {
    // Whole milliseconds divided by 1000, so a span of 1250 ms gives 1.25.
    return static_cast<double>(m_startedAt.msecsTo(m_endedAt)) / 1000.0;
}

// Carries the translation and its status over unchanged, even though the text they belong to is
// now different.
ConversationTranscriptEntry ConversationTranscriptEntry::correctingOriginalText(const QString& text,
                                                                                const QDateTime& editedAt) const {
    const QString corrected = Text::trimmed(text);
    if (corrected.isEmpty() || corrected == m_originalText) return *this;
    // The first correction saves the current text as the baseline, and later ones keep that
    // baseline. "helo" corrected to "hello" and then to "hallo" still has "helo" as its baseline;
    // entering "helo" again removes both baseline and edit time, and the entry counts as
    // uncorrected.
    const QString baseline = m_recognitionOriginalText.value_or(m_originalText);
    const bool backToRecognised = corrected == baseline;
    return ConversationTranscriptEntry(m_id, m_speaker, m_speakerLabel, m_startedAt, m_endedAt, m_originalLanguage, corrected,
                                       backToRecognised ? std::nullopt : std::optional(baseline),
                                       backToRecognised ? std::nullopt : std::optional(editedAt), m_translatedLanguage,
                                       m_translatedText, m_translationStatus, m_translationRequested);
}

ConversationTranscriptEntry ConversationTranscriptEntry::labelingSpeaker(const std::optional<QString>& label) const {
    if (m_speaker == ConversationParticipant::local) return *this;
    const std::optional<QString> normalized = normalizedSpeakerLabel(label);
    // An unchanged label returns an equal entry. The comparison uses the normalised form, so extra
    // blanks around the same name make no difference.
    if (normalized == m_speakerLabel) return *this;
    ConversationTranscriptEntry copy = *this;
    copy.m_speakerLabel = normalized;
    return copy;
}

QJsonObject ConversationTranscriptEntry::toJson() const {
    QJsonObject object{
        {QStringLiteral("id"), Json::uuidString(m_id)},
        {QStringLiteral("speaker"), toWire(m_speaker)},
        {QStringLiteral("startedAt"), ReferenceDateCoding::encode(m_startedAt)},
        {QStringLiteral("endedAt"), ReferenceDateCoding::encode(m_endedAt)},
        {QStringLiteral("originalLanguage"), m_originalLanguage.toJson()},
        {QStringLiteral("originalText"), m_originalText},
        {QStringLiteral("translatedLanguage"), m_translatedLanguage.toJson()},
        {QStringLiteral("translatedText"), m_translatedText},
        {QStringLiteral("translationStatus"), toWire(m_translationStatus)},
        {QStringLiteral("translationRequested"), m_translationRequested},
    };
    // These three keys are written only when they hold a value; an absent key is what fromJson
    // reads back as none.
    if (m_speakerLabel) object.insert(QStringLiteral("speakerLabel"), *m_speakerLabel);
    if (m_recognitionOriginalText) object.insert(QStringLiteral("recognitionOriginalText"), *m_recognitionOriginalText);
    if (m_originalTextEditedAt)
        object.insert(QStringLiteral("originalTextEditedAt"), ReferenceDateCoding::encode(*m_originalTextEditedAt));
    return object;
}

QByteArray ConversationTranscriptEntry::toJsonLine() const {
    // Outside strings JSON never holds "/", so escaping every one touches only text.
    QByteArray line = Json::compact(toJson());
    // A JSON reader takes "\/" and "/" as the same character, so the text is unchanged after
    // reading.
    if (line.contains('/')) line.replace("/", "\\/");
    return line;
}

ConversationTranscriptEntry ConversationTranscriptEntry::fromJson(const QJsonValue& value, const QString& codingPath) {
    const JsonReader reader(value, codingPath);
    // The speaker is decoded ahead of the rest because it decides whether the label is looked at.
    const auto speaker = reader.enumeration<ConversationParticipant>(QStringLiteral("speaker"), conversationParticipantFromWire);
    // A label on a local line is ignored whatever it holds.
    std::optional<QString> label;
    if (speaker == ConversationParticipant::partner) label = reader.optionalString(QStringLiteral("speakerLabel"));
    // A missing translated text becomes empty, a missing status counts as completed and a missing
    // request flag as true. The language does not fix the order in which these arguments are
    // evaluated, so with several bad keys the one reported may vary.
    return ConversationTranscriptEntry(
        reader.uuid(QStringLiteral("id")), speaker, label, reader.referenceDate(QStringLiteral("startedAt")),
        reader.referenceDate(QStringLiteral("endedAt")),
        decodeLanguage(reader, QStringLiteral("originalLanguage")),
        reader.string(QStringLiteral("originalText")), reader.optionalString(QStringLiteral("recognitionOriginalText")),
        reader.optionalReferenceDate(QStringLiteral("originalTextEditedAt")),
        decodeLanguage(reader, QStringLiteral("translatedLanguage")),
        reader.optionalString(QStringLiteral("translatedText")).value_or(QString()),
        reader.optionalEnumeration<ConversationTranscriptTranslationStatus>(QStringLiteral("translationStatus"),
                                                                            conversationTranscriptTranslationStatusFromWire)
            .value_or(ConversationTranscriptTranslationStatus::completed),
        reader.optionalBoolean(QStringLiteral("translationRequested")).value_or(true));
}

// Compares every stored field, not just the id, so two revisions of one utterance are unequal. A
// new field has to be added here, in the constructor and in both JSON functions.
bool operator==(const ConversationTranscriptEntry& a, const ConversationTranscriptEntry& b) {
    return a.m_id == b.m_id && a.m_speaker == b.m_speaker && a.m_speakerLabel == b.m_speakerLabel &&
           a.m_startedAt == b.m_startedAt && a.m_endedAt == b.m_endedAt && a.m_originalLanguage == b.m_originalLanguage &&
           a.m_originalText == b.m_originalText && a.m_recognitionOriginalText == b.m_recognitionOriginalText &&
           a.m_originalTextEditedAt == b.m_originalTextEditedAt && a.m_translatedLanguage == b.m_translatedLanguage &&
           a.m_translatedText == b.m_translatedText && a.m_translationStatus == b.m_translationStatus &&
           a.m_translationRequested == b.m_translationRequested;
}

} // namespace ombrelo
