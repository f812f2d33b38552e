#include "moderatorlists.h"

#include "moderatortext.h"

using namespace ModeratorText;

namespace {

// A run of names the file holds, by their number in its list, or one name added.
struct Piece {
    qsizetype first = 0; // of a run: the number of its first name; of a name added: its index
    qsizetype count = 0;
    bool added = false;
};

} // namespace

struct ModeratorLists::Data {
    explicit Data(const QByteArray &bytes) : fileBytes(bytes), text(bytes)
    {
        for (size_t i = 0; i < Sections.size(); ++i) {
            names[i] = BlockNames(text, i);
            counts[i] = names[i].count();
            if (counts[i])
                pieces[i].push_back({0, counts[i]});
        }
    }

    // The piece that shows row, and the row's place in it.
    std::pair<size_t, qsizetype> locate(size_t list, qsizetype row) const
    {
        size_t piece = 0;
        while (row >= pieces[list][piece].count)
            row -= pieces[list][piece++].count;
        return {piece, row};
    }

    // Calls visit with each name of list, as the working text stores it,
    // while it returns true; false when it stopped.
    template<typename Visit>
    bool forEachName(size_t list, Visit visit) const
    {
        for (const Piece &piece : pieces[list]) {
            if (piece.added) {
                if (!visit(QByteArrayView(added[size_t(piece.first)])))
                    return false;
                continue;
            }
            BlockNames::Cursor cursor = names[list].from(piece.first);
            for (qsizetype k = 0; k < piece.count; ++k) {
                if (!visit(cursor.next()))
                    return false;
            }
        }
        return true;
    }

    // Whether list differs from the names target's list holds.
    bool differs(size_t list, const Text &target, const BlockNames &targetNames) const
    {
        // Still the one run it was loaded as, or empty as it was loaded.
        if (&target == &text) {
            const std::vector<Piece> &shown = pieces[list];
            const bool asLoaded = names[list].count() == 0
                ? shown.empty()
                : shown.size() == 1 && !shown[0].added && shown[0].count == names[list].count();
            if (asLoaded)
                return false;
        }
        if (counts[list] != targetNames.count())
            return true;
        const bool sameForm = target.working.isUtf16() == text.working.isUtf16();
        BlockNames::Cursor cursor = targetNames.from(0);
        return !forEachName(list, [&](QByteArrayView name) {
            const QByteArrayView theirs = cursor.next();
            return sameForm ? name == theirs : text.working.toUnicode(name) == target.working.toUnicode(theirs);
        });
    }

    QByteArray fileBytes;
    Text text;
    std::array<BlockNames, 3> names;
    std::array<std::vector<Piece>, 3> pieces;
    std::array<qsizetype, 3> counts{};
    std::vector<QByteArray> added; // as the working text stores them
    // Per list, where the last name shown was found, and the number of the
    // name after it: views ask for rows in order.
    mutable std::array<std::optional<std::pair<qsizetype, BlockNames::Cursor>>, 3> reading;
};

ModeratorLists::ModeratorLists(const QByteArray &fileBytes) : d(std::make_unique<Data>(fileBytes)) {}
ModeratorLists::ModeratorLists(ModeratorLists &&) noexcept = default;
ModeratorLists &ModeratorLists::operator=(ModeratorLists &&) noexcept = default;
ModeratorLists::~ModeratorLists() = default;

qsizetype ModeratorLists::count(List list) const
{
    return d->counts[size_t(list)];
}

QString ModeratorLists::name(List list, qsizetype row) const
{
    const auto [piece, offset] = d->locate(size_t(list), row);
    const Piece &found = d->pieces[size_t(list)][piece];
    if (found.added)
        return d->text.working.toUnicode(d->added[size_t(found.first)]);
    const qsizetype number = found.first + offset;
    auto &reading = d->reading[size_t(list)];
    if (!reading || reading->first != number)
        reading.emplace(number, d->names[size_t(list)].from(number));
    ++reading->first;
    return d->text.working.toUnicode(reading->second.next());
}

bool ModeratorLists::contains(List list, const QString &name) const
{
    const QByteArray encoded = d->text.working.encoded(name);
    return !d->forEachName(size_t(list), [&](QByteArrayView shown) { return shown != encoded; });
}

QString ModeratorLists::nameProblem(const QString &name) const
{
    return d->text.nameProblem(name);
}

void ModeratorLists::append(List list, const QString &name)
{
    d->added.push_back(d->text.working.encoded(name));
    d->pieces[size_t(list)].push_back({qsizetype(d->added.size()) - 1, 1, true});
    ++d->counts[size_t(list)];
}

void ModeratorLists::remove(List list, qsizetype row)
{
    std::vector<Piece> &pieces = d->pieces[size_t(list)];
    const auto [index, offset] = d->locate(size_t(list), row);
    const Piece removed = pieces[index];
    pieces.erase(pieces.begin() + qsizetype(index));
    --d->counts[size_t(list)];
    if (removed.added)
        return;
    // The run is cut around the name.
    const Piece after{removed.first + offset + 1, removed.count - offset - 1};
    if (after.count)
        pieces.insert(pieces.begin() + qsizetype(index), after);
    if (offset)
        pieces.insert(pieces.begin() + qsizetype(index), Piece{removed.first, offset});
}

void ModeratorLists::clear()
{
    for (size_t i = 0; i < Sections.size(); ++i) {
        d->pieces[i].clear();
        d->counts[i] = 0;
    }
    d->added.clear();
}

bool ModeratorLists::hasChanges() const
{
    for (size_t i = 0; i < Sections.size(); ++i) {
        if (d->differs(i, d->text, d->names[i]))
            return true;
    }
    return false;
}

std::optional<QByteArray> ModeratorLists::writtenInto(const QByteArray &fileBytes, QString *problem) const
{
    // Mostly the file as loaded; else (when the user chose to overwrite a
    // file changed meanwhile) the names are written into the other text.
    std::unique_ptr<Text> other;
    if (fileBytes.constData() != d->fileBytes.constData() && fileBytes != d->fileBytes)
        other = std::make_unique<Text>(fileBytes);
    const Text &target = other ? *other : d->text;
    if (!target.working.problem().isEmpty()) {
        *problem = target.working.problem();
        return std::nullopt;
    }
    const bool sameForm = target.working.isUtf16() == d->text.working.isUtf16();
    std::array<NameSource, 3> sources;
    for (size_t i = 0; i < Sections.size(); ++i) {
        if (target.holdsAnyList() && !d->differs(i, target, other ? BlockNames(target, i) : d->names[i]))
            continue;
        if (!sameForm) {
            d->forEachName(i, [&](QByteArrayView name) {
                *problem = target.nameProblem(d->text.working.toUnicode(name));
                return problem->isEmpty();
            });
            if (!problem->isEmpty())
                return std::nullopt;
        }
        sources[i] = [this, i, sameForm, &target](const std::function<void(QByteArrayView)> &append) {
            d->forEachName(i, [&](QByteArrayView name) {
                if (sameForm)
                    append(name);
                else
                    append(target.working.encoded(d->text.working.toUnicode(name)));
                return true;
            });
        };
    }
    return withLists(target, sources);
}

QStringList ModeratorLists::hiddenBlocks() const
{
    QStringList hidden;
    for (size_t i = 0; i < Sections.size(); ++i) {
        const auto &blocks = d->text.blocks[qsizetype(i)];
        for (qsizetype later = 1; later < blocks.size(); ++later)
            hidden.append(QStringLiteral("[%1] at line %2").arg(QLatin1StringView(Sections[i])).arg(blocks[later].headerLine));
    }
    return hidden;
}
