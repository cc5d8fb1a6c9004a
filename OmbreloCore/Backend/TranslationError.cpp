/*
 * Turns a translation failure case into the message and number that the AppError base is
 * constructed with.
 */
#include "OmbreloCore/Backend/TranslationError.h"

namespace ombrelo {

namespace {

QString describe(TranslationError::Case kase) {
    switch (kase) {
    case TranslationError::Case::emptyInput: return QStringLiteral("There is no text to translate.");
    case TranslationError::Case::invalidResponse: return QStringLiteral("The translation server returned an invalid response.");
    case TranslationError::Case::noTranslatedText: return QStringLiteral("The translation server did not return translated text.");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

} // namespace

// Numbers follow declaration order from 1: emptyInput is 1, noTranslatedText 3. Reordering the
// cases renumbers them.
TranslationError::TranslationError(Case kase)
    : AppError(QStringLiteral("dev.ombrelo.translation"), static_cast<int>(kase) + 1, describe(kase)), m_case(kase) {}

} // namespace ombrelo
