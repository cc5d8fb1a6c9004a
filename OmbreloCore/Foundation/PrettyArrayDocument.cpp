/*
 * Learns the text around an array by encoding the document once with a marker string as the sole
 * element and cutting at that marker. Elements are encoded on their own, then joined between the
 * two cut pieces. The result matches the writer's layout only while the array's objects sit two
 * levels deep.
 */
#include "OmbreloCore/Foundation/PrettyArrayDocument.h"

#include "OmbreloCore/Foundation/Json.h"

#include <QJsonDocument>

namespace ombrelo::Json {

PrettyArrayDocument::PrettyArrayDocument(const std::function<QJsonObject(const QJsonArray&)>& document) {
    const QByteArray marker = "\"layout-marker\"";
    const QByteArray whole = pretty(document(QJsonArray{QStringLiteral("layout-marker")}));
    // The first match is taken, so nothing written before the array may contain the marker text.
    const qsizetype at = whole.indexOf(marker);
    const QByteArray head = whole.left(at);
    // The marker's own indent is cut off because elementText() brings its own.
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
    // toJson() ends with a line feed, so this loop reaches the last line too, and that final line
    // feed is left out.
    for (qsizetype end = alone.indexOf('\n'); end >= 0; start = end + 1, end = alone.indexOf('\n', start)) {
        if (start > 0) out += '\n';
        out += indent;
        out.append(alone.constData() + start, end - start);
    }
    return out;
}

QByteArray PrettyArrayDocument::assemble(const std::vector<QByteArray>& elements) const {
    return assemble(std::vector<QByteArrayView>(elements.begin(), elements.end()));
}

QByteArray PrettyArrayDocument::assemble(const std::vector<QByteArrayView>& elements, std::vector<qsizetype>* offsets) const {
    if (offsets) offsets->clear();
    if (elements.empty()) return m_empty;
    qsizetype size = m_head.size() + m_tail.size();
    for (const QByteArrayView& element : elements) size += element.size() + 2;
    QByteArray out;
    out.reserve(size);
    out += m_head;
    if (offsets) offsets->reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) out += ",\n";
        // Taken after the separator: with a 20-byte head and a first element of 30 bytes, the
        // offsets are 20 and 52.
        if (offsets) offsets->push_back(out.size());
        out += elements[i];
    }
    out += m_tail;
    return out;
}

} // namespace ombrelo::Json
