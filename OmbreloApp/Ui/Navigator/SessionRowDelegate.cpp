/*
 * Measures and draws the rows of the session list, keeping measured heights so that laying out the
 * list need not measure them all. sizeHint() ties the caches to the model, width and font, then
 * answers from them, from a fresh measurement for the first screen, or from an average. layout()
 * yields both the height and the rectangles that paint() draws in. settleShownRows(), run on
 * scrolling and ahead of each viewport paint, puts measured heights in place of estimates and lays
 * the list out again. The caches are filled from const methods and rely on the model's signals to
 * be dropped.
 */
#include "OmbreloApp/Ui/Navigator/SessionRowDelegate.h"

#include "OmbreloApp/Ui/Window/SymbolIcons.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Navigator/SessionLibraryModel.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"

#include <QEvent>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QTextLayout>
#include <cmath>
#include <optional>

namespace ombrelo {

namespace {

constexpr int kRowOuterMargin = 5;
constexpr int kRowPaddingX = 10;
constexpr int kRowPaddingY = 8;
constexpr int kSymbolWidth = 14;
constexpr int kSymbolHeight = 18;
constexpr int kItemSpacing = 9;
constexpr int kLineSpacing = 3;
constexpr int kBadgeSpacing = 5;

// The size never falls below 7 points: a base of 9 with a delta of -2.5 gives 7, not 6.5.
QFont rowFont(const QFont& base, qreal delta, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    font.setPointSizeF(std::max(7.0, base.pointSizeF() + delta));
    font.setWeight(weight);
    return font;
}

// Any name but the two listed gives "!", so a new status symbol needs its own case here.
QString rowStatusGlyph(const QString& symbol) {
    if (symbol == QStringLiteral("waveform-circle-filled")) return QStringLiteral("\u25c9");
    if (symbol == QStringLiteral("check-circle")) return QStringLiteral("\u2713");
    return QStringLiteral("!");
}

// `elided` tells layout() that the text was cut, which the number of lines alone does not show.
struct RowWrappedTitle {
    QStringList lines;
    bool elided = false;
};

// Up to `maximum` lines of the text within the width, the last one elided when the rest does not fit.
RowWrappedTitle rowWrappedLines(const QString& text, const QFont& font, const QFontMetrics& metrics, int width, int maximum) {
    RowWrappedTitle wrapped;
    QTextLayout layout(text, font);
    // A word longer than the column breaks inside it rather than running under the badges.
    QTextOption option;
    // The option has to be set before beginLayout() so that it governs the line breaks.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (wrapped.lines.size() < maximum) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The line has no extent until it gets a width, so this comes before textLength() is read.
        line.setLineWidth(width);
        const int start = line.textStart();
        // The last allowed line takes all the remaining text, not just what the layout would put
        // on it, so that the ellipsis stands for everything left over. With a maximum of 3, the
        // layout breaks lines one and two and the third is cut from the rest.
        if (wrapped.lines.size() == maximum - 1) {
            const QString rest = text.mid(start).trimmed();
            const QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
            // Compared with the trimmed rest, so that dropped outer spaces do not count as a cut.
            wrapped.elided = shown != rest;
            wrapped.lines << shown;
            break;
        }
        wrapped.lines << text.mid(start, line.textLength()).trimmed();
    }
    layout.endLayout();
    return wrapped;
}

// Where a title breaks only at the single spaces between its words (Latin letters and digits), its
// line count follows from its words' widths, which titles share and which are kept. Where it could
// break elsewhere, or a line would end within a rounding's reach of the width, nothing: the full
// layout decides.
std::optional<int> lineCountFromWords(const QString& text, const QFontMetricsF& metrics, qreal width, int maximum, QHash<QString, qreal>& words) {
    if (text.isEmpty()) return std::nullopt;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Hyphens, slashes and scripts that break between letters are not in these ranges, so such
        // titles go to the full layout. U+00D7 and U+00F7 are signs lying among the accented
        // letters and are left out.
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u' ' ||
                           u == u'.' || u == u',' || (u >= 0xC0 && u <= 0x24F && u != 0xD7 && u != 0xF7) ||
                           (u >= 0x300 && u <= 0x36F) || (u >= 0x1E00 && u <= 0x1EFF);
        if (!plain) return std::nullopt;
    }
    const QStringList parts = text.split(u' ');
    if (parts.contains(QString())) return std::nullopt; // leading, trailing or repeated spaces
    constexpr qreal kMargin = 2;
    const qreal space = metrics.horizontalAdvance(u' ');
    int lines = 1;
    // Negative means that no word has been placed yet, so the first word gets no space before it.
    qreal line = -1;
    for (const QString& word : parts) {
        auto known = words.constFind(word);
        // The cached widths belong to one font: fonts() empties the table when the base font
        // changes, and `metrics` must be for that same font.
        if (known == words.cend()) known = words.insert(word, metrics.horizontalAdvance(word));
        const qreal advance = *known;
        if (advance > width - kMargin) return std::nullopt; // broken inside the word
        const qreal next = line < 0 ? advance : line + space + advance;
        // Sums of word widths can differ slightly from the shaped line, so a near tie is left to
        // the full layout. With width 100, space 4 and words of 40, 30 and 50, the sums are 74 and
        // then 128, both clear of the margin, and the answer is 2 lines.
        if (std::abs(next - width) <= kMargin) return std::nullopt;
        if (next < width) {
            line = next;
        } else {
            // Words past the last allowed line cannot change the count, because the full layout
            // would elide them on that line.
            if (++lines > maximum) return maximum;
            line = advance;
        }
    }
    return lines;
}

} // namespace

