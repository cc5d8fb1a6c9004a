#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace ombrelo {

// How titles seen inside a calling application are compared with the ones the catalogue expects:
// trimmed, then folded for case, diacritics and character width, so "Settings…" with its one
// ellipsis character equals "settings...". Nothing else is normalised.
namespace CallingAppTitleKey {
QString of(const QString& text);
// The title key split at every character that is not a letter, mark or number, empty pieces and
// "and" dropped, joined with single spaces: "Audio & Video" and "Audio and Video" give "audio video".
QString sectionKey(const QString& text);
// A name with a trailing ".app" removed (any letter case), then its title key.
QString applicationNameKey(const QString& name);
} // namespace CallingAppTitleKey

namespace CallingAppMenuSelectionPolicy {
// Whether a menu title found in a calling application is one the caller may open.
bool allows(const QString& menuTitle, const QStringList& permittedTitles);
// Whether the focused menu item is the one the caller means to pick, so the pick may be confirmed.
bool shouldConfirmSelection(const std::optional<QString>& focusedMenuItemTitle, const QString& targetTitle);
} // namespace CallingAppMenuSelectionPolicy

namespace CallingAppAccessibilityPromptPolicy {
// At most once per launch, and never once access is granted.
constexpr bool shouldRequestSystemPrompt(bool isTrusted, bool didRequestThisLaunch) { return !isTrusted && !didRequestThisLaunch; }
} // namespace CallingAppAccessibilityPromptPolicy

} // namespace ombrelo
