/*
 * Finds the part of a transcript that follows the text already committed, trying the strictest
 * comparison first. An exact prefix is cut off directly; otherwise both texts become lists of
 * folded words, compared as prefixes and then by a longest common subsequence that tolerates a few
 * revised words. Each word keeps its position in the original text, so the remainder comes back
 * with its own case and inner punctuation. When the alignment is too weak the answer is empty,
 * which holds text back rather than committing it twice.
 */
#include "OmbreloCore/Speech/StreamingTranscriptDelta.h"

#include "OmbreloCore/Foundation/Text.h"

#include <QStringView>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <optional>
#include <vector>

namespace ombrelo::StreamingTranscriptDelta {

namespace {

struct Token {
    QString canonical;
    qsizetype begin = 0;
    qsizetype end = 0; // one past the word, in UTF-16 units
};

struct AlignmentPair {
    qsizetype committedIndex;
    qsizetype transcriptIndex;
};

// Punctuation and symbols split words as spaces do, so revised punctuation does not change the
// word list. An apostrophe splits too: "don't" becomes "don" and "t", the same way on both sides.
bool isSeparatorScalar(char32_t c) {
    if (QChar::isSpace(c)) return true;
    switch (QChar::category(c)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
        return true;
    default:
        return false;
    }
}

bool isWordCharacter(QStringView character) {
    for (char32_t c : character.toUcs4()) {
        if (!isSeparatorScalar(c)) return true;
    }
    return false;
}

// Narrower than isSeparatorScalar(): quotes, brackets and currency signs stay at the edges of the
// remainder, since they may belong to the new text.
bool isRemainderSeparator(QChar c) {
    if (c.isSpace()) return true;
    switch (c.unicode()) {
    case u'.': case u'\u3002': case u'?': case u'!': case u',': case u'\uFF0C': case u';': case u':':
        return true;
    default:
        return false;
    }
}

QString trimRemainderSeparators(QStringView text) {
    qsizetype b = 0, e = text.size();
    while (b < e && isRemainderSeparator(text[b])) ++b;
    while (e > b && isRemainderSeparator(text[e - 1])) --e;
    return text.mid(b, e - b).toString();
}

// Case- and width-insensitive, locale-independent; diacritics stay.
QString canonicalForm(const QString& word) {
    QString folded;
    folded.reserve(word.size());
    for (QChar c : word) {
        // Only this block of full- and half-width forms is normalized, so U+FF21 becomes a plain A
        // while other compatibility characters stay as they are.
        if (c.unicode() >= 0xFF00 && c.unicode() <= 0xFFEF) {
            folded += QString(c).normalized(QString::NormalizationForm_KC);
        } else if (c.unicode() == 0x3000) {
            folded += QLatin1Char(' ');
        } else {
            folded += c;
        }
    }
    return folded.toCaseFolded().toLower();
}

std::vector<Token> tokens(const QString& text) {
    std::vector<Token> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    qsizetype wordBegin = -1; // none open
    auto close = [&](qsizetype end) {
        if (wordBegin < 0) return;
        QString canonical = canonicalForm(text.mid(wordBegin, end - wordBegin));
        if (!canonical.isEmpty()) out.push_back({std::move(canonical), wordBegin, end});
        wordBegin = -1;
    };
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        if (isWordCharacter(QStringView(text).mid(start, next - start))) {
            if (wordBegin < 0) wordBegin = start;
        } else {
            close(start);
        }
        start = next;
    }
    // Closes a word that runs to the end of the text, where no separator follows to close it.
    close(text.size());
    return out;
}

// Answers what follows the word at index, cut at that word's end in the original text. An index
// outside the list means nothing matched, and the whole text comes back.
QString remainder(const QString& text, qsizetype index, const std::vector<Token>& tokens) {
    if (index >= 0 && index < qsizetype(tokens.size())) {
        const qsizetype end = tokens[std::size_t(index)].end;
        if (end >= text.size()) return {};
        return trimRemainderSeparators(QStringView(text).mid(end));
    }
    return Text::trimmed(text);
}

std::optional<std::vector<AlignmentPair>> bestStableAlignment(const std::vector<QString>& committedWords,
                                                              const std::vector<QString>& transcriptWords) {
    const std::size_t n = committedWords.size(), m = transcriptWords.size();
    if (n == 0 || m == 0) return std::nullopt;
    std::vector<int> table((n + 1) * (m + 1), 0);
    auto L = [&](std::size_t i, std::size_t j) -> int& { return table[i * (m + 1) + j]; };
    // L(i, j) is the length of the longest common subsequence of the words from i and from j
    // onwards. It is filled from the end because each cell needs its right and lower neighbours;
    // the extra row and column stay zero for an empty rest.
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            L(i, j) = committedWords[i] == transcriptWords[j] ? L(i + 1, j + 1) + 1
                                                              : std::max(L(i, j + 1), L(i + 1, j));
        }
    }
    std::vector<AlignmentPair> pairs;
    std::size_t i = 0, j = 0;
    while (i < n && j < m) {
        if (committedWords[i] == transcriptWords[j]) {
            pairs.push_back({qsizetype(i), qsizetype(j)});
            ++i;
            ++j;
        } else if (L(i + 1, j) < L(i, j + 1)) {
            // Skips the word whose loss keeps the longer match ahead. On a tie the committed word
            // is skipped instead.
            ++j;
        } else {
            ++i;
        }
    }
    const std::size_t k = pairs.size();
    if (k == 0) return std::nullopt;
    const std::size_t shortest = std::min(n, m);
    // Short texts must match in full up to three words: with two words on the shorter side, both
    // have to match.
    const std::size_t required = std::min<std::size_t>(shortest, 3);
    // Measured against the shorter side, so a transcript that has grown long is not penalized. 3
    // matches out of 5 words reach 0.6 and pass; 3 out of 6 do not.
    const double coverage = double(k) / double(shortest);
    const bool early = pairs.front().committedIndex < 3 && pairs.front().transcriptIndex < 3;
    const qsizetype last = pairs.back().committedIndex;
    bool accepted = k >= required && coverage >= 0.6 && early;
    // The match must come near the end of the committed words, or committed text would return as
    // new. Of 10 words, a last match at index 7 passes outright, while index 6 covers only 7 / 10
    // = 0.7 and is refused.
    if (accepted && last < qsizetype(n) - 3) accepted = double(last + 1) / double(n) >= 0.75;
    if (!accepted) return std::nullopt;
    return pairs;
}

} // namespace

