#pragma once

#include "textlines.h"

#include <QByteArray>
#include <QList>

#include <optional>
#include <vector>

// How the bot's profile reader sees one line: a header's first non-blank
// character is "[" and its name runs to the first "]"; any other line holding
// "=" is a key line, split at its first "=". Names and values are trimmed of
// blanks.
struct LineShape {
    enum class Kind : quint8 { Other, Header, Key };

    static LineShape of(QByteArrayView line);

    Kind kind = Kind::Other;
    QByteArrayView name;        // headers: the section's name; key lines: the key
    QByteArrayView storedValue; // key lines: the text after "=", trimmed
    qsizetype valueBegin = 0;   // key lines: where the text after "=" and its blanks begins

    // The value as the bot's profile reader gives it.
    QByteArrayView value() const { return TextLines::unquoted(storedValue); }
    // A key line whose name is no comment.
    bool isSetting() const;
    // The key the bot's reader takes line, of this shape and no header, for:
    // a key line's name, else the whole line without its blanks, which it
    // reads as that key without a value.
    QByteArrayView keyName(QByteArrayView line) const { return kind == Kind::Key ? name : TextLines::trimmedBlanks(line); }
};

// A sectioned key/value text file, read from its bytes and edited into new
// bytes that keep every byte the edit does not change: comments, odd lines,
// other sections, line endings and bytes beyond ASCII.
//
// Only the first block of a section counts, and in it only the first line of
// each key, as for the bot. Names compare without regard to ASCII case; a
// UTF-8 byte-order mark at the start is skipped.
class ProfileFile
{
public:
    explicit ProfileFile(QByteArray bytes = {}) : m_bytes(std::move(bytes)) {}

    const QByteArray &bytes() const { return m_bytes; }

    // The value of each of keys in section, in the order asked, as views
    // into bytes(); nullopt for a key the section lacks. One pass, which
    // ends with the section's first block. The views live as long as this
    // file does, so a temporary file cannot be asked.
    std::vector<std::optional<QByteArrayView>> values(QByteArrayView section, const QList<QByteArrayView> &keys) const &;
    std::vector<std::optional<QByteArrayView>> values(QByteArrayView, const QList<QByteArrayView> &) const && = delete;
    // For each of keys, the line (from 1) of the first block of section
    // that holds the key alone, without "=", before any line that sets it:
    // the bot's reader takes that line for the key, so a line added below
    // would go unread. 0 where there is none.
    std::vector<int> bareKeyLines(QByteArrayView section, const QList<QByteArrayView> &keys) const;

    struct Edit {
        QByteArrayView key;
        QByteArrayView value; // written as given
        bool onlyWhenMissing = false;
        bool remove = false; // every line of the key in the block goes instead
    };
    // The bytes with each key of edits set in section, in one pass: a key's
    // line keeps its indentation, spelling and separator; a missing key is
    // added after the block's last key line, as "Key = value", and a missing
    // section at the end. An edited file loses its UTF-8 byte-order mark,
    // behind which the bot's reader would not see the first header, unless
    // another mark follows it. Each key is given once; none holds a line
    // break. nullopt when there is nothing to change.
    std::optional<QByteArray> edited(QByteArrayView section, const QList<Edit> &edits) const;

private:
    QByteArrayView body() const { return QByteArrayView(m_bytes).sliced(TextLines::bomLength(m_bytes)); }

    QByteArray m_bytes;
};
