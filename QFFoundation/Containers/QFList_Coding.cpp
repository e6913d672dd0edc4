#include "QFFoundation/Containers/QFList.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Strings/QFString.h"

#include <algorithm>

namespace {

constexpr int32_t kVersion = 3;
// Room made ahead for a decoded count; beyond it the list grows as elements actually arrive,
// so a count the archive does not back with elements allocates nothing.
constexpr int32_t kLargestPresizedCount = 4096;

QFString* keyForIndex(int32_t index)
{
    return QFString::createWithFormat("%i", index);
}

} // namespace

void QFList::encodeWithCoder(QFCoder* coder)
{
    QFObject::encodeWithCoder(coder);
    if (coder->isKeyedArchiver()) {
        coder->encodeIntForKey(_numElements, QFSTR("count"));
        for (int32_t i = 0; i < _numElements; i++)
            coder->encodeObjectForKey(_dataPtr[i], keyForIndex(i));
        return;
    }
    coder->setVersionForClassname(QFSTR("QFList"), kVersion);
    coder->encodeBool(_retainingDisabled);
    coder->encodeBool(_nilObjectsAllowed);
    coder->encodeInt(_numElements);
    for (int32_t i = 0; i < _numElements; i++)
        coder->encodeObject(_dataPtr[i]);
}

void QFList::initWithCoder(QFCoder* coder)
{
    QFObject::initWithCoder(coder);
    const bool keyed = coder->isKeyedUnarchiver();
    int32_t count = 0;
    if (keyed) {
        count = coder->decodeIntForKey(QFSTR("count"));
    } else {
        const int32_t version = coder->getVersionForClassname(QFSTR("QFList"));
        // Read to keep the values in step; the decoded list retains what it holds whatever the
        // archive says, since only the archive's own objects could keep the elements alive.
        if (version > 1)
            coder->decodeBool();
        const bool nilObjectsAllowed = version > 2 ? coder->decodeBool() : false;
        setNilObjectsAllowed(nilObjectsAllowed);
        count = coder->decodeInt();
    }
    if (count < 0) {
        coder->recordFailure("A list of %d elements.", count);
        return;
    }
    ensureCapacity(_numElements + std::min(count, kLargestPresizedCount));
    for (int32_t i = 0; i < count; i++) {
        QFObject* object = keyed ? coder->decodeObjectForKey(keyForIndex(i)) : coder->decodeObject();
        // A failed read answers null from then on: a count the archive does not back ends here.
        if (coder->getError())
            return;
        if (!object && !_nilObjectsAllowed) {
            coder->recordFailure("A list without room for null holds null at %d.", i);
            return;
        }
        addObject(object);
    }
}
