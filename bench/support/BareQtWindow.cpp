// The baseline of window_cold_start: a Qt Widgets program that only shows one window of the
// application's default size with a line of text, started the same way as the application.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("OmbriAI"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Real-time bilingual voice conversations")), 0, Qt::AlignCenter);
    window.resize(1180, 760);
    window.show();
    return app.exec();
}
