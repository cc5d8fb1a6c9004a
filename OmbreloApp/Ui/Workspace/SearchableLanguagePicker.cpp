/*
 * Lets the user pick a language from a filtered popover and draws the choice on the button's own
 * face with child labels. Setters store their value and go through applyFace, which refreshes
 * texts, shade and enabled state before layoutFace places and shortens them. The full name is kept
 * apart from the label, since the label may hold a shortened one. A press builds the popover on
 * first use, clears the filter and shows it beside the button. A choice is only reported through
 * onSelect; the face changes when the caller answers with setSelection.
 */
#include "OmbreloApp/Ui/Workspace/SearchableLanguagePicker.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/Ui/Workspace/WorkspaceText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

namespace ombrelo {

namespace {

// A language row: its name over its identifier, and a check mark on the current choice.
class LanguageRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Has to match the arithmetic in paint, which insets 8 px at the top and bottom and puts 2 px
    // between the lines. With line heights of 20 and 17 the row is 20 + 2 + 17 + 16 = 55 px,
    // leaving 39 px inside for both lines.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.85);
        return {100, QFontMetrics(option.font).height() + 2 + QFontMetrics(small).height() + 14 + 2};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        if (option.state & QStyle::State_MouseOver) painter->fillRect(option.rect, option.palette.color(QPalette::AlternateBase));
        const QRect inner = option.rect.adjusted(8, 7 + 1, -8, -7 - 1);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->setFont(option.font);
        const QFontMetrics metrics(option.font);
        // Both lines stop 24 px short of the right edge, which keeps them clear of the 16 px check
        // mark even on rows that have none.
        painter->drawText(QRect(inner.left(), inner.top(), inner.width() - 24, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(Qt::DisplayRole).toString());
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.85);
        painter->setFont(small);
        painter->setPen(WindowColors::text(SemanticRole::secondaryText, option.palette));
        painter->drawText(QRect(inner.left(), inner.top() + metrics.height() + 2, inner.width() - 24, QFontMetrics(small).height()),
                          Qt::AlignLeft | Qt::AlignVCenter, index.data(LanguageFilterModel::IdentifierRole).toString());
        if (index.data(LanguageFilterModel::IsSelectedRole).toBool())
            SymbolIcons::icon(QStringLiteral("object-select")).paint(painter, QRect(inner.right() - 16, inner.center().y() - 8, 16, 16));
        painter->restore();
    }
};

constexpr int kPickerMarginX = 10;
constexpr int kPickerMarginY = 4;
constexpr int kPickerGap = 8;
constexpr int kPickerChevron = 10;
constexpr int kPickerLineGap = 1;
constexpr int kPickerMinimumHeight = 28;

// Used for the size hint as well as the layout, so that both agree on what fits. A text of 49 px
// counts as 50, and an empty text counts as 0 and gets no extra pixel.
int pickerTextWidth(const QLabel* label, const QString& text) {
    return text.isEmpty() ? 0 : label->fontMetrics().horizontalAdvance(text) + 1;
}

} // namespace

// Prefers the right side of the anchor, level with its top, and falls back to the left side. For
// an anchor from 1800 to 1899, a popup 380 wide and a screen from 0 to 1919, x starts at 1900;
// 1900 + 380 exceeds 1920, so x becomes 1800 - 380 = 1420.
QPoint languagePopoverPosition(const QRect& anchor, const QSize& popup, const QRect& available) {
    int x = anchor.right() + 1;
    if (x + popup.width() > available.right() + 1) x = anchor.left() - popup.width();
    // Moves the popup back inside when neither side has room. The inner max keeps the upper bound
    // from dropping below the lower one, which std::clamp does not allow; a popup wider than the
    // screen thus starts at its left edge.
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - popup.width()));
    const int y = std::clamp(anchor.top(), available.top(), std::max(available.top(), available.bottom() + 1 - popup.height()));
    return {x, y};
}

// The two vectors run in parallel, one name for each language at the same position. m_rows maps
// visible rows to those positions and is filled with all of them here, so an earlier filter is
// lost and the caller has to apply it again.
void LanguageFilterModel::setLanguages(std::vector<AppLanguage> languages, std::vector<QString> names) {
    beginResetModel();
    m_languages = std::move(languages);
    m_names = std::move(names);
    m_rows.clear();
    for (int i = 0; i < static_cast<int>(m_languages.size()); ++i) m_rows.push_back(i);
    endResetModel();
}