// The fonts derived from one base font, with their metrics. A base of 10 points gives titles of
// 9.5, captions and badges of 7.5 and a symbol of 8.5.
struct SessionRowFonts {
    explicit SessionRowFonts(const QFont& font)
        : base(font), title(rowFont(font, -0.5)), boldTitle(rowFont(font, -0.5, QFont::DemiBold)), caption(rowFont(font, -2.5)),
          badge(rowFont(font, -2.5, QFont::DemiBold)), symbol(rowFont(font, -1.5, QFont::DemiBold)), titleMetrics(title),
          boldTitleMetrics(boldTitle), boldTitleWidths(boldTitle), captionMetrics(caption), badgeMetrics(badge), symbolHeight(QFontMetrics(symbol).height()) {}

    QFont base;
    // The fonts must stay declared ahead of the metrics: members are initialised in declaration
    // order, and each metrics object is built from one of these.
    QFont title, boldTitle, caption, badge, symbol;
    QFontMetrics titleMetrics, boldTitleMetrics;
    // Fractional widths, used for adding up words; whole-pixel advances would pile up a rounding
    // error with each word.
    QFontMetricsF boldTitleWidths;
    QFontMetrics captionMetrics, badgeMetrics;
    int symbolHeight;
};

// The row colours worked out from one palette, with the key and group that colours() compares to
// tell whether they still apply.
struct SessionRowColours {
    explicit SessionRowColours(const QPalette& palette)
        : paletteKey(palette.cacheKey()), group(palette.currentColorGroup()), secondary(WindowColors::text(SemanticRole::secondaryText, palette)),
          warning(WindowColors::text(SemanticRole::warning, palette)), accentText(WindowColors::text(SemanticRole::accent, palette)),
          selectedFill(WindowColors::tint(SemanticRole::accent, palette, 0.12)),
          // The texts keep their contrast on the selected row's tinted card.
          selectedSecondary(WindowColors::readable(secondary, {WindowColors::over(selectedFill, palette.color(QPalette::Base))})) {}

    qint64 paletteKey;
    QPalette::ColorGroup group; // the colours come from the palette's current group
    // The order matters here too: `selectedSecondary` is computed from `secondary` and
    // `selectedFill`, so it has to come after both.
    QColor secondary, warning, accentText, selectedFill, selectedSecondary;
};

