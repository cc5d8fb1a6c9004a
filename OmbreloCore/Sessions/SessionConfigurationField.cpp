#include "OmbreloCore/Sessions/SessionConfigurationField.h"

namespace ombrelo {

namespace {
constexpr std::array<const char16_t*, 12> kNames{
    u"source_locale",   u"target_locale",           u"transcript_translation_locale", u"session_mode",
    u"fast_translation_response_enabled", u"contextual_transcript_correction_enabled", u"purpose", u"output_type",
    u"reply_suggestion_intent", u"reply_suggestion_tone", u"session_context_appendix", u"generation_timing"};
}

QString toWire(SessionConfigurationField field) { return QString::fromUtf16(kNames[static_cast<std::size_t>(field)]); }

std::optional<SessionConfigurationField> sessionConfigurationFieldFromWire(const QString& raw) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (raw == QStringView(kNames[i])) return static_cast<SessionConfigurationField>(i);
    return std::nullopt;
}

} // namespace ombrelo