void LanguageFilterModel::setSelection(const std::optional<AppLanguage>& selection) {
    m_selection = selection;
    // With no rows there is no valid first or last index to report. The whole range is sent
    // because both the old and the new choice may be in view.
    if (!m_rows.empty()) emit dataChanged(index(0), index(rowCount() - 1), {IsSelectedRole});
}

void LanguageFilterModel::setQuery(const QString& query) {
    std::vector<int> rows;
    for (int i = 0; i < static_cast<int>(m_languages.size()); ++i)
        if (m_languages[static_cast<std::size_t>(i)].matchesSearch(query)) rows.push_back(i);
    // An unchanged result skips the reset, which would make the list lose its current row and
    // scroll position at a keystroke that filters nothing further.
    if (rows == m_rows) return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int LanguageFilterModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(m_rows.size()); }

QVariant LanguageFilterModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    // Translates the visible row to a position in the full list: with m_rows holding {1, 3}, row 1
    // reads language and name 3.
    const std::size_t at = static_cast<std::size_t>(m_rows[static_cast<std::size_t>(index.row())]);
    const AppLanguage& language = m_languages[at];
    switch (role) {
    case Qt::DisplayRole: return m_names[at];
    case IdentifierRole: return language.localeIdentifier();
    // An empty selection compares unequal to a language, so no row is marked then.
    case IsSelectedRole: return m_selection == language;
    case Qt::AccessibleTextRole: return m_names[at] + QStringLiteral(", ") + language.localeIdentifier();
    default: return {};
    }
}

SearchableLanguagePicker::SearchableLanguagePicker(Kind kind, const QString& englishTitle, const InterfaceLanguageManager& language, QWidget* parent)
    : QPushButton(parent), m_kind(kind), m_title(englishTitle), m_language(language) {
    setAccessibleName(language.localized(englishTitle));
    m_titleLabel = makePlainLabel(language.localized(englishTitle), this, false);
    m_nameLabel = makePlainLabel(QString(), this, false);
    m_identifierLabel = makePlainLabel(QString(), this, false);
    WindowColors::applyText(m_identifierLabel, SemanticRole::secondaryText);
    m_chevron = new QLabel(this);
    m_chevron->setPixmap(SymbolIcons::icon(QStringLiteral("pan-up-down")).pixmap(kPickerChevron, kPickerChevron));
    // Lets clicks on the labels fall through to the button beneath, which would otherwise not be
    // pressed there.
    for (QLabel* label : {m_titleLabel, m_nameLabel, m_identifierLabel, m_chevron}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (kind == Kind::profile) m_titleLabel->hide();
    else m_identifierLabel->hide();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, this, &SearchableLanguagePicker::press);
    applyFace();
}

// Builds the popover if no press has done so yet, so that its parts exist for the caller.
SearchableLanguagePicker& SearchableLanguagePicker::popoverParts() {
    if (!m_popover) makePopover();
    return *this;
}

