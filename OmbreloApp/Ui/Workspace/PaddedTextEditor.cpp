/*
 * Tells the user's edits from the program's own writes, although both arrive through textChanged.
 * A flag raised around the program's write keeps it from being reported back as an edit. Disabling
 * changes the interaction flags and the text colour but leaves the widget enabled, so Qt does not
 * grey the text by itself.
 */
#include "OmbreloApp/Ui/Workspace/PaddedTextEditor.h"

#include <QMimeData>
#include <QTextDocument>

namespace ombrelo {

PaddedTextEditor::PaddedTextEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(kHorizontalInset, kVerticalInset, kHorizontalInset, kVerticalInset);
    // The document's default margin would add to the viewport margins and push the text beyond the
    // insets.
    document()->setDocumentMargin(0);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUndoRedoEnabled(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_settingText) emit boundTextEdited(toPlainText());
    });
}

void PaddedTextEditor::setBoundText(const QString& text) {
    if (toPlainText() == text) return;
    m_settingText = true;
    setPlainText(text);
    m_settingText = false;
}

void PaddedTextEditor::setDisabledForEditing(bool disabled) {
    m_disabled = disabled;
    setReadOnly(disabled);
    // Comes after setReadOnly, which sets interaction flags of its own and would leave out
    // selection by keyboard.
    setTextInteractionFlags(disabled ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard : Qt::TextEditorInteraction);
    QPalette colours = palette();
    colours.setColor(QPalette::Text, disabled ? palette().color(QPalette::Disabled, QPalette::WindowText)
                                              : palette().color(QPalette::Active, QPalette::WindowText));
    setPalette(colours);
}

bool PaddedTextEditor::canInsertFromMimeData(const QMimeData* source) const { return source && source->hasText(); }

void PaddedTextEditor::insertFromMimeData(const QMimeData* source) {
    // Only the plain text of whatever was pasted.
    if (source && source->hasText()) insertPlainText(source->text());
}

} // namespace ombrelo
