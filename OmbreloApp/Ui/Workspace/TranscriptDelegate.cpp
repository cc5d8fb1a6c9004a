/*
 * Turns transcript entries into painted bubbles and gives the view its row heights. An entry and
 * the shared flags become a BubbleInput, then a BubbleView, then a BubbleGeometry, which sizing
 * and painting reach through the model's height cache. Sizing accepts an estimate, while painting
 * asks for the real layout, which replaces the estimate in the same cache slot. A slot is current
 * only while its width and revision match the delegate's row width and the model's layout
 * revision, so other changes that alter a layout, such as fonts or editor text, need an
 * invalidation in the model.
 */
#include "OmbreloApp/Ui/Workspace/TranscriptDelegate.h"

#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/Ui/Workspace/TranscriptListModel.h"
#include "OmbreloApp/Ui/Workspace/WorkspaceText.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace ombrelo {

namespace {

QColor withBubbleAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

} // namespace

// The fill is settled first, because the secondary text and the ring are both chosen against it.
BubbleColours BubbleColours::of(const QPalette& palette, bool isLocal) {
    BubbleColours colours;
    const QColor base = palette.color(QPalette::Base);
    colours.fill = isLocal ? WindowColors::solid(SemanticRole::accent, palette)
                           : WindowColors::over(withBubbleAlpha(palette.color(QPalette::Text), 0.14), base);
    colours.text = isLocal ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    colours.secondaryText = WindowColors::readable(WindowColors::over(withBubbleAlpha(colours.text, 0.72), colours.fill), {colours.fill});
    // The accent where it stands out from the fill and the list, else the text colour that does.
    const auto weakest = [&](const QColor& ring) { return std::min(WindowColors::contrast(ring, colours.fill), WindowColors::contrast(ring, base)); };
    // A ring colour is rated by the lower of its two contrasts: 4.5 against the fill and 2.1
    // against the list counts as 2.1.
    colours.ring = WindowColors::text(SemanticRole::accent, palette);
    // Once the ring reaches 3.0 it stays. With the accent at 1.8, Text at 2.5 and HighlightedText
    // at 4.0, the ring moves to Text and then to HighlightedText; with Text at 3.2 it would stop
    // there.
    for (const QColor& candidate : {palette.color(QPalette::Text), palette.color(QPalette::HighlightedText)})
        if (weakest(colours.ring) < 3.0 && weakest(candidate) > weakest(colours.ring)) colours.ring = candidate;
    return colours;
}

// The model, the flags and the language manager are held by reference and must outlive the
// delegate. A changed flag is seen at the next read, without a call here.
TranscriptDelegate::TranscriptDelegate(TranscriptListModel& model, const TranscriptRowFlags& flags, const InterfaceLanguageManager& language,
                                       QObject* parent)
    : QStyledItemDelegate(parent), m_model(model), m_flags(flags), m_language(language), m_fonts(QApplication::font()) {}

// Cached layouts carry no trace of the font, so those made with the old one stay current until the
// model's layout revision moves on.
void TranscriptDelegate::setFont(const QFont& font) { m_fonts = BubbleFonts(font); }

BubbleInput TranscriptDelegate::inputFor(const ConversationTranscriptEntry& entry) const {
    BubbleInput input;
    input.showsSuggestionAction = m_flags.manualReplySuggestionEntryIDs.contains(entry.id());
    input.canRequestSuggestion = m_flags.canRequestManualReplySuggestion;
    // An unset focus equals no id, so no bubble is ringed then.
    input.isSearchFocused = m_flags.searchFocusedEntryID == entry.id();
    input.markedKinds = m_model.markerKinds(entry.id());
    input.canMark = m_flags.canMarkEntries;
    input.canCorrect = m_flags.canCorrectEntries;
    const auto edit = m_flags.editors.constFind(entry.id());
    if (edit != m_flags.editors.constEnd()) input.editor = edit->editor;
    return input;
}

// Built on each call from the flags as they are now, while a cached geometry may be older. A flag
// that moves parts of the bubble therefore needs the cached layout dropped too.
BubbleView TranscriptDelegate::viewFor(const ConversationTranscriptEntry& entry) const { return presentBubble(entry, inputFor(entry), m_language); }

