// Descriptions read with QXmlStreamReader, and found among Qt's resources.
#include <QByteArray>
#include <QFile>
#include <QXmlStreamReader>

#include "QtBackend.h"

namespace toolkit {
namespace {

// The builder takes UTF-8 views; Qt's reader gives UTF-16.
class TUtf8 {
public:
    explicit TUtf8(QStringView Text) : FBytes(Text.toUtf8()) {}
    operator std::string_view() const { return {FBytes.constData(), static_cast<std::size_t>(FBytes.size())}; }

private:
    // Owns the bytes the view points into. A TUtf8 made as an argument lives until the call
    // returns, so a builder that keeps text must copy it.
    QByteArray FBytes;
};

}  // namespace

std::optional<TXmlError> ReadXml(std::string_view Description, TDescriptionBuilder& Builder) {
    // Wraps the caller's bytes without copying; they need to last only as long as this call.
    QXmlStreamReader xml(QByteArray::fromRawData(Description.data(), static_cast<qsizetype>(Description.size())));
    // An error ends the loop too, so the builder may already hold the elements before it when the
    // error is returned.
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QXmlStreamAttributes attributes = xml.attributes();
            // A missing attribute arrives as an empty view.
            Builder.StartElement(TUtf8(xml.name()), TUtf8(attributes.value(QLatin1String("class"))),
                                 TUtf8(attributes.value(QLatin1String("name"))));
            break;
        }
        // Includes the white space between elements.
        case QXmlStreamReader::Characters:
            Builder.Characters(TUtf8(xml.text()));
            break;
        case QXmlStreamReader::EndElement:
            Builder.EndElement();
            break;
        default:
            break;
        }
    }
    if (!xml.hasError()) return std::nullopt;
    // In UTF-8, as the description it speaks of.
    return TXmlError{static_cast<int>(xml.lineNumber()), xml.errorString().toStdString()};
}

std::optional<std::string> ReadResource(const std::string& Name) {
    // The prefix selects Qt's resources: "a.xml" opens ":/a.xml". An empty resource yields an
    // empty string, not nullopt.
    QFile resource(QStringLiteral(":/") + QString::fromStdString(Name));
    if (!resource.open(QIODevice::ReadOnly)) return std::nullopt;
    return resource.readAll().toStdString();
}

}  // namespace toolkit
