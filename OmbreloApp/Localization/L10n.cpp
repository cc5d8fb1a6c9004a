/*
 * Translates finished English status messages, in which names, counts and even other messages are
 * already filled in. userFacing first looks the whole text up; failing that, it tries an ordered
 * list of shapes, cuts the variable parts out and fills them into the translated template. Parts
 * that are messages themselves go through userFacing again, up to a fixed depth. The first shape
 * that fits wins, so narrow shapes have to stand before broad ones. Text that fits none is
 * returned unchanged. Lookups go through the shared InterfaceLanguageManager.
 */
#include "OmbreloApp/Localization/L10n.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"

#include <array>
#include <limits>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace ombrelo {

namespace {

// Messages nest values that are messages; far deeper than any real status line, shallow enough
// that a hostile text spliced in cannot exhaust the stack.
constexpr int kMaxDepth = 64;

// These sentences can be appended to another message; rule 13 finds them at its end and translates
// them as whole keys. Their text must equal both the message as produced and the table key.
const std::array<const char*, 3> kHelperSentences{
    "The background helper could not resume original audio.",
    "The background audio service is turned off for this user; turn it on in Settings › Audio to keep calls working after the app closes.",
    "The background audio helper could not be enabled; reload devices to retry.",
};

// Each entry holds exactly one %@, the point where prefixRows cuts it. The entries are tried in
// this order by rule 21, after the other rules have failed.
const std::array<const char*, 45> kPrefixTable{
    "Profiles could not be loaded: %@",
    "Original audio pass-through is unavailable: %@",
    "Could not unmute the original outgoing audio: %@",
    "Could not unmute outgoing microphone: %@",
    "Conversation exported to %@.",
    "Could not export conversation: %@",
    "Switching to %@...",
    "Transcript is visible but could not be saved: %@",
    "The microphone route changed, but transcription could not resume: %@",
    "Feedback failed: %@",
    "Incoming original audio is ready through the background helper, but outgoing audio needs attention: %@",
    "Could not switch the physical microphone: %@",
    "Could not switch the physical speaker: %@",
    "Audio devices reloaded, but the active route could not be applied: %@",
    "Audio devices loaded, but a session cannot start yet: %@",
    "Virtual audio ready: %@",
    "The profile was deleted, but its local history file could not be removed: %@",
    "Profiles could not be saved: %@",
    "The conversation stopped, but its session details could not be finalized: %@",
    "The session could not be deleted: %@",
    "The selected session could not be opened: %@",
    "The session note could not be saved: %@",
    "Settings were imported, but saved sessions could not be refreshed: %@",
    "History could not be enabled: %@",
    "History stopped, but session coverage could not be updated: %@",
    "History could not be enabled, so Original audio was not started: %@",
    "Check the edited owner, date, and timezone: %@",
    "Check the edited summary: %@",
    "Review changes could not be saved: %@",
    "The Work Item could not be confirmed: %@",
    "The Work Item could not be updated: %@",
    "The reminder could not be scheduled: %@",
    "The reminders could not be scheduled: %@",
    "The review could not be finished: %@",
    "Work Item ownership could not be updated: %@",
    "The Work Item could not be snoozed: %@",
    "Calendar events could not be exported: %@",
    "The export succeeded, but its local publication receipt could not be confirmed. Retry the export if you need the "
    "local marker; any durable pending transaction will recover automatically: %@",
    "The file could not be exported: %@",
    "The reviewed result could not be prepared: %@",
    "Work Item updated, but its local reminder was removed because it could not be adjusted: %@",
    "Work Item updated, but its reminder could not be rescheduled: %@",
    "Session settings could not be applied: %@",
    "Session settings could not be saved: %@",
    "The result was saved, but review state could not be initialized: %@",
};

// Template keys of the shaped rules, in rule order (rule 13 has none).
const std::array<const char*, 19> kRuleTemplates{
    "Using %@ as the physical microphone.",
    "Using %@ as the physical speaker.",
    "Queued %lld phrases for translation.",
    "Version %@ is available.",
    "Update to version %@ before continuing.",
    "Audio devices reloaded and applied. Using %@ and %@.",
    "Using %@ and %@. Set chat mic to %@ and speaker to %@.",
    "Original incoming audio is live; outgoing microphone is muted. %@ %@",
    "Original audio is live in both directions. %@ %@",
    "Outgoing microphone is muted. %@",
    "Translating. %lld phrases queued.",
    "%lld local reminders scheduled. Nothing was sent to a server.",
    "Translation stopped safely after all queued phrases were delivered. %@",
    "Signed out. %@ Sign in before starting a conversation session.",
    "The safe queue limit was reached. %@ Start again when ready.",
    "Could not switch to %@. %@ remains active: %@",
    "%@ Returning original audio to the background helper.",
    "Using %@.",
    "%@, but Work Inbox could not refresh yet: %@",
};

// The forms for one of rules 11 and 12, whose templates above are the other forms.
const std::array<const char*, 2> kRuleOneForms{
    "Translating. %lld phrase queued.",
    "%lld local reminder scheduled. Nothing was sent to a server.",
};

// One template cut at its placeholder: "Conversation exported to %@." gives the prefix
// "Conversation exported to " and the suffix ".". The uncut key is kept for the table lookup.
struct PrefixRow {
    QString key;
    QString prefix;
    QString suffix;
};

const std::vector<PrefixRow>& prefixRows() {
    static const std::vector<PrefixRow> rows = [] {
        std::vector<PrefixRow> out;
        for (const char* key : kPrefixTable) {
            const QString text = QString::fromUtf8(key);
            const qsizetype at = text.indexOf(QLatin1String("%@"));
            out.push_back({text, text.left(at), text.mid(at + 2)});
        }
        return out;
    }();
    return rows;
}

// Brings the text to Unicode normalization form C, because the rules compare code units and would
// miss a character spelled as a letter plus a combining mark. If ICU reports a failure, the text
// is used as it came.
QString composed(const QString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    // This constructor borrows the buffer of the QString without copying, so the text has to
    // outlive the source string.
    const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    if (nfc->isNormalized(source, status) && U_SUCCESS(status)) return text;
    status = U_ZERO_ERROR;
    const icu::UnicodeString out = nfc->normalize(source, status);
    if (U_FAILURE(status)) return text;
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

// Whether a user-perceived character begins (or the text ends) at this UTF-16 offset.
bool isCharacterBoundary(const QString& text, qsizetype offset) {
    if (offset <= 0 || offset >= text.size()) return true;
    const char16_t before = text[offset - 1].unicode();
    const char16_t after = text[offset].unicode();
    // Between two ASCII characters there is always a boundary, except inside CR LF.
    if (before < 0x80 && after < 0x80) return !(before == u'\r' && after == u'\n');
    // Creating the iterator is costly and using it changes its state, so each thread makes one and
    // keeps it.
    thread_local std::unique_ptr<icu::BreakIterator> iterator;
    UErrorCode status = U_ZERO_ERROR;
    if (!iterator) {
        iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) {
            iterator.reset();
            // Without an iterator, the offset counts as a boundary, so matching goes on by code
            // units alone. The empty pointer makes the next call try again.
            return true;
        }
    }
    UText* ut = utext_openUChars(nullptr, reinterpret_cast<const UChar*>(text.utf16()), text.size(), &status);
    if (U_FAILURE(status)) return true;
    // The iterator refers to the characters of this text without owning them, so it is given the
    // new text on each call before it is asked anything.
    iterator->setText(ut, status);
    const bool boundary = U_FAILURE(status) || iterator->isBoundary(static_cast<int32_t>(offset));
    utext_close(ut);
    return boundary;
}

// A prefix followed by a combining mark is refused: in "Using " plus U+0301, the mark joins the
// space into one character, and cutting there would split it.
bool hasCharacterPrefix(const QString& text, QStringView prefix) {
    return text.startsWith(prefix) && isCharacterBoundary(text, prefix.size());
}

// Splits at the first (or last) whole occurrence of the separator.
std::optional<std::pair<QString, QString>> split(const QString& text, QStringView separator, bool last) {
    qsizetype at = last ? text.lastIndexOf(separator) : text.indexOf(separator);
    while (at >= 0) {
        // Both edges of the separator must fall between whole characters; otherwise the search
        // moves on to the next occurrence in its direction.
        if (isCharacterBoundary(text, at) && isCharacterBoundary(text, at + separator.size()))
            return std::pair{text.left(at), text.mid(at + separator.size())};
        // The check for 0 ends a backward search. lastIndexOf would take the position -1 as the
        // last character, start again from the end and never finish.
        at = last ? (at == 0 ? -1 : text.lastIndexOf(separator, at - 1)) : text.indexOf(separator, at + 1);
    }
    return std::nullopt;
}

// A signed 64-bit decimal: one optional sign, then ASCII digits only.
std::optional<qint64> readInteger(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i >= text.size()) return std::nullopt;
    // The negative range reaches one further: the magnitude may be 9223372036854775808 with a
    // minus sign, but only 9223372036854775807 without.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        const quint64 digit = c - u'0';
        // Tests for overflow before multiplying. Without a minus sign, 922337203685477580 may be
        // followed by 7, as (limit - 7) / 10 is that very value; for 8 the quotient is one less
        // and the text is refused.
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // The lowest value is returned by name, because its magnitude does not fit a positive qint64
    // that could then be negated.
    if (negative) return value == limit ? std::numeric_limits<qint64>::min() : -qint64(value);
    return qint64(value);
}

