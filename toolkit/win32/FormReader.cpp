// Reads form descriptions (Qt Designer XML, UTF-8) with the system's XmlLite
// reader and makes their windows. The description of a form class travels
// in the program as an RCDATA resource named after the class in upper case.
#include "toolkit/FormReader.h"

#include <windows.h>

#include <objidl.h>
#include <shlwapi.h>
#include <xmllite.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>
#include <string>

#include "Win32Backend.h"
#include "WideText.h"
#include "toolkit/FormDescription.h"

namespace toolkit {
namespace {

[[noreturn]] void Fail(const std::string& Message) { throw std::runtime_error(Message); }

struct TRelease {
    void operator()(IUnknown* Object) const { Object->Release(); }
};
template <class T>
using TComPtr = std::unique_ptr<T, TRelease>;

using TCreateXmlReader = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

// MinGW has XmlLite's header but no import library: the reader comes from
// the system's xmllite.dll, loaded once and kept for the process.
TComPtr<IXmlReader> MakeReader() {
    static const TCreateXmlReader create = [] {
        HMODULE library = LoadLibraryW(L"xmllite.dll");
        return library ? reinterpret_cast<TCreateXmlReader>(
                             reinterpret_cast<void*>(GetProcAddress(library, "CreateXmlReader")))
                       : nullptr;
    }();
    if (!create) Fail("Form descriptions need XmlLite (xmllite.dll), which this system lacks");
    IXmlReader* reader = nullptr;
    if (FAILED(create(__uuidof(IXmlReader), reinterpret_cast<void**>(&reader), nullptr)))
        Fail("Cannot make an XmlLite reader");
    return TComPtr<IXmlReader>(reader);
}

std::string Attribute(IXmlReader& Reader, const wchar_t* Name) {
    const wchar_t* value = nullptr;
    if (Reader.MoveToAttributeByName(Name, nullptr) != S_OK || FAILED(Reader.GetValue(&value, nullptr))) return {};
    return Utf8FromWide(value);
}

TFormDescription Parse(std::string_view Description) {
    TComPtr<IStream> stream(SHCreateMemStream(reinterpret_cast<const BYTE*>(Description.data()),
                                              static_cast<UINT>(Description.size())));
    if (!stream) Fail("Cannot read the form description");
    TComPtr<IXmlReader> reader = MakeReader();
    if (FAILED(reader->SetInput(stream.get()))) Fail("Cannot read the form description");

    TDescriptionBuilder builder;
    XmlNodeType node = XmlNodeType_None;
    HRESULT result;
    while ((result = reader->Read(&node)) == S_OK) {
        const wchar_t* text = nullptr;
        switch (node) {
        case XmlNodeType_Element: {
            // An empty element (<resources/>) has no end of its own.
            const bool empty = reader->IsEmptyElement();
            reader->GetLocalName(&text, nullptr);
            const std::string element = Utf8FromWide(text);
            const std::string className = Attribute(*reader, L"class");
            const std::string name = Attribute(*reader, L"name");
            builder.StartElement(element, className, name);
            if (empty) builder.EndElement();
            break;
        }
        case XmlNodeType_EndElement:
            builder.EndElement();
            break;
        case XmlNodeType_Text:
        case XmlNodeType_CDATA:
            reader->GetValue(&text, nullptr);
            builder.Characters(Utf8FromWide(text));
            break;
        default:
            break;
        }
    }
    if (FAILED(result)) {
        UINT line = 0;
        reader->GetLineNumber(&line);
        Fail("Form description unreadable at line " + std::to_string(line));
    }
    return builder.Finish();
}

}  // namespace

void ReadFormDescription(TForm& Form, std::string_view Description) {
    const TFormDescription description = Parse(Description);
    BindDescription(Form, description);
    MakeFormWindow(Form, description);
}

void ReadFormResource(TForm& Form) {
    std::string name = Form.ClassType().ClassName();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC resource = FindResourceW(module, WideFromUtf8(name).c_str(), RT_RCDATA);
    HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) Fail("No form description resource " + name);
    ReadFormDescription(Form, std::string_view(static_cast<const char*>(bytes), SizeofResource(module, resource)));
}

}  // namespace toolkit
