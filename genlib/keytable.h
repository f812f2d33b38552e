#pragma once

#include <QByteArrayView>
#include <QList>

#include <array>
#include <vector>

// Names found in one step, without regard to ASCII case, as the bot's
// profile reader compares them: a line's key is looked up once, not
// compared with every name in turn.
class KeyTable
{
public:
    explicit KeyTable(const QList<QByteArrayView> &names);

    // The position of name among the names given; -1 when it is none of them.
    qsizetype indexOf(QByteArrayView name) const;
    // Whether a name starting with first may be one of them: false for most
    // names that are none, at the cost of one look.
    bool mayStartWith(char first) const { return m_firstBytes[uchar(first >= 'A' && first <= 'Z' ? first | 0x20 : first)]; }

    // FNV-1a over name in ASCII lower case.
    static size_t hash(QByteArrayView name, size_t seed = 0);

private:
    QList<QByteArrayView> m_names;
    std::vector<int> m_slots; // open addressing: a name's position, or -1
    size_t m_mask = 0;
    // The lengths (below 64) and lower-case first bytes the names have: most
    // names that are none of them are told apart without hashing.
    quint64 m_lengths = 0;
    bool m_longNames = false;
    std::array<bool, 256> m_firstBytes = {};
};
