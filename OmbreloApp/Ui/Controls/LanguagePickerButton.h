#pragma once

#include "OmbreloCore/Model/AppLanguage.h"

#include <QPushButton>
#include <functional>
#include <optional>
#include <vector>

class QFrame;
class QLineEdit;
class QListWidget;

namespace ombrelo {

class InterfaceLanguageManager;

// A bordered button with a title, the chosen language's name and an up-down chevron; pressing it
// opens a list of the offered languages with a filter field. Choosing a row hands the language to
// `choose` and closes the list; the button then shows whatever it is given next (`setSelection`),
// so a refused choice springs back. With `offersOff` the list begins with "Off" (no language).
// The title is the accessible name.
class LanguagePickerButton final : public QPushButton {
    Q_OBJECT
public:
    using Choose = std::function<void(std::optional<AppLanguage>)>;

    LanguagePickerButton(const QString& title, bool offersOff, const InterfaceLanguageManager& language, Choose choose,
                         QWidget* parent = nullptr);
    ~LanguagePickerButton() override;

    void setTitle(const QString& title);
    void setOptions(std::vector<AppLanguage> languages);
    void setSelection(std::optional<AppLanguage> selection);
    const std::optional<AppLanguage>& selection() const { return m_selection; }
    const std::vector<AppLanguage>& options() const { return m_options; }

    // The open list, if any (tests and the end-to-end steps reach its rows by name).
    QFrame* popup() const { return m_popup; }
    void openList();
    void chooseRow(int row); // row in the shown (filtered) list

private:
    void updateText();
    void fillList(const QString& filter);

    QString m_title;
    bool m_offersOff;
    const InterfaceLanguageManager& m_language;
    Choose m_choose;
    std::vector<AppLanguage> m_options;
    std::optional<AppLanguage> m_selection;
    QFrame* m_popup = nullptr;
    QLineEdit* m_filter = nullptr;
    QListWidget* m_list = nullptr;
    std::vector<std::optional<AppLanguage>> m_shown;
};

} // namespace ombrelo
