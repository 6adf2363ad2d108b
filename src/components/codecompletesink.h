#pragma once
// The completion notification interface: what the code-completion engine calls on the program when
// it has news (CompletionNotify2: the candidates are ready). Each operation answers a status.

#include <QtGlobal>

class ICodeCompleteSink {
public:
    virtual ~ICodeCompleteSink() = default;
    virtual qint32 CompletionNotify1() = 0;
    virtual qint32 CompletionNotify2() = 0;
    virtual qint32 CompletionNotify3() = 0;
};
