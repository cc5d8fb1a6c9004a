#include "OmbreloApp/Ui/Workspace/SearchableLanguagePicker.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Workspace/WorkspaceText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace ombrelo {

namespace {

// A language row: its name over its identifier, and a check mark on the current choice.
class LanguageRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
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
        painter->drawText(QRect(inner.left(), inner.top(), inner.width() - 24, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(Qt::DisplayRole).toString());
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.85);
        painter->setFont(small);
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        painter->drawText(QRect(inner.left(), inner.top() + metrics.height() + 2, inner.width() - 24, QFontMetrics(small).height()),
                          Qt::AlignLeft | Qt::AlignVCenter, index.data(LanguageFilterModel::IdentifierRole).toString());
        if (index.data(LanguageFilterModel::IsSelectedRole).toBool())
            SymbolIcons::icon(QStringLiteral("checkmark")).paint(painter, QRect(inner.right() - 16, inner.center().y() - 8, 16, 16));
        painter->restore();
    }
};

} // namespace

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
    if (!m_rows.empty()) emit dataChanged(index(0), index(rowCount() - 1), {IsSelectedRole});
}

void LanguageFilterModel::setQuery(const QString& query) {
    std::vector<int> rows;
    for (int i = 0; i < static_cast<int>(m_languages.size()); ++i)
        if (m_languages[static_cast<std::size_t>(i)].matchesSearch(query)) rows.push_back(i);
    if (rows == m_rows) return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int LanguageFilterModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(m_rows.size()); }

QVariant LanguageFilterModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const std::size_t at = static_cast<std::size_t>(m_rows[static_cast<std::size_t>(index.row())]);
    const AppLanguage& language = m_languages[at];
    switch (role) {
    case Qt::DisplayRole: return m_names[at];
    case IdentifierRole: return language.localeIdentifier();
    case IsSelectedRole: return m_selection == language;
    case Qt::AccessibleTextRole: return m_names[at] + QStringLiteral(", ") + language.localeIdentifier();
    default: return {};
    }
}

SearchableLanguagePicker::SearchableLanguagePicker(Kind kind, const QString& englishTitle, const InterfaceLanguageManager& language, QWidget* parent)
    : QPushButton(parent), m_kind(kind), m_title(englishTitle), m_language(language) {
    setAccessibleName(language.localized(englishTitle));
    auto* face = new QHBoxLayout(this);
    face->setContentsMargins(10, 4, 10, 4);
    face->setSpacing(8);
    m_titleLabel = makePlainLabel(language.localized(englishTitle), this, false);
    m_nameLabel = makePlainLabel(QString(), this, false);
    m_identifierLabel = makePlainLabel(QString(), this, false);
    m_identifierLabel->setForegroundRole(QPalette::PlaceholderText);
    auto* chevron = new QLabel(this);
    chevron->setPixmap(SymbolIcons::icon(QStringLiteral("chevron.up.chevron.down")).pixmap(10, 10));
    for (QLabel* label : {m_titleLabel, m_nameLabel, m_identifierLabel, chevron}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (kind == Kind::profile) {
        m_titleLabel->hide();
        face->addWidget(m_nameLabel);
        face->addStretch(1);
        face->addWidget(m_identifierLabel);
    } else {
        m_identifierLabel->hide();
        face->addWidget(m_titleLabel);
        face->addStretch(1);
        face->addWidget(m_nameLabel);
    }
    face->addWidget(chevron);
    setMinimumHeight(28);

    m_popover = new QFrame(this, Qt::Popup);
    m_popover->setFrameShape(QFrame::StyledPanel);
    m_popover->setFixedSize(380, 420);
    m_popover->setAccessibleName(language.localized(englishTitle));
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
    m_count->setForegroundRole(QPalette::PlaceholderText);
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
    m_list->setItemDelegate(new LanguageRowDelegate(m_list));
    m_list->setMouseTracking(true);
    m_list->setSpacing(1);
    m_list->setUniformItemSizes(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setAccessibleName(language.localized(englishTitle));
    m_noResults = makePlainLabel(QString(), listArea);
    m_noResults->setAlignment(Qt::AlignCenter);
    m_listPages->addWidget(m_list);
    m_listPages->addWidget(m_noResults);
    column->addWidget(listArea, 1);

    connect(this, &QPushButton::clicked, this, &SearchableLanguagePicker::press);
    connect(m_filter, &QLineEdit::textChanged, this, &SearchableLanguagePicker::applyFilter);
    connect(m_filter, &QLineEdit::returnPressed, this, [] {}); // Return chooses nothing
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { choose(index.row()); });
    connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) { choose(index.row()); });
    connect(m_off, &QPushButton::clicked, this, &SearchableLanguagePicker::chooseOff);
    applyFace();
}

