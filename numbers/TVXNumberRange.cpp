/*
 * Constructs a number range; a start above its end contains nothing.
 */
#include "TVXNumberRange.h"

TVXNumberRange::TVXNumberRange(QString prefix, quint64 start, quint64 end)
    : m_prefix(std::move(prefix)), m_start(start), m_end(end)
{
}
