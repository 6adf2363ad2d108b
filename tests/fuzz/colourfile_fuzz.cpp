// Colour files (".col") as another user or another copy of the program may have left them in the
// program folder. The input's first byte chooses the reader: a language's syntax colours
// ("htmlsyntax.col" and its kin, one per language), the tag colours ("tags.col"), or the editor's
// appearance ("appearance.col"); the rest is the file. A file that loads saves again, and what was
// saved loads and saves to the same bytes.

// Links: korvex_experts korvex_syntax korvex_editor
#include "editor/generictexteditor.h"
#include "experts/colourmanager.h"
#include "syntax/elementsyntax.h"

#include "fuzzsupport.h"

#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

QString ScratchFile(const QString &name) { return kvfuzz::Scratch() + u'/' + name; }

// Loads the file into a fresh reader, saves it, and loads and saves that again: the two saved files
// are the same. A file the reader refuses ends the check.
template <class Reader>
void RoundTrip(const std::function<std::unique_ptr<Reader>()> &make, const QString &in)
{
    const QString first = ScratchFile(u"first.col"_s), second = ScratchFile(u"second.col"_s);
    try {
        make()->Load(in);
    } catch (const std::exception &) {
        return;
    }
    std::unique_ptr<Reader> reader = make();
    reader->Load(in);
    reader->Save(first);
    std::unique_ptr<Reader> again = make();
    again->Load(first);
    again->Save(second);
    kvfuzz::Check(kvfuzz::ReadFile(first) == kvfuzz::ReadFile(second));
}

TGenericTextEditor *editor = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    kvfuzz::StartApplication<QApplication>();
    editor = new TGenericTextEditor;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1 || size > 64 * 1024)
        return 0;
    const QString in = ScratchFile(u"in.col"_s);
    kvfuzz::WriteFile(in, kvfuzz::Bytes(data + 1, size - 1));
    switch (data[0] % 7) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4: {
        const auto language = static_cast<TExpertLanguage>(data[0] % 7);
        RoundTrip<TColourManager>([language] { return std::make_unique<TColourManager>(language); }, in);
        break;
    }
    case 5:
        RoundTrip<TTagColourManager>([] { return std::make_unique<TTagColourManager>(); }, in);
        break;
    default: {
        const QString first = ScratchFile(u"first.col"_s), second = ScratchFile(u"second.col"_s);
        try {
            editor->LoadAppearanceFromFile(in);
        } catch (const std::exception &) {
            break;
        }
        editor->SaveAppearanceToFile(first);
        editor->LoadAppearanceFromFile(first);
        editor->SaveAppearanceToFile(second);
        kvfuzz::Check(kvfuzz::ReadFile(first) == kvfuzz::ReadFile(second));
        break;
    }
    }
    return 0;
}
