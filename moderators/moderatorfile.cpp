#include "moderatorfile.h"

#include "eightbittext.h"
#include "sectionreader.h"
#include "textlines.h"

#include <QDir>

namespace {

constexpr std::array<QByteArrayView, 3> Sections = {"admins", "full_mods", "half_mods"};
constexpr std::array<QByteArrayView, 3> Headers = {"[ADMINS]", "[FULL_MODS]", "[HALF_MODS]"};

// The three lists in file order, to be read or filled.
template<typename Lists>
auto listsOf(Lists &lists)
{
    return std::array{&lists.admins, &lists.fullMods, &lists.halfMods};
}

bool sameFile(const FileContents &a, const FileContents &b)
{
    return a.status == b.status && a.bytes == b.bytes;
}

} // namespace

QString ModeratorFile::nameProblem(const QString &name)
{
    if (name.contains(QLatin1Char('['))) {
        return QStringLiteral("\"%1\" cannot be added: the bot reads a \"[\" in a name as the start of a new list, "
                              "so this name and every name after it would be lost.")
            .arg(name);
    }
    // Whether the file's text can hold it is known only when saving.
    if (const QString problem = EightBitText(EightBitText::Encoding::Utf8).lineProblem(name); !problem.isEmpty())
        return QStringLiteral("\"%1\" cannot be added: it %2.").arg(name, problem);
    return {};
}

ModeratorFile::EncodedLists ModeratorFile::readLists(QByteArrayView fileBytes)
{
    const QList<QList<QByteArray>> found = SectionReader::entries({Sections.begin(), Sections.end()}, fileBytes);
    EncodedLists lists;
    std::copy(found.begin(), found.end(), lists.begin());
    return lists;
}

QByteArray ModeratorFile::layout(const EncodedLists &lists, QByteArrayView ending)
{
    QByteArray text;
    for (size_t i = 0; i < lists.size(); ++i) {
        text += Headers[i];
        text += ending;
        text += ending;
        for (const QByteArray &name : lists[i]) {
            text += name;
            text += ending;
        }
        // Two empty lines between the lists, one after the last.
        text += ending;
        if (i + 1 < lists.size())
            text += ending;
    }
    return text;
}

FileResult ModeratorFile::load(Lists *lists)
{
    const FileContents contents = readFileBytes(m_path);
    m_loaded = contents.status != FileContents::Status::Unreadable;
    if (!m_loaded)
        return FileResult::failure(contents.errorString);
    m_expected = contents;

    const EightBitText text = EightBitText::forFileBytes(contents.bytes);
    const EncodedLists names = readLists(contents.bytes);
    m_known = {};
    const auto known = listsOf(m_known);
    const auto targets = listsOf(*lists);
    for (size_t i = 0; i < names.size(); ++i) {
        for (const QByteArray &name : names[i])
            known[i]->append(text.toUnicode(name));
        *targets[i] += *known[i];
    }
    return FileResult::success();
}

ModeratorFile::SaveResult ModeratorFile::save(const Lists &lists)
{
    const auto failed = [this](const QString &reason) {
        return SaveResult{SaveStatus::Failed, saveFailure(m_path, reason)};
    };
    if (!m_loaded) {
        return failed(QStringLiteral("it could not be read when the lists were loaded, and saving would replace the "
                                     "names in it; reload the lists once it can be read"));
    }
    if (m_expected.status == FileContents::Status::Loaded && lists == m_known)
        return {SaveStatus::Saved, {}};
    for (const QStringList *list : listsOf(lists)) {
        for (const QString &name : *list) {
            if (const QString problem = nameProblem(name); !problem.isEmpty())
                return failed(problem);
        }
    }

    SaveResult result{SaveStatus::Saved, {}};
    const FileResult written = underLock(m_path, [&]() {
        m_found = readFileBytes(m_path);
        if (!sameFile(m_found, m_expected)) {
            result.status = SaveStatus::ChangedOnDisk;
            return FileResult::success();
        }

        const EightBitText text = EightBitText::forFileBytes(m_found.bytes);
        EncodedLists encoded;
        const auto sources = listsOf(lists);
        for (size_t i = 0; i < sources.size(); ++i) {
            for (const QString &name : *sources[i]) {
                if (const QString problem = text.lineProblem(name); !problem.isEmpty())
                    return FileResult::failure(saveFailure(m_path, QStringLiteral("the name \"%1\" %2").arg(name, problem)));
                QByteArray bytes;
                [[maybe_unused]] const bool stored = text.fromUnicode(name, &bytes);
                encoded[i].append(bytes);
            }
        }
        const QByteArray bytes = layout(encoded, TextLines::endingBytes(TextLines::detectEnding(m_found.bytes)));
        const std::optional<Backup> backup =
            m_found.status == FileContents::Status::Loaded ? std::optional(Backup{m_path + BackupSuffix, m_found.bytes}) : std::nullopt;
        const FileResult replaced = saveFile(m_path, bytes, backup);
        if (replaced) {
            m_expected = {FileContents::Status::Loaded, bytes, {}};
            m_known = lists;
            result.errorString = replaced.notice;
        }
        return replaced;
    });
    if (!written)
        return {SaveStatus::Failed, written.errorString};
    return result;
}
