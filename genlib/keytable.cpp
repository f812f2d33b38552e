/*
 * Maps names to positions with a hash table built once in the constructor. indexOf first rejects
 * names by length and first byte, then probes slots from the hash until a match or an empty slot.
 * The table holds views, so the names' bytes must outlive it.
 */
#include "keytable.h"

#include "textlines.h"

KeyTable::KeyTable(const QList<QByteArrayView> &names) : m_names(names)
{
    // At least half the slots stay empty, which ends each probe: 20 names get 64 slots and mask
    // 63.
    size_t size = 16;
    while (size < size_t(names.size()) * 2)
        size *= 2;
    m_slots.assign(size, -1);
    m_mask = size - 1;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names[i].size() < 64)
            m_lengths |= quint64(1) << names[i].size();
        else
            m_longNames = true;
        if (!names[i].isEmpty())
            m_firstBytes[uchar(TextLines::asciiLower(names[i].first(1)).front())] = true;
        size_t slot = hash(names[i]) & m_mask;
        while (m_slots[slot] >= 0 && !TextLines::equalsIgnoringAsciiCase(m_names[m_slots[slot]], names[i]))
            slot = (slot + 1) & m_mask;
        // A name given twice keeps its first position.
        if (m_slots[slot] < 0)
            m_slots[slot] = int(i);
    }
}

qsizetype KeyTable::indexOf(QByteArrayView name) const
{
    // A shift by 64 or more is undefined, so longer names share one flag.
    if (name.size() < 64 ? !(m_lengths >> name.size() & 1) : !m_longNames)
        return -1;
    if (!name.isEmpty() && !mayStartWith(name.front()))
        return -1;
    for (size_t slot = hash(name) & m_mask; m_slots[slot] >= 0; slot = (slot + 1) & m_mask) {
        if (TextLines::equalsIgnoringAsciiCase(m_names[m_slots[slot]], name))
            return m_slots[slot];
    }
    return -1;
}

size_t KeyTable::hash(QByteArrayView name, size_t seed)
{
    quint64 value = 0xcbf29ce484222325ULL ^ seed;
    for (const char c : name) {
        value ^= uchar(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
        value *= 0x100000001b3ULL;
    }
    return size_t(value);
}