QString uncommittedText(const QString& transcript, const QString& committed) {
    const QString T = Text::trimmed(transcript);
    const QString C = Text::trimmed(committed);
    if (T.isEmpty()) return {};
    if (C.isEmpty()) return T;
    if (T.startsWith(C)) {
        const qsizetype rest = Text::graphemeCount(T) - Text::graphemeCount(C);
        return trimRemainderSeparators(Text::graphemeSuffix(T, rest));
    }
    const std::vector<Token> TT = tokens(T);
    const std::vector<Token> CT = tokens(C);
    if (TT.empty()) return {};
    if (CT.empty()) return T;
    std::vector<QString> TW, CW;
    for (const auto& t : TT) TW.push_back(t.canonical);
    for (const auto& t : CT) CW.push_back(t.canonical);
    // Same words with other case or punctuation: with "Hello, world" committed, "hello world how
    // are you" leaves "how are you".
    if (TW.size() >= CW.size() && std::equal(CW.begin(), CW.end(), TW.begin())) {
        return remainder(T, qsizetype(CW.size()) - 1, TT);
    }
    // The transcript is a shorter version of what was committed, so it holds nothing new.
    if (CW.size() >= TW.size() && std::equal(TW.begin(), TW.end(), CW.begin())) return {};
    const auto alignment = bestStableAlignment(CW, TW);
    if (!alignment || alignment->empty()) return {};
    return remainder(T, alignment->back().transcriptIndex, TT);
}

} // namespace ombrelo::StreamingTranscriptDelta
