#pragma once
// A page of the HTML engine for the form tests: the document, its parser and canvas, and the
// submissions its forms made.

#include "preview/htmlform.h"
#include "preview/htmlparser.h"

#include <QImage>
#include <QPainter>

namespace kvtest {

struct Page {
    Page() { doc.OnFormSubmit = [this](const QString &a, const QString &m, const QStringList &pairs) {
        submissions.append({a, m, pairs});
    }; }

    void Read(const QString &html) { parser.ReadHTMLBuffer(doc, anchors, html.toUtf8()); }
    int Arrange(int width)
    {
        int curs = 0, needed = 0;
        return doc.Arrange(canvas, 0, curs, needed, width);
    }
    void Paint(QImage &image)
    {
        QPainter p(&image);
        canvas.SetPainter(&p);
        doc.Paint(canvas, image.rect(), 0, 0, image.width());
        canvas.SetPainter(nullptr);
    }
    ThtmlForm &Form(int i = 0) { return *doc.HtmlFormList.at(size_t(i)); }
    template <class T> T *Control(int i, int form = 0)
    {
        return dynamic_cast<T *>(Form(form).Controls.at(size_t(i)).get());
    }

    struct Submission {
        QString action, method;
        QStringList pairs;
    };
    TFixedContainer canvas;
    TSectionList doc{&canvas};
    TAnchorNameList anchors;
    THtmlParser parser;
    QList<Submission> submissions;
};

} // namespace kvtest
