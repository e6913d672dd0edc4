/*
 * Archives a dictionary as its key list followed by its object list, by name for keyed coders and
 * in sequence otherwise. Decoding first adopts the two decoded lists as they are.
 * awakeAfterUnarchiving then moves their pairs into new lists of the dictionary's own and rebuilds
 * any index.
 */
#include "QFFoundation/Containers/QFDictionary.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Strings/QFString.h"

void QFDictionary::encodeWithCoder(QFCoder* coder)
{
    QFObject::encodeWithCoder(coder);
    if (coder->isKeyedArchiver()) {
        coder->encodeObjectForKey(_keys, QFSTR("keys"));
        coder->encodeObjectForKey(_objects, QFSTR("objects"));
        return;
    }
    // The sequential form is read back in this same order, keys before objects.
    coder->encodeObject(_keys);
    coder->encodeObject(_objects);
}

void QFDictionary::initWithCoder(QFCoder* coder)
{
    QFObject::initWithCoder(coder);
    QFObject* keys = nullptr;
    QFObject* objects = nullptr;
    if (coder->isKeyedUnarchiver()) {
        keys = coder->decodeObjectForKey(QFSTR("keys"));
        objects = coder->decodeObjectForKey(QFSTR("objects"));
    } else {
        keys = coder->decodeObject();
        objects = coder->decodeObject();
    }
    QFString* listName = QFSTR("QFList");
    // Either object missing or not a list leaves the dictionary's lists untouched.
    if (!keys || !objects || !keys->isKindOfClassWithName(listName) || !objects->isKindOfClassWithName(listName)) {
        coder->recordFailure("A dictionary without its two lists.");
        return;
    }
    // The lists may not hold their elements yet: the pairs are checked once they do.
    setIndexed(false);
    QFAssign(_keys, static_cast<QFList*>(keys));
    QFAssign(_objects, static_cast<QFList*>(objects));
}

void QFDictionary::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFObject::awakeAfterUnarchiving(unarchiverOrLoader);
    QFList* keys = QFNewListFromDecodedList(unarchiverOrLoader, _keys, nullptr, false);
    QFList* objects = QFNewListFromDecodedList(unarchiverOrLoader, _objects, nullptr, true);
    // Both counts must match the decoded key list. With three keys decoded but only two kept, both
    // lists are emptied, so the pairs still line up.
    if (keys->getCount() != objects->getCount() || keys->getCount() != _keys->getCount()) {
        QFRecordDecodingFailure(unarchiverOrLoader, "A dictionary's keys and objects do not pair up.");
        keys->removeAllObjects();
        objects->removeAllObjects();
    }
    bool holdsNull = false;
    for (int32_t i = 0; i < objects->getCount(); i++)
        holdsNull = holdsNull || !objects->getObjectAtIndex(i);
    // A null that was decoded must stay storable, or later operations would reject what is already
    // held.
    objects->setNilObjectsAllowed(_objects->isNilObjectsAllowed() || holdsNull);
    // The new lists are adopted without another retain and are released in releaseObjects.
    QFRelease(_keys);
    QFRelease(_objects);
    _keys = keys;
    _objects = objects;
    // An index made while decoding would name the replaced lists' places.
    _rebuildIndex();
}
