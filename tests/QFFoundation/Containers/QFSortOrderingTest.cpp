/*
 * Tests QFSortOrdering::compareObjects as the compare function of QFList::sortUsingFunction. The
 * context is either one ordering or a list of them, each naming a key path and a direction.
 * QFSortTestPerson exposes its fields through a class description so orderings can read them by
 * key. A seeded two-key test checks the sort against a model comparator under std::stable_sort,
 * and smaller tests cover each direction, missing values, non-string values, key paths, custom
 * compare functions, descriptions and bad contexts.
 */
#include "QFFoundation/Containers/QFSortOrdering.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// A sorted element: its names and rank are read by key, its partner joins key paths.
class QFSortTestPerson : public QFObject {
public:
    /** Autoreleased; an empty last name stands for none. */
    static QFSortTestPerson* create(const std::string& lastName, const std::string& firstName = "", int32_t rank = 0)
    {
        auto* person = QFNew<QFSortTestPerson>();
        // An empty last name leaves _lastName null, which the orderings see as a missing value;
        // the first name is always set, even when empty.
        if (!lastName.empty())
            person->setLastName(QFString::createWithCString(lastName.c_str()));
        person->setFirstName(QFString::createWithCString(firstName.c_str()));
        person->_rank = rank;
        return QFAutorelease(person);
    }

    QFClassDescription* getClassDescription() override
    {
        // Each row exposes a field to key-value reads, so keys such as "lastName" and "rank" reach
        // these members; _partner is a to-one link that key paths like "partner.lastName" follow.
        static constexpr QFMemberRow kMembers[] {
            QF_ATTRIBUTE(QFSortTestPerson, _lastName, '@'),
            QF_ATTRIBUTE(QFSortTestPerson, _firstName, '@'),
            QF_ATTRIBUTE(QFSortTestPerson, _rank, 'i'),
            QF_TO_ONE(QFSortTestPerson, _partner, "QFSortTestPerson"),
        };
        static constexpr QFClassRecord kRecord { "QFSortTestPerson", "QFObject", &QFMakeBare<QFSortTestPerson>, kMembers };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    void releaseObjects() override
    {
        // Drops each held object before the base class releases its own.
        QFRelease(_lastName);
        QFRelease(_firstName);
        QFRelease(_partner);
        QFObject::releaseObjects();
    }

    void setLastName(QFString* name) { QFAssign(_lastName, name); }
    void setFirstName(QFString* name) { QFAssign(_firstName, name); }
    void setPartner(QFSortTestPerson* partner) { QFAssign(_partner, partner); }
    // A null name reads as "", which lastNamesOf shows as "-".
    std::string lastName() const { return _lastName ? _lastName->getCString() : ""; }
    std::string firstName() const { return _firstName ? _firstName->getCString() : ""; }

    QFString* _lastName = nullptr;
    QFString* _firstName = nullptr;
    int32_t _rank = 0;
    QFSortTestPerson* _partner = nullptr;
};

QFSortOrdering* ordering(const char* key, int32_t direction)
{
    return QFSortOrdering::createWithKeyAndDirection(QFString::createWithCString(key), direction);
}

// The last names in list order, joined by blanks; "-" for none.
std::string lastNamesOf(QFList* people)
{
    std::string names;
    for (int32_t i = 0; i < people->getCount(); i++) {
        std::string name = static_cast<QFSortTestPerson*>(people->getObjectAtIndex(i))->lastName();
        names += (i ? " " : "") + (name.empty() ? std::string("-") : name);
    }
    return names;
}

std::vector<int32_t> ranksOf(QFList* people)
{
    std::vector<int32_t> ranks;
    for (int32_t i = 0; i < people->getCount(); i++)
        ranks.push_back(static_cast<QFSortTestPerson*>(people->getObjectAtIndex(i))->_rank);
    return ranks;
}

// The model of the comparison: byte order of ASCII texts, case folded to upper case on request.
int32_t compareTexts(const std::string& a, const std::string& b, bool foldCase)
{
    // Casting through unsigned char keeps toupper defined for bytes above 127.
    auto fold = [&](char c) { return foldCase ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c; };
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        if (fold(a[i]) != fold(b[i]))
            return fold(a[i]) < fold(b[i]) ? -1 : 1;
    }
    // On a common prefix the shorter text sorts first, so "Berg" comes before "Bergx"; unfolded,
    // "berg" against "Berg" gives 1, since 'b' is 98 and 'B' is 66.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

struct ModelKey {
    const char* key;
    int32_t direction;
};

struct ModelRow {
    std::string lastName;
    std::string firstName;
    int32_t rank; // the position in the unsorted input
};

int32_t compareRows(const ModelRow& x, const ModelRow& y, const std::vector<ModelKey>& keys)
{
    // Keys are tried in order, and the first nonzero result decides.
    for (const ModelKey& key : keys) {
        const bool byLastName = std::string(key.key) == "lastName";
        const std::string& a = byLastName ? x.lastName : x.firstName;
        const std::string& b = byLastName ? y.lastName : y.firstName;
        int32_t result = 0;
        switch (key.direction) {
        case QFSortAscending:
            result = compareTexts(a, b, false);
            break;
        case QFSortDescending:
            result = -compareTexts(a, b, false);
            break;
        case QFSortCaseInsensitiveAscending:
            result = compareTexts(a, b, true);
            break;
        case QFSortCaseInsensitiveDescending:
            // Swapping the operands mirrors the case-insensitive descending ordering, which
            // reverses by exchanging operands rather than negating.
            result = compareTexts(b, a, true);
            break;
        }
        // A zero result falls through to the next key; when every key ties, the rows count as
        // equal.
        if (result)
            return result;
    }
    return 0;
}

class QFSortOrderingTest : public testing::Test { };

struct TwoKeyCase {
    ModelKey first;
    ModelKey second;
};

class QFSortOrderingTwoKeyTest : public testing::TestWithParam<TwoKeyCase> { };

} // namespace

