/*
 * Measures and cuts text by user-visible characters or by Unicode scalars, repairs broken UTF-16,
 * folds text for search and compares it by locale. Offsets are in UTF-16 units, which QString and
 * ICU share, so ICU's boundaries index a QString directly. Character functions skip ICU for plain
 * ASCII and otherwise use a per-thread iterator. When ICU reports a failure, folding and
 * comparison fall back to Qt's case-insensitive forms. One mutex covers this code's reads and
 * changes of ICU's default locale.
 */
#include "OmbreloCore/Foundation/Text.h"

#include <memory>
#include <mutex>
#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace ombrelo::Text {

namespace {

icu::UnicodeString toIcu(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

std::mutex& localeMutex() {
    static std::mutex mutex;
    return mutex;
}

// One character break iterator per thread: creating one costs far more than using it.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // A failed creation is kept as null for this thread and not retried; callers then treat
        // each UTF-16 unit as a character.
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    return iterator.get();
}

bool isPlainAscii(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x80 || c == u'\r') return false; // CR LF is one character
    return true;
}

// Grapheme boundaries as UTF-16 offsets, including 0 and the end.
std::vector<int32_t> graphemeBoundaries(const QString& text) {
    std::vector<int32_t> out;
    icu::BreakIterator* it = isPlainAscii(text) ? nullptr : characterIterator();
    if (!it) {
        out.reserve(static_cast<std::size_t>(text.size()) + 1);
        for (int32_t i = 0; i <= text.size(); ++i) out.push_back(i);
        return out;
    }
    const icu::UnicodeString u = toIcu(text);
    // The iterator refers to u without owning it, so u must outlive the loop. Each user sets new
    // text before moving the iterator, since the old text is gone by then.
    it->setText(u);
    for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next()) out.push_back(p);
    return out;
}

} // namespace

QString trimmed(const QString& text) { return text.trimmed(); }

bool isBlank(const QString& text) { return trimmed(text).isEmpty(); }

qsizetype graphemeCount(const QString& text) {
    if (text.isEmpty()) return 0;
    // There is one boundary more than there are characters: "e", a combining accent and "x" give
    // 0, 2, 3, so the count is 2.
    return static_cast<qsizetype>(graphemeBoundaries(text).size()) - 1;
}

QString graphemePrefix(const QString& text, qsizetype count) {
    if (count <= 0) return {};
    if (count >= text.size()) return text; // a character is at least one UTF-16 unit
    icu::BreakIterator* it = isPlainAscii(text) ? nullptr : characterIterator();
    if (!it) return text.left(count);
    // Walks only as far as the prefix reaches, over the text in place: drafts and documents are long.
    const icu::UnicodeString alias(false, reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    // The alias borrows the QString's buffer, so neither may change or go away during the walk.
    it->setText(alias);
    it->first();
    // Steps count boundaries on from 0. For "e", a combining accent, "x", "y" and a count of 2 it
    // lands on 3, keeping the accent with its letter. DONE means the text has fewer characters
    // than asked for.
    const int32_t end = it->next(static_cast<int32_t>(count));
    return end == icu::BreakIterator::DONE ? text : text.left(end);
}

QString graphemeSuffix(const QString& text, qsizetype count) {
    if (count <= 0) return {};
    const auto b = graphemeBoundaries(text);
    const qsizetype total = static_cast<qsizetype>(b.size()) - 1;
    if (count >= total) return text;
    // With boundaries 0, 2, 3, 4 and a count of 2, total is 3 and b[1] is 2, so the last two
    // characters start at unit 2.
    return text.mid(b[static_cast<std::size_t>(total - count)]);
}

std::vector<qsizetype> graphemeBreaks(const QString& text) {
    const auto b = graphemeBoundaries(text);
    return std::vector<qsizetype>(b.begin(), b.end());
}

qsizetype scalarCount(const QString& text) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A valid pair counts once; an unpaired surrogate also counts as one.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        ++n;
    }
    return n;
}

QString scalarPrefix(const QString& text, qsizetype count) {
    qsizetype n = 0;
    qsizetype i = 0;
    // A count of zero or less gives an empty string, and one beyond the end gives the whole text.
    // A surrogate pair is taken whole, so the cut never splits it.
    while (i < text.size() && n < count) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        ++i;
        ++n;
    }
    return text.left(i);
}

