/*
 * Asks whether error reports may carry detailed diagnostics, and ties the sheet's life to a flag
 * in the view model's setup state. The two answer buttons record a choice and do not hide the
 * sheet themselves. The host compares the flag with its own pointer in sync(), shows a sheet when
 * one is wanted and removes it when it no longer is. Both classes keep a reference to the window
 * context, which has to outlive them.
 */
#include "OmbreloApp/Ui/Settings/DetailedDiagnosticsPrompt.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Settings/PrivacySettingsPage.h"
#include "OmbreloApp/Ui/Settings/SettingsPage.h"
#include "OmbreloApp/Ui/Settings/SettingsPresenters.h"
#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/ViewModelChangeWatcher.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ombrelo {

DetailedDiagnosticsPromptSheet::DetailedDiagnosticsPromptSheet(MainWindowContext& window, QWidget* parent) : QDialog(parent), m_window(window) {
    InterfaceLanguageManager& language = window.interfaceLanguage;
    const QString title = language.localized(QStringLiteral("Share diagnostics?"));
    setWindowTitle(title);
    setAccessibleName(title);
    setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* question = new QWidget(this);
    auto* questionColumn = new QVBoxLayout(question);
    questionColumn->setContentsMargins(24, 24, 24, 24);
    questionColumn->setSpacing(18);
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    auto* tile = new QLabel(question);
    tile->setPixmap(SymbolIcons::icon(QStringLiteral("security-high")).pixmap(32, 32));
    tile->setFixedSize(48, 48);
    tile->setAlignment(Qt::AlignCenter);
    row->addWidget(tile, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(8);
    QLabel* heading = makePlainLabel(title, question, false);
    QFont big = heading->font();
    // Scaling the label's own size keeps the heading in proportion to the user's font: 10 pt
    // becomes 14 pt.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    heading->setFont(big);
    texts->addWidget(heading);
    QLabel* explanation = makePlainLabel(
        language.localized(QStringLiteral("OmbriAI can send automatic error reports when something fails. Minimal reports are always used for reliability; "
                                          "detailed diagnostics add sanitized error messages, selected device names, and request correlation.")),
        question);
    settingsSecondary(explanation, false);
    texts->addWidget(explanation);
    row->addLayout(texts, 1);
    questionColumn->addLayout(row);
    auto* note = new QHBoxLayout();
    note->setSpacing(6);
    note->addWidget(settingsIconLabel(QStringLiteral("check-shield-filled"), 14, question), 0, Qt::AlignTop);
    QLabel* noteText = makePlainLabel(
        language.localized(QStringLiteral("Audio, transcripts, translations, and conversation context are never included in automatic error reports.")), question);
    settingsSecondary(noteText, false);
    note->addWidget(noteText, 1);
    questionColumn->addLayout(note);
    column->addWidget(question);
    // Height beyond the texts' own goes below them, never between the paragraphs.
    column->addStretch(1);
    auto* divider = new DividerLine(this);
    column->addWidget(divider);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(24, 24, 24, 24);
    buttons->setSpacing(12);
    m_policy = new QPushButton(SymbolIcons::icon(QStringLiteral("web-browser")), language.localized(QStringLiteral("Privacy policy")), this);
    m_policy->setAccessibleName(language.localized(QStringLiteral("Privacy policy")));
    // Push buttons in a dialog are auto-default, so the focused one would take Return. With that
    // turned off here and on m_detailed, Return goes to m_minimal even while another button has
    // the focus.
    m_policy->setAutoDefault(false);
    // Without an address for the page the button stays visible but disabled; the click handler
    // looks the address up again before opening it.
    m_policy->setEnabled(settingsSiteURL(QStringLiteral("privacy")).has_value());
    buttons->addWidget(m_policy);
    buttons->addStretch(1);
    m_minimal = new QPushButton(language.localized(QStringLiteral("Use minimal reports")), this);
    m_minimal->setAccessibleName(language.localized(QStringLiteral("Use minimal reports")));
    // The choice that shares less is the default and holds the keyboard focus.
    m_minimal->setDefault(true);
    buttons->addWidget(m_minimal);
    m_detailed = new QPushButton(SymbolIcons::icon(QStringLiteral("emblem-default")), language.localized(QStringLiteral("Share detailed diagnostics")), this);
    m_detailed->setAccessibleName(language.localized(QStringLiteral("Share detailed diagnostics")));
    m_detailed->setAutoDefault(false);
    buttons->addWidget(m_detailed);
    column->addLayout(buttons);

    // A readable line length, and the height its texts take at that width: a fixed height either
    // clipped a larger font or opened gaps between the paragraphs at the usual one.
    const int width = std::max(FontUnits::px(540), minimumSizeHint().width());
    const int height = heightForWidth(width);
    setMinimumSize(width, height);
    resize(width, height);

    // The handlers copy this pointer, so they do not depend on the constructor's locals, but the
    // view model must outlive the sheet.
    TranslatorViewModel* vm = &window.viewModel;
    m_minimal->setFocus(Qt::OtherFocusReason);
    connect(m_minimal, &QPushButton::clicked, this, [vm] { recordDetailedDiagnosticsChoice(*vm, false); });
    connect(m_detailed, &QPushButton::clicked, this, [vm] { recordDetailedDiagnosticsChoice(*vm, true); });
    connect(m_policy, &QPushButton::clicked, this, [vm] {
        if (const std::optional<QUrl> url = settingsSiteURL(QStringLiteral("privacy")))
            if (const auto workspace = vm->services().workspace) workspace->openURL(*url);
    });
}

// QDialog calls this for Escape, which counts as the minimal answer. The base version is not
// called, since it would hide the sheet behind the host's back; sync() takes it down once the flag
// is cleared.
void DetailedDiagnosticsPromptSheet::reject() { recordDetailedDiagnosticsChoice(m_window.viewModel, false); }

// Closing from the title bar records nothing: the event is refused while the flag is set and
// accepted after that.
void DetailedDiagnosticsPromptSheet::closeEvent(QCloseEvent* event) {
    // Not dismissed but by an answer.
    if (m_window.viewModel.state().setup.isDetailedDiagnosticsPromptPresented()) event->ignore();
    else event->accept();
}

DetailedDiagnosticsPromptHost::DetailedDiagnosticsPromptHost(MainWindowContext& window, QWidget* parent)
    : QObject(parent), m_window(window), m_parent(parent) {
    new ViewModelChangeWatcher(window.viewModel, nullptr, nullptr, [this] { sync(); }, this);
    // Covers a flag that was already set before the watcher existed.
    sync();
}

// The sheet is a child of m_parent, not of this host, so it would otherwise outlive the host. If
// the parent has deleted it first, the QPointer is null and the delete does nothing.
DetailedDiagnosticsPromptHost::~DetailedDiagnosticsPromptHost() { delete m_prompt.data(); }

// Safe to repeat: when flag and pointer already agree, neither branch runs, so unrelated view
// model changes cost only a check.
void DetailedDiagnosticsPromptHost::sync() {
    const bool wanted = m_window.viewModel.state().setup.isDetailedDiagnosticsPromptPresented();
    if (wanted && !m_prompt) {
        m_prompt = new DetailedDiagnosticsPromptSheet(m_window, m_parent);
        m_prompt->show();
    } else if (!wanted && m_prompt) {
        m_prompt->hide();
        // Deletion waits for the event loop because this call may come from a click handler of the
        // sheet itself.
        m_prompt->deleteLater();
        // The QPointer would stay set until the delayed deletion happens, and a new request in
        // that gap would show nothing.
        m_prompt = nullptr;
    }
}

} // namespace ombrelo
