#pragma once

#include "OmbreloApp/Ui/Workspace/WorkspacePresenters.h"

#include <QWidget>
#include <functional>

class QButtonGroup;
class QPushButton;

namespace ombrelo {

class InterfaceLanguageManager;
class TranslatorViewModel;

// The segmented choice of the conversation mode. It always shows the view model's mode: a choice
// is handed to the view model on the next turn, and the picker reads the mode back afterwards, so
// a refused choice snaps back.
class ConversationSessionModePicker final : public QWidget {
    Q_OBJECT
public:
    using Select = std::function<void(ConversationSessionMode)>;
    // `select` empty: the view model's own choice of mode.
    ConversationSessionModePicker(TranslatorViewModel& viewModel, const InterfaceLanguageManager& language, Select select = {},
                                  QWidget* parent = nullptr);
    ~ConversationSessionModePicker() override;

    void sync();
    QPushButton* segment(ConversationSessionMode mode) const;
    const ModePickerView& view() const noexcept { return m_view; }

private:
    TranslatorViewModel& m_viewModel;
    const InterfaceLanguageManager& m_language;
    Select m_select;
    ModePickerView m_view;
    QButtonGroup* m_group;
    std::vector<QPushButton*> m_segments;
};

} // namespace ombrelo
