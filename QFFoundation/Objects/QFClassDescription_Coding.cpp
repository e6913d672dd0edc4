/*
 * Archives a class description's class name, its lists of attributes, relationships and action
 * names, its base class name and its attribute-class flag through a QFCoder, and restores them.
 * initWithCoder must read the fields in the same order that encodeWithCoder writes them. The
 * decoded lists are kept as they come. _takeDecodedLists later replaces them with new lists that
 * QFNewListFromDecodedList builds for the expected element classes.
 */
#include "QFFoundation/Objects/QFClassDescription.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Strings/QFString.h"

namespace {

constexpr int32_t kVersion = 2;

} // namespace

void QFClassDescription::encodeWithCoder(QFCoder* coder)
{
    QFObject::encodeWithCoder(coder);
    // Recorded so that initWithCoder can recognise version 1 archives, which end before the flag.
    coder->setVersionForClassname(QFSTR("QFClassDescription"), kVersion);
    coder->encodeObject(_classname);
    coder->encodeObject(_attributes);
    coder->encodeObject(_relationships);
    coder->encodeObject(_actionNames);
    coder->encodeObject(_superClassname);
    coder->encodeBool(_isAttributeClass);
}

void QFClassDescription::initWithCoder(QFCoder* coder)
{
    QFObject::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(QFSTR("QFClassDescription"));
    auto* classname = QFDecodeObjectOfClass<QFString>(coder, "QFString");
    auto* attributes = QFDecodeObjectOfClass<QFList>(coder, "QFList");
    auto* relationships = QFDecodeObjectOfClass<QFList>(coder, "QFList");
    auto* actionNames = QFDecodeObjectOfClass<QFList>(coder, "QFList");
    auto* superClassname = QFDecodeObjectOfClass<QFString>(coder, "QFString");
    // Version 1 archives hold no flag, so no bool is read and the flag is false.
    const bool isAttributeClass = version >= 2 ? coder->decodeBool() : false;
    // On error nothing is assigned, so the description keeps its current members.
    if (coder->getError())
        return;
    // The lists may not hold their elements yet: awakeAfterUnarchiving checks and takes them.
    QFAssign(_classname, classname);
    QFAssign(_superClassname, superClassname);
    if (attributes)
        QFAssign(_attributes, attributes);
    if (relationships)
        QFAssign(_relationships, relationships);
    if (actionNames)
        QFAssign(_actionNames, actionNames);
    _isAttributeClass = isAttributeClass;
    // The members changed, so every description's cached relationship and key-path look-ups must
    // go stale.
    clearRelationshipCache();
}

void QFClassDescription::_takeDecodedLists(QFObject* unarchiverOrLoader)
{
    QFList* attributes = QFNewListFromDecodedList(unarchiverOrLoader, _attributes, "QFAttribute", false);
    QFList* relationships = QFNewListFromDecodedList(unarchiverOrLoader, _relationships, "QFRelationship", false);
    QFList* actionNames = QFNewListFromDecodedList(unarchiverOrLoader, _actionNames, "QFString", false);
    // The old properties are detached from this description before the lists that hold them are
    // released.
    _setOwnerOfProperties(_attributes, nullptr);
    _setOwnerOfProperties(_relationships, nullptr);
    QFRelease(_attributes);
    QFRelease(_relationships);
    QFRelease(_actionNames);
    _attributes = attributes;
    _relationships = relationships;
    _actionNames = actionNames;
}
