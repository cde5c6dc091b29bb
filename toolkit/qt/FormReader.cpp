// Form descriptions read with QXmlStreamReader, bound by name, then made
// into widgets.
#include "toolkit/FormReader.h"

#include <QByteArray>
#include <QFile>
#include <QXmlStreamReader>

#include <stdexcept>
#include <string>

#include "QtBackend.h"
#include "toolkit/FormDescription.h"

namespace toolkit {
namespace {

// The builder takes UTF-8 views; Qt's reader gives UTF-16.
class TUtf8 {
public:
    explicit TUtf8(QStringView Text) : FBytes(Text.toUtf8()) {}
    operator std::string_view() const { return {FBytes.constData(), static_cast<std::size_t>(FBytes.size())}; }

private:
    QByteArray FBytes;
};

TFormDescription Parse(std::string_view Description) {
    QXmlStreamReader xml(QByteArray::fromRawData(Description.data(), static_cast<qsizetype>(Description.size())));
    TDescriptionBuilder builder;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QXmlStreamAttributes attributes = xml.attributes();
            builder.StartElement(TUtf8(xml.name()), TUtf8(attributes.value(QLatin1String("class"))),
                                 TUtf8(attributes.value(QLatin1String("name"))));
            break;
        }
        case QXmlStreamReader::Characters:
            builder.Characters(TUtf8(xml.text()));
            break;
        case QXmlStreamReader::EndElement:
            builder.EndElement();
            break;
        default:
            break;
        }
    }
    if (xml.hasError())
        throw std::runtime_error("Form description unreadable at line " + std::to_string(xml.lineNumber()) + ": " +
                                 qt::ToMultiByte(xml.errorString()));
    return builder.Finish();
}

}  // namespace

void ReadFormDescription(TForm& Form, std::string_view Description) {
    const TFormDescription description = Parse(Description);
    BindDescription(Form, description);
    qt::MakeFormWidget(Form, description);
}

void ReadFormResource(TForm& Form) {
    const QString name = QString::fromStdString(Form.ClassType().ClassName()).toUpper();
    QFile resource(QStringLiteral(":/") + name);
    if (!resource.open(QIODevice::ReadOnly))
        throw std::runtime_error("No form description resource " + qt::ToMultiByte(name));
    const QByteArray description = resource.readAll();
    ReadFormDescription(Form, {description.constData(), static_cast<std::size_t>(description.size())});
}

}  // namespace toolkit
