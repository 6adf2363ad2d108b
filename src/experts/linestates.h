#pragma once
// The start states of the lines of a document: a gap buffer, so that lines coming and going near the
// place being edited cost only the distance the gap moves, not a shift of every later line.

#include <QtGlobal>

#include <algorithm>
#include <vector>

class TLineStates {
public:
    qsizetype size() const { return qsizetype(m_data.size()) - gap(); }

    quint32 at(qsizetype i) const { return m_data[size_t(physical(i))]; }
    void set(qsizetype i, quint32 value) { m_data[size_t(physical(i))] = value; }

    void assign(qsizetype count, quint32 value)
    {
        m_data.assign(size_t(count), value);
        m_gapStart = m_gapEnd = count;
    }

    // count new entries with the value before position pos (0 .. size).
    void insert(qsizetype pos, qsizetype count, quint32 value)
    {
        if (count <= 0)
            return;
        if (gap() < count) {
            // Grow: rebuild with a gap of at least half the size again.
            const qsizetype n = size();
            const qsizetype newGap = std::max<qsizetype>(count, n / 2 + 64);
            std::vector<quint32> data(size_t(n + newGap));
            for (qsizetype i = 0; i < pos; ++i)
                data[size_t(i)] = at(i);
            for (qsizetype i = pos; i < n; ++i)
                data[size_t(i + newGap)] = at(i);
            m_data.swap(data);
            m_gapStart = pos;
            m_gapEnd = pos + newGap;
        } else {
            moveGap(pos);
        }
        for (qsizetype i = 0; i < count; ++i)
            m_data[size_t(m_gapStart + i)] = value;
        m_gapStart += count;
    }

    // Removes count entries from position pos.
    void erase(qsizetype pos, qsizetype count)
    {
        count = std::min(count, size() - pos);
        if (count <= 0)
            return;
        moveGap(pos);
        m_gapEnd += count;
    }

private:
    qsizetype gap() const { return m_gapEnd - m_gapStart; }
    qsizetype physical(qsizetype i) const { return i < m_gapStart ? i : i + gap(); }
    void moveGap(qsizetype pos)
    {
        if (pos < m_gapStart) {
            const qsizetype n = m_gapStart - pos;
            std::move_backward(m_data.begin() + pos, m_data.begin() + m_gapStart, m_data.begin() + m_gapEnd);
            m_gapStart -= n;
            m_gapEnd -= n;
        } else if (pos > m_gapStart) {
            const qsizetype n = pos - m_gapStart;
            std::move(m_data.begin() + m_gapEnd, m_data.begin() + m_gapEnd + n, m_data.begin() + m_gapStart);
            m_gapStart += n;
            m_gapEnd += n;
        }
    }

    std::vector<quint32> m_data;
    qsizetype m_gapStart = 0;
    qsizetype m_gapEnd = 0;
};