// The view is the delegate's QObject parent and so deletes it. The language manager is held by
// reference and must outlive the delegate.
SessionRowDelegate::SessionRowDelegate(QListView* view, const InterfaceLanguageManager& language)
    : QStyledItemDelegate(view), m_view(view), m_language(language) {
    // A row's height follows its width: the list lays its rows out again when the width changes
    // (on its own it keeps the heights of the width it first had).
    if (m_view) {
        // Kept as a bare pointer so that eventFilter() can recognise the viewport without calling
        // into the view.
        m_viewport = m_view->viewport();
        m_viewport->installEventFilter(this);
        // Rows a scroll brings in are measured before the scrolled list draws.
        connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { settleShownRows(); });
    }
}

bool SessionRowDelegate::eventFilter(QObject* watched, QEvent* event) {
    // Only the event's type and the watched object are read: the view may be half destroyed.
    const auto widthChanged = [event] {
        // The cast holds because the lambda is called only after the event's type has been found
        // to be Resize. A change of height alone is ignored, as no row's height depends on it.
        const auto* resize = static_cast<QResizeEvent*>(event);
        return resize->size().width() != resize->oldSize().width();
    };
    if (watched == m_viewport && ((event->type() == QEvent::Resize && widthChanged()) || event->type() == QEvent::FontChange))
        emit sizeHintChanged(QModelIndex());
    // Rows that came into view otherwise (a taller list, a changed row, a new width while scrolled)
    // are measured as the list draws; it then draws once more, whole, in their new places.
    if (watched == m_viewport && event->type() == QEvent::Paint && settleShownRows())
        static_cast<QWidget*>(watched)->update();
    // The event is passed on in every case: the viewport still has to handle its own resize and
    // paint.
    return QStyledItemDelegate::eventFilter(watched, event);
}

// Called from sizeHint(), so the delegate follows whichever model the view is using without being
// told. `m_heights` is kept across models because its keys come from a row's contents, not its
// number.
void SessionRowDelegate::watchModel(const QAbstractItemModel* model) const {
    if (model == m_model) return;
    // `m_model` is a QPointer, so a model destroyed in the meantime reads as null and is not
    // touched.
    if (m_model) m_model->disconnect(this);
    m_model = model;
    m_rowHeights.clear();
    m_firstScreenRows = -1;
    if (!model) return;
    auto* self = const_cast<SessionRowDelegate*>(this);
    // Inserting, removing or moving rows shifts row numbers, so heights stored by row would then
    // belong to other rows.
    const auto forgetAll = [self] {
        self->m_rowHeights.clear();
        self->m_firstScreenRows = -1;
    };
    connect(model, &QAbstractItemModel::modelReset, self, forgetAll);
    connect(model, &QAbstractItemModel::layoutChanged, self, forgetAll);
    connect(model, &QAbstractItemModel::rowsInserted, self, forgetAll);
    connect(model, &QAbstractItemModel::rowsRemoved, self, forgetAll);
    connect(model, &QAbstractItemModel::rowsMoved, self, forgetAll);
    connect(model, &QAbstractItemModel::dataChanged, self, [self](const QModelIndex& first, const QModelIndex& last) {
        // Row numbers stay the same here, so only the changed rows lose their height.
        self->m_rowHeights.removeIf([&](const QHash<int, int>::iterator it) { return it.key() >= first.row() && it.key() <= last.row(); });
        // A change below the first screen leaves its row count valid: with 12 rows counted, a
        // change starting at row 15 keeps the count and one at row 3 drops it.
        if (first.row() < self->m_firstScreenRows) self->m_firstScreenRows = -1;
    });
}

// Must run before measureRow(), firstScreenRows() and estimatedSessionRowHeight(), which read the
// width and font stored here. The initial width of -1 matches no real row, so the first call
// always stores both.
void SessionRowDelegate::measureAt(int width, const QFont& font) const {
    if (width == m_heightsWidth && font == m_heightsFont) return;
    m_heights.clear();
    m_rowHeights.clear();
    m_firstScreenRows = -1;
    m_heightsWidth = width;
    m_heightsFont = font;
}

