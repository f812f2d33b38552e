#pragma once

#include "fileio.h"
#include "textlines.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

// A sectioned key/value text file, edited line by line so that every byte the
// caller does not change survives: comments, odd lines, other sections, line
// endings, a byte-order mark and bytes beyond ASCII.
//
// Load once, read and change any number of values, then save() once: either
// all the changes reach the disk or none does.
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
    const QByteArray &diskBytes() const { return m_diskBytes; }

    // The value of key in the first block of section as the bot's profile
    // reader gives it: trimmed of blanks, then one pair of matching outer
    // quotes removed. Empty when the section or the key is missing. Names
    // compare without regard to ASCII case.
    std::optional<QByteArray> value(QByteArrayView section, QByteArrayView key) const;
    bool contains(QByteArrayView section, QByteArrayView key) const { return value(section, key).has_value(); }

    // How a reader of the file sees one line of it.
    struct LineShape {
        enum class Kind : quint8 { Other, Header, Key };
        Kind kind = Kind::Other;
        QByteArrayView name;         // headers: the section's name; key lines: the key
        QByteArrayView storedValue;  // key lines: the value trimmed of blanks
        // The value as the bot's profile reader gives it.
        QByteArrayView value() const { return TextLines::unquoted(storedValue); }
    };
    static LineShape shapeOf(QByteArrayView line);

    // Changes the value in place, or adds the key (and its section) when
    // missing. Refuses names and values holding CR, LF or NUL, which would
    // otherwise add lines of their own to the file.
    [[nodiscard]] FileResult setValue(QByteArrayView section, QByteArrayView key, QByteArrayView value);

    struct KeyValue {
        QByteArray key;
        QByteArray value;
    };

    // setValue for each, in order; stops at the first refusal.
    [[nodiscard]] FileResult setValues(QByteArrayView section, const QList<KeyValue> &values);

    // The file with the changes made so far. A changed file loses its leading
    // byte-order mark: the bot's profile reader would not see the first
    // header behind it.
    QByteArray toBytes() const;

    // Writes toBytes() atomically when it differs from the file on disk; a
    // missing file is created. An unreadable file is never replaced.
    [[nodiscard]] FileResult save();

private:
    using Kind = LineShape::Kind;

    // Kept small: a large file has a line table of its own size.
    struct Line {
        quint32 offset = 0;     // into m_source, or the index in m_edited
        quint32 length = 0;
        quint32 mark = 0;       // key lines: the first "="; headers: the "]" or the end
        TextLines::Ending ending = TextLines::Ending::None;
        Kind kind = Kind::Other;
        bool edited = false;
    };

    struct Block {
        qsizetype header = -1;  // line index of the header, -1 when missing
        qsizetype end = 0;      // one past the block's last line
    };

    ProfileFile() = default;
    void parse();
    QByteArrayView text(const Line &line) const;
    QByteArrayView name(const Line &line) const;
    qsizetype valueBegin(const Line &line) const;
    Block findSection(QByteArrayView section) const;
    qsizetype findKey(const Block &block, QByteArrayView key) const;
    static quint8 classify(Line *line, QByteArrayView text);
    static quint8 nameHash(QByteArrayView name);
    Line editedLine(QByteArray text, TextLines::Ending ending);
    void insertLine(qsizetype index, QByteArray text);
    void terminateLastLine();

    QString m_path;
    Status m_status = Status::Missing;
    QString m_errorString;
    QByteArray m_source;
    QByteArray m_diskBytes;
    qsizetype m_bomLength = 0;
    TextLines::Ending m_ending = TextLines::Ending::CRLF;
    std::vector<Line> m_lines;
    // One byte per line, a hash of its name folded to lower case: a lookup
    // finds its few candidate lines with memchr instead of visiting them all.
    std::vector<quint8> m_nameHashes;
    std::vector<qsizetype> m_headers;   // line indices of the section headers, in order
    std::vector<QByteArray> m_edited;
    bool m_saved = false;
};
