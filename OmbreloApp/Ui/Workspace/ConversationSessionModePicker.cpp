/*
 * Builds a row of exclusive buttons, one per conversation mode, and keeps it equal to the view
 * model's state. A click goes out through m_select one event-loop turn later, and sync() reads the
 * state back both before and after it. The watcher runs the same sync(), so the buttons hold no
 * mode of their own.
 */
#include "OmbreloApp/Ui/Workspace/ConversationSessionModePicker.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/ViewModelChangeWatcher.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>

namespace ombrelo {

ConversationSessionModePicker::ConversationSessionModePicker(TranslatorViewModel& viewModel, const InterfaceLanguageManager& language,
                                                             Select select, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_language(language), m_select(std::move(select)) {
    // The default choice keeps a pointer to the view model, which must outlive the picker, as
    // m_viewModel already requires.
    if (!m_select) {
        TranslatorViewModel* vm = &viewModel;
        m_select = [vm](ConversationSessionMode mode) { vm->setup().selectConversationSessionMode(mode); };
    }
    setAccessibleName(language.localized(QStringLiteral("Conversation mode")));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    for (ConversationSessionMode mode : kAllConversationSessionModes) {
        auto* segment = new QPushButton(this);
        segment->setCheckable(true);
        row->addWidget(segment, 1);
        // The button's id is the mode's enum value, which idClicked casts back and segment() uses
        // as an index into m_segments. The modes must therefore count up from 0 in the order of
        // kAllConversationSessionModes.
        m_group->addButton(segment, static_cast<int>(mode));
        m_segments.push_back(segment);
    }
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        const auto chosen = static_cast<ConversationSessionMode>(id);
        // Nothing changes until the view model has decided.
        sync();
        // The picker is the timer's context, so a choice still waiting when the picker is
        // destroyed is dropped.
        QTimer::singleShot(0, this, [this, chosen] {
            m_select(chosen);
            sync();
        });
    });
    new ViewModelChangeWatcher(viewModel, nullptr, nullptr, [this] { sync(); }, this);
    sync();
}

ConversationSessionModePicker::~ConversationSessionModePicker() = default;

QPushButton* ConversationSessionModePicker::segment(ConversationSessionMode mode) const {
    return m_segments[static_cast<std::size_t>(mode)];
}

void ConversationSessionModePicker::sync() {
    const ViewModelState& s = m_viewModel.state();
    ModePickerInput input;
    input.mode = s.setup.conversationSessionMode();
    input.isBusy = s.routing.isBusy();
    input.isProfileSwitching = s.profiles.isConversationProfileSwitching();
    input.isModeSwitching = s.routing.isConversationModeSwitching();
    input.isRunning = s.live.isRunning();
    input.languagesEqual = s.setup.sourceLanguage() == s.setup.targetLanguage();
    m_view = presentModePicker(input, m_language);
    setEnabled(m_view.isEnabled);
    setAccessibleDescription(m_view.hint);
    setToolTip(m_view.hint);
    for (const ModePickerView::Item& item : m_view.items) {
        QPushButton* button = segment(item.mode);
        button->setText(item.title);
        button->setAccessibleName(item.title);
        button->setAccessibleDescription(m_view.hint);
        button->setEnabled(item.isEnabled);
        // setChecked does not emit idClicked, so showing the mode cannot send it out again as a
        // new choice.
        button->setChecked(item.mode == m_view.selected);
    }
}

} // namespace ombrelo