// Two caches work together: `m_heights` finds a height by contents, so rows with equal contents
// are laid out once and heights survive row changes, while `m_rowHeights` gives the quick answer
// by row number.
int SessionRowDelegate::measureRow(const QModelIndex& index) const {
    // The caption lines count only where badges may move onto one of them.
    const QStringList badges = badgeTexts(index, m_language);
    // Without badges the title alone decides the height. The outputs flag is part of the key
    // because layout() measures the last badge as a square when it is set.
    const size_t key = badges.isEmpty()
                           ? qHash(index.data(Qt::DisplayRole).toString())
                           : qHashMulti(0, index.data(Qt::DisplayRole).toString(), badges.join(QChar(0x1f)),
                                        index.data(SessionLibraryModel::HasArtifactsRole).toBool(),
                                        index.data(SessionLibraryModel::TimeLineRole).toString(),
                                        index.data(SessionLibraryModel::PurposeLineRole).toString());
    auto known = m_heights.constFind(key);
    if (known == m_heights.cend()) known = m_heights.insert(key, layout(index, m_heightsFont, m_heightsWidth, true).height);
    m_rowHeights.insert(index.row(), *known);
    return *known;
}

int SessionRowDelegate::estimatedSessionRowHeight() const {
    // The rows measured so far, on average (a library's titles are much alike), so the list is about as
    // long as it will be; one title line before any is measured.
    if (!m_rowHeights.isEmpty()) {
        // Averaged again only when the number of measured rows differs, since one layout of the
        // list asks for the estimate row after row.
        if (m_estimateFrom != m_rowHeights.size()) {
            qint64 sum = 0;
            for (const int height : m_rowHeights) sum += height;
            // Adding half the count rounds to the nearest pixel: heights 60, 60 and 77 sum to 197,
            // and (197 + 1) / 3 gives 66.
            m_estimate = int((sum + m_rowHeights.size() / 2) / m_rowHeights.size());
            m_estimateFrom = m_rowHeights.size();
        }
        return m_estimate;
    }
    const SessionRowFonts& look = fonts(m_heightsFont);
    const int captionLine = std::max(look.captionMetrics.lineSpacing(), look.badgeMetrics.height());
    // Repeats the vertical sums of layout() for one title line and has to change with them. A
    // title line of 16 and caption lines of 13 give 8 + 16 + 2 * (3 + 13) = 56, and 64 with the
    // bottom padding.
    const int text = kRowPaddingY + look.boldTitleMetrics.lineSpacing() + 2 * (kLineSpacing + captionLine);
    return std::max(text, kRowPaddingY + std::max(kSymbolHeight, look.symbolHeight)) + kRowPaddingY;
}

int SessionRowDelegate::firstScreenRows(const QModelIndex& any) const {
    if (m_firstScreenRows >= 0) return m_firstScreenRows;
    // As tall as the screen, so a list that grows to it later still finds its rows measured.
    int height = m_view ? m_view->viewport()->height() : 0;
    if (m_view && m_view->screen()) height = std::max(height, m_view->screen()->availableGeometry().height());
    const QAbstractItemModel* model = any.model();
    const int rows = model->rowCount(any.parent());
    // The same height that sizeHint() returns for a group title; the two must agree for the count
    // to match the list.
    const int headingHeight = fonts(m_heightsFont).badgeMetrics.height() + 10;
    int filled = 0;
    int row = 0;
    // The row that crosses the bottom edge is counted as well: for a height of 900 and rows of 64,
    // fourteen rows reach 896 and the result is 15. A shorter list gives its whole row count.
    for (; row < rows && filled < height; ++row) {
        const QModelIndex index = model->index(row, any.column(), any.parent());
        if (index.data(SessionLibraryModel::IsGroupTitleRole).toBool()) filled += headingHeight;
        else filled += m_rowHeights.contains(row) ? m_rowHeights.value(row) : measureRow(index);
    }
    m_firstScreenRows = row;
    return row;
}

