#include "OmbreloApp/Ui/Window/PlainText.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QToolTip>

namespace ombrelo {

QString literalMnemonicText(const QString& text) {
    QString escaped = text;
    escaped.replace(u'&', QStringLiteral("&&"));
    return escaped;
}

void setPlainInformativeText(QMessageBox& box, const QString& text) {
    box.setInformativeText(text);
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
    }
}

QString plainToolTipText(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    // Escaped inside a paragraph that keeps the text's own line breaks and spaces.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

namespace {

// Sees each tooltip request before its widget does. A widget with a tooltip of its own, or a row
// of an item view with one, is shown here through plainToolTipText; anything else goes on as Qt
// would handle it.
class PlainToolTipFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        auto* help = static_cast<QHelpEvent*>(event);
        QString text = widget->toolTip();
        if (text.isEmpty()) {
            auto* view = widget->parentWidget() ? qobject_cast<QAbstractItemView*>(widget->parentWidget()) : nullptr;
            if (!view || view->viewport() != widget || !view->model()) return false;
            text = view->model()->data(view->indexAt(help->pos()), Qt::ToolTipRole).toString();
            if (text.isEmpty()) return false;
        }
        if (!Qt::mightBeRichText(text)) return false;
        QToolTip::showText(help->globalPos(), plainToolTipText(text), widget, QRect(), widget->toolTipDuration());
        return true;
    }
};

} // namespace

void installPlainToolTips() {
    static bool installed = false;
    if (installed || !qApp) return;
    installed = true;
    qApp->installEventFilter(new PlainToolTipFilter(qApp));
}

} // namespace ombrelo
