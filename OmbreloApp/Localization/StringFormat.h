#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <variant>
#include <vector>

namespace ombrelo {

// One value for a template: "%@" takes a text, "%lld" a signed 64-bit integer.
using FormatArgument = std::variant<QString, qint64>;

namespace StringFormat {

// Fills "%@" and "%lld" (also positional "%1$@", "%2$lld") in argument order, integers written
// in the conventions of the locale (an identifier such as "de" or "pt-BR"); "%%" is a percent sign.
// None when the template asks for an argument that is missing or of the other kind.
std::optional<QString> format(const QString& templateText, const QString& localeIdentifier,
                              const std::vector<FormatArgument>& arguments);

// Whether a count takes the "one" form of a counted noun under the locale's plural rules (English: 1
// alone; French: 0 and 1); every other count takes the other form.
bool takesOneForm(qint64 count, const QString& localeIdentifier);

// A translated template formatted, or the English one when the translation does not fit the
// arguments (a broken translation must not lose the values), or the English template as it is.
QString formatTranslated(const QString& translatedTemplate, const QString& englishTemplate, const QString& localeIdentifier,
                         const std::vector<FormatArgument>& arguments);

} // namespace StringFormat

} // namespace ombrelo