TEST_P(QFSortOrderingTwoKeyTest, SortsLikeAStableSortOfTheModelByBothKeys)
{
    const std::vector<ModelKey> keys { GetParam().first, GetParam().second };
    // Few distinct names in both cases, so equal and case-equal keys abound and the second key
    // and the stability of the sort both decide many places.
    const char* lastNames[] { "Berg", "berg", "Adler", "adler", "Zorn", "Eck" };
    const char* firstNames[] { "anna", "Anna", "Bert", "bert", "Carl", "Dora" };
    std::mt19937 random(20240611);
    std::vector<ModelRow> model;
    QFList* people = QFList::createWithObjects();
    for (int32_t i = 0; i < 300; i++) {
        // Row ranks count up from 0 in input order, so stable ties keep ascending ranks.
        ModelRow row { lastNames[random() % 6], firstNames[random() % 6], i };
        model.push_back(row);
        people->addObject(QFSortTestPerson::create(row.lastName, row.firstName, row.rank));
    }
    // A list of orderings is the context: the first one decides, and the second breaks its ties.
    QFList* orderings = QFList::createWithObjects(ordering(keys[0].key, keys[0].direction), ordering(keys[1].key, keys[1].direction));

    // The ranks must equal the stable model's, so ties on both keys have to stay in input order.
    people->sortUsingFunction(&QFSortOrdering::compareObjects, orderings);

    // The model's less-than is compareRows < 0, and stable_sort keeps input order among equal
    // rows.
    std::stable_sort(model.begin(), model.end(), [&](const ModelRow& x, const ModelRow& y) { return compareRows(x, y, keys) < 0; });
    std::vector<int32_t> expected;
    for (const ModelRow& row : model)
        expected.push_back(row.rank);
    EXPECT_EQ(ranksOf(people), expected);
}

