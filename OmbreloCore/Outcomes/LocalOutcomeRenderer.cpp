/*
 * Lays out a call outcome as Markdown, plain text or an email message. The document and section
 * renderings first gather a Content, either from a review's projection or from the bare bundle,
 * and then write it into one string, so both formats show the same entries. Work items only add
 * owner and due to reviewed actions, but without a review they replace the bundle's action list.
 * Content holds raw text, since escaping happens only while Markdown is written. A section without
 * entries is dropped together with its heading.
 */
#include "OmbreloCore/Outcomes/LocalOutcomeRenderer.h"

#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Outcomes/EmailDraft.h"
#include "OmbreloCore/Outcomes/OutcomeReviewRecord.h"
#include "OmbreloCore/Outcomes/ReviewedOutcomeProjection.h"
#include "OmbreloCore/Outcomes/WorkOutcomeBundle.h"
#include "OmbreloCore/WorkItems/WorkItem.h"

#include <QHash>
#include <QSet>

namespace ombrelo {

namespace {

using Section = OutcomeTemplateSection;

// What a document shows, before it is laid out; every text is the user's or the outcome's own.
struct Content {
    QString summary;
    QStringList decisions;
    // Unlike the other lists, these entries already carry their owner and due in brackets.
    QStringList actions;
    QStringList openQuestions;
    QStringList risks;
};

// Both formats use these titles; a value that no case names gets an empty one.
QString sectionTitle(Section section) {
    switch (section) {
    case Section::summary: return QStringLiteral("Summary");
    case Section::decisions: return QStringLiteral("Decisions");
    case Section::actions: return QStringLiteral("Actions");
    case Section::openQuestions: return QStringLiteral("Open questions");
    case Section::risks: return QStringLiteral("Risks");
    }
    return {};
}

// MARK: action lines

QString withParts(const QString& text, const QStringList& parts) {
    // "Send report" with the parts "Owner: Me" and "Due: Friday" becomes "Send report (Owner: Me;
    // Due: Friday)"; without parts no empty brackets appear.
    return parts.isEmpty() ? text : text + QStringLiteral(" (") + parts.join(QStringLiteral("; ")) + u')';
}

// A participant without a label adds nothing, and neither does any other kind of owner, so the
// line never shows a bare "Owner:".
void addOwner(QStringList& parts, WorkItemOwnerKind kind, const std::optional<QString>& label) {
    if (kind == WorkItemOwnerKind::me) parts << QStringLiteral("Owner: Me");
    else if (kind == WorkItemOwnerKind::participant && label) parts << QStringLiteral("Owner: ") + *label;
}

QString due(const QString& value) { return QStringLiteral("Due: ") + value; }

// A work item's owner and both its dues, the day first.
QString actionLine(const QString& text, const WorkItem& item) {
    QStringList parts;
    addOwner(parts, item.ownerKind, item.ownerLabel);
    if (item.dueDate) parts << due(*item.dueDate);
    if (item.dueAt) parts << due(OmbriISO8601::formatFractional(*item.dueAt));
    return withParts(text, parts);
}

// A reviewed action's owner and at most one due: the phrase, else the day, else the instant.
QString actionLine(const ReviewedOutcomeAction& action) {
    QStringList parts;
    addOwner(parts, action.ownerKind, action.ownerLabel);
    if (action.dueText) parts << due(*action.dueText);
    else if (action.dueDate) parts << due(*action.dueDate);
    else if (action.dueAt) parts << due(OmbriISO8601::formatFractional(*action.dueAt));
    return withParts(action.text, parts);
}

// A candidate is read for an owner label and a due phrase only, so the label is printed as it
// stands, with no "Me" case.
QString actionLine(const WorkOutcomeActionCandidate& candidate) {
    QStringList parts;
    if (candidate.ownerLabel) parts << QStringLiteral("Owner: ") + *candidate.ownerLabel;
    if (candidate.dueText) parts << due(*candidate.dueText);
    return withParts(candidate.text, parts);
}

// MARK: content

// The one qualifying work item per reviewed action; an action named by two has none.
QHash<QUuid, const WorkItem*> confirmedActionMetadata(const std::vector<ReviewedOutcomeAction>& actions, const WorkOutcomeBundle& bundle,
                                                      const std::vector<WorkItem>& workItems) {
    // Items are matched by sourceCandidateID against the ids of the reviewed actions, so an action
    // that the projection left out cannot gain metadata.
    QSet<QUuid> wanted;
    for (const auto& a : actions) wanted.insert(a.id);
    // The pointers lead into workItems, so the result may be used only while that vector lives and
    // is not changed.
    QHash<QUuid, const WorkItem*> byCandidate;
    QSet<QUuid> barred;
    for (const auto& item : workItems) {
        if (item.sessionID != bundle.sessionID || item.sourceOutcomeID != bundle.id || !item.sourceCandidateID ||
            !wanted.contains(*item.sourceCandidateID) || item.reviewState != WorkItemReviewState::confirmed ||
            item.status == WorkItemStatus::dismissed)
            continue;
        // Validation comes after the cheap filters and before the duplicate check, so an invalid
        // item does not bar a valid one for the same action.
        try {
            item.validate();
        } catch (const AppError&) {
            continue; // an invalid item only gives no metadata
        }
        const QUuid candidate = *item.sourceCandidateID;
        if (barred.contains(candidate)) continue;
        // The first item is stored, the second removes it and bars the action, and later ones stop
        // at the check above. Without the barred set a third item would be stored again as if it
        // were the only one.
        if (byCandidate.remove(candidate) > 0) barred.insert(candidate);
        else byCandidate.insert(candidate, &item);
    }
    return byCandidate;
}

template <typename Item>
QStringList texts(const std::vector<Item>& items) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(items.size()));
    for (const auto& item : items) out << item.text;
    return out;
}

