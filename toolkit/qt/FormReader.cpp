#include "FormReader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QStringList>
#include <QUiLoader>
#include <QXmlStreamReader>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "StdCtrls.h"

namespace platform {

namespace {

struct TBinding {
    QString Sender;
    QString Signal;
    QString Receiver;
    QString Slot;
};

// What QUiLoader uses without telling or leaves out: the root's class and
// position, and the bindings, whose failures it only warns about.
struct TOutline {
    QString RootClass;
    QRect Geometry;
    std::vector<TBinding> Bindings;
};

[[noreturn]] void Fail(const QString& Message) { throw std::runtime_error(Message.toStdString()); }

TOutline ReadOutline(const QByteArray& Description) {
    TOutline outline;
    QXmlStreamReader xml(Description);
    QStringList path;
    QString property;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            path.removeLast();
            continue;
        }
        if (token != QXmlStreamReader::StartElement) continue;
        path.append(xml.name().toString());
        const QString element = path.last();
        if (path.size() == 2 && element == u"widget") {
            outline.RootClass = xml.attributes().value(QLatin1String("class")).toString();
        } else if (path.size() == 3 && path[1] == u"widget" && element == u"property") {
            property = xml.attributes().value(QLatin1String("name")).toString();
        } else if (path.size() == 5 && path[1] == u"widget" && property == u"geometry" && path[3] == u"rect") {
            const int value = xml.readElementText().toInt();
            path.removeLast();  // readElementText consumed the end element
            if (element == u"x") outline.Geometry.moveLeft(value);
            if (element == u"y") outline.Geometry.moveTop(value);
            if (element == u"width") outline.Geometry.setWidth(value);
            if (element == u"height") outline.Geometry.setHeight(value);
        } else if (path.size() == 3 && path[1] == u"connections" && element == u"connection") {
            outline.Bindings.emplace_back();
        } else if (path.size() == 4 && path[2] == u"connection") {
            const QString text = xml.readElementText();
            path.removeLast();
            TBinding& binding = outline.Bindings.back();
            if (element == u"sender") binding.Sender = text;
            if (element == u"signal") binding.Signal = text;
            if (element == u"receiver") binding.Receiver = text;
            if (element == u"slot") binding.Slot = text;
        }
    }
    if (xml.hasError()) Fail(QStringLiteral("Form description unreadable: ") + xml.errorString());
    return outline;
}

// Gives the existing form as the description's root and makes our controls.
class TFormLoader : public QUiLoader {
public:
    explicit TFormLoader(TForm& Form) : FForm(Form) {}

    QWidget* createWidget(const QString& ClassName, QWidget* Parent, const QString& Name) override {
        QWidget* widget = nullptr;
        if (!Parent && !FRootGiven) {
            FRootGiven = true;
            widget = &FForm;
        } else if (ClassName == u"TEdit") {
            widget = new TEdit(Parent);
        } else if (ClassName == u"TButton") {
            widget = new TButton(Parent);
        } else {
            return QUiLoader::createWidget(ClassName, Parent, Name);
        }
        widget->setObjectName(Name);
        return widget;
    }

private:
    TForm& FForm;
    bool FRootGiven = false;
};

// QUiLoader's constructor loads every Designer plugin on the library paths
// (Qt Quick among them: milliseconds and megabytes at start-up). Forms need
// none, so it is made while the paths are empty.
std::unique_ptr<TFormLoader> MakeLoader(TForm& Form) {
    const QStringList paths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
    auto loader = std::make_unique<TFormLoader>(Form);
    QCoreApplication::setLibraryPaths(paths);
    return loader;
}

QObject* FindByName(TForm& Form, const QString& Name) {
    if (Form.objectName() == Name) return &Form;
    return Form.findChild<QObject*>(Name);
}

void BindControls(TForm& Form) {
    const QMetaObject* meta = Form.metaObject();
    for (int i = TForm::staticMetaObject.propertyOffset(); i < meta->propertyCount(); ++i) {
        QMetaProperty field = meta->property(i);
        const QMetaObject* kind = field.metaType().metaObject();
        if (!(field.metaType().flags() & QMetaType::PointerToQObject) || !kind) continue;
        QObject* control = Form.findChild<QObject*>(QString::fromLatin1(field.name()));
        if (!control || !control->metaObject()->inherits(kind))
            Fail(QStringLiteral("%1 has no %2 named %3 in its description")
                     .arg(QLatin1String(meta->className()), QLatin1String(kind->className()),
                          QLatin1String(field.name())));
        field.write(&Form, QVariant::fromValue(control));
    }
}

void CheckBindings(TForm& Form, const std::vector<TBinding>& Bindings) {
    for (const TBinding& binding : Bindings) {
        const QString what = QStringLiteral("%1.%2 -> %3.%4")
                                 .arg(binding.Sender, binding.Signal, binding.Receiver, binding.Slot);
        QObject* sender = FindByName(Form, binding.Sender);
        QObject* receiver = FindByName(Form, binding.Receiver);
        if (!sender || !receiver) Fail(QStringLiteral("Binding %1 names an unknown object").arg(what));
        const QByteArray signal = QMetaObject::normalizedSignature(binding.Signal.toLatin1().constData());
        const QByteArray slot = QMetaObject::normalizedSignature(binding.Slot.toLatin1().constData());
        const int signalIndex = sender->metaObject()->indexOfSignal(signal.constData());
        const int slotIndex = receiver->metaObject()->indexOfSlot(slot.constData());
        if (signalIndex < 0)
            Fail(QStringLiteral("Binding %1: %2 has no event %3")
                     .arg(what, QLatin1String(sender->metaObject()->className()), binding.Signal));
        if (slotIndex < 0)
            Fail(QStringLiteral("Binding %1: %2 has no handler %3")
                     .arg(what, QLatin1String(receiver->metaObject()->className()), binding.Slot));
        if (!QMetaObject::checkConnectArgs(sender->metaObject()->method(signalIndex),
                                           receiver->metaObject()->method(slotIndex)))
            Fail(QStringLiteral("Binding %1: the handler does not take the event's arguments").arg(what));
    }
}

}  // namespace

void ReadFormDescription(TForm& Form, QIODevice& Description) {
    const QByteArray bytes = Description.readAll();
    const TOutline outline = ReadOutline(bytes);
    const QString formClass = QLatin1String(Form.metaObject()->className());
    if (outline.RootClass != formClass)
        Fail(QStringLiteral("Form description is for %1, not %2").arg(outline.RootClass, formClass));

    QByteArray source = bytes;
    QBuffer buffer(&source);
    buffer.open(QIODevice::ReadOnly);
    const auto loader = MakeLoader(Form);
    if (!loader->load(&buffer))
        Fail(QStringLiteral("Form description of %1 unreadable: %2").arg(formClass, loader->errorString()));

    Form.SetOuterGeometry(outline.Geometry);
    BindControls(Form);
    CheckBindings(Form, outline.Bindings);
}

void ReadFormResource(TForm& Form) {
    const QString name = QString::fromLatin1(Form.metaObject()->className()).toUpper();
    QFile description(QStringLiteral(":/") + name);
    if (!description.open(QIODevice::ReadOnly)) Fail(QStringLiteral("No form description resource ") + name);
    ReadFormDescription(Form, description);
}

}  // namespace platform
