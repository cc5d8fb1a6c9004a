/*
 * Turns the lists of recogniser locales and voices into indented JSON and back. Decoding is all or
 * nothing: one wrong field rejects the whole text, so a caller gets a complete list or none. The
 * keys are spelled out in both directions and must change together, and the format number tells
 * layouts apart.
 */
#include "Platform/SpeechLoader/SpeechLanguages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ombrelo {

namespace {

constexpr int kFormat = 1;

// Accepts only numbers that match an enumerator, where a cast would take any number. A quality
// added to the enum needs a case here too, or lists that use it are rejected whole.
std::optional<SpeechSynthesisVoiceQuality> qualityFrom(const QJsonValue& value) {
    switch (value.toInt(0)) {
    case int(SpeechSynthesisVoiceQuality::defaultQuality): return SpeechSynthesisVoiceQuality::defaultQuality;
    case int(SpeechSynthesisVoiceQuality::enhanced): return SpeechSynthesisVoiceQuality::enhanced;
    case int(SpeechSynthesisVoiceQuality::premium): return SpeechSynthesisVoiceQuality::premium;
    default: return std::nullopt;
    }
}

} // namespace

QByteArray SpeechLanguages::encoded() const {
    QJsonArray voiceList;
    for (const SpeechSynthesisVoice& voice : voices)
        voiceList.append(QJsonObject{{QStringLiteral("language"), voice.language},
                                     {QStringLiteral("identifier"), voice.identifier},
                                     {QStringLiteral("name"), voice.name},
                                     {QStringLiteral("quality"), int(voice.quality)}});
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), kFormat},
                                     {QStringLiteral("recognitionLocales"), QJsonArray::fromStringList(recognitionLocales)},
                                     {QStringLiteral("voices"), voiceList}})
        .toJson(QJsonDocument::Indented);
}

std::optional<SpeechLanguages> SpeechLanguages::decoded(const QByteArray& bytes) {
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonObject root = document.object();
    // Damaged text gives a null document and an empty root. A missing format reads as 0, which
    // isn't 1, and fails the same way.
    if (!document.isObject() || root.value(QStringLiteral("format")).toInt() != kFormat) return std::nullopt;
    const QJsonValue locales = root.value(QStringLiteral("recognitionLocales"));
    const QJsonValue voiceList = root.value(QStringLiteral("voices"));
    // Empty arrays pass, and give empty lists.
    if (!locales.isArray() || !voiceList.isArray()) return std::nullopt;
    SpeechLanguages languages;
    for (const QJsonValue& locale : locales.toArray()) {
        if (!locale.isString()) return std::nullopt;
        languages.recognitionLocales << locale.toString();
    }
    for (const QJsonValue& entry : voiceList.toArray()) {
        // An entry that isn't an object becomes an empty one, whose fields are undefined and fail
        // the string checks below.
        const QJsonObject voice = entry.toObject();
        const QJsonValue language = voice.value(QStringLiteral("language"));
        const QJsonValue identifier = voice.value(QStringLiteral("identifier"));
        const QJsonValue name = voice.value(QStringLiteral("name"));
        const auto quality = qualityFrom(voice.value(QStringLiteral("quality")));
        if (!language.isString() || !identifier.isString() || !name.isString() || !quality) return std::nullopt;
        languages.voices.push_back({language.toString(), identifier.toString(), name.toString(), *quality});
    }
    return languages;
}

} // namespace ombrelo
