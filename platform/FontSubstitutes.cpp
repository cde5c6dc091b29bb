#include "FontSubstitutes.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace platform {

namespace {

struct TFace {
    const char16_t* Windows;
    const char16_t* Ipa;
};

// Proportional faces to IPA P Gothic, fixed-pitch ones to IPA Gothic.
constexpr TFace kFaces[] = {
    {u"ＭＳ Ｐゴシック", u"IPAPGothic"},
    {u"MS PGothic", u"IPAPGothic"},
    {u"ＭＳ ゴシック", u"IPAGothic"},
    {u"MS Gothic", u"IPAGothic"},
};

}  // namespace

void SubstituteJapaneseFaces() {
    const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
    for (const TFace& face : kFaces) {
        QStringList substitutes{QString::fromUtf16(face.Ipa)};
        for (const QString& family : japanese)
            if (!substitutes.contains(family)) substitutes.append(family);
        QFont::insertSubstitutions(QString::fromUtf16(face.Windows), substitutes);
    }
}

}  // namespace platform