namespace {

// Where the first unpaired surrogate is, or -1.
qsizetype firstLoneSurrogate(const QString& text) {
    const QChar* const data = text.constData();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (!data[i].isSurrogate()) continue;
        if (data[i].isHighSurrogate() && i + 1 < size && data[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        return i;
    }
    return -1;
}

} // namespace

QString replacingLoneSurrogates(const QString& text) {
    qsizetype i = firstLoneSurrogate(text);
    // Well-formed text is returned as it is, sharing its buffer.
    if (i < 0) return text;
    QString out = text;
    // data() detaches the copy, so the caller's string is not written to. The scan goes on from
    // the first bad unit, since all before it is known to be well formed.
    QChar* const data = out.data();
    const qsizetype size = out.size();
    for (; i < size; ++i) {
        if (!data[i].isSurrogate()) continue;
        if (data[i].isHighSurrogate() && i + 1 < size && data[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        // One unit replaces one unit, so the length and the offsets of the rest stay the same.
        data[i] = QChar::ReplacementCharacter;
    }
    return out;
}

QByteArray utf8(const QString& text) {
    return firstLoneSurrogate(text) < 0 ? text.toUtf8() : replacingLoneSurrogates(text).toUtf8();
}

QStringList words(const QString& text) {
    QStringList out;
    qsizetype start = -1;
    // Runs one step past the last unit so that the end closes a word as a space does; the size
    // test comes first and keeps text[i] in range. For "a bc" the pieces are mid(0, 1) and mid(2,
    // 2).
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text[i].isSpace();
        if (space) {
            if (start >= 0) out.push_back(text.mid(start, i - start));
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    return out;
}

// Compatibility decomposition splits an accented letter into base and mark, the marks are dropped,
// then case is folded: "É" becomes "E" plus an accent, then "E", then "e". The split must come
// first, as a precomposed letter holds no separate mark to drop.
QString searchFold(const QString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status)) return text.toCaseFolded();
    icu::UnicodeString decomposed = nfkd->normalize(toIcu(text), status);
    if (U_FAILURE(status)) return text.toCaseFolded();
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        // Moves two units past a character outside the basic plane, otherwise one.
        i += U16_LENGTH(c);
    }
    stripped.foldCase();
    return fromIcu(stripped);
}

struct LocalizedCaseInsensitiveComparator::Collator {
    std::unique_ptr<icu::Collator> collator;
};

LocalizedCaseInsensitiveComparator::LocalizedCaseInsensitiveComparator() : m_collator(std::make_unique<Collator>()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale;
    {
        std::lock_guard lock(localeMutex());
        // The locale is copied under the lock, so a later change of the default does not affect
        // this comparator.
        locale = icu::Locale::getDefault();
    }
    m_collator->collator.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status)) m_collator->collator.reset();
    // At secondary strength accents still count but case does not: "Resume" equals "resume" and
    // differs from "résumé".
    if (m_collator->collator) m_collator->collator->setStrength(icu::Collator::SECONDARY);
}

LocalizedCaseInsensitiveComparator::~LocalizedCaseInsensitiveComparator() = default;

int LocalizedCaseInsensitiveComparator::compare(const QString& a, const QString& b) const {
    // Without a collator the order no longer follows the locale. Qt's result may be any negative
    // or positive number, so callers should test only the sign.
    if (!m_collator->collator) return QString::compare(a, b, Qt::CaseInsensitive);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = m_collator->collator->compare(toIcu(a), toIcu(b), status);
    if (U_FAILURE(status)) return QString::compare(a, b, Qt::CaseInsensitive);
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

// Builds a collator for each call; to sort a list, keep one comparator and reuse it.
int localizedCaseInsensitiveCompare(const QString& a, const QString& b) { return LocalizedCaseInsensitiveComparator().compare(a, b); }

QString currentLocaleIdentifier() {
    std::lock_guard lock(localeMutex());
    return QString::fromUtf8(icu::Locale::getDefault().getName());
}

void setCurrentLocaleIdentifier(const QString& identifier) {
    std::lock_guard lock(localeMutex());
    UErrorCode status = U_ZERO_ERROR;
    // Comparators that already exist keep the locale they were built with.
    icu::Locale::setDefault(icu::Locale(identifier.toUtf8().constData()), status);
}

} // namespace ombrelo::Text
