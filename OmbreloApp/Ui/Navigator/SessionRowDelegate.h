#pragma once

#include <QFont>
#include <QRect>
#include <QHash>
#include <QPointer>
#include <QStyledItemDelegate>

#include <memory>
#include <vector>

class QListView;

namespace ombrelo {

class InterfaceLanguageManager;
struct SessionRowFonts;
struct SessionRowColours;

// Where a saved session's row puts its parts, in the row's own coordinates, for one width and font.
// The list's row height and the drawing both come from it, so a row is exactly as tall as what it
// paints.
struct SessionRowLayout {
    // Where the badges stand: beside the title (the usual place), or, when the title would need
    // more lines or be cut beside them, at the end of a detail line that still shows whole, or on
    // a line of their own.
    enum class BadgePlace { title, timeLine, purposeLine, ownLine };

    int height = 0;
    QRect card;
    QRect symbol;
    // Broken in the selected row's bolder font whether the row is selected or not, so choosing a
    // row never reflows it or changes its height.
    QStringList titleLines;
    QRect title; // the column of the title's lines
    int titleLineSpacing = 0;
    QRect timeLine;
    QRect purposeLine;
    BadgePlace badgePlace = BadgePlace::title;
    std::vector<QRect> badges; // in the order of `badgeTexts`
};

// Draws the navigator's rows: a group's title in small capitals, or a saved session with its
// status symbol, title (up to three lines), time and profile, purpose and participant, and its
// badges (open action items, pending review, saved outputs).
// Only the rows that show are measured: the first screen's when the list is laid out, the others as a
// scroll or a change brings them into the viewport (laid out again before they are drawn, the row at
// the top kept in place). Until then a session's row counts as high as the measured ones on average, so a
// library's start costs what its first screen costs, whatever its size.
class SessionRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    SessionRowDelegate(QListView* view, const InterfaceLanguageManager& language);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // What a row's badges read, left to right ("3", "Review", the outputs mark).
    static QStringList badgeTexts(const QModelIndex& index, const InterfaceLanguageManager& language);

    // A saved session's row laid out at this width (the list's rows are as wide as its viewport).
    // The title wraps in its column, up to three lines, the last elided only when even those do
    // not hold it (the tooltip and the accessible name carry the whole title).
    // `heightOnly`: only the height is asked for, and the title's lines may be left blank.
    SessionRowLayout layout(const QModelIndex& index, const QFont& base, int rowWidth, bool heightOnly = false) const;
    static constexpr int kMaximumTitleLines = 3;

    // Rows whose height has been measured for the present width, font and contents.
    int measuredRowCount() const { return int(m_rowHeights.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int rowWidth() const;
    // Forgets every measured height when the width or font changed.
    void measureAt(int width, const QFont& font) const;
    int measureRow(const QModelIndex& index) const;
    // How many rows from the top fill a screen (measured on the way); the layout measures those.
    int firstScreenRows(const QModelIndex& any) const;
    int estimatedSessionRowHeight() const;
    void watchModel(const QAbstractItemModel* model) const;
    // Measures the rows in the viewport and lays the list out again when one differs from its place.
    bool settleShownRows();
    // The rows' fonts and metrics for this base font, and their colours for this palette, made once.
    const SessionRowFonts& fonts(const QFont& base) const;
    const SessionRowColours& colours(const QPalette& palette) const;

    QListView* m_view;
    QObject* m_viewport = nullptr;
    const InterfaceLanguageManager& m_language;
    // Row heights by what decides them, for the width and font they were measured at: the list
    // asks for every row's height again whenever it lays itself out (several times as it first
    // shows), and measuring a thousand titles takes a frame or two.
    mutable QHash<size_t, int> m_heights;
    mutable int m_heightsWidth = -1;
    mutable QFont m_heightsFont;
    mutable QHash<QString, qreal> m_wordWidths; // in the title's font, by word
    mutable QHash<int, int> m_rowHeights;       // by row, for the rows measured since the rows last changed
    mutable int m_firstScreenRows = -1;
    mutable int m_estimate = 0;
    mutable qsizetype m_estimateFrom = 0; // how many measured rows the estimate averages
    mutable QPointer<const QAbstractItemModel> m_model;
    bool m_settling = false;
    // A font made for each row held its own copy of the font's engine lookup, which cost a
    // thousand rows' layout a third of its time.
    mutable std::shared_ptr<const SessionRowFonts> m_fonts;
    mutable std::shared_ptr<const SessionRowColours> m_colours;
};

} // namespace ombrelo