void SearchableLanguagePicker::makePopover() {
    const InterfaceLanguageManager& language = m_language;
    const Kind kind = m_kind;
    // The popup flag makes this a window of its own that closes on a click outside, while the
    // parent still owns it and deletes it with the button.
    m_popover = new QFrame(this, Qt::Popup);
    m_popover->setFrameShape(QFrame::StyledPanel);
    m_popover->setFixedSize(FontUnits::size(380, 420));
    m_popover->setAccessibleName(language.localized(m_title));
    auto* column = new QVBoxLayout(m_popover);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    auto* filterRow = new QHBoxLayout;
    filterRow->setSpacing(10);
    m_filter = new QLineEdit(m_popover);
    m_filter->setPlaceholderText(language.localized(QStringLiteral("Filter languages")));
    m_filter->setAccessibleName(language.localized(QStringLiteral("Filter languages")));
    filterRow->addWidget(m_filter, 1);
    m_count = makePlainLabel(QString(), m_popover, false);
    WindowColors::applyText(m_count, SemanticRole::secondaryText);
    filterRow->addWidget(m_count);
    m_count->setVisible(kind != Kind::profile);
    column->addLayout(filterRow);
    m_off = new QPushButton(m_popover);
    m_off->setFlat(true);
    m_off->setText(language.localized(QStringLiteral("Off")) + u'\n' + language.localized(QStringLiteral("Transcription only")));
    m_off->setStyleSheet(QStringLiteral("text-align: left; padding: 7px 8px;"));
    m_off->setVisible(kind == Kind::optional);
    column->addWidget(m_off);
    auto* listArea = new QWidget(m_popover);
    m_listPages = new QStackedLayout(listArea);
    m_list = new QListView(listArea);
    m_list->setModel(&m_model);
    // The view does not take ownership of a delegate, so the list is made its parent.
    m_list->setItemDelegate(new LanguageRowDelegate(m_list));
    m_list->setMouseTracking(true);
    m_list->setSpacing(1);
    // Lets the view measure one row for all; this holds because the row height depends on the font
    // alone and not on the text.
    m_list->setUniformItemSizes(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setAccessibleName(language.localized(m_title));
    m_noResults = makePlainLabel(QString(), listArea);
    m_noResults->setAlignment(Qt::AlignCenter);
    m_listPages->addWidget(m_list);
    m_listPages->addWidget(m_noResults);
    column->addWidget(listArea, 1);

    connect(m_filter, &QLineEdit::textChanged, this, &SearchableLanguagePicker::applyFilter);
    connect(m_filter, &QLineEdit::returnPressed, this, [] {}); // Return chooses nothing
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { choose(index.row()); });
    connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) { choose(index.row()); });
    connect(m_off, &QPushButton::clicked, this, &SearchableLanguagePicker::chooseOff);
    // Run once everything it touches exists, to set the count and pick the page for rows the model
    // may already hold.
    applyFilter(m_filter->text());
}

QString SearchableLanguagePicker::nameOf(const AppLanguage& language) const { return WorkspaceText::languageName(language, m_language); }

// The names are built before the list is moved into the model, while the picker keeps its own copy
// for the enabled state. Since the model comes back unfiltered, the text still in the filter field
// is applied again. A popover not built yet has no filter to restore.
void SearchableLanguagePicker::setLanguages(std::vector<AppLanguage> languages) {
    m_languages = languages;
    std::vector<QString> names;
    names.reserve(languages.size());
    for (const AppLanguage& language : languages) names.push_back(nameOf(language));
    m_model.setLanguages(std::move(languages), std::move(names));
    m_model.setSelection(m_selection);
    if (m_popover) applyFilter(m_filter->text());
    applyFace();
}

void SearchableLanguagePicker::setSelection(const std::optional<AppLanguage>& selection) {
    m_selection = selection;
    m_model.setSelection(selection);
    applyFace();
}

void SearchableLanguagePicker::setDisabledByCaller(bool disabled) {
    m_disabledByCaller = disabled;
    applyFace();
}

void SearchableLanguagePicker::setDisplaysTitle(bool displays) {
    m_displaysTitle = displays;
    applyFace();
}

bool SearchableLanguagePicker::isPopoverShown() const { return m_popover && m_popover->isVisible(); }

QString SearchableLanguagePicker::faceText() const {
    QStringList parts;
    // isHidden tells whether the label itself was hidden. isVisible would also be false while the
    // window is not on screen, and the text would then lose its parts.
    if (!m_titleLabel->isHidden()) parts << m_titleLabel->text();
    parts << m_nameText;
    if (!m_identifierLabel->isHidden()) parts << m_identifierLabel->text();
    return parts.join(u' ');
}

bool SearchableLanguagePicker::showsTitle() const { return m_kind == Kind::single || (m_kind == Kind::optional && m_displaysTitle); }

// Reverses the sums in layoutFace so that the hinted width just fits on one line. With a title of
// 60 and a name of 50 it is 20 + 50 + 8 + 10 + 60 + 8 = 156. The height follows m_stacked: for a
// line of 17 it is 45 when stacked, else 25 raised to the minimum of 28.
QSize SearchableLanguagePicker::sizeHint() const {
    int width = 2 * kPickerMarginX + pickerTextWidth(m_nameLabel, m_nameText) + kPickerGap + kPickerChevron;
    if (showsTitle()) width += pickerTextWidth(m_titleLabel, m_titleLabel->text()) + kPickerGap;
    if (m_kind == Kind::profile) width += pickerTextWidth(m_identifierLabel, m_identifierLabel->text()) + kPickerGap;
    const int line = fontMetrics().height();
    const int height = m_stacked ? 2 * kPickerMarginY + 2 + 2 * line + kPickerLineGap : 2 * kPickerMarginY + line;
    return {width, std::max(kPickerMinimumHeight, height)};
}