QString SearchableLanguagePicker::nameOf(const AppLanguage& language) const { return WorkspaceText::languageName(language, m_language); }

void SearchableLanguagePicker::setLanguages(std::vector<AppLanguage> languages) {
    m_languages = languages;
    std::vector<QString> names;
    names.reserve(languages.size());
    for (const AppLanguage& language : languages) names.push_back(nameOf(language));
    m_model.setLanguages(std::move(languages), std::move(names));
    m_model.setSelection(m_selection);
    applyFilter(m_filter->text());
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

bool SearchableLanguagePicker::isPopoverShown() const { return m_popover->isVisible(); }

QString SearchableLanguagePicker::faceText() const {
    QStringList parts;
    for (const QLabel* label : {m_titleLabel, m_nameLabel, m_identifierLabel})
        if (!label->isHidden()) parts << label->text();
    return parts.join(u' ');
}

void SearchableLanguagePicker::applyFace() {
    const QString name = m_selection ? nameOf(*m_selection) : m_language.localized(QStringLiteral("Off"));
    m_nameLabel->setText(name);
    m_nameLabel->setForegroundRole(m_kind == Kind::single || (m_kind == Kind::optional && !m_selection) ? QPalette::PlaceholderText
                                                                                                        : QPalette::WindowText);
    m_identifierLabel->setText(m_selection ? m_selection->localeIdentifier() : QString());
    if (m_kind == Kind::optional) m_titleLabel->setVisible(m_displaysTitle);
    setAccessibleDescription(name);
    switch (m_kind) {
    case Kind::single: setEnabled(!m_disabledByCaller && !m_languages.empty()); break;
    case Kind::optional: setEnabled(!m_disabledByCaller); break;
    case Kind::profile: setEnabled(!m_languages.empty()); break;
    }
}

void SearchableLanguagePicker::press() {
    m_filter->clear();
    if (m_kind != Kind::profile && m_popover->isVisible()) {
        m_popover->hide();
        return;
    }
    applyFilter(QString());
    m_popover->move(mapToGlobal(QPoint(width(), 0)));
    m_popover->show();
    m_filter->setFocus();
}

void SearchableLanguagePicker::applyFilter(const QString& query) {
    m_model.setQuery(query);
    m_count->setText(m_language.localizedFormat(QStringLiteral("%lld of %lld"),
                                                {static_cast<qint64>(m_model.rowCount()), static_cast<qint64>(m_model.totalCount())}));
    m_count->setAccessibleName(m_count->text());
    if (m_model.rowCount() == 0) {
        m_noResults->setText(m_language.localizedFormat(QStringLiteral("No Results for “%@”"), {query}));
        m_listPages->setCurrentWidget(m_noResults);
    } else {
        m_listPages->setCurrentWidget(m_list);
    }
}

void SearchableLanguagePicker::choose(int row) {
    if (row < 0 || row >= m_model.rowCount()) return;
    const AppLanguage chosen = m_model.languageAt(row);
    if (onSelect) onSelect(chosen);
    m_popover->hide();
}

void SearchableLanguagePicker::chooseOff() {
    if (m_kind != Kind::optional) return;
    if (onSelect) onSelect(std::nullopt);
    m_popover->hide();
}

} // namespace ombrelo
