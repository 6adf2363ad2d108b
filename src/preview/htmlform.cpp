#include "preview/htmlform.h"

#include "preview/htmldocument.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QString attrText(const TAttributeList &attributes, AttrSymbol which)
{
    const TAttribute *a = attributes.Find(which);
    return a ? a->Str : QString();
}

} // namespace

ThtmlForm::ThtmlForm(TSectionList *document, const TAttributeList *attributes) : Document(document)
{
    if (!attributes)
        return;
    if (const TAttribute *m = attributes->Find(MethodSy))
        Method = m->Str.left(4);
    Action = attrText(*attributes, ActionSy);
}

void ThtmlForm::AddControl(std::unique_ptr<TFormControlObj> control)
{
    if (!control->IsHidden())
        ++NonHiddenCount;
    Controls.push_back(std::move(control));
}

TFormControlObj::TFormControlObj(TSectionList *document, const TAttributeList &attributes, int position)
    : Pos(position), Document(document)
{
    Value = attrText(attributes, ValueSy);
    Name = attrText(attributes, NameSy);
    if (!document->Style.CurrentForm) {
        document->HtmlFormList.push_back(std::make_unique<ThtmlForm>(document, nullptr));
        document->Style.CurrentForm = document->HtmlFormList.back().get();
    }
    Form = document->Style.CurrentForm;
}

TEditFormControlObj::TEditFormControlObj(TSectionList *document, const TAttributeList &attributes, int position,
                                         const QString &type)
    : TFormControlObj(document, attributes, position)
{
    const TAttribute *size = attributes.Find(SizeSy);
    SizeNumber = size ? size->Value : 20;
    if (const TAttribute *m = attributes.Find(MaxLengthSy))
        MaxLength = m->Value;
    Password = type == u"password"_s;
}

TButtonFormControlObj::TButtonFormControlObj(TSectionList *document, const TAttributeList &attributes,
                                             int position, const QString &type)
    : TFormControlObj(document, attributes, position)
{
    SizeNumber = type == u"reset"_s ? 1 : 0;
    if (SizeNumber == 0 && !attributes.Find(ValueSy))
        Value = u"Submit"_s;
}

TCheckBoxFormControlObj::TCheckBoxFormControlObj(TSectionList *document, const TAttributeList &attributes,
                                                 int position)
    : TFormControlObj(document, attributes, position)
{
    BaseLine = true;
    if (!attributes.Find(ValueSy))
        Value = u"On"_s;
    SizeNumber = attributes.Find(CheckedSy) ? 1 : 0;
}

TRadioButtonFormControlObj::TRadioButtonFormControlObj(TSectionList *document, const TAttributeList &attributes,
                                                       int position)
    : TFormControlObj(document, attributes, position)
{
    BaseLine = true;
    SizeNumber = attributes.Find(CheckedSy) ? 1 : 0;
}

TListBoxFormControlObj::TListBoxFormControlObj(TSectionList *document, const TAttributeList &attributes,
                                               int position)
    : TFormControlObj(document, attributes, position)
{
    const TAttribute *size = attributes.Find(SizeSy);
    SizeNumber = size ? size->Value : -1;
    Multiple = attributes.Find(MultipleSy) != nullptr;
}

void TListBoxFormControlObj::AddOption(const QString &text, const QString &value, bool selected)
{
    Texts.append(text);
    Options.push_back({value, selected});
    LongestText = std::max(LongestText, int(text.size()));
}

TTextAreaFormControlObj::TTextAreaFormControlObj(TSectionList *document, const TAttributeList &attributes,
                                                 int position)
    : TFormControlObj(document, attributes, position)
{
    const TAttribute *rows = attributes.Find(RowsSy);
    SizeNumber = rows ? rows->Value : 5;
    if (const TAttribute *cols = attributes.Find(ColsSy))
        Cols = cols->Value;
}

namespace {

template <class T> T *adopt(std::unique_ptr<T> control)
{
    T *raw = control.get();
    raw->Form->AddControl(std::move(control));
    return raw;
}

} // namespace

TFormControlObj *AddInputControl(TSectionList *document, const TAttributeList &attributes, int position)
{
    const QString type = attrText(attributes, TypeSy).toLower().left(20);
    if (type == u"hidden"_s)
        return adopt(std::make_unique<THiddenFormControlObj>(document, attributes, position));
    if (type == u"submit"_s || type == u"reset"_s)
        return adopt(std::make_unique<TButtonFormControlObj>(document, attributes, position, type));
    if (type == u"image"_s)
        return adopt(std::make_unique<TImageFormControlObj>(document, attributes, position));
    if (type == u"checkbox"_s)
        return adopt(std::make_unique<TCheckBoxFormControlObj>(document, attributes, position));
    if (type == u"radio"_s)
        return adopt(std::make_unique<TRadioButtonFormControlObj>(document, attributes, position));
    return adopt(std::make_unique<TEditFormControlObj>(document, attributes, position, type));
}

TListBoxFormControlObj *AddSelectControl(TSectionList *document, const TAttributeList &attributes, int position)
{
    const TAttribute *size = attributes.Find(SizeSy);
    if (attributes.Find(MultipleSy) || (size && size->Value > 1))
        return adopt(std::make_unique<TListBoxFormControlObj>(document, attributes, position));
    return adopt(std::make_unique<TComboFormControlObj>(document, attributes, position));
}

TTextAreaFormControlObj *AddTextAreaControl(TSectionList *document, const TAttributeList &attributes, int position)
{
    return adopt(std::make_unique<TTextAreaFormControlObj>(document, attributes, position));
}