QSize SearchableLanguagePicker::minimumSizeHint() const {
    // The title is never cut; the language gives way.
    const int title = showsTitle() ? pickerTextWidth(m_titleLabel, m_titleLabel->text()) : fontMetrics().averageCharWidth() * 6;
    return {2 * kPickerMarginX + title + kPickerGap + kPickerChevron, sizeHint().height()};
}

void SearchableLanguagePicker::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    layoutFace();
}

void SearchableLanguagePicker::layoutFace() {
    const QRect inner = rect().adjusted(kPickerMarginX, kPickerMarginY, -kPickerMarginX, -kPickerMarginY);
    m_chevron->setGeometry(inner.right() + 1 - kPickerChevron, rect().center().y() - kPickerChevron / 2, kPickerChevron, kPickerChevron);
    // The right edge of the text, one gap before the chevron. QRect::right() is one less than left
    // plus width, hence the + 1.
    const int textRight = inner.right() + 1 - kPickerChevron - kPickerGap;
    const int textWidth = std::max(0, textRight - inner.left());
    const int line = fontMetrics().height();
    const int nameWidth = pickerTextWidth(m_nameLabel, m_nameText);
    const auto place = [](QLabel* label, int left, int top, int width, int height) { label->setGeometry(left, top, std::max(0, width), height); };
    const auto elided = [](const QLabel* label, const QString& text, int width) {
        return label->fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, width));
    };
    const int oneLineTop = rect().center().y() - line / 2;

    if (m_kind == Kind::profile) {
        const QString identifier = m_identifierLabel->text();
        const int identifierWidth = pickerTextWidth(m_identifierLabel, identifier);
        place(m_identifierLabel, textRight - identifierWidth, oneLineTop, identifierWidth, line);
        // The identifier keeps its full width and the name gets what is left, shortened when
        // needed. This can be negative on a narrow button; the helpers raise it to 0.
        const int nameRoom = textWidth - identifierWidth - (identifierWidth > 0 ? kPickerGap : 0);
        m_nameLabel->setText(elided(m_nameLabel, m_nameText, nameRoom));
        place(m_nameLabel, inner.left(), oneLineTop, nameRoom, line);
        if (m_stacked) {
            m_stacked = false;
            updateGeometry();
        }
        return;
    }

    const bool titled = showsTitle();
    const int titleWidth = titled ? pickerTextWidth(m_titleLabel, m_titleLabel->text()) : 0;
    // The title and name go on two lines once they no longer fit beside each other. At a button
    // width of 156 the text has 118 px and 60 + 8 + 50 = 118 still fits; at 155 it stacks.
    const bool stacked = titled && titleWidth + kPickerGap + nameWidth > textWidth;
    // The height hint depends on m_stacked, so the parent layout is told, but only on a change.
    // The test looks at widths alone, so the new height does not flip it back.
    if (stacked != m_stacked) {
        m_stacked = stacked;
        updateGeometry();
    }
    if (stacked) {
        const int top = rect().center().y() - (2 * line + kPickerLineGap) / 2;
        place(m_titleLabel, inner.left(), top, std::min(titleWidth, textWidth), line);
        m_nameLabel->setText(elided(m_nameLabel, m_nameText, textWidth));
        place(m_nameLabel, inner.left(), top + line + kPickerLineGap, textWidth, line);
        return;
    }
    if (titled) place(m_titleLabel, inner.left(), oneLineTop, titleWidth, line);
    const int nameRoom = textWidth - (titled ? titleWidth + kPickerGap : 0);
    const QString shown = elided(m_nameLabel, m_nameText, nameRoom);
    // The box shrinks to the shortened text, so the name ends right beside the chevron instead of
    // starting at the left of its room.
    const int shownWidth = std::min(nameRoom, pickerTextWidth(m_nameLabel, shown));
    m_nameLabel->setText(shown);
    place(m_nameLabel, textRight - shownWidth, oneLineTop, shownWidth, line);
}

