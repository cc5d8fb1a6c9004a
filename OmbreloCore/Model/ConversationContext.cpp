/*
 * Keeps the conversation's recent turns and the user's note within fixed bounds. A context is not
 * changed in place: the methods that add a turn or set a note return a new one. The two kinds of
 * text are cut at opposite ends, the note keeping its first words and streamed turns their latest
 * characters. Notes pass through the constructor's normalising each time, which leaves an already
 * bounded note as it is.
 */
#include "OmbreloCore/Model/ConversationContext.h"

#include "OmbreloCore/Foundation/Text.h"

namespace ombrelo {

namespace {

// A blank note becomes std::nullopt, so isEmpty and equality need not tell an empty note from a
// missing one.
std::optional<QString> normalizedNote(const std::optional<QString>& note) {
    if (!note) return std::nullopt;
    QString boundedContextText = Text::trimmed(ConversationContext::boundedUserContext(*note, ConversationContext::userContextWordLimit));
    if (boundedContextText.isEmpty()) return std::nullopt;
    return boundedContextText;
}

// A long text keeps its most recent characters.
QString boundedContextText(const QString& text, int limit) {
    const QString trimmed = Text::trimmed(text);
    if (limit < 1) return {};
    // UTF-16 length is never below the character count, so the cheap size test spares short texts
    // the grapheme count. The cut may start at a blank, hence the second trim: with limit 5,
    // "hello my dear" gives " dear", then "dear".
    if (trimmed.size() > limit && Text::graphemeCount(trimmed) > limit) return Text::trimmed(Text::graphemeSuffix(trimmed, limit));
    return trimmed;
}

QString join(const QString& older, const QString& newer, int limit) {
    QStringList parts;
    for (const QString& text : {older, newer}) {
        const QString trimmed = Text::trimmed(text);
        // Blank parts are left out, so a missing translation adds no stray blank.
        if (!trimmed.isEmpty()) parts << trimmed;
    }
    if (limit < 1) return {};
    const QString joined = parts.join(u' ');
    if (joined.size() <= limit || Text::graphemeCount(joined) <= limit) return joined;
    // With limit 800, 800 old characters, a blank and 10 new ones make 811, and the oldest 11 are
    // dropped.
    return Text::trimmed(Text::graphemeSuffix(joined, limit));
}

} // namespace

ConversationContext::ConversationContext(std::vector<ConversationTurn> recentTurns, std::optional<QString> userContext)
    : m_recentTurns(std::move(recentTurns)), m_userContext(normalizedNote(userContext)) {}

const ConversationContext& ConversationContext::empty() {
    static const ConversationContext value;
    return value;
}

ConversationContext ConversationContext::withUserContext(const std::optional<QString>& note) const {
    // Replaces the note and keeps the turns; std::nullopt clears it.
    return ConversationContext(m_recentTurns, note);
}

QString ConversationContext::boundedUserContext(const QString& text, int limit) {
    const QString trimmed = Text::trimmed(text);
    if (limit < 1) return {};
    const QStringList words = Text::words(trimmed);
    // Only an overlong text loses its inner spacing. With limit 2, "a  b" stays as it is, while "a
    // b c" becomes "a b".
    if (words.size() > limit) return words.first(limit).join(u' ');
    return trimmed;
}

ConversationContext ConversationContext::appending(const ConversationTurn& turn, int limit) const {
    if (limit < 1) return ConversationContext({}, m_userContext);
    std::vector<ConversationTurn> turns = m_recentTurns;
    turns.push_back(turn);
    // Drops the oldest turns: five turns with limit 4 lose the first.
    if (turns.size() > static_cast<std::size_t>(limit)) turns.erase(turns.begin(), turns.end() - limit);
    return ConversationContext(std::move(turns), m_userContext);
}

ConversationContext ConversationContext::appendingStreamingSegment(const ConversationTurn& segment, int limit, int textLimit) const {
    if (limit < 1) return empty();
    ConversationTurn cut = segment;
    cut.sourceText = boundedContextText(segment.sourceText, textLimit);
    cut.translatedText = boundedContextText(segment.translatedText, textLimit);

    if (m_recentTurns.empty()) return appending(cut, limit);
    const ConversationTurn& last = m_recentTurns.back();
    // Only the last turn is compared, so a speaker who returns after another one starts a new
    // turn.
    if (last.participant != cut.participant || last.sourceLanguage != cut.sourceLanguage || last.targetLanguage != cut.targetLanguage)
        return appending(cut, limit);

    std::vector<ConversationTurn> turns = m_recentTurns;
    ConversationTurn& merged = turns.back();
    // `last` refers to this context's own turn and `merged` to the copy, so the original stays
    // unchanged.
    merged.sourceText = join(last.sourceText, cut.sourceText, textLimit);
    merged.translatedText = join(last.translatedText, cut.translatedText, textLimit);
    // Merging adds no turn, but the constructor accepts any number, so the list can already exceed
    // the limit.
    if (turns.size() > static_cast<std::size_t>(limit)) turns.erase(turns.begin(), turns.end() - limit);
    return ConversationContext(std::move(turns), m_userContext);
}

} // namespace ombrelo
