#pragma once

#include <QString>
#include <QtGlobal>

// One internal number range of the PBX: the numbers start..end (inclusive), dialled with an optional
// prefix in front (a federation or site prefix). A null or empty prefix means none. A plain value type.
class TVXNumberRange {
public:
    TVXNumberRange() = default;
    TVXNumberRange(QString prefix, quint64 start, quint64 end);

    const QString &prefix() const { return m_prefix; }
    void setPrefix(const QString &prefix) { m_prefix = prefix; }
    quint64 start() const { return m_start; }
    void setStart(quint64 start) { m_start = start; }
    quint64 end() const { return m_end; }
    void setEnd(quint64 end) { m_end = end; }

    bool contains(quint64 number) const { return number >= m_start && number <= m_end; }
    bool operator==(const TVXNumberRange &other) const = default;

private:
    QString m_prefix;
    quint64 m_start = 0;
    quint64 m_end = 0;
};