// Everything shown comes from the projection, the summary included; the bundle itself is used
// further only to check that work items belong to it.
Content reviewedContent(const WorkOutcomeBundle& bundle, const OutcomeReviewRecord& review, const std::vector<WorkItem>* workItems) {
    const ReviewedOutcomeProjection projection = ReviewedOutcomeProjection::make(bundle, review);
    // A named empty vector lets both branches of the conditional below be lvalues of one type, so
    // the caller's items are not copied and the pointers in metadata refer to the originals.
    static const std::vector<WorkItem> none;
    const auto metadata = confirmedActionMetadata(projection.actions, bundle, workItems ? *workItems : none);
    Content c{projection.summary, texts(projection.decisions), {}, texts(projection.openQuestions), texts(projection.risks)};
    for (const auto& action : projection.actions) {
        const WorkItem* item = metadata.value(action.id);
        // A matching work item supplies owner and due entirely: if it has none, the action's own
        // are not used instead. The wording stays that of the reviewed action.
        c.actions << (item ? actionLine(action.text, *item) : actionLine(action));
    }
    return c;
}

// A null workItems and an empty one differ here: null falls back to the bundle's candidates, while
// an empty list leaves no actions at all. Items are not checked for session, outcome or
// confirmation; only dismissed ones are left out.
Content unreviewedContent(const WorkOutcomeBundle& bundle, const std::vector<WorkItem>* workItems) {
    Content c{bundle.summary, texts(bundle.decisions), {}, texts(bundle.openQuestions), texts(bundle.risks)};
    if (workItems) {
        for (const auto& item : *workItems)
            if (item.status != WorkItemStatus::dismissed) c.actions << actionLine(item.title, item);
    } else {
        for (const auto& candidate : bundle.actionItems) c.actions << actionLine(candidate);
    }
    return c;
}

// MARK: layout
// Documents are written into one string: outcomes reach megabytes, and every intermediate copy
// of that size costs more than the layout itself.

// The section's entries; a summary shows only when it has more than white space.
const QStringList& sectionLines(Section section, const Content& c, QStringList& summary) {
    // The result is a reference into c or to the caller's summary list, so both must outlive its
    // use.
    switch (section) {
    case Section::summary:
        // Trimming only decides whether there is anything to show; the text goes on with its outer
        // white space.
        summary = c.summary.trimmed().isEmpty() ? QStringList() : QStringList{c.summary};
        return summary;
    case Section::decisions: return c.decisions;
    case Section::actions: return c.actions;
    case Section::openQuestions: return c.openQuestions;
    case Section::risks: return c.risks;
    }
    return summary;
}

// An estimate for reserve, in UTF-16 units: the 4 per entry leaves room for bullet and line break.
// Too low a value costs a reallocation, not correctness.
qsizetype contentSize(const Content& c) {
    qsizetype n = c.summary.size();
    for (const QStringList* list : {&c.decisions, &c.actions, &c.openQuestions, &c.risks})
        for (const QString& entry : *list) n += entry.size() + 4;
    return n;
}

