#pragma once

#include "fileio.h"
#include "textlines.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

// A sectioned key/value text file, edited line by line so that every byte the
// caller does not change survives: comments, odd lines, other sections, line
// endings and bytes beyond ASCII.
//
// Load once, read and change any number of values, then save() once: either
// all the changes reach the disk or none does. Every read and every change is
// one pass over the file, and nothing is kept per line, so time and memory
// follow the file's size whatever it holds.
class ProfileFile
{
public:
    using Status = FileContents::Status;

    static ProfileFile load(const QString &path);
    static ProfileFile fromBytes(const QByteArray &bytes, const QString &path = {});

    QString path() const { return m_path; }
    Status status() const { return m_status; }
    bool isUnreadable() const { return m_status == Status::Unreadable; }
    QString errorString() const { return m_errorString; }

    // The file as it was loaded or last saved.
    const QByteArray &diskBytes() const;

    // The value of key in the first block of section as the bot's profile
    // reader gives it: trimmed of blanks, then one pair of matching outer
    // quotes removed. Empty when the section or the key is missing. Names
    // compare without regard to ASCII case; a UTF-8 byte-order mark at the
    // start of the file is skipped.
    std::optional<QByteArray> value(QByteArrayView section, QByteArrayView key) const;
    bool contains(QByteArrayView section, QByteArrayView key) const { return value(section, key).has_value(); }
    // The values of keys, by key as given, in one pass; missing keys are left out.
    QHash<QByteArray, QByteArray> values(QByteArrayView section, const QList<QByteArray> &keys) const;

    // How a reader of the file sees one line of it: a header's first
    // non-blank character is "[" and its name runs to the first "]"; any other
    // line holding "=" is a key line, split at its first "=".
    struct LineShape {
        enum class Kind : quint8 { Other, Header, Key };
        Kind kind = Kind::Other;
        QByteArrayView name;         // headers: the section's name; key lines: the key
        QByteArrayView storedValue;  // key lines: the value trimmed of blanks
        // The value as the bot's profile reader gives it.
        QByteArrayView value() const { return TextLines::unquoted(storedValue); }
    };
    static LineShape shapeOf(QByteArrayView line);

    struct KeyValue {
        QByteArray key;
        QByteArray value;
    };

    // Changes the value of each key in place, or adds the key (and the
    // section) when missing, after the block's last key line; when a key is
    // given twice, the last value counts. Refuses names and values holding
    // CR, LF or NUL, which would otherwise add lines of their own to the
    // file, and then changes nothing.
    [[nodiscard]] FileResult setValues(QByteArrayView section, const QList<KeyValue> &values);
    [[nodiscard]] FileResult setValue(QByteArrayView section, QByteArrayView key, QByteArrayView value);

    // The file with the changes made so far. A changed file loses its leading
    // byte-order mark: the bot's profile reader would not see the first
    // header behind it.
    QByteArray toBytes() const { return joined(); }

    // Writes toBytes() atomically when it differs from the file on disk; a
    // missing file is created. An unreadable file is never replaced.
    [[nodiscard]] FileResult save();

private:
    struct KeyLine {
        qsizetype begin = -1;   // -1 when the key is missing
        qsizetype valueBegin = 0;
        qsizetype end = 0;      // before the line's ending
    };
    struct Lookup {
        bool blockFound = false;
        qsizetype insertAt = 0;           // after the block's last key line, or its header
        bool insertAfterUnterminated = false;
        std::vector<KeyLine> keys;        // in the order asked
    };

    struct Edit {
        qsizetype begin;
        qsizetype end;
        QByteArray text;
    };

    ProfileFile() = default;
    Lookup find(QByteArrayView section, const QList<QByteArrayView> &keys) const;
    Lookup scan(QByteArrayView section, const QList<QByteArrayView> &keys) const;
    // The bytes with the pending edits applied.
    const QByteArray &joined() const;
    QList<QByteArrayView> pieces() const;
    QByteArrayView body() const { return QByteArrayView(joined()).sliced(m_bodyOffset); }

    QString m_path;
    Status m_status = Status::Missing;
    QString m_errorString;
    TextLines::Ending m_ending = TextLines::Ending::CRLF;
    bool m_edited = false;

    // The last changes are kept as edits over the bytes they were made to,
    // and joined only when the file is read again: a save writes the pieces
    // straight to the disk, without a copy of the whole file.
    mutable QByteArray m_bytes;
    mutable qsizetype m_bodyOffset = 0;   // past a byte-order mark
    mutable std::vector<Edit> m_pending;
    mutable qsizetype m_pendingMark = 0;  // the part of the mark the edited file keeps
    mutable QByteArray m_diskBytes;
    mutable bool m_diskIsJoined = true;   // false: the disk holds the joined bytes

    // The last lookup, until the next change: a save group looks its keys up
    // to see which it must write, then writes some of them, and the second
    // lookup then costs no pass over the file.
    struct Remembered {
        QByteArray section;
        QList<QByteArray> keys;   // in lower case
        Lookup lookup;
    };
    mutable std::optional<Remembered> m_remembered;
};
