#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace ombrelo::Text {

// White space and line breaks at both ends removed (Unicode spaces included).
QString trimmed(const QString& text);
bool isBlank(const QString& text);

// Characters as a reader sees them (extended grapheme clusters).
qsizetype graphemeCount(const QString& text);
QString graphemePrefix(const QString& text, qsizetype count);
QString graphemeSuffix(const QString& text, qsizetype count);
// UTF-16 offsets where characters begin, then the text's end: 0 and size() included.
std::vector<qsizetype> graphemeBreaks(const QString& text);

// Unicode scalars (code points).
qsizetype scalarCount(const QString& text);
QString scalarPrefix(const QString& text, qsizetype count);

// The text with every unpaired UTF-16 surrogate replaced by U+FFFD: a half character that UTF-8,
// and so every file the program writes, cannot carry. The same text when it has none.
QString replacingLoneSurrogates(const QString& text);
// The text as UTF-8, an unpaired surrogate written as U+FFFD (QString::toUtf8 writes "?").
QByteArray utf8(const QString& text);

// Maximal runs of characters that are not white space; line breaks count as white space.
QStringList words(const QString& text);

// Folded for search: case, diacritics and character width ignored.
QString searchFold(const QString& text);
// Localised case-insensitive comparison in the current locale: <0, 0, >0.
int localizedCaseInsensitiveCompare(const QString& a, const QString& b);
// The same comparison for many pairs: one collator of the current locale, made once.
class LocalizedCaseInsensitiveComparator {
public:
    LocalizedCaseInsensitiveComparator();
    ~LocalizedCaseInsensitiveComparator();
    LocalizedCaseInsensitiveComparator(const LocalizedCaseInsensitiveComparator&) = delete;
    LocalizedCaseInsensitiveComparator& operator=(const LocalizedCaseInsensitiveComparator&) = delete;
    int compare(const QString& a, const QString& b) const; // <0, 0, >0

private:
    struct Collator;
    std::unique_ptr<Collator> m_collator;
};
// The current locale's identifier as ICU sees it (from LANG/LC_ALL unless set).
QString currentLocaleIdentifier();
// For tests and for the interface-language choice.
void setCurrentLocaleIdentifier(const QString& identifier);

} // namespace ombrelo::Text