// Only 0 to 9 can number a Markdown list; QChar::isDigit would also accept the digits of other
// scripts.
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Appends text with a backslash before every character that is Markdown syntax anywhere in a
// line, before a block marker at a line's start, and leading blanks written as character
// references (four would start a code block). Line endings (LF, CR LF, a lone CR) become LF
// followed by the indent, except before an empty line.
void appendEscaped(QString& out, QStringView text, QStringView indent) {
    // These matter only as the first visible character of a line: "-" and "+" open list items, and
    // a row of "=" or "-" turns the line above into a heading.
    static const QString lineStartSyntax = QStringLiteral("-+="); // ">" and "#" are escaped everywhere
    const auto isInlineSyntax = [](QChar c) {
        switch (c.unicode()) {
        case u'\\': case u'`': case u'*': case u'_': case u'[': case u']': case u'<': case u'>': case u'|': case u'~': case u'&': case u'#':
            return true;
        default:
            return false;
        }
    };
    const auto isLineEnd = [&](qsizetype i) { return i < text.size() && (text[i] == u'\n' || text[i] == u'\r'); };
    qsizetype i = 0;
    // Each round writes one line and its line break; the only way out is the end of the text, so a
    // final line break is kept.
    for (;;) {
        // At the start of a line.
        for (; i < text.size() && (text[i] == u' ' || text[i] == u'\t'); ++i)
            out += text[i] == u' ' ? QStringLiteral("&#32;") : QStringLiteral("&#9;");
        if (i < text.size() && lineStartSyntax.contains(text[i])) out += u'\\';
        qsizetype digits = 0;
        while (i + digits < text.size() && isAsciiDigit(text[i + digits])) ++digits;
        // Markdown does not let a backslash escape a digit, so the delimiter after the number gets
        // it: "12. Plan" becomes "12\. Plan". A line starting with "3.5" becomes "3\.5", which
        // still displays as 3.5.
        const qsizetype orderedDelimiter =
            digits > 0 && i + digits < text.size() && (text[i + digits] == u'.' || text[i + digits] == u')') ? i + digits : -1;
        qsizetype run = i; // characters that need no backslash go in as one run
        for (; i < text.size() && !isLineEnd(i); ++i) {
            if (!isInlineSyntax(text[i]) && i != orderedDelimiter) continue;
            out += text.mid(run, i - run);
            out += u'\\';
            // The special character itself opens the next run, so it is written right after its
            // backslash.
            run = i;
        }
        out += text.mid(run, i - run);
        if (i >= text.size()) return;
        // CR LF is stepped over as one line ending; taken as two it would add an empty line and
        // split the paragraph.
        i += text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
        out += u'\n';
        // With an indent of two spaces, "a", CR LF, CR LF, "b" becomes "a", an empty line, and "b"
        // after two spaces.
        if (i < text.size() && !isLineEnd(i)) out += indent;
    }
}

// Writes heading and entries without a closing line break, which the callers add. lines must not
// be empty, because the summary branch takes its front; both callers check that first.
void appendBlock(QString& out, Section section, const QStringList& lines, LocalOutcomeFormat format) {
    const bool markdown = format == LocalOutcomeFormat::markdown;
    if (markdown) out += QStringLiteral("## ");
    out += sectionTitle(section);
    out += QStringLiteral("\n\n");
    if (section == Section::summary) {
        if (markdown) appendEscaped(out, lines.front(), {});
        else out += lines.front();
        return;
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) out += u'\n';
        if (markdown) {
            // Continuation lines indented under the bullet: a blank line or a line that would
            // start a block stays inside the entry.
            out += QStringLiteral("- ");
            appendEscaped(out, lines[i], u"  ");
        } else {
            // Plain text is written as it is: nothing is escaped, and later lines of an entry are
            // not indented.
            out += QStringLiteral("\u2022 ");
            out += lines[i];
        }
    }
}

QString document(const Content& c, const std::optional<OutcomeTemplate>& given, LocalOutcomeFormat format) {
    // The lookup must find the general template, as its result is dereferenced at once. It
    // supplies only the sections here; the title is then "Call outcome", not the template's name.
    const OutcomeTemplate resolved = given ? *given : *BuiltInOutcomeTemplates::templateWithID(BuiltInOutcomeTemplates::generalID);
    const QString title = given ? given->name : QStringLiteral("Call outcome");
    QString out;
    // Markdown gets a quarter more for backslashes and references: a content size of 1000 reserves
    // 1506 units, against 1256 for plain text.
    out.reserve(contentSize(c) * (format == LocalOutcomeFormat::markdown ? 5 : 4) / 4 + 256);
    if (format == LocalOutcomeFormat::markdown) {
        out += QStringLiteral("# ");
        // A heading ends at its line: a name with line breaks stays one heading.
        appendEscaped(out, QString(title).replace(u'\r', u' ').replace(u'\n', u' '), {});
    } else {
        out += title;
    }
    out += QStringLiteral("\n\n");
    bool first = true;
    // Declared outside the loop because lines may refer to it while a block is written.
    QStringList summary;
    // The template decides which sections appear and in what order; content of a section it does
    // not name is not shown.
    for (Section section : resolved.sections) {
        const QStringList& lines = sectionLines(section, c, summary);
        if (lines.isEmpty()) continue;
        // The gap goes before a block, and only after one was written, so skipped sections leave
        // no extra blank lines.
        if (!first) out += QStringLiteral("\n\n");
        appendBlock(out, section, lines, format);
        first = false;
    }
    out += u'\n';
    return out;
}

