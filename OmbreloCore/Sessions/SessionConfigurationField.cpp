/*
 * Maps each session setting to its wire name through a table indexed by the enum value, and back
 * by searching the list of all fields.
 */
#include "OmbreloCore/Sessions/SessionConfigurationField.h"

#include "OmbreloCore/Foundation/EnumWire.h"

namespace ombrelo {

namespace {
// Must follow the enum's order: sessionMode has value 3 and so takes entry 3, "session_mode".
constexpr std::array<const char16_t*, 12> kNames{
    u"source_locale",   u"target_locale",           u"transcript_translation_locale", u"session_mode",
    u"fast_translation_response_enabled", u"contextual_transcript_correction_enabled", u"purpose", u"output_type",
    u"reply_suggestion_intent", u"reply_suggestion_tone", u"session_context_appendix", u"generation_timing"};
}

QString toWire(SessionConfigurationField field) { return QString::fromUtf16(kNames[static_cast<std::size_t>(field)]); }

std::optional<SessionConfigurationField> sessionConfigurationFieldFromWire(const QString& raw) {
    return enumFromWire(kAllSessionConfigurationFields, raw);
}

} // namespace ombrelo