// Returns true when the list was laid out again, which makes the paint filter ask for another
// draw. Once the places match the measured heights it returns false and the redraws stop.
bool SessionRowDelegate::settleShownRows() {
    // Until sizeHint() has run for this model there is no width to measure at, and the stored rows
    // may belong to another model.
    if (m_settling || !m_view || !m_view->model() || m_heightsWidth < 0 || m_view->model() != m_model) return false;
    // Setting the scroll bar below emits valueChanged, which is connected to this method; the flag
    // stops it from entering itself and is restored on every return.
    const QScopedValueRollback settling(m_settling, true);
    const QAbstractItemModel* model = m_view->model();
    const QModelIndex root = m_view->rootIndex();
    const int rows = model->rowCount(root);
    const int bottom = m_view->viewport()->height();
    bool relaid = false;
    // A row measured again can bring others into view; a few rounds settle any list.
    for (int round = 0; round < 4; ++round) {
        int first = 0;
        // A binary search for the first row not wholly above the viewport, which works because
        // rows follow each other downwards. With rows of 64 scrolled by 640, row 9 ends at -1 and
        // the search stops at row 10. A thousand rows take about ten probes.
        for (int last = rows; first < last;) {
            const int middle = (first + last) / 2;
            if (m_view->visualRect(model->index(middle, 0, root)).bottom() < 0) first = middle + 1;
            else last = middle;
        }
        int anchor = -1;
        int anchorTop = 0;
        bool changed = false;
        for (int row = first; row < rows; ++row) {
            const QModelIndex index = model->index(row, 0, root);
            const QRect place = m_view->visualRect(index);
            if (!place.isValid() || place.top() >= bottom) break;
            const bool heading = index.data(SessionLibraryModel::IsGroupTitleRole).toBool();
            const auto known = m_rowHeights.constFind(row);
            // The row that keeps its place: the first whose height is not in question.
            if (anchor < 0 && (heading || known != m_rowHeights.cend())) {
                anchor = row;
                // The position before the new layout. If the anchor stood at 10 and stands at 42
                // afterwards, the scroll value is raised by 32.
                anchorTop = place.top();
            }
            if (heading) continue;
            const int height = known != m_rowHeights.cend() ? *known : measureRow(index);
            // A fresh measurement that equals the estimate needs no new layout, so only a
            // difference from the present place counts.
            if (height != place.height()) changed = true;
        }
        if (!changed) break;
        relaid = true;
        QScrollBar* bar = m_view->verticalScrollBar();
        // Read before the new layout, which can change the maximum. A maximum of 0 means there is
        // nothing to scroll, and that is not treated as being at the end.
        const bool atEnd = bar->maximum() > 0 && bar->value() == bar->maximum();
        // The view asks sizeHint() for the rows again, and the heights just measured are now found
        // in `m_rowHeights`.
        m_view->doItemsLayout();
        // The end of the list stays in view at the end; anywhere else the anchor keeps its place.
        if (atEnd) bar->setValue(bar->maximum());
        else if (anchor >= 0) bar->setValue(bar->value() + m_view->visualRect(model->index(anchor, 0, root)).top() - anchorTop);
    }
    return relaid;
}

// The reference is good until a call with a different base font replaces the object.
const SessionRowFonts& SessionRowDelegate::fonts(const QFont& base) const {
    if (!m_fonts || m_fonts->base != base) {
        m_fonts = std::make_shared<const SessionRowFonts>(base);
        // The word widths were measured in the previous title font.
        m_wordWidths.clear();
    }
    return *m_fonts;
}

const SessionRowColours& SessionRowDelegate::colours(const QPalette& palette) const {
    // The group is compared on its own because the same palette gives other colours when its
    // current group changes.
    if (!m_colours || m_colours->paletteKey != palette.cacheKey() || m_colours->group != palette.currentColorGroup())
        m_colours = std::make_shared<const SessionRowColours>(palette);
    return *m_colours;
}

int SessionRowDelegate::rowWidth() const {
    if (!m_view) return 220;
    // The view's spacing lies on both sides of a row: a viewport of 260 with a spacing of 2 gives
    // 256. The floor of 80 keeps a viewport that has no real size yet from giving a negative
    // width.
    return std::max(80, m_view->viewport()->width() - 2 * m_view->spacing());
}

