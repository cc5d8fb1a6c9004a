/*
 * Shows the selected session's generated output and keeps it current while the sheet is open. The
 * constructor builds widgets without their texts; render() takes a snapshot of the view model and
 * window operations, has the presenter turn it into a view, and writes that view to the widgets if
 * it differs from the last one. The change watcher calls render() again later. Choosing a menu
 * entry changes nothing here directly: it calls a window operation, and the new output arrives by
 * way of the view model.
 */
#include "OmbreloApp/Ui/Sheets/SavedOutputsSheet.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Sheets/SavedOutputMarkdown.h"
#include "OmbreloApp/Ui/Window/MenuButton.h"
#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/ViewModelChangeWatcher.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/Ui/Window/WindowOperations.h"
#include "OmbreloApp/Ui/Window/PlainText.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloCore/Desktop/Workspace.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace ombrelo {

namespace {

// The text starts empty because render() sets it; size and weight are fixed here, with `scale`
// applied to the label's own font size.
QLabel* savedOutputsLabel(QWidget* parent, double scale, QFont::Weight weight) {
    QLabel* label = makePlainLabel({}, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

} // namespace

// The environment is copied, as render() and the Done button use it long after the constructor
// returns. The window is held by reference and has to outlive the sheet.
SavedOutputsSheet::SavedOutputsSheet(MainWindowContext& window, const SheetEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_window(window), m_environment(environment) {
    setAccessibleName(QStringLiteral("Saved outputs"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(22, 22, 22, 22);
    header->setSpacing(12);
    auto* tile = new QLabel(this);
    tile->setObjectName(QStringLiteral("savedOutputsTile"));
    tile->setFixedSize(42, 42);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("#savedOutputsTile { border-radius: 10px; background-color: %1; }").arg(WindowColors::css(WindowColors::tint(SemanticRole::accent, palette(), 0.14))));
    // If there is no icon, the tile remains as a plain coloured square.
    if (const QIcon icon = SymbolIcons::icon(QStringLiteral("x-office-document")); !icon.isNull()) tile->setPixmap(icon.pixmap(22, 22));
    header->addWidget(tile);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = savedOutputsLabel(this, 1.4, QFont::DemiBold);
    m_subtitle = savedOutputsLabel(this, 0.85, QFont::Normal);
    WindowColors::applyText(m_subtitle, SemanticRole::secondaryText);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    m_menuButton = makeMenuButton(this, true);
    header->addWidget(m_menuButton);
    m_done = new QPushButton(this);
    header->addWidget(m_done);
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_environment.dismiss) m_environment.dismiss();
    });
    column->addLayout(header);

    auto* divider = new DividerLine(this);
    column->addWidget(divider);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(22, 22, 22, 22);
    body->setSpacing(12);
    m_notice = savedOutputsLabel(this, 0.85, QFont::Normal);
    WindowColors::applyText(m_notice, SemanticRole::secondaryText);
    body->addWidget(m_notice);

    m_box = new QStackedWidget(this);
    m_box->setObjectName(QStringLiteral("savedOutputBox"));
    m_box->setMinimumHeight(240);
    m_box->setStyleSheet(QStringLiteral("#savedOutputBox { background-color: palette(base); border: 1px solid %1; border-radius: 12px; }")
                             .arg(WindowColors::css(WindowColors::outline(palette()))));
    m_output = new QTextBrowser(m_box);
    m_output->setAccessibleName(QStringLiteral("Saved output"));
    m_output->setFrameShape(QFrame::NoFrame);
    // The browser must not follow links itself, neither inside the widget nor through the desktop.
    // It still emits anchorClicked, so the handler below is the one way a link opens.
    m_output->setOpenLinks(false);
    m_output->setOpenExternalLinks(false);
    m_output->document()->setDocumentMargin(16);
    connect(m_output, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        const std::shared_ptr<Workspace> workspace = m_window.viewModel.services().workspace;
        // The address is tested again at the click, so opening does not depend on how the HTML was
        // made. Without a workspace the click is ignored.
        if (workspace && SavedOutputMarkdown::isActiveLink(url)) workspace->openURL(url);
    });
    // Added first and therefore page 0; the empty state added below is page 1. render() and
    // showsEmptyState() use these numbers, so the order must stay.
    m_box->addWidget(m_output);
    auto* empty = new QWidget(m_box);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch(1);
    m_emptyTitle = savedOutputsLabel(empty, 1.2, QFont::DemiBold);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyDescription = savedOutputsLabel(empty, 1.0, QFont::Normal);
    m_emptyDescription->setAlignment(Qt::AlignCenter);
    WindowColors::applyText(m_emptyDescription, SemanticRole::secondaryText);
    emptyColumn->addWidget(m_emptyTitle);
    emptyColumn->addWidget(m_emptyDescription);
    emptyColumn->addStretch(1);
    m_box->addWidget(empty);
    body->addWidget(m_box, 1);
    column->addLayout(body, 1);