INSTANTIATE_TEST_SUITE_P(Orderings, QFSortOrderingTwoKeyTest,
                         testing::Values(TwoKeyCase { { "lastName", QFSortAscending }, { "firstName", QFSortCaseInsensitiveDescending } },
                                         TwoKeyCase { { "lastName", QFSortDescending }, { "firstName", QFSortCaseInsensitiveAscending } },
                                         TwoKeyCase { { "lastName", QFSortCaseInsensitiveAscending }, { "firstName", QFSortDescending } },
                                         TwoKeyCase { { "firstName", QFSortCaseInsensitiveDescending }, { "lastName", QFSortCaseInsensitiveDescending } }));

TEST_F(QFSortOrderingTest, EachDirectionOrdersMixedCaseNamesAsDocumented)
{
    // Upper-case letters compare below lower-case ones unless the direction folds case.
    struct Case {
        int32_t direction;
        const char* expected;
    };
    const Case cases[] {
        { QFSortAscending, "Bert adam" },
        { QFSortDescending, "adam Bert" },
        { QFSortCaseInsensitiveAscending, "adam Bert" },
        { QFSortCaseInsensitiveDescending, "Bert adam" },
    };
    for (const Case& c : cases) {
        QFList* people = QFList::createWithObjects(QFSortTestPerson::create("adam"), QFSortTestPerson::create("Bert"));
        // A single ordering is its own context.
        people->sortUsingFunction(&QFSortOrdering::compareObjects, ordering("lastName", c.direction));
        EXPECT_EQ(lastNamesOf(people), c.expected) << "direction " << c.direction;
    }
}

TEST_F(QFSortOrderingTest, AMissingValueSortsFirstUnlessPlainDescending)
{
    // Only plain descending reverses after comparing; the case-insensitive descending one
    // exchanges the operands of the string compare and so keeps nulls in front.
    struct Case {
        int32_t direction;
        const char* expected;
    };
    const Case cases[] {
        { QFSortAscending, "- Berg" },
        { QFSortDescending, "Berg -" },
        { QFSortCaseInsensitiveAscending, "- Berg" },
        { QFSortCaseInsensitiveDescending, "- Berg" },
    };
    for (const Case& c : cases) {
        // The second person's last name is null.
        QFList* people = QFList::createWithObjects(QFSortTestPerson::create("Berg"), QFSortTestPerson::create(""));
        people->sortUsingFunction(&QFSortOrdering::compareObjects, ordering("lastName", c.direction));
        EXPECT_EQ(lastNamesOf(people), c.expected) << "direction " << c.direction;
    }
}

TEST_F(QFSortOrderingTest, CaseDirectionsLeaveValuesOtherThanStringsAscending)
{
    struct Case {
        int32_t direction;
        std::vector<int32_t> expected;
    };
    // Rank is an integer, so both case-insensitive directions fall back to ascending, and only
    // plain descending reverses.
    const Case cases[] {
        { QFSortAscending, { 1, 2, 3 } },
        { QFSortDescending, { 3, 2, 1 } },
        { QFSortCaseInsensitiveAscending, { 1, 2, 3 } },
        { QFSortCaseInsensitiveDescending, { 1, 2, 3 } },
    };
    for (const Case& c : cases) {
        QFList* people = QFList::createWithObjects(QFSortTestPerson::create("b", "", 2), QFSortTestPerson::create("c", "", 3),
                                                   QFSortTestPerson::create("a", "", 1));
        people->sortUsingFunction(&QFSortOrdering::compareObjects, ordering("rank", c.direction));
        EXPECT_EQ(ranksOf(people), c.expected) << "direction " << c.direction;
    }
}

