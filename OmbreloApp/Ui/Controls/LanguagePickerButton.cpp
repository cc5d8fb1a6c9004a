#include "OmbreloApp/Ui/Controls/LanguagePickerButton.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Controls/SessionControlsPresenter.h"
#include "OmbreloCore/Foundation/Text.h"

#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace ombrelo {

LanguagePickerButton::LanguagePickerButton(const QString& title, bool offersOff, const InterfaceLanguageManager& language, Choose choose,
                                           QWidget* parent)
    : QPushButton(parent), m_offersOff(offersOff), m_language(language), m_choose(std::move(choose)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("text-align: left; padding: 4px 8px;"));
    connect(this, &QPushButton::clicked, this, &LanguagePickerButton::openList);
    setTitle(title);
}

LanguagePickerButton::~LanguagePickerButton() { delete m_popup; }

void LanguagePickerButton::setTitle(const QString& title) {
    m_title = title;
    setAccessibleName(title);
    updateText();
}

void LanguagePickerButton::setOptions(std::vector<AppLanguage> languages) { m_options = std::move(languages); }

void LanguagePickerButton::setSelection(std::optional<AppLanguage> selection) {
    m_selection = std::move(selection);
    updateText();
}

void LanguagePickerButton::updateText() {
    const QString name = m_selection ? SessionControlsPresenter::languageDisplayName(*m_selection, m_language)
                                     : m_language.localized(QStringLiteral("Off"));
    // Button texts read "&" as a mnemonic.
    QString shown = m_title + QStringLiteral("\n") + name + QStringLiteral("  \u21c5");
    shown.replace(u'&', QStringLiteral("&&"));
    setText(shown);
    setAccessibleDescription(name);
    setMinimumHeight(fontMetrics().height() * 2 + 12);
}

void LanguagePickerButton::openList() {
    if (!m_popup) {
        m_popup = new QFrame(nullptr, Qt::Popup);
        m_popup->setFrameShape(QFrame::StyledPanel);
        m_popup->setAccessibleName(m_title);
        auto* column = new QVBoxLayout(m_popup);
        column->setContentsMargins(8, 8, 8, 8);
        m_filter = new QLineEdit(m_popup);
        m_filter->setPlaceholderText(m_language.localized(QStringLiteral("Filter languages")));
        m_filter->setAccessibleName(m_language.localized(QStringLiteral("Filter languages")));
        m_list = new QListWidget(m_popup);
        m_list->setAccessibleName(m_title);
        column->addWidget(m_filter);
        column->addWidget(m_list);
        connect(m_filter, &QLineEdit::textChanged, this, &LanguagePickerButton::fillList);
        connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { chooseRow(m_list->row(item)); });
        connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { chooseRow(m_list->row(item)); });
    }
    m_filter->clear();
    fillList(QString());
    m_popup->resize(std::max(width(), 260), 320);
    m_popup->move(mapToGlobal(QPoint(0, height())));
    m_popup->show();
    m_filter->setFocus();
}

void LanguagePickerButton::fillList(const QString& filter) {
    m_list->clear();
    m_shown.clear();
    const QString needle = Text::searchFold(Text::trimmed(filter));
    if (m_offersOff && needle.isEmpty()) {
        auto* off = new QListWidgetItem(m_language.localized(QStringLiteral("Off")) + QStringLiteral(" \u2014 ") +
                                        m_language.localized(QStringLiteral("Transcription only")));
        m_list->addItem(off);
        m_shown.push_back(std::nullopt);
    }
    for (const AppLanguage& option : m_options) {
        const QString name = SessionControlsPresenter::languageDisplayName(option, m_language);
        if (!needle.isEmpty() && !Text::searchFold(name).contains(needle) && !option.matchesSearch(filter)) continue;
        auto* item = new QListWidgetItem(name);
        if (m_selection == option) item->setSelected(true);
        m_list->addItem(item);
        m_shown.push_back(option);
    }
}

void LanguagePickerButton::chooseRow(int row) {
    if (row < 0 || row >= static_cast<int>(m_shown.size())) return;
    const std::optional<AppLanguage> chosen = m_shown[static_cast<std::size_t>(row)];
    if (m_popup) m_popup->hide();
    if (m_choose) m_choose(chosen);
}

} // namespace ombrelo
