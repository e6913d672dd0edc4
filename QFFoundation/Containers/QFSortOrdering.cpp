/*
 * Defines a sort ordering that compares two objects by the value each answers for the ordering's
 * key path. It also provides the static compareObjects, which a list sort calls with either one
 * ordering or a list of orderings as its context. _compare reduces every comparison to -1, 0 or 1.
 * It places objects without a value before those with one, except under plain descending, and then
 * applies the direction. compareObjects tries the orderings in turn and answers the first non-zero
 * result, so later keys only break ties.
 */
#include "QFFoundation/Containers/QFSortOrdering.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

namespace {

int32_t sign(int32_t value)
{
    // Each comparison yields 0 or 1, so -7 gives -1, 0 gives 0 and 12 gives 1.
    return (value > 0) - (value < 0);
}

const char* directionName(int32_t direction)
{
    switch (direction) {
    case QFSortAscending:
        return "ascending";
    case QFSortDescending:
        return "descending";
    case QFSortCaseInsensitiveAscending:
        return "case insensitive ascending";
    case QFSortCaseInsensitiveDescending:
        return "case insensitive descending";
    default:
        // Any other number prints as undefined; _compare treats such a direction as ascending.
        return "undefined";
    }
}

} // namespace

QFSortOrdering* QFSortOrdering::createWithKeyAndDirection(QFString* key, int32_t direction)
{
    // Key and direction are set before autoreleasing, so the caller gets a finished ordering it
    // does not own.
    auto* ordering = QFNew<QFSortOrdering>();
    ordering->setKey(key);
    ordering->setDirection(direction);
    return QFAutorelease(ordering);
}

QFClassDescription* QFSortOrdering::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFSortOrdering", "QFObject", &QFMakeBare<QFSortOrdering> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFString* QFSortOrdering::getObjectDescription()
{
    return QFString::createWithFormat("%@ key:%@ direction:%s", QFObject::getObjectDescription(), _key, directionName(_direction));
}

void QFSortOrdering::releaseObjects()
{
    QFRelease(_key);
    QFObject::releaseObjects();
}

void QFSortOrdering::setKey(QFString* key)
{
    QFAssign(_key, key);
}

QFString* QFSortOrdering::getKey()
{
    return _key;
}

void QFSortOrdering::setDirection(int32_t direction)
{
    _direction = direction;
}

int32_t QFSortOrdering::getDirection()
{
    return _direction;
}

void QFSortOrdering::setCompareFunction(QFSortOrderingCompareFunction compareFunction)
{
    _compareFunction = compareFunction;
}

QFSortOrderingCompareFunction QFSortOrdering::getCompareFunction()
{
    return _compareFunction;
}

int32_t QFSortOrdering::_compare(QFObject* first, QFObject* second)
{
    // A list that allows null elements may hand one over: it has no values.
    QFObject* a = first ? first->getValueForKeyPath(_key) : nullptr;
    QFObject* b = second ? second->getValueForKeyPath(_key) : nullptr;
    int32_t result = 0;
    if (a && b) {
        auto* aText = dynamic_cast<QFString*>(a);
        auto* bText = dynamic_cast<QFString*>(b);
        // A custom compare function takes precedence over the direction's own comparison and
        // receives the ordering as its context; its answer is still reduced to a sign and, under
        // plain descending, negated.
        if (_compareFunction)
            result = _compareFunction(a, b, this);
        else if (aText && bText && _direction == QFSortCaseInsensitiveAscending)
            result = aText->compare(bText, QFStringCaseInsensitiveCompare);
        else if (aText && bText && _direction == QFSortCaseInsensitiveDescending)
            result = bText->compare(aText, QFStringCaseInsensitiveCompare);
        else
            result = a->compare(b);
        // Reducing the result to a sign keeps the negation below from overflowing, since negating
        // the smallest int32_t would stay negative.
        result = sign(result);
    } else {
        // A missing value sorts before a present one: a null a with a present b gives -1, a
        // present a with a null b gives 1, and two nulls tie.
        result = a ? 1 : (b ? -1 : 0);
    }
    // Only plain descending reverses after the comparison; case-insensitive descending already
    // exchanged the operands, and only for strings.
    return _direction == QFSortDescending ? -result : result;
}

int32_t QFSortOrdering::compareObjects(QFObject* first, QFObject* second, void* context)
{
    auto* sortOrders = static_cast<QFObject*>(context);
    QFAssertOr(sortOrders, return 0);
    // Checked casts: a context of another class must fail an assertion, not be read as a list.
    if (auto* ordering = dynamic_cast<QFSortOrdering*>(sortOrders))
        return ordering->_compare(first, second);
    auto* orderings = dynamic_cast<QFList*>(sortOrders);
    QFAssertOr(orderings, return 0);
    // For orderings by name and then by time, two objects with equal names get 0 from the first
    // ordering, so the second decides; if every ordering ties, the answer is 0 and the stable sort
    // keeps their order.
    for (int32_t i = 0; i < orderings->getCount(); i++) {
        auto* ordering = dynamic_cast<QFSortOrdering*>(orderings->getObjectAtIndex(i));
        // An entry that is not an ordering fails the assertion, and the pair is answered as a tie.
        QFAssertOr(ordering, return 0);
        if (int32_t result = ordering->_compare(first, second))
            return result;
    }
    return 0;
}