TEST_F(QFSortOrderingTest, ValuesAreReadAlongAKeyPath)
{
    QFSortTestPerson* zoe = QFSortTestPerson::create("Zoe");
    QFSortTestPerson* ann = QFSortTestPerson::create("Ann");
    zoe->setPartner(QFSortTestPerson::create("Adler"));
    ann->setPartner(QFSortTestPerson::create("Zorn"));
    QFList* people = QFList::createWithObjects(ann, zoe);

    // Sorts on the partners' names: Zoe's partner Adler precedes Ann's partner Zorn, so Zoe comes
    // first.
    people->sortUsingFunction(&QFSortOrdering::compareObjects, ordering("partner.lastName", QFSortAscending));

    EXPECT_EQ(lastNamesOf(people), "Zoe Ann");
}

namespace {

// Records the ordering the compare function was last called with.
QFSortOrdering* gOrderingSeen = nullptr;

// Orders texts by length, so the order differs from the strings' own.
int32_t compareLengths(QFObject* first, QFObject* second, QFSortOrdering* ordering)
{
    gOrderingSeen = ordering;
    // The values read by key are the last-name strings; the factor 7 makes results larger than 1
    // in size, e.g. "Zorn" against "Abendroth" gives (4 - 9) * 7 = -35.
    int32_t difference = static_cast<QFString*>(first)->getLength() - static_cast<QFString*>(second)->getLength();
    return difference * 7;
}

} // namespace

TEST_F(QFSortOrderingTest, ACompareFunctionDecidesAndItsResultIsReducedToASign)
{
    QFSortOrdering* byLength = ordering("lastName", QFSortDescending);
    byLength->setCompareFunction(&compareLengths);
    QFSortTestPerson* shorter = QFSortTestPerson::create("Zorn");
    QFSortTestPerson* longer = QFSortTestPerson::create("Abendroth");

    // -35 reduces to -1 and the descending direction turns it into 1, so the shorter name sorts
    // after the longer one.
    EXPECT_EQ(QFSortOrdering::compareObjects(shorter, longer, byLength), 1);
    EXPECT_EQ(gOrderingSeen, byLength);
    QFList* people = QFList::createWithObjects(shorter, longer);
    people->sortUsingFunction(&QFSortOrdering::compareObjects, byLength);
    EXPECT_EQ(lastNamesOf(people), "Abendroth Zorn");
}

TEST_F(QFSortOrderingTest, DescriptionNamesKeyAndDirection)
{
    struct Case {
        int32_t direction;
        const char* name;
    };
    const Case cases[] {
        { QFSortAscending, "ascending" },
        { QFSortDescending, "descending" },
        { QFSortCaseInsensitiveAscending, "case insensitive ascending" },
        { QFSortCaseInsensitiveDescending, "case insensitive descending" },
        { 7, "undefined" },
    };
    for (const Case& c : cases) {
        QFSortOrdering* byName = ordering("lastName", c.direction);
        std::string description = byName->getObjectDescription()->getCString();
        // The qualified call gives the base description, which must prefix the ordering's own.
        std::string root = byName->QFObject::getObjectDescription()->getCString();
        EXPECT_EQ(description, root + " key:lastName direction:" + c.name);
    }
}

TEST_F(QFSortOrderingTest, AMissingOrForeignContextIsAnAssertion)
{
    QFSortTestPerson* a = QFSortTestPerson::create("a");
    QFSortTestPerson* b = QFSortTestPerson::create("b");
    // A null context fails an assertion whose reason mentions sortOrders; a string, or a list
    // holding a non-ordering, fails too.
    EXPECT_NE(raisedExceptionReason([&] { QFSortOrdering::compareObjects(a, b, nullptr); }).find("sortOrders"), std::string::npos);
    EXPECT_EQ(raisedExceptionName([&] { QFSortOrdering::compareObjects(a, b, QFString::createWithCString("lastName")); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { QFSortOrdering::compareObjects(a, b, QFList::createWithObjects(a)); }), "QFAssertionException");
}

} // namespace FENNIC_TEST_UNIT