// Bypasses the cache and lays out on each call; cachedRow is the way to a stored result.
BubbleGeometry TranscriptDelegate::geometryFor(const ConversationTranscriptEntry& entry, int rowWidth) const {
    const BubbleView view = viewFor(entry);
    int lines = 2;
    if (view.editor == BubbleEditor::correcting) {
        // The line count depends on the field's width, which only a layout tells, so a first pass
        // with 2 lines supplies the width and the second uses the real count.
        const BubbleGeometry probe = layoutBubble(view, m_fonts, rowWidth, 2);
        lines = correctionEditorLines(m_flags.editors.value(entry.id()).text, m_fonts.callout, probe.editorField.width());
    }
    ++m_layoutCount;
    return layoutBubble(view, m_fonts, rowWidth, lines);
}

// Returns the row's slot, filled on a miss, or null for a row out of range. With `exact` false an
// estimate will do, and an exact layout that is still current is kept, never replaced by an
// estimate.
const TranscriptListModel::CachedHeight* TranscriptDelegate::cachedRow(int row, bool exact) const {
    TranscriptListModel::CachedHeight* cached = m_model.heightCache(row);
    if (!cached) return nullptr;
    const bool current = cached->width == m_rowWidth && cached->revision == m_model.layoutRevision();
    if (current && (cached->exact || !exact)) return cached;
    // The cards' row has a height but no bubble geometry, and it is exact at once, so it never
    // enters the mean.
    if (row == m_model.suggestionRow()) {
        *cached = {m_rowWidth, m_model.layoutRevision(), m_suggestionHeight ? m_suggestionHeight(m_rowWidth) : 1, {}, true};
    } else if (const ConversationTranscriptEntry* entry = m_model.entryAt(row)) {
        if (!exact) {
            *cached = {m_rowWidth, m_model.layoutRevision(), estimatedHeight(), {}, false};
            return cached;
        }
        BubbleGeometry geometry = geometryFor(*entry, m_rowWidth);
        // The mean holds for one width and revision only; the first layout under a new pair starts
        // it again from zero.
        if (m_measuredWidth != m_rowWidth || m_measuredRevision != m_model.layoutRevision()) {
            m_measuredWidth = m_rowWidth;
            m_measuredRevision = m_model.layoutRevision();
            m_measuredSum = m_measuredCount = 0;
        }
        m_measuredSum += geometry.height;
        ++m_measuredCount;
        *cached = {m_rowWidth, m_model.layoutRevision(), geometry.height, std::move(geometry), true};
    } else {
        *cached = {m_rowWidth, m_model.layoutRevision(), 1, {}, true};
    }
    return cached;
}

// Integer mean of the measured heights: 90, 120 and 101 add up to 311, which gives 103.
int TranscriptDelegate::estimatedHeight() const {
    if (m_measuredWidth == m_rowWidth && m_measuredRevision == m_model.layoutRevision() && m_measuredCount > 0)
        return int(m_measuredSum / m_measuredCount);
    // Nothing laid out at this width yet: a bubble of two short lines and a translation.
    return 4 * QFontMetrics(m_fonts.callout).lineSpacing() + 2 * QFontMetrics(m_fonts.smallCaption).lineSpacing() + 40;
}

bool TranscriptDelegate::ensureLaidOut(int row) const {
    const TranscriptListModel::CachedHeight* before = m_model.heightCache(row);
    if (!before) return false;
    const bool wasCurrent = before->width == m_rowWidth && before->revision == m_model.layoutRevision();
    if (wasCurrent && before->exact) return false;
    // `before` points at the slot that cachedRow is about to overwrite, so the height is copied
    // first. An estimate of 103 that becomes 126 answers true, and one that stays 103 answers
    // false. A stale slot counts as -1, so it differs from any real height.
    const int placedHeight = wasCurrent ? before->height : -1;
    const TranscriptListModel::CachedHeight* after = cachedRow(row, true);
    return after && after->height != placedHeight;
}

// Asks for the exact layout, so an estimated row is laid out here. The geometry is empty for the
// suggestion row and for a row out of range.
BubbleGeometry TranscriptDelegate::rowGeometry(int row) const {
    const TranscriptListModel::CachedHeight* cached = cachedRow(row);
    return cached ? cached->geometry : BubbleGeometry{};
}

// The height is for m_rowWidth, not for the option's rectangle, so setRowWidth must come before
// the view asks.
QSize TranscriptDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const TranscriptListModel::CachedHeight* cached = cachedRow(index.row(), false);
    return {1, cached ? cached->height : 1};
}

void TranscriptDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const ConversationTranscriptEntry* entry = m_model.entryAt(index.row());
    if (!entry) return; // the suggestion cards are widgets of their own
    const BubbleView view = viewFor(*entry);
    // This makes the slot exact if it was an estimate, after which ensureLaidOut answers false.
    // Call ensureLaidOut before painting to learn of a height change.
    const BubbleGeometry g = rowGeometry(index.row());

    const BubbleColours colours = BubbleColours::of(option.palette, view.isLocal);
    const QColor& text = colours.text;

    painter->save();
    // The geometry is relative to the row's corner, so all drawing below uses it unchanged.
    painter->translate(option.rect.topLeft());
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(g.bubble), 12, 12);
    painter->fillPath(shape, colours.fill);
    if (view.isSearchFocused) {
        // Inside the bubble's edge, so the next row never paints over it.
        QPainterPath ring;
        // The pen is 2 wide and reaches 1 to each side of its path, so an inset of 1 ends the ring
        // on the bubble's edge. Radius 11 is the bubble's 12 less that inset.
        ring.addRoundedRect(QRectF(g.bubble).adjusted(1, 1, -1, -1), 11, 11);
        painter->setPen(QPen(colours.ring, 2));
        painter->drawPath(ring);
    }

    painter->setPen(text);
    painter->setFont(m_fonts.captionSemibold);
    painter->drawText(g.speaker, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(m_fonts.captionSemibold).elidedText(view.speakerName, Qt::ElideRight, g.speaker.width()));
    painter->setFont(m_fonts.smallCaption);
    painter->setPen(colours.secondaryText);
    painter->drawText(g.time, Qt::AlignLeft | Qt::AlignVCenter, view.timeText);

    // With an editor open, the original text, its language and the badge are left out; the
    // translation below is still painted.
    if (view.editor == BubbleEditor::none) {
        painter->setPen(text);
        painter->setFont(m_fonts.callout);
        painter->drawText(g.originalText, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, view.originalText);
        painter->setFont(m_fonts.smallCaptionMedium);
        painter->setPen(colours.secondaryText);
        painter->drawText(g.originalLanguage, Qt::AlignLeft | Qt::AlignTop, view.originalLanguageName);
        if (view.correctedBadge) {
            painter->setPen(colours.secondaryText);
            painter->setFont(m_fonts.smallCaption);
            // Centres the 12 pixel icon: a badge 16 high puts it 2 below the top. The text starts
            // at 16, which leaves a gap of 4.
            const QRect icon(g.badge.left(), g.badge.top() + (g.badge.height() - 12) / 2, 12, 12);
            WorkspaceText::symbolIcon(QStringLiteral("edit-line")).paint(painter, icon);
            painter->drawText(g.badge.adjusted(16, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, *view.correctedBadge);
        }
    }

    // A divider at -1 means the bubble has no such section.
    if (g.translationDividerY >= 0) {
        painter->setPen(QPen(withBubbleAlpha(text, 0.25), 1));
        painter->drawLine(g.bubble.left() + 10, g.translationDividerY, g.bubble.right() - 10, g.translationDividerY);
        painter->setPen(text);
        painter->setFont(m_fonts.callout);
        if (view.translation == BubbleTranslationForm::completed) {
            painter->drawText(g.translationText, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, view.translationText);
            painter->setPen(colours.secondaryText);
        } else {
            // Any form but a completed translation is one elided line beside its symbol, not
            // wrapped text.
            WorkspaceText::symbolIcon(view.translationSymbol).paint(painter, g.translationIcon);
            painter->drawText(g.translationText, Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(m_fonts.callout).elidedText(view.translationText, Qt::ElideRight, g.translationText.width()));
            painter->setPen(colours.secondaryText);
        }
        painter->setFont(m_fonts.smallCaptionMedium);
        painter->drawText(g.translationLanguage, Qt::AlignLeft | Qt::AlignTop, view.translationLanguageName);
    }
    if (g.suggestionDividerY >= 0) {
        painter->setPen(QPen(withBubbleAlpha(text, 0.18), 1));
        painter->drawLine(g.bubble.left() + 10, g.suggestionDividerY, g.bubble.right() - 10, g.suggestionDividerY);
    }
    painter->restore();
}

} // namespace ombrelo
