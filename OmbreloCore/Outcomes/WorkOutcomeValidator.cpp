/*
 * Decides whether a decoded outcome may be kept, by checking it against the caller's expectations,
 * the contract's limits and the transcript it cites. validate runs the checks in a fixed order and
 * throws at the first failure; a normal return means that all of them passed. Cheap checks and
 * size limits come first, so the later loops over items, references and excerpts work on bounded
 * input. The four item lists are then flattened into one sequence, and the position of a reference
 * in that sequence links the excerpt search, done beforehand, to the checks made on each
 * reference.
 */
#include "OmbreloCore/Outcomes/WorkOutcomeValidator.h"

#include "OmbreloCore/Foundation/TimeZones.h"
#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Outcomes/ExcerptMatcher.h"
#include "OmbreloCore/Outcomes/OutcomeContractSupport.h"
#include "OmbreloCore/Outcomes/WorkOutcomeValidationError.h"

#include <QHash>
#include <QSet>
#include <QTimeZone>

namespace ombrelo::WorkOutcomeValidator {

using ValidatorCase = WorkOutcomeValidationError::Case;
using OutcomeContractSupport::exceeds;
using OutcomeContractSupport::withinTolerance;

namespace {

// A common view of the four lists for checks that need only identity, strength and references. It
// points into the bundle, so it must not outlive the bundle or a change to its lists.
struct EvidenceItem {
    QUuid id;
    OutcomeEvidenceStrength strength;
    const std::vector<OutcomeEvidenceReference>* references;
};

std::vector<EvidenceItem> evidenceItems(const WorkOutcomeBundle& bundle) {
    std::vector<EvidenceItem> out;
    out.reserve(bundle.decisions.size() + bundle.actionItems.size() + bundle.openQuestions.size() + bundle.risks.size());
    // Items are taken by reference because the address of their reference vector is stored; a copy
    // would leave that pointer dangling.
    const auto add = [&out](const auto& items) {
        for (const auto& item : items) out.push_back({item.id, item.evidenceStrength, &item.evidenceReferences});
    };
    // This order decides which item is reported first and also fixes the flat reference positions
    // used by matchExcerpts and validate.
    add(bundle.decisions);
    add(bundle.actionItems);
    add(bundle.openQuestions);
    add(bundle.risks);
    return out;
}

void requireNonBlank(const QString& text, const QString& field) {
    if (Text::isBlank(text)) throw WorkOutcomeValidationError::withField(ValidatorCase::blankRequiredText, field);
}

// Marked noreturn because it always throws, so callers need no return after it.
[[noreturn]] void outOfBounds(const char* field) {
    throw WorkOutcomeValidationError::withField(ValidatorCase::invalidBounds, QString::fromLatin1(field));
}

template <typename Items>
bool tooManyReferences(const Items& item) {
    // The vector's size is unsigned and the limit is signed; the cast keeps the comparison signed.
    return static_cast<qsizetype>(item.evidenceReferences.size()) > WorkOutcomeBundle::maximumEvidenceReferenceCount;
}

// Length is tested before blankness throughout, and for a whole list at a time. If decisions[0] is
// blank and decisions[5] is too long, the error is invalidBounds for "decisions", not the blank
// text.
void validateBounds(const WorkOutcomeBundle& b) {
    using B = WorkOutcomeBundle;
    // Matters when the caller gives no expected revision; otherwise validate has already refused a
    // negative one.
    if (b.sourceTranscriptRevision < 0) throw WorkOutcomeValidationError::of(ValidatorCase::invalidTranscriptRevision);
    const qsizetype locale = Text::scalarCount(b.outputLocale);
    // Two is the lower limit: "en" passes, while "e" and an empty locale fail.
    if (locale < 2 || locale > B::maximumOutputLocaleScalarCount) outOfBounds("output_locale");
    if (exceeds(b.summary, B::maximumSummaryScalarCount)) outOfBounds("summary");
    requireNonBlank(b.summary, QStringLiteral("summary"));
    if (exceeds(b.renderedDocument, B::maximumRenderedDocumentScalarCount)) outOfBounds("rendered_document");
    requireNonBlank(b.renderedDocument, QStringLiteral("rendered_document"));

    // The list sizes are settled before any loop below walks the lists. All four share the field
    // name "items", so the error does not tell which list was too long.
    if (static_cast<qsizetype>(b.decisions.size()) > B::maximumDecisionCount ||
        static_cast<qsizetype>(b.actionItems.size()) > B::maximumActionItemCount ||
        static_cast<qsizetype>(b.openQuestions.size()) > B::maximumOpenQuestionCount ||
        static_cast<qsizetype>(b.risks.size()) > B::maximumRiskCount)
        outOfBounds("items");

    for (const auto& d : b.decisions)
        if (exceeds(d.text, B::maximumItemTextScalarCount) || tooManyReferences(d)) outOfBounds("decisions");
    for (std::size_t i = 0; i < b.decisions.size(); ++i)
        requireNonBlank(b.decisions[i].text, QStringLiteral("decisions[%1].text").arg(i));

    for (const auto& a : b.actionItems)
        if (exceeds(a.text, B::maximumItemTextScalarCount) || exceeds(a.ownerLabel, B::maximumLabelScalarCount) ||
            exceeds(a.dueText, B::maximumLabelScalarCount) || exceeds(a.dueDate, B::maximumDueDateScalarCount) ||
            exceeds(a.dueTimezone, B::maximumTimezoneScalarCount) || tooManyReferences(a))
            outOfBounds("action_items");
    for (std::size_t i = 0; i < b.actionItems.size(); ++i)
        requireNonBlank(b.actionItems[i].text, QStringLiteral("action_items[%1].text").arg(i));

    // Both lists have the same item type and the same limits, so they share a loop and the label
    // "evidence_items". The blank-text checks below run separately in order to name the list and
    // the index.
    for (const auto* list : {&b.openQuestions, &b.risks})
        for (const auto& item : *list)
            if (exceeds(item.text, B::maximumItemTextScalarCount) || tooManyReferences(item)) outOfBounds("evidence_items");
    for (std::size_t i = 0; i < b.openQuestions.size(); ++i)
        requireNonBlank(b.openQuestions[i].text, QStringLiteral("open_questions[%1].text").arg(i));
    for (std::size_t i = 0; i < b.risks.size(); ++i)
        requireNonBlank(b.risks[i].text, QStringLiteral("risks[%1].text").arg(i));

    // Comes after the limits on references per item, so the number of excerpts measured here is
    // bounded. Passing it also bounds each excerpt that matchExcerpts will search for.
    const auto excerptTooLong = [](const auto& items) {
        for (const auto& item : items)
            for (const auto& reference : item.evidenceReferences)
                if (exceeds(reference.excerpt, OutcomeEvidenceReference::maximumExcerptCharacterCount)) return true;
        return false;
    };
    if (excerptTooLong(b.decisions) || excerptTooLong(b.actionItems) || excerptTooLong(b.openQuestions) || excerptTooLong(b.risks))
        outOfBounds("evidence_refs");
}

// Remembers the answer for each identifier during one validate call: ten actions in the same zone
// cost one lookup and nine hash reads.
bool knownTimeZone(const QString& identifier, QHash<QString, bool>& cache) {
    auto it = cache.constFind(identifier);
    if (it != cache.constEnd()) return it.value();
    const bool known = TimeZones::isKnown(identifier);
    cache.insert(identifier, known);
    return known;
}

void validateAction(const WorkOutcomeActionCandidate& a, QHash<QString, bool>& zones) {
    // Returns the error instead of throwing it, so the throw stays visible at each place where the
    // function ends.
    const auto fail = [&a](ValidatorCase kase) { return WorkOutcomeValidationError::withIdentifier(kase, a.id); };
    // A stated owner must not be blank, and a missing one must be flagged for confirmation. A
    // stated owner that is flagged as well is accepted.
    if (a.ownerLabel) {
        if (Text::isBlank(*a.ownerLabel)) throw fail(ValidatorCase::invalidOwnerLabel);
    } else if (!a.needsOwnerConfirmation) {
        throw fail(ValidatorCase::missingOwnerConfirmation);
    }
    // Holds for every precision, so the cases below may take a present due text to be non-blank.
    if (a.dueText && Text::isBlank(*a.dueText)) throw fail(ValidatorCase::invalidDueText);
    switch (a.duePrecision) {
    // Nothing was resolved, so no date, time or zone may be present. A phrase such as "soon" has
    // to be flagged for confirmation; the flag without a phrase is accepted.
    case WorkItemDuePrecision::unspecified:
        if (a.dueText && !a.needsDueConfirmation) throw fail(ValidatorCase::missingDueConfirmation);
        if (a.dueDate || a.dueAt || a.dueTimezone) throw fail(ValidatorCase::invalidDuePrecision);
        break;
    // Needs the source phrase and a valid calendar date, and forbids a point in time. A timezone
    // may be given but is not required.
    case WorkItemDuePrecision::dateOnly:
        if (!a.dueText) throw fail(ValidatorCase::missingDueText);
        if (!a.dueDate || !LocalCalendarDate::isValid(*a.dueDate)) throw fail(ValidatorCase::invalidDuePrecision);
        if (a.dueAt) throw fail(ValidatorCase::invalidDuePrecision);
        break;
    // The mirror of dateOnly: a point in time is needed and a calendar date forbidden, so an
    // action never passes with both.
    case WorkItemDuePrecision::dateTime:
        if (!a.dueText) throw fail(ValidatorCase::missingDueText);
        if (!a.dueAt) throw fail(ValidatorCase::invalidDuePrecision);
        if (a.dueDate) throw fail(ValidatorCase::invalidDuePrecision);
        break;
    }
    // An unspecified due date has already been refused if it had a zone, so only the other two
    // precisions can reach the lookup.
    if (a.dueTimezone && !knownTimeZone(*a.dueTimezone, zones)) throw fail(ValidatorCase::invalidDueTimezone);
}

// Which references' excerpts occur in their entries, decided up front one entry at a time: each cited
// text is indexed once, and each excerpt then costs its own length, however hostile the two are.
std::vector<std::uint8_t> matchExcerpts(const std::vector<EvidenceItem>& items,
                                        const QHash<QUuid, const ConversationTranscriptEntry*>& index) {
    // The references that cite one entry, gathered from all items. If the first item cites X and Y
    // and the second cites X, the positions are 0, 1 and 2, and the groups are X with 0 and 2, and
    // Y with 1.
    struct Group {
        const ConversationTranscriptEntry* entry;
        std::vector<std::pair<std::size_t, QString>> references; // flat position, excerpt
    };
    std::vector<Group> groups;
    // The entry's address can serve as key because the index holds one pointer for each
    // identifier.
    QHash<const ConversationTranscriptEntry*, std::size_t> groupOf;
    std::size_t position = 0;
    for (const auto& item : items) {
        for (const auto& reference : *item.references) {
            const ConversationTranscriptEntry* entry = index.value(reference.transcriptEntryID, nullptr);
            // A reference to an unknown entry or with an empty excerpt is left out and stays 0 in
            // the result. validate tests for both conditions before it looks at that 0, so they
            // get their own errors and not a mismatch.
            if (entry && !reference.excerpt.isEmpty()) {
                auto it = groupOf.constFind(entry);
                if (it == groupOf.constEnd()) {
                    // groups.size() is read before the push, so it is the index that the new group
                    // is about to take; reversing the two lines would point one past it.
                    it = groupOf.insert(entry, groups.size());
                    groups.push_back({entry, {}});
                }
                groups[it.value()].references.emplace_back(position, reference.excerpt);
            }
            // Counts skipped references too. Otherwise the results of all later references would
            // move forward and be read for the wrong ones.
            ++position;
        }
    }
    std::vector<std::uint8_t> found(position, 0);
    for (const Group& group : groups) {
        // Built once for each cited entry and reused for its whole group, which is the reason for
        // grouping first.
        const ExcerptMatcher matcher(group.entry->originalText());
        QHash<QString, bool> answered; // the same quote cited again costs a hash, not a walk
        for (const auto& [at, excerpt] : group.references) {
            auto it = answered.constFind(excerpt);
            if (it == answered.constEnd()) it = answered.insert(excerpt, matcher.contains(excerpt));
            found[at] = it.value();
        }
    }
    return found;
}

} // namespace

void validate(const WorkOutcomeBundle& bundle, const std::vector<ConversationTranscriptEntry>& transcript,
              const std::optional<QUuid>& expectedSessionID, const std::optional<qint64>& expectedTranscriptRevision,
              const std::optional<QString>& expectedOutputLocale) {
    // Comes first because the remaining rules describe the current schema only. An expectation
    // that the caller leaves unset is skipped in the tests that follow.
    if (bundle.schemaVersion != WorkOutcomeBundle::currentSchemaVersion)
        throw WorkOutcomeValidationError::unsupportedSchema(bundle.schemaVersion);
    if (expectedSessionID && bundle.sessionID != *expectedSessionID) throw WorkOutcomeValidationError::of(ValidatorCase::invalidSession);
    // A negative expected revision counts as 0: with -3 expected, an outcome at revision 0 passes
    // and one at -3 fails.
    if (expectedTranscriptRevision && bundle.sourceTranscriptRevision != std::max<qint64>(0, *expectedTranscriptRevision))
        throw WorkOutcomeValidationError::of(ValidatorCase::invalidTranscriptRevision);
    // Only letter case is ignored: "en-us" matches "en-US", but "en_US" does not.
    if (expectedOutputLocale && bundle.outputLocale.compare(*expectedOutputLocale, Qt::CaseInsensitive) != 0)
        throw WorkOutcomeValidationError::of(ValidatorCase::invalidOutputLocale);
    if (bundle.templateID == ConversationSessionOutputType::custom) throw WorkOutcomeValidationError::of(ValidatorCase::unsupportedTemplate);

    validateBounds(bundle);

    const std::vector<EvidenceItem> items = evidenceItems(bundle);
    // Identifiers must be unique across all four lists, so a decision and a risk cannot share one.
    QSet<QUuid> itemIDs;
    itemIDs.reserve(static_cast<qsizetype>(items.size()));
    for (const auto& item : items) {
        if (itemIDs.contains(item.id)) throw WorkOutcomeValidationError::withIdentifier(ValidatorCase::duplicateItemIdentifier, item.id);
        itemIDs.insert(item.id);
    }

    // Holds addresses of the caller's entries, so the transcript must stay unchanged during the
    // call. A repeated entry identifier is an error even if no item cites it, since a lookup by
    // identifier would be ambiguous.
    QHash<QUuid, const ConversationTranscriptEntry*> index;
    index.reserve(static_cast<qsizetype>(transcript.size()));
    for (const auto& entry : transcript) {
        if (index.contains(entry.id()))
            throw WorkOutcomeValidationError::withIdentifier(ValidatorCase::duplicateTranscriptEntryIdentifier, entry.id());
        index.insert(entry.id(), &entry);
    }

    const std::vector<std::uint8_t> excerptFound = matchExcerpts(items, index);
    std::size_t position = 0;
    // Every item needs at least one reference, but the lists themselves may be empty: a bundle
    // with no items passes this loop untouched.
    for (const auto& item : items) {
        // Position of this item's first reference. With two references in the first item and three
        // in the second, the second item reads positions 2 to 4.
        const std::size_t first = position;
        position += item.references->size();
        if (item.strength == OutcomeEvidenceStrength::unsupported)
            throw WorkOutcomeValidationError::withIdentifier(ValidatorCase::unsupportedEvidence, item.id);
        if (item.references->empty()) throw WorkOutcomeValidationError::withIdentifier(ValidatorCase::missingEvidence, item.id);
        // Starts empty for each item, so different items may cite the same entry. One item may not
        // cite it twice, even with different excerpts.
        QSet<QUuid> cited;
        std::size_t at = first;
        for (const auto& reference : *item.references) {
            // Has to advance once per reference, in the same order in which matchExcerpts counted
            // them.
            const bool occurs = excerptFound[at++] != 0;
            const QUuid& entryID = reference.transcriptEntryID;
            const auto fail = [&entryID](ValidatorCase kase) { return WorkOutcomeValidationError::withIdentifier(kase, entryID); };
            if (cited.contains(entryID)) throw fail(ValidatorCase::duplicateEvidenceReference);
            cited.insert(entryID);
            // Equal start and end times are accepted; only an end before the start fails.
            if (reference.endedAt < reference.startedAt) throw fail(ValidatorCase::invalidEvidenceInterval);
            const ConversationTranscriptEntry* entry = index.value(entryID, nullptr);
            // Must precede the speaker and timestamp tests, which read through the pointer.
            if (!entry) throw fail(ValidatorCase::unknownTranscriptEntry);
            if (Text::isBlank(reference.excerpt)) throw fail(ValidatorCase::blankEvidenceExcerpt);
            if (!occurs) throw fail(ValidatorCase::evidenceExcerptMismatch);
            if (reference.speaker != entry->speaker()) throw fail(ValidatorCase::evidenceSpeakerMismatch);
            // Start and end are compared separately, so a match on one does not make up for a
            // difference in the other.
            if (!withinTolerance(reference.startedAt, entry->startedAt()) || !withinTolerance(reference.endedAt, entry->endedAt()))
                throw fail(ValidatorCase::evidenceTimestampMismatch);
        }
    }

    // Action rules run last, after the evidence of every item has passed; the zone cache is shared
    // by all actions of this bundle.
    QHash<QString, bool> zones;
    for (const auto& action : bundle.actionItems) validateAction(action, zones);
}

} // namespace ombrelo::WorkOutcomeValidator
