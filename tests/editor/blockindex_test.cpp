// The pairs of tags and braces that can fold, moved by edits that keep them: after any run of such
// edits (typing at one place, or at many, more than the index keeps before it moves its offsets),
// every lookup answers what an index built from the edited text answers.

#include "components/textbuffer.h"
#include "editor/blockindex.h"

#include <gtest/gtest.h>

#include <random>

using namespace Qt::Literals::StringLiterals;
using kv::editor::TBlockIndex;

namespace {

// Every "<" and "{" with the end an index gives it, every "<" and "}" with its start.
QList<std::pair<qsizetype, qsizetype>> lookups(const TBlockIndex &index, const QString &text)
{
    QList<std::pair<qsizetype, qsizetype>> found;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'<' || text[i] == u'{')
            found.append({i, index.CloseOf(i)});
        if (text[i] == u'<' || text[i] == u'}')
            found.append({-1 - i, index.OpenOf(i)});
    }
    return found;
}

TEST(BlockIndex, EditsThatKeepThePairsMoveThem)
{
    QString text;
    for (int i = 0; i < 40; ++i)
        text += u"<div class=\"a\">\n  <p>text {\n x }\n</p>\n<br>\n</div>\n"_s;
    TTextBuffer buffer(64);
    buffer.SetTextSilently(text);
    TBlockIndex index;
    index.Build(buffer);

    std::mt19937 rng(3);
    qsizetype place = 0;
    for (int step = 0; step < 400; ++step) {
        // Mostly typing and deleting at one place, sometimes at another one.
        if (step % 5 == 0)
            place = qsizetype(rng() % quint32(buffer.GetLength()));
        const bool remove = rng() % 3 == 0 && place < buffer.GetLength();
        const qsizetype removed = remove ? 1 : 0;
        const QString inserted = remove ? QString() : (rng() % 2 ? u"x"_s : u"yz"_s);
        const bool keeps = !TBlockIndex::ChangesPairs(buffer, place, removed);
        buffer.ReplaceText(place, removed, inserted);
        if (!keeps || TBlockIndex::ChangesPairs(buffer, place, inserted.size())) {
            index.Build(buffer);
            continue;
        }
        index.Shift(place, removed, inserted.size());
        place += inserted.size();
        if (step % 7 == 0) {
            TBlockIndex fresh;
            fresh.Build(buffer);
            ASSERT_EQ(lookups(index, buffer.Text()), lookups(fresh, buffer.Text())) << "after edit " << step;
        }
    }
    TBlockIndex fresh;
    fresh.Build(buffer);
    EXPECT_EQ(lookups(index, buffer.Text()), lookups(fresh, buffer.Text()));
    EXPECT_GT(index.CloseOf(buffer.Text().indexOf(u"<div"_s)), 0);

    // Hundreds of edits at scattered places in the words, none of which touches a pair: the pairs
    // move in bulk several times on the way, after edits that widen and narrow the text.
    index.Build(buffer);
    int scattered = 0;
    for (int step = 0; step < 300; ++step) {
        const qsizetype at = qsizetype(rng() % quint32(buffer.GetLength()));
        const qsizetype q = buffer.Text().indexOf(u'q', at);
        if (step % 3 == 2 && q >= 0 && !TBlockIndex::ChangesPairs(buffer, q, 1)) {
            buffer.ReplaceText(q, 1, QString());
            index.Shift(q, 1, 0);
            ++scattered;
        } else if (!TBlockIndex::ChangesPairs(buffer, at, 0)) {
            const QString inserted = step % 2 ? u"q"_s : u"qqq"_s;
            buffer.ReplaceText(at, 0, inserted);
            index.Shift(at, 0, inserted.size());
            ++scattered;
        }
        if (step % 50 == 49) {
            TBlockIndex again;
            again.Build(buffer);
            ASSERT_EQ(lookups(index, buffer.Text()), lookups(again, buffer.Text())) << "after scattered edit " << step;
        }
    }
    EXPECT_GT(scattered, 200);
}

} // namespace
