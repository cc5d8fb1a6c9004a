#pragma once

#include "OmbreloCore/Model/AppLanguage.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QPushButton>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QResizeEvent;
class QListView;
class QStackedLayout;

namespace ombrelo {

class InterfaceLanguageManager;

// The languages of a picker that pass its filter, in the caller's order.
class LanguageFilterModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdentifierRole = Qt::UserRole + 1, IsSelectedRole };
    explicit LanguageFilterModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    void setLanguages(std::vector<AppLanguage> languages, std::vector<QString> names);
    void setSelection(const std::optional<AppLanguage>& selection);
    // Recomputed on every change from the whole list: nothing is cached between two filters.
    void setQuery(const QString& query);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const AppLanguage& languageAt(int row) const { return m_languages[static_cast<std::size_t>(m_rows[static_cast<std::size_t>(row)])]; }
    int totalCount() const { return static_cast<int>(m_languages.size()); }

private:
    std::vector<AppLanguage> m_languages;
    std::vector<QString> m_names; // in the interface language
    std::vector<int> m_rows;
    std::optional<AppLanguage> m_selection;
};

// Where a popup of `popup` size opens beside `anchor` (both in screen coordinates): on the anchor's
// right, else on its left, top edges level, and always moved inside `available`.
QPoint languagePopoverPosition(const QRect& anchor, const QSize& popup, const QRect& available);

// A bordered button that shows the chosen language and opens a popover with a filter field, a
// count and the list of languages; choosing a row sets the choice and closes the popover. Three
// forms: one language, a language or "Off", and the profile editor's form with the identifier
// on the button. The title stays whole: where it and the language do not fit on one line, the
// language goes under it, and only the language is shortened.
class SearchableLanguagePicker final : public QPushButton {
    Q_OBJECT
public:
    enum class Kind { single, optional, profile };

    SearchableLanguagePicker(Kind kind, const QString& englishTitle, const InterfaceLanguageManager& language, QWidget* parent = nullptr);

    void setLanguages(std::vector<AppLanguage> languages);
    void setSelection(const std::optional<AppLanguage>& selection);
    std::optional<AppLanguage> selection() const { return m_selection; }
    void setDisabledByCaller(bool disabled);
    void setDisplaysTitle(bool displays);
    // The write of the binding: called with the chosen language (none: "Off").
    std::function<void(std::optional<AppLanguage>)> onSelect;

    bool isPopoverShown() const;
    // The popover's parts, made with the first of these calls or the first press.
    QLineEdit* filterField() { return popoverParts().m_filter; }
    QLabel* countLabel() { return popoverParts().m_count; }
    QPushButton* offRow() { return popoverParts().m_off; }
    QListView* listView() { return popoverParts().m_list; }
    LanguageFilterModel& model() { return m_model; }
    QString faceText() const; // what the button shows, for tests
    bool isStacked() const { return m_stacked; }
    QFrame* popover() { return popoverParts().m_popover; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void choose(int row);
    void chooseOff();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void press();
    // The popover is made when first needed: a window shows several pickers and seldom opens one.
    void makePopover();
    SearchableLanguagePicker& popoverParts();
    void applyFace();
    void layoutFace();
    bool showsTitle() const;
    void applyFilter(const QString& query);
    QString nameOf(const AppLanguage& language) const;

    Kind m_kind;
    QString m_title;
    const InterfaceLanguageManager& m_language;
    std::vector<AppLanguage> m_languages;
    std::optional<AppLanguage> m_selection;
    bool m_disabledByCaller = false;
    bool m_displaysTitle = true;
    QLabel* m_titleLabel;
    QLabel* m_nameLabel;
    QLabel* m_identifierLabel;
    QLabel* m_chevron;
    QString m_nameText;
    // The name's shade as last applied: quiet or not, over which palette of its parent (cache key).
    std::optional<std::pair<bool, qint64>> m_nameShade;
    bool m_stacked = false;
    QFrame* m_popover = nullptr;
    QLineEdit* m_filter = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_off = nullptr;
    QStackedLayout* m_listPages = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_noResults = nullptr;
    LanguageFilterModel m_model;
};

} // namespace ombrelo