QStringList SessionRowDelegate::badgeTexts(const QModelIndex& index, const InterfaceLanguageManager& language) {
    QStringList badges;
    const qint64 open = index.data(SessionLibraryModel::OpenActionItemCountRole).toLongLong();
    if (open >= 1) badges << QString::number(open);
    if (index.data(SessionLibraryModel::HasPendingReviewRole).toBool()) badges << language.localized(QStringLiteral("Review"));
    // The outputs mark has to stay last: layout() and paint() recognise it by its position at the
    // end of the list.
    if (index.data(SessionLibraryModel::HasArtifactsRole).toBool()) badges << QStringLiteral("\U0001F5CE");
    return badges;
}

// Works from the top down: the widths of the columns and badges, the wrapped title, the place for
// the badges, and then the rectangles. All of them are relative to the row's top left corner.
SessionRowLayout SessionRowDelegate::layout(const QModelIndex& index, const QFont& base, int rowWidth, bool heightOnly) const {
    SessionRowLayout row;
    const SessionRowFonts& look = fonts(base);
    const QFont& boldTitle = look.boldTitle;
    const QFontMetrics& titleMetrics = look.boldTitleMetrics;
    const QFontMetrics& captionMetrics = look.captionMetrics;
    const QFontMetrics& badgeMetrics = look.badgeMetrics;
    const int innerLeft = kRowOuterMargin + kRowPaddingX;
    const int innerWidth = std::max(40, rowWidth - 2 * kRowOuterMargin - 2 * kRowPaddingX);
    const int left = innerLeft + kSymbolWidth + kItemSpacing;
    // For a row 256 wide, the inner width is 256 - 10 - 20 = 226, the text starts at 15 + 14 + 9 =
    // 38, and the column is 226 - 23 = 203, ending at 241.
    const int column = std::max(20, innerWidth - kSymbolWidth - kItemSpacing);
    row.symbol = QRect(innerLeft, kRowPaddingY, kSymbolWidth, std::max(kSymbolHeight, look.symbolHeight));

    // The badges' widths, left to right; the saved-outputs mark is a square symbol.
    const QStringList badges = badgeTexts(index, m_language);
    const bool hasArtifacts = index.data(SessionLibraryModel::HasArtifactsRole).toBool();
    const int badgeHeight = badgeMetrics.height();
    std::vector<int> widths;
    int badgesWidth = 0;
    for (int i = 0; i < badges.size(); ++i) {
        const bool mark = hasArtifacts && i == badges.size() - 1;
        widths.push_back(mark ? badgeHeight - 2 : badgeMetrics.horizontalAdvance(badges[i]));
        // The gap is added only between badges: widths of 8, 40 and 11 take 8 + 45 + 16 = 69.
        badgesWidth += widths.back() + (i > 0 ? kBadgeSpacing : 0);
    }

    // The title keeps its whole column unless the badges beside it cost it nothing.
    const QString title = index.data(Qt::DisplayRole).toString();
    RowWrappedTitle whole;
    // The blank lines carry only their number, which is enough for the height. With badges the
    // real wrapping is needed, to compare the title at two widths.
    if (heightOnly && badges.isEmpty()) {
        if (const std::optional<int> lines = lineCountFromWords(title, look.boldTitleWidths, column, kMaximumTitleLines, m_wordWidths))
            whole.lines = QStringList(*lines, QString());
    }
    if (whole.lines.isEmpty()) whole = rowWrappedLines(title, boldTitle, titleMetrics, column, kMaximumTitleLines);
    RowWrappedTitle shown = whole;
    int titleWidth = column;
    row.badgePlace = SessionRowLayout::BadgePlace::title;
    if (!badges.isEmpty()) {
        const int beside = std::max(20, column - badgesWidth - kItemSpacing);
        const RowWrappedTitle narrow = rowWrappedLines(title, boldTitle, titleMetrics, beside, kMaximumTitleLines);
        // With a column of 203 and badges of 69, the title has 125 beside them. If it needs one
        // line at 203 but two at 125, the badges move elsewhere.
        if (narrow.lines.size() <= whole.lines.size() && !narrow.elided) {
            shown = narrow;
            titleWidth = beside;
        } else {
            const auto fitsBeside = [&](const QString& text) {
                return captionMetrics.horizontalAdvance(text) + kItemSpacing + badgesWidth <= column;
            };
            // The time line is tried first, and the purpose line only when the time line has no
            // room.
            if (fitsBeside(index.data(SessionLibraryModel::TimeLineRole).toString())) row.badgePlace = SessionRowLayout::BadgePlace::timeLine;
            else if (fitsBeside(index.data(SessionLibraryModel::PurposeLineRole).toString())) row.badgePlace = SessionRowLayout::BadgePlace::purposeLine;
            else row.badgePlace = SessionRowLayout::BadgePlace::ownLine;
        }
    }
    row.titleLines = shown.lines;
    row.titleLineSpacing = titleMetrics.lineSpacing();
    int y = kRowPaddingY;
    row.title = QRect(left, y, titleWidth, int(row.titleLines.size()) * row.titleLineSpacing);
    // QRect::bottom() is the last row of pixels inside, hence the + 1. One title line of 16
    // starting at 8 ends at 23, and the time line starts at 27.
    y = row.title.bottom() + 1 + kLineSpacing;
    // Tall enough for a badge as well, so badges that move onto a detail line leave the row's
    // height unchanged.
    const int captionLine = std::max(captionMetrics.lineSpacing(), badgeHeight);
    row.timeLine = QRect(left, y, column, captionLine);
    y = row.timeLine.bottom() + 1 + kLineSpacing;
    row.purposeLine = QRect(left, y, column, captionLine);
    y = row.purposeLine.bottom() + 1;

    // The badges, right-aligned on their line, centred on it.
    QRect badgeLine(left, kRowPaddingY, column, row.titleLineSpacing);
    switch (row.badgePlace) {
    case SessionRowLayout::BadgePlace::title:
        break;
    case SessionRowLayout::BadgePlace::timeLine:
        badgeLine = row.timeLine;
        // Narrowed only after `badgeLine` has copied the full rectangle; the other way round, the
        // badges would be aligned to the shortened text.
        row.timeLine.setWidth(column - badgesWidth - kItemSpacing);
        break;
    case SessionRowLayout::BadgePlace::purposeLine:
        badgeLine = row.purposeLine;
        row.purposeLine.setWidth(column - badgesWidth - kItemSpacing);
        break;
    case SessionRowLayout::BadgePlace::ownLine:
        // The one placement that adds a line, and so the one that makes the row taller.
        badgeLine = QRect(left, y + kLineSpacing, column, captionLine);
        y = badgeLine.bottom() + 1;
        break;
    }
    // In the column from 38 to 241, badges taking 69 start at 172. Widths of 8, 40 and 11 then
    // stand at 172, 185 and 230, the last ending at 241.
    int x = badgeLine.right() + 1 - badgesWidth;
    for (int i = 0; i < badges.size(); ++i) {
        const int height = hasArtifacts && i == badges.size() - 1 ? badgeHeight - 2 : badgeHeight;
        row.badges.push_back(QRect(x, badgeLine.top() + (badgeLine.height() - height) / 2, widths[std::size_t(i)], height));
        x += widths[std::size_t(i)] + kBadgeSpacing;
    }

    // The symbol can reach lower than the text when its font is large, so the deeper of the two
    // sets the height.
    row.height = std::max(y, row.symbol.bottom() + 1) + kRowPaddingY;
    row.card = QRect(kRowOuterMargin, 0, rowWidth - 2 * kRowOuterMargin, row.height);
    return row;
}

