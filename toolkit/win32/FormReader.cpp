// Descriptions (Qt Designer XML, UTF-8) read with the system's XmlLite
// reader, and found among the program's RCDATA resources.
#include <windows.h>

#include <objidl.h>
#include <shlwapi.h>
#include <xmllite.h>

#include <memory>
#include <string>

#include "Win32Backend.h"
#include "platform/Messages.h"
#include "platform/WideText_win.h"

namespace toolkit {
namespace {

// Lets a unique_ptr own one COM reference: leaving scope, by return or exception, gives it back.
// unique_ptr skips its deleter for null, so Object needs no check.
struct TRelease {
    void operator()(IUnknown* Object) const { Object->Release(); }
};
template <class T>
using TComPtr = std::unique_ptr<T, TRelease>;

using TCreateXmlReader = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

// MinGW has XmlLite's header but no import library: the reader comes from
// the system's xmllite.dll, loaded once and kept for the process.
TComPtr<IXmlReader> MakeReader() {
    // Runs on the first call only, and a failure is kept as well: once create is null, every later
    // call ends in the same error.
    static const TCreateXmlReader create = [] {
        HMODULE library = LoadLibraryW(L"xmllite.dll");
        return library ? reinterpret_cast<TCreateXmlReader>(
                             reinterpret_cast<void*>(GetProcAddress(library, "CreateXmlReader")))
                       : nullptr;
    }();
    // create is called straight after this, so the code relies on FailDescription not returning.
    if (!create) FailDescription(platform::Translated("Form descriptions need XmlLite (xmllite.dll), which this system lacks"));
    IXmlReader* reader = nullptr;
    if (FAILED(create(__uuidof(IXmlReader), reinterpret_cast<void**>(&reader), nullptr)))
        FailDescription(platform::Translated("Cannot make an XmlLite reader"));
    // The reference that create handed out passes to the pointer as it is, with no AddRef.
    return TComPtr<IXmlReader>(reader);
}

// Leaves Reader standing on the attribute it found. A missing one gives S_FALSE, which SUCCEEDED
// would accept, hence the comparison with S_OK; the result is then an empty string.
std::string Attribute(IXmlReader& Reader, const wchar_t* Name) {
    const wchar_t* value = nullptr;
    if (Reader.MoveToAttributeByName(Name, nullptr) != S_OK || FAILED(Reader.GetValue(&value, nullptr))) return {};
    return platform::Utf8FromWide(value);
}

}  // namespace

// Malformed XML comes back as an error with its line, while set-up failures go through
// FailDescription. Builder is fed as the reader advances, so by the time an error is returned it
// already holds everything before it.
std::optional<TXmlError> ReadXml(std::string_view Description, TDescriptionBuilder& Builder) {
    TComPtr<IStream> stream(SHCreateMemStream(reinterpret_cast<const BYTE*>(Description.data()),
                                              static_cast<UINT>(Description.size())));
    if (!stream) FailDescription(platform::Translated("Cannot read the form description"));
    TComPtr<IXmlReader> reader = MakeReader();
    if (FAILED(reader->SetInput(stream.get()))) FailDescription(platform::Translated("Cannot read the form description"));

    XmlNodeType node = XmlNodeType_None;
    HRESULT result;
    while ((result = reader->Read(&node)) == S_OK) {
        const wchar_t* text = nullptr;
        switch (node) {
        case XmlNodeType_Element: {
            // An empty element (<resources/>) has no end of its own.
            const bool empty = reader->IsEmptyElement();
            // Read before the attributes: Attribute moves the reader off the element, and text
            // stays valid only until such a move, so it is copied at once.
            reader->GetLocalName(&text, nullptr);
            const std::string element = platform::Utf8FromWide(text);
            const std::string className = Attribute(*reader, L"class");
            const std::string name = Attribute(*reader, L"name");
            Builder.StartElement(element, className, name);
            // Keeps starts and ends paired: <a/> reaches Builder just as <a></a> does.
            if (empty) Builder.EndElement();
            break;
        }
        case XmlNodeType_EndElement:
            Builder.EndElement();
            break;
        // One element's text can arrive in pieces: ab<![CDATA[c]]> makes two calls, "ab" and then
        // "c".
        case XmlNodeType_Text:
        case XmlNodeType_CDATA:
            reader->GetValue(&text, nullptr);
            Builder.Characters(platform::Utf8FromWide(text));
            break;
        // Comments, the XML declaration and whitespace between elements are passed over.
        default:
            break;
        }
    }
    // The end of the input is S_FALSE, which ends the loop yet counts as success; only a parse or
    // read failure goes on below.
    if (SUCCEEDED(result)) return std::nullopt;
    UINT line = 0;
    reader->GetLineNumber(&line);
    return TXmlError{static_cast<int>(line), {}};
}

std::optional<std::string> ReadResource(const std::string& Name) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC resource = FindResourceW(module, platform::WideFromUtf8(Name).c_str(), RT_RCDATA);
    HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return std::nullopt;
    // Copied by the resource's size, as RCDATA need not end in a null. The locked bytes belong to
    // the module and are not freed.
    return std::string(static_cast<const char*>(bytes), SizeofResource(module, resource));
}

}  // namespace toolkit
