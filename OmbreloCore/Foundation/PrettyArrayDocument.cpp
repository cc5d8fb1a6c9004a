#include "OmbreloCore/Foundation/PrettyArrayDocument.h"

#include "OmbreloCore/Foundation/Json.h"

#include <QJsonDocument>

namespace ombrelo::Json {

PrettyArrayDocument::PrettyArrayDocument(const std::function<QJsonObject(const QJsonArray&)>& document) {
    const QByteArray marker = "\"layout-marker\"";
    const QByteArray whole = pretty(document(QJsonArray{QStringLiteral("layout-marker")}));
    const qsizetype at = whole.indexOf(marker);
    const QByteArray head = whole.left(at);
    m_head = head.left(head.lastIndexOf('\n') + 1);
    m_tail = whole.mid(whole.indexOf('\n', at));
    // An empty array has no element to splice between head and tail: the writer's own form is kept.
    m_empty = pretty(document(QJsonArray()));
}

QByteArray PrettyArrayDocument::elementText(const QJsonObject& element) {
    static const QByteArray indent(8, ' ');
    QByteArray alone = QJsonDocument(element).toJson(QJsonDocument::Indented);
    replaceLoneSurrogateEscapes(alone);
    QByteArray out;
    out.reserve(alone.size() + alone.count('\n') * indent.size());
    qsizetype start = 0;
    for (qsizetype end = alone.indexOf('\n'); end >= 0; start = end + 1, end = alone.indexOf('\n', start)) {
        if (start > 0) out += '\n';
        out += indent;
        out.append(alone.constData() + start, end - start);
    }
    return out;
}

QByteArray PrettyArrayDocument::assemble(const std::vector<QByteArray>& elements) const {
    if (elements.empty()) return m_empty;
    qsizetype size = m_head.size() + m_tail.size();
    for (const QByteArray& element : elements) size += element.size() + 2;
    QByteArray out;
    out.reserve(size);
    out += m_head;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) out += ",\n";
        out += elements[i];
    }
    out += m_tail;
    return out;
}

} // namespace ombrelo::Json
