/*
 * Describes attribute types and keeps two process-wide caches of shared types, one keyed by type
 * text and one by class name. Both lookups go through cachedType, which holds the class registry
 * lock while it either finds the cached type or makes one, caches it and answers it. The caller
 * never owns a shared type. Type letters become static strings from a compile-time table, so a
 * lookup by letter does not allocate a key. The create functions make separate, uncached types,
 * and the method table dispatches accessors and edits by name, falling back to QFObject.
 */
#include "QFFoundation/Model/QFAttributeType.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"

#include <array>

namespace {

// Every one-letter text, so a type letter becomes a literal string without allocating or
// autoreleasing: registrations may run where no autorelease pool is open.
constexpr auto kLetterTexts = [] {
    // The table has 256 two-character entries: each holds one byte value followed by a terminating
    // zero. For example, entry 105 holds {'i', 0}, which is the text "i".
    std::array<std::array<char, 2>, 256> texts {};
    for (size_t i = 0; i < texts.size(); i++)
        texts[i] = { static_cast<char>(i), 0 };
    return texts;
}();

// The type text of every object type, made once and shared.
QFString* objectCType()
{
    return QFSTR("@");
}

// Kept for the run; filled under the class registry's lock.
QFDictionary* newTypeCache()
{
    auto* cache = QFNew<QFDictionary>();
    cache->setIndexed(true);
    return cache;
}

QFDictionary* typesByCType()
{
    // A function-local static is initialized once, even when several threads call at the same
    // time. The cache is made on first use and is never released.
    static QFDictionary* cache = newTypeCache();
    return cache;
}

QFDictionary* typesByClassname()
{
    // This second cache holds the object types, keyed by class name, separately from the type-text
    // cache.
    static QFDictionary* cache = newTypeCache();
    return cache;
}

// A cache key that its caller cannot change afterwards. Belongs to the caller.
QFString* newImmutableCopy(QFString* text)
{
    // An immutable key is retained instead of copied. A mutable key is copied and frozen, so a
    // later change to the caller's string cannot change a key that the cache already holds.
    if (!text->isMutable())
        return QFRetain(text);
    auto* copy = QFNew<QFString>();
    copy->setString(text);
    copy->makeImmutable();
    return copy;
}

// Finds the cached type of a key, or makes it with `make` (which answers a type the caller
// owns) and caches it. Comparing keys asks strings for their class; asking first means the
// string class is registered before the search starts, never in the middle of it.
template <class Make>
QFAttributeType* cachedType(QFDictionary* (*cache)(), QFString* key, Make make)
{
    key->getClassDescription();
    // Both the search and the insert run under the lock, so two threads asking for a new key
    // cannot each make and cache a type; the second one finds the first one's entry.
    QFClassRegistryLock guard;
    if (QFObject* found = cache()->getObjectForKey(key))
        return static_cast<QFAttributeType*>(found);
    // The scoped holders drop this function's references when it returns. After that, the cache
    // entry is what keeps the key and the type alive.
    QFScopedRelease<QFString> text(newImmutableCopy(key));
    QFScopedRelease<QFAttributeType> type(make(text.get()));
    cache()->setObjectForKey(type.get(), text.get());
    // The type is answered without a retain or an autorelease, so callers must not release it.
    return type.get();
}

} // namespace

QFAttributeType* QFAttributeType::createWithNameAndCType(QFString* name, QFString* cType)
{
    // These types are not cached: each call makes a new autoreleased type.
    QFAttributeType* type = QFAutorelease(QFNew<QFAttributeType>());
    type->setName(name);
    type->setCType(cType);
    return type;
}

QFAttributeType* QFAttributeType::createWithNameAndClassname(QFString* name, QFString* classname)
{
    // An object type always gets the shared type text "@". Only the class name tells two object
    // types apart.
    QFAttributeType* type = createWithNameAndCType(name, objectCType());
    type->setClassname(classname);
    return type;
}

QFAttributeType* QFAttributeType::getTypeForCType(QFString* cType)
{
    QFAssertOr(cType, return nullptr);
    // The first request for "f" makes and caches a type whose name and type text are both "f".
    // Every later request for "f" answers that same type.
    return cachedType(&typesByCType, cType, [](QFString* text) {
        auto* type = QFNew<QFAttributeType>();
        type->setName(text);
        type->setCType(text);
        return type;
    });
}

QFAttributeType* QFAttributeType::getTypeForCTypeCharacter(char letter)
{
    // The cast to unsigned char keeps the index in the range 0..255 even where char is signed. For
    // example, the byte -1 indexes entry 255, not a position before the table.
    return getTypeForCType(QFString::createStaticWithConstCString(kLetterTexts[static_cast<unsigned char>(letter)].data()));
}