// Fills the translation of a template; the key has to be the English template with its
// placeholders, and the arguments must follow their order and types.
QString formatted(const char* key, std::vector<FormatArgument> arguments) {
    return InterfaceLanguageManager::shared().localizedFormat(QString::fromUtf8(key), arguments);
}

QString localized(const QString& text) { return InterfaceLanguageManager::shared().localized(text); }

// A counted message in the form its count takes in the interface language.
QString formattedCount(const char* one, const char* other, qint64 count) {
    // The form found in the message does not matter here: the count alone decides, so "1 phrases
    // queued" is also shown in the form the language uses for one.
    return InterfaceLanguageManager::shared().localizedCount(count, QString::fromUtf8(one), QString::fromUtf8(other));
}

// The count of a message in either English form ("1 phrase queued", "3 phrases queued").
std::optional<qint64> countIn(const std::optional<QString>& one, const std::optional<QString>& other) {
    // A capture that is not a number does not end the search; the other form still gets its turn.
    if (one)
        if (auto n = readInteger(*one)) return n;
    if (other) return readInteger(*other);
    return std::nullopt;
}

} // namespace

std::optional<QString> L10n::capture(const QString& text, QStringView prefix, QStringView suffix) {
    if (!text.startsWith(prefix) || !text.endsWith(suffix)) return std::nullopt;
    const qsizetype start = prefix.size();
    const qsizetype end = text.size() - suffix.size();
    // Prefix and suffix may share characters. "Version is available." starts with "Version " and
    // ends with " is available.", yet the first ends at 8 and the second starts at 7, so there is
    // nothing between them. Equal offsets are accepted and give an empty capture.
    if (end < start) return std::nullopt;
    if (!isCharacterBoundary(text, start) || !isCharacterBoundary(text, end)) return std::nullopt;
    return text.mid(start, end - start);
}