QSize SessionRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int width = rowWidth();
    // Group titles have a fixed height and return before the caches are touched; `m_rowHeights`
    // holds session rows only.
    if (index.data(SessionLibraryModel::IsGroupTitleRole).toBool())
        return QSize(width, fonts(option.font).badgeMetrics.height() + 10);
    // Both calls can empty `m_rowHeights`, so they have to come before the lookup below.
    watchModel(index.model());
    measureAt(width, option.font);
    if (const auto known = m_rowHeights.constFind(index.row()); known != m_rowHeights.cend()) return QSize(width, *known);
    // firstScreenRows() has usually just measured this row, in which case measureRow() finds its
    // height by contents and does no new layout.
    if (index.row() < firstScreenRows(index)) return QSize(width, measureRow(index));
    return QSize(width, estimatedSessionRowHeight());
}

void SessionRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette& palette = option.palette;
    const SessionRowFonts& look = fonts(option.font);
    const SessionRowColours& colour = colours(palette);
    if (index.data(SessionLibraryModel::IsGroupTitleRole).toBool()) {
        painter->setFont(look.badge);
        painter->setPen(colour.secondary);
        // Drawn in the view's coordinates, as the painter is moved to the row's corner only for
        // session rows.
        painter->drawText(option.rect.adjusted(12, 4, -12, 0), Qt::AlignLeft | Qt::AlignBottom, index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }
    // Laid out at the width the row is drawn in, which is the width its height was asked for.
    const SessionRowLayout row = layout(index, option.font, option.rect.width());
    painter->translate(option.rect.topLeft());
    const bool selected = index.data(SessionLibraryModel::IsSelectedRole).toBool();
    const QColor secondary = selected ? colour.selectedSecondary : colour.secondary;
    if (selected) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(row.card), 6, 6);
        painter->fillPath(shape, colour.selectedFill);
    }

    // Status symbol: orange for an interrupted session, the accent colour on the selected row.
    const bool interrupted = index.data(SessionLibraryModel::IsInterruptedRole).toBool();
    painter->setFont(look.symbol);
    // Being interrupted outranks being selected, so the warning colour stays visible on the
    // selected row.
    painter->setPen(interrupted ? colour.warning : (selected ? colour.accentText : secondary));
    painter->drawText(row.symbol, Qt::AlignCenter, rowStatusGlyph(index.data(SessionLibraryModel::StatusSymbolRole).toString()));

    const QStringList badges = badgeTexts(index, m_language);
    const bool hasArtifacts = index.data(SessionLibraryModel::HasArtifactsRole).toBool();
    painter->setFont(look.badge);
    for (int i = 0; i < badges.size(); ++i) {
        // The indexes match because layout() built its rectangles from the same badgeTexts() list.
        const QRect& place = row.badges[std::size_t(i)];
        if (hasArtifacts && i == badges.size() - 1) {
            // The saved-outputs mark is a drawn symbol: the document character is missing from common fonts.
            SymbolIcons::icon(QStringLiteral("x-office-document")).paint(painter, place);
            continue;
        }
        // The review badge is told apart by its localised text, so this has to use the same key as
        // badgeTexts().
        painter->setPen(badges[i] == m_language.localized(QStringLiteral("Review")) ? colour.warning : colour.accentText);
        painter->drawText(place, Qt::AlignRight | Qt::AlignVCenter, badges[i]);
    }

    const QFontMetrics& titleMetrics = selected ? look.boldTitleMetrics : look.titleMetrics;
    painter->setFont(selected ? look.boldTitle : look.title);
    painter->setPen(palette.color(QPalette::Text));
    int y = row.title.top();
    for (const QString& line : row.titleLines) {
        const QRect place(row.title.left(), y, row.title.width(), row.titleLineSpacing);
        // The lines were broken for the bolder font, so in the regular one they normally fit and
        // elidedText() returns them unchanged.
        painter->drawText(place, Qt::AlignLeft | Qt::AlignVCenter, titleMetrics.elidedText(line, Qt::ElideRight, place.width()));
        y += row.titleLineSpacing;
    }
    painter->setFont(look.caption);
    painter->setPen(secondary);
    // A detail line that shares its row with badges has already been narrowed by layout(), so its
    // text ends before them.
    for (const auto& [place, role] : {std::pair{row.timeLine, SessionLibraryModel::TimeLineRole}, std::pair{row.purposeLine, SessionLibraryModel::PurposeLineRole}})
        painter->drawText(place, Qt::AlignLeft | Qt::AlignVCenter, look.captionMetrics.elidedText(index.data(role).toString(), Qt::ElideRight, place.width()));
    painter->restore();
}

} // namespace ombrelo
