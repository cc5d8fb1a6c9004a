#pragma once

#include <QPlainTextEdit>

namespace ombrelo {

// A scrollable multi-line plain-text editor whose text sits 12 px from the sides and 10 px from
// the top and bottom, bound to a text: setting the same text again leaves the cursor, selection
// and undo history alone; pasted rich text arrives as plain text. Read-only while disabled, and
// still selectable then.
class PaddedTextEditor final : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kHorizontalInset = 12;
    static constexpr int kVerticalInset = 10;

    explicit PaddedTextEditor(QWidget* parent = nullptr);

    // The binding's value: replaces the text only when it differs.
    void setBoundText(const QString& text);
    void setDisabledForEditing(bool disabled);
    bool isDisabledForEditing() const noexcept { return m_disabled; }

signals:
    // The user changed the text: the binding's write.
    void boundTextEdited(const QString& text);

protected:
    void insertFromMimeData(const QMimeData* source) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;

private:
    bool m_disabled = false;
    bool m_settingText = false;
};

} // namespace ombrelo