// Gives one section with its heading but no document title. Without entries the result is an empty
// string, so a caller can tell that there is nothing to show.
QString section(Section s, const Content& c, LocalOutcomeFormat format) {
    QStringList summary;
    const QStringList& lines = sectionLines(s, c, summary);
    if (lines.isEmpty()) return {};
    QString out;
    appendBlock(out, s, lines, format);
    return out + u'\n';
}

} // namespace

// The start of the text counts as the start of a line: "- a*b" becomes "\- a\*b". Later lines get
// no indent, so inside a list item they would not be lined up with its text.
QString LocalOutcomeRenderer::markdownEscaped(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 4);
    appendEscaped(out, text, {});
    return out;
}

// workItems may be null, which leaves each action with its own owner and due.
QString LocalOutcomeRenderer::markdown(const WorkOutcomeBundle& bundle, const OutcomeReviewRecord& review, const std::vector<WorkItem>* workItems,
                                       const std::optional<OutcomeTemplate>& outcomeTemplate) {
    return document(reviewedContent(bundle, review, workItems), outcomeTemplate, LocalOutcomeFormat::markdown);
}

QString LocalOutcomeRenderer::markdown(const WorkOutcomeBundle& bundle, const std::vector<WorkItem>* workItems,
                                       const std::optional<OutcomeTemplate>& outcomeTemplate) {
    return document(unreviewedContent(bundle, workItems), outcomeTemplate, LocalOutcomeFormat::markdown);
}

QString LocalOutcomeRenderer::plainText(const WorkOutcomeBundle& bundle, const OutcomeReviewRecord& review, const std::vector<WorkItem>* workItems,
                                        const std::optional<OutcomeTemplate>& outcomeTemplate) {
    return document(reviewedContent(bundle, review, workItems), outcomeTemplate, LocalOutcomeFormat::plainText);
}

QString LocalOutcomeRenderer::plainText(const WorkOutcomeBundle& bundle, const std::vector<WorkItem>* workItems,
                                        const std::optional<OutcomeTemplate>& outcomeTemplate) {
    return document(unreviewedContent(bundle, workItems), outcomeTemplate, LocalOutcomeFormat::plainText);
}

// The whole content is gathered even for one section, so the entries equal those of the full
// document, at nearly the cost of gathering for one.
QString LocalOutcomeRenderer::sectionText(OutcomeTemplateSection s, const WorkOutcomeBundle& bundle, const OutcomeReviewRecord& review,
                                          const std::vector<WorkItem>* workItems, LocalOutcomeFormat format) {
    return section(s, reviewedContent(bundle, review, workItems), format);
}

QString LocalOutcomeRenderer::sectionText(OutcomeTemplateSection s, const WorkOutcomeBundle& bundle, const std::vector<WorkItem>* workItems,
                                          LocalOutcomeFormat format) {
    return section(s, unreviewedContent(bundle, workItems), format);
}

// The body is the plain text document, not Markdown. mimeMessage passes both texts through
// EmailDraft, so the subject becomes one line of at most 300 characters and a body over 100,000
// characters is cut.
QString LocalOutcomeRenderer::emailMessage(const WorkOutcomeBundle& bundle, const OutcomeReviewRecord& review, const std::vector<WorkItem>* workItems,
                                           const QString& subject, const std::optional<OutcomeTemplate>& outcomeTemplate) {
    return EmailDraftRoutePlanner::mimeMessage(subject, plainText(bundle, review, workItems, outcomeTemplate));
}

// Here the body lists actions by the rules for an outcome without a review, so unconfirmed work
// items can appear in the message.
QString LocalOutcomeRenderer::emailMessage(const WorkOutcomeBundle& bundle, const std::vector<WorkItem>* workItems, const QString& subject,
                                           const std::optional<OutcomeTemplate>& outcomeTemplate) {
    return EmailDraftRoutePlanner::mimeMessage(subject, plainText(bundle, workItems, outcomeTemplate));
}

} // namespace ombrelo