QFAttributeType* QFAttributeType::getTypeForClassname(QFString* classname)
{
    QFAssertOr(classname, return nullptr);
    // The type for a class such as "QFString" gets the name "QFString", the type text "@" and the
    // class name "QFString".
    return cachedType(&typesByClassname, classname, [](QFString* text) {
        auto* type = QFNew<QFAttributeType>();
        type->setName(text);
        type->setCType(objectCType());
        type->setClassname(text);
        return type;
    });
}

QFClassDescription* QFAttributeType::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_OBJECT_ATTRIBUTE(QFAttributeType, _name, "QFString"),
        QF_OBJECT_ATTRIBUTE(QFAttributeType, _cType, "QFString"),
        QF_OBJECT_ATTRIBUTE(QFAttributeType, _classname, "QFString"),
        QF_ATTRIBUTE(QFAttributeType, _maxLength, 'i'),
        QF_OBJECT_ATTRIBUTE(QFAttributeType, _enumName, "QFString"),
    };
    static constexpr QFClassRecord kRecord { "QFAttributeType", "QFObject", &QFMakeBare<QFAttributeType>, kMembers };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFAttributeType::releaseObjects()
{
    QFRelease(_name);
    QFRelease(_cType);
    QFRelease(_classname);
    QFRelease(_enumName);
    QFObject::releaseObjects();
}

QFString* QFAttributeType::getName()
{
    return _name;
}

void QFAttributeType::setName(QFString* name)
{
    QFAssignCopy(_name, name);
}

QFString* QFAttributeType::getCType()
{
    return _cType;
}

void QFAttributeType::setCType(QFString* cType)
{
    QFAssignCopy(_cType, cType);
}

QFString* QFAttributeType::getClassname()
{
    return _classname;
}

void QFAttributeType::setClassname(QFString* classname)
{
    QFAssignCopy(_classname, classname);
}

QFString* QFAttributeType::getEnumName()
{
    return _enumName;
}

void QFAttributeType::setEnumName(QFString* enumName)
{
    QFAssignCopy(_enumName, enumName);
}

int32_t QFAttributeType::getMaxLength()
{
    return _maxLength;
}

void QFAttributeType::setMaxLength(int32_t maxLength)
{
    _maxLength = maxLength;
}

void QFAttributeType::_editName(QFString* name)
{
    // The old name is recorded before setName replaces it; recording it afterwards would capture
    // the new name.
    registerUndoWithSelector("_editName", "v@", _name);
    setName(name);
}

void QFAttributeType::_editCType(QFString* cType)
{
    // As with the name, the undo step captures the previous type text before the setter replaces
    // it.
    registerUndoWithSelector("_editCType", "v@", _cType);
    setCType(cType);
}

void QFAttributeType::_editClassname(QFString* classname)
{
    registerUndoWithSelector("_editClassname", "v@", _classname);
    setClassname(classname);
}

void QFAttributeType::_editEnumName(QFString* enumName)
{
    registerUndoWithSelector("_editEnumName", "v@", _enumName);
    setEnumName(enumName);
}

// Methods callable by name

namespace {

// The enumeration name can be edited by name through _editEnumName, but its plain accessors and
// the maximum length have no rows here. Asking for those by name falls through to QFObject.
constexpr QFMethodRow<QFAttributeType> kMethods[] {
    QF_METHOD(QFAttributeType, setName),
    QF_METHOD(QFAttributeType, getName),
    QF_METHOD(QFAttributeType, setCType),
    QF_METHOD(QFAttributeType, getCType),
    QF_METHOD(QFAttributeType, setClassname),
    QF_METHOD(QFAttributeType, getClassname),
    QF_UNANNOUNCED_METHOD(QFAttributeType, _editName),
    QF_UNANNOUNCED_METHOD(QFAttributeType, _editCType),
    QF_UNANNOUNCED_METHOD(QFAttributeType, _editClassname),
    QF_UNANNOUNCED_METHOD(QFAttributeType, _editEnumName),
};

} // namespace

intptr_t QFAttributeType::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    // A null selector or null argument storage raises and answers 0.
    QFAssertOr(selector, return 0);
    QFAssertOr(arguments, return 0);
    if (const QFMethodRow<QFAttributeType>* row = QFFindMethod<QFAttributeType>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFObject::invokeSelectorWithArguments(selector, arguments);
}

bool QFAttributeType::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<QFAttributeType>(kMethods, selector) || QFObject::respondsToSelector(selector);
}