    // Comes after all widgets exist, because render() writes to nearly all of them. The direct
    // call that follows fills the sheet for the first time without waiting for a change.
    m_watcher = new ViewModelChangeWatcher(m_window.viewModel, nullptr, nullptr, [this] { render(); }, this);
    render();
}

SavedOutputsSheet::~SavedOutputsSheet() = default;

bool SavedOutputsSheet::showsEmptyState() const { return m_box->currentIndex() == 1; }

// Collects the presenter's input afresh on each call. The window operations are optional: without
// the one that lists artifacts the list stays empty and the menu is hidden.
SavedOutputsSnapshot SavedOutputsSheet::snapshot() const {
    SavedOutputsSnapshot snapshot;
    snapshot.conversationSummary = m_window.viewModel.state().outcome.conversationSummary();
    const WindowOperations& operations = m_window.operations;
    if (operations.completedConversationSessionArtifacts) {
        for (const ConversationSessionArtifact& artifact : operations.completedConversationSessionArtifacts()) {
            // With no way to compare, an output counts as matching, so it is not marked "Earlier"
            // without evidence.
            const bool matches = !operations.artifactMatchesSelectedConversationTranscript ||
                                 operations.artifactMatchesSelectedConversationTranscript(artifact);
            snapshot.completedOutputs.push_back({artifact.id, artifact.type, matches});
        }
    }
    return snapshot;
}

void SavedOutputsSheet::render() {
    InterfaceLanguageManager& language = m_environment.interfaceLanguage;
    const auto localized = [&language](const QString& text) { return language.localized(text); };
    const SavedOutputsView view = SavedOutputsPresenter::present(snapshot(), localized);
    // The watcher can report changes that do not concern this sheet. Setting the same HTML again
    // would throw away the reader's selection and scroll position. The flag makes sure the first
    // call draws whatever the view holds.
    if (m_hasRendered && view == m_shown) return;
    m_hasRendered = true;
    m_shown = view;

    m_title->setText(view.title);
    m_subtitle->setText(view.subtitle);
    m_notice->setText(QStringLiteral("\u2714 ") + view.notice);
    // The accessible name leaves out the check mark, so a screen reader reads just the sentence.
    m_notice->setAccessibleName(view.notice);
    m_done->setText(localized(QStringLiteral("Done")));
    m_done->setAccessibleName(m_done->text());

    m_menuButton->setVisible(view.menuTitle.has_value());
    m_menuButton->setText(literalMnemonicText(view.menuTitle.value_or(QString())));
    m_menuButton->setAccessibleName(view.menuTitle.value_or(QString()));
    QMenu* menu = m_menuButton->menu();
    // The menu is rebuilt from nothing; clear() deletes the actions it owns, and their connections
    // go with them, so entries do not pile up.
    menu->clear();
    for (const SavedOutputsView::MenuEntry& entry : view.menu) {
        QAction* action = menu->addAction(SymbolIcons::icon(QStringLiteral("x-office-document")), literalMnemonicText(entry.title));
        // Copied for the lambda, since `entry` belongs to the local view, which is gone by the
        // time the action is triggered.
        const QUuid id = entry.id;
        connect(action, &QAction::triggered, this, [this, id] {
            if (m_window.operations.showConversationSessionArtifact) m_window.operations.showConversationSessionArtifact(id);
        });
    }

    if (view.richText) {
        m_output->setHtml(*view.richText);
        m_box->setCurrentIndex(0);
    } else {
        // Only the page changes: the browser keeps its previous text, so output() may still hold
        // some while the empty state shows.
        m_box->setCurrentIndex(1);
    }
    m_emptyTitle->setText(view.emptyTitle);
    m_emptyTitle->setAccessibleName(view.emptyTitle);
    m_emptyDescription->setText(view.emptyDescription);
}

} // namespace ombrelo