QString L10n::userFacing(const QString& message) { return userFacing(message, 0); }

QString L10n::userFacing(const QString& message, int depth) {
    const QString exact = localized(message);
    // An unchanged text means that no translation was found or that it equals the English, so the
    // rules still run. In English, a message thus usually goes through them and is put together
    // again from its own template.
    if (exact != message) return exact;
    // Checked after the lookup, so even at the deepest level a complete known sentence is still
    // translated; only the taking apart stops.
    if (depth >= kMaxDepth) return message;
    const QString text = composed(message);
    const int next = depth + 1;
    const auto inner = [next](const QString& value) { return userFacing(value, next); };
    const auto cap = [&text](QStringView prefix, QStringView suffix) { return capture(text, prefix, suffix); };

    // 1, 2
    if (auto v = cap(u"Using ", u" as the physical microphone.")) return formatted(kRuleTemplates[0], {*v});
    // Rules 1 and 2 have to precede rule 19, whose "Using " and "." fit these messages too: "Using
    // Desk as the physical speaker." would there give the name "Desk as the physical speaker".
    if (auto v = cap(u"Using ", u" as the physical speaker.")) return formatted(kRuleTemplates[1], {*v});
    // 3
    if (auto v = cap(u"Queued ", u" phrases for translation."))
        if (auto n = readInteger(*v)) return formatted(kRuleTemplates[2], {*n});
    // 4, 5
    if (auto v = cap(u"Version ", u" is available.")) return formatted(kRuleTemplates[3], {*v});
    if (auto v = cap(u"Update to version ", u" before continuing.")) return formatted(kRuleTemplates[4], {*v});
    // 6
    if (auto v = cap(u"Audio devices reloaded and applied. Using ", u"."))
        if (auto ab = split(*v, u" and ", true)) return formatted(kRuleTemplates[5], {ab->first, ab->second});
    // 7
    if (auto v = cap(u"Using ", u"."))
        if (auto lr = split(*v, u". Set chat mic to ", false))
            if (auto ab = split(lr->first, u" and ", false))
                if (auto cd = split(lr->second, u" and speaker to ", false))
                    return formatted(kRuleTemplates[6], {ab->first, ab->second, cd->first, cd->second});
    // 8, 9
    if (auto v = cap(u"Original incoming audio is live; outgoing microphone is muted. ", u""))
        if (auto ab = split(*v, u" Using ", false))
            return formatted(kRuleTemplates[7], {inner(ab->first), inner(QStringLiteral("Using ") + ab->second)});
    // The split removes " Using ", so the word is put back to make the second part a full message
    // again. From "Ready. Using Desk." come "Ready." and "Using Desk.", and the latter can then
    // match rule 19.
    if (auto v = cap(u"Original audio is live in both directions. ", u""))
        if (auto ab = split(*v, u" Using ", false))
            return formatted(kRuleTemplates[8], {inner(ab->first), inner(QStringLiteral("Using ") + ab->second)});
    // 10
    if (auto v = cap(u"Outgoing microphone is muted. ", u""); v && hasCharacterPrefix(*v, u"Using "))
        return formatted(kRuleTemplates[9], {inner(*v)});
    // 11
    if (auto n = countIn(cap(u"Translating. ", u" phrase queued."), cap(u"Translating. ", u" phrases queued.")))
        return formattedCount(kRuleOneForms[0], kRuleTemplates[10], *n);
    // 12
    if (auto n = countIn(cap(u"", u" local reminder scheduled. Nothing was sent to a server."),
                         cap(u"", u" local reminders scheduled. Nothing was sent to a server.")))
        return formattedCount(kRuleOneForms[1], kRuleTemplates[11], *n);
    // 13
    static const std::array<QString, 3> kSentenceEndings = [] {
        std::array<QString, 3> out;
        // The leading space belongs to the ending, so that it matches only after other text; a
        // sentence standing alone is found by the lookup at the top. mid(1) drops the space again
        // before the translation.
        for (std::size_t i = 0; i < kHelperSentences.size(); ++i) out[i] = QStringLiteral(" ") + QString::fromUtf8(kHelperSentences[i]);
        return out;
    }();
    // Taking the ending off first keeps it out of the broad rules below: in "Using Desk." followed
    // by a helper sentence, rule 19 would take everything up to the final full stop as the name.
    // Several endings in a row come off one by one through inner.
    for (const QString& ending : kSentenceEndings)
        if (auto head = capture(text, QStringView(), ending)) return inner(*head) + u' ' + localized(ending.mid(1));
    // 14, 15, 16
    if (auto v = cap(u"Translation stopped safely after all queued phrases were delivered. ", u""))
        return formatted(kRuleTemplates[12], {inner(*v)});
    if (auto v = cap(u"Signed out. ", u" Sign in before starting a conversation session."))
        return formatted(kRuleTemplates[13], {inner(*v)});
    // From rule 14 on, the template index is the rule number minus two, because indexes start at 0
    // and rule 13 has no template: rule 16 uses index 14.
    if (auto v = cap(u"The safe queue limit was reached. ", u" Start again when ready."))
        return formatted(kRuleTemplates[14], {inner(*v)});
    // 17
    if (auto v = cap(u"Could not switch to ", u""))
        if (auto ar = split(*v, u". ", false))
            if (auto bc = split(ar->second, u" remains active: ", false))
                return formatted(kRuleTemplates[15], {localized(ar->first), localized(bc->first), inner(bc->second)});
    // 18, 19
    if (auto v = cap(u"", u" Returning original audio to the background helper.")) return formatted(kRuleTemplates[16], {inner(*v)});
    // The broadest of the "Using" shapes, so it comes after the others. The captured name is
    // inserted untranslated, and two names joined by "and" stay one piece.
    if (auto v = cap(u"Using ", u".")) return formatted(kRuleTemplates[17], {*v});
    // 20
    if (auto ht = split(text, u", but Work Inbox could not refresh yet: ", true))
        return formatted(kRuleTemplates[18], {inner(ht->first), ht->second});
    // 21
    for (const PrefixRow& row : prefixRows())
        if (auto v = capture(text, row.prefix, row.suffix)) return InterfaceLanguageManager::shared().localizedFormat(row.key, {*v});
    // Returns the text as it was passed in, not the normalized copy that the rules worked on.
    return message;
}

// Lists the English keys that the rules look up by themselves, in both count forms where there are
// two. Sentences found only by the lookup of the whole message are not among them. A new rule
// template has to go into one of these arrays to be listed here.
QStringList L10n::templateKeys() {
    QStringList out;
    for (const char* key : kRuleTemplates) out.push_back(QString::fromUtf8(key));
    for (const char* key : kRuleOneForms) out.push_back(QString::fromUtf8(key));
    for (const char* sentence : kHelperSentences) out.push_back(QString::fromUtf8(sentence));
    for (const PrefixRow& row : prefixRows()) out.push_back(row.key);
    return out;
}

} // namespace ombrelo