void SearchableLanguagePicker::applyFace() {
    const QString name = m_selection ? nameOf(*m_selection) : m_language.localized(QStringLiteral("Off"));
    m_nameText = name;
    m_nameLabel->setText(name);
    // Grey for the single kind in all cases and for the optional kind while it is off; the profile
    // kind keeps the normal text colour.
    const bool quiet = m_kind == Kind::single || (m_kind == Kind::optional && !m_selection);
    // Shaded again only when the shade or the palette under it changed: each shading repaints the name,
    // and the face is applied at every refresh of its screen.
    const std::pair<bool, qint64> shade{quiet, m_nameLabel->parentWidget() ? m_nameLabel->parentWidget()->palette().cacheKey() : 0};
    if (m_nameShade != shade) {
        m_nameShade = shade;
        // Dropping the label's own palette first brings back the inherited colour, without which a
        // name once greyed would stay so.
        m_nameLabel->setPalette(QPalette());
        if (quiet) WindowColors::applyText(m_nameLabel, SemanticRole::secondaryText);
    }
    m_identifierLabel->setText(m_selection ? m_selection->localeIdentifier() : QString());
    if (m_kind == Kind::optional) m_titleLabel->setVisible(m_displaysTitle);
    setAccessibleDescription(name);
    // An empty list disables the single and profile kinds, as there is nothing to choose. The
    // optional kind stays usable because Off can still be picked. The profile kind does not look
    // at the caller's flag.
    switch (m_kind) {
    case Kind::single: setEnabled(!m_disabledByCaller && !m_languages.empty()); break;
    case Kind::optional: setEnabled(!m_disabledByCaller); break;
    case Kind::profile: setEnabled(!m_languages.empty()); break;
    }
    updateGeometry();
    // Comes last because it shortens the full name that was put into the label above, and because
    // it needs the title's current text and kind.
    layoutFace();
}

void SearchableLanguagePicker::press() {
    if (!m_popover) makePopover();
    m_filter->clear();
    // A second press closes an open popover, except for the profile kind, which goes on to place
    // and show it again.
    if (m_kind != Kind::profile && m_popover->isVisible()) {
        m_popover->hide();
        return;
    }
    // Clearing a field that is already empty sends no signal, so the unfiltered state is applied
    // here explicitly.
    applyFilter(QString());
    const QScreen* shownOn = screen();
    const QRect anchor(mapToGlobal(QPoint(0, 0)), size());
    // Without a screen the area is one popup in size at the button's corner, so the clamping puts
    // the popover exactly there.
    const QRect available = shownOn ? shownOn->availableGeometry() : QRect(anchor.topLeft(), m_popover->size());
    m_popover->move(languagePopoverPosition(anchor, m_popover->size(), available));
    m_popover->show();
    m_filter->setFocus();
}

void SearchableLanguagePicker::applyFilter(const QString& query) {
    m_model.setQuery(query);
    m_count->setText(m_language.localizedFormat(QStringLiteral("%lld of %lld"),
                                                {static_cast<qint64>(m_model.rowCount()), static_cast<qint64>(m_model.totalCount())}));
    m_count->setAccessibleName(m_count->text());
    if (m_model.rowCount() == 0) {
        // A query of blanks alone is not quoted in the message, which falls back to the general
        // text.
        m_noResults->setText(query.trimmed().isEmpty() ? m_language.localized(QStringLiteral("No Results"))
                                                       : m_language.localizedFormat(QStringLiteral("No Results for “%@”"), {query}));
        m_listPages->setCurrentWidget(m_noResults);
    } else {
        m_listPages->setCurrentWidget(m_list);
    }
}

void SearchableLanguagePicker::choose(int row) {
    if (row < 0 || row >= m_model.rowCount()) return;
    // A copy taken before the callback, which may hand in new languages or a new selection and so
    // reset the model under the row.
    const AppLanguage chosen = m_model.languageAt(row);
    if (onSelect) onSelect(chosen);
    if (m_popover) m_popover->hide();
}

void SearchableLanguagePicker::chooseOff() {
    // Off is a valid answer for the optional kind alone; it is reported as an empty value.
    if (m_kind != Kind::optional) return;
    if (onSelect) onSelect(std::nullopt);
    if (m_popover) m_popover->hide();
}

} // namespace ombrelo
