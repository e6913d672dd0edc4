/*
 * Records a method call as a selector, a retained target and a storage of fixed-size entries, one
 * per signature letter, entry 0 being the result. Letters fix each entry's width. Values that come
 * in as QFInvocationArgument, or through the typed read and write functions, convert between the
 * caller's type and the letter's type; floating values saturate into integers, objects are boxed
 * and unboxed, and anything else is refused with QFInvalidArgumentException. '@' entries own a
 * retained object, released when overwritten, before invoke and in releaseObjects. invoke passes
 * the whole storage to the target.
 */
#include "QFFoundation/Objects/QFMethodInvocation.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"
#include "QFFoundation/Values/QFValueConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

// The width in bytes that each signature letter stores: 'C' and 'P' take 8, 'R' 16, pointers the
// platform's pointer width. -1 marks an unknown letter, which setMethodSignature turns into a
// fatal error.
int32_t QFMethodArgumentSize(char letter)
{
    switch (letter) {
    case 'v': return 0;
    case 'b':
    case 'c': return 1;
    case 's': return 2;
    case 'i':
    case 'f': return 4;
    case 'd':
    case 'C':
    case 'P': return 8;
    case 'R': return 16;
    case '@':
    case '^':
    case '*': return static_cast<int32_t>(sizeof(void*));
    default: return -1;
    }
}

namespace {

// A converted scalar for dispatchers that read arguments by address; per thread, so dispatchers
// on different threads never disturb each other. Aligned for every value it may hold.
alignas(8) thread_local unsigned char tConversionScratch[16];

// Letters whose entry holds a pointer; '@' counts too, although only its entry retains what it
// points to.
bool isPointerLetter(char letter)
{
    return letter == '@' || letter == '^' || letter == '*';
}

bool isNumericType(QFArgumentType type)
{
    return type == QFArgumentType::boolean || type == QFArgumentType::character || type == QFArgumentType::integer
        || type == QFArgumentType::floating || type == QFArgumentType::doubleFloat;
}

// Bytes a caller's value of the type occupies; a read clears and fills exactly this many, and a
// matching write copies this many.
size_t sizeOfType(QFArgumentType type)
{
    switch (type) {
    case QFArgumentType::object:
    case QFArgumentType::pointer: return sizeof(void*);
    case QFArgumentType::boolean: return sizeof(bool);
    case QFArgumentType::character: return sizeof(char);
    case QFArgumentType::integer: return sizeof(int32_t);
    case QFArgumentType::floating: return sizeof(float);
    case QFArgumentType::doubleFloat: return sizeof(double);
    case QFArgumentType::rect: return sizeof(QFRect);
    case QFArgumentType::size: return sizeof(QFSize);
    case QFArgumentType::point: return sizeof(QFPoint);
    case QFArgumentType::range: return sizeof(QFRange);
    }
    return 0;
}

// The entry letter that holds the type's bytes unchanged; a size lies in a point's entry.
char letterOfType(QFArgumentType type)
{
    switch (type) {
    case QFArgumentType::object: return '@';
    case QFArgumentType::pointer: return '^';
    case QFArgumentType::boolean: return 'b';
    case QFArgumentType::character: return 'c';
    case QFArgumentType::integer: return 'i';
    case QFArgumentType::floating: return 'f';
    case QFArgumentType::doubleFloat: return 'd';
    case QFArgumentType::rect: return 'R';
    case QFArgumentType::size:
    case QFArgumentType::point: return 'P';
    case QFArgumentType::range: return 'C';
    }
    return 0;
}

template <class T>
T load(const void* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

template <class T>
void store(void* bytes, T value)
{
    std::memcpy(bytes, &value, sizeof value);
}

// Saturating, so an out-of-range or NaN double never becomes undefined behaviour.
template <class Integer>
Integer integerFromDouble(double value)
{
    if (std::isnan(value))
        return 0;
    // Compares in double, so for int32_t 3e9 answers 2147483647 and -1e20 the minimum; values
    // inside the range are truncated toward zero.
    if (value <= static_cast<double>(std::numeric_limits<Integer>::min()))
        return std::numeric_limits<Integer>::min();
    if (value >= static_cast<double>(std::numeric_limits<Integer>::max()))
        return std::numeric_limits<Integer>::max();
    return static_cast<Integer>(value);
}

// A numeric value on its way between letters: integers stay exact, floating values keep their double.
struct Numeric {
    bool isFloating;
    int64_t integer;
    double floating;
};

// Reads an entry's bytes as the given numeric letter; any letter other than b, c, s, i and f is
// read as a double.
Numeric numericOfLetter(char letter, const void* bytes)
{
    switch (letter) {
    case 'b': return { false, load<bool>(bytes) ? 1 : 0, 0 };
    case 'c': return { false, load<char>(bytes), 0 };
    case 's': return { false, load<int16_t>(bytes), 0 };
    case 'i': return { false, load<int32_t>(bytes), 0 };
    case 'f': return { true, 0, load<float>(bytes) };
    default: return { true, 0, load<double>(bytes) };
    }
}

// Floating into 'i' saturates at the int32 limits. 'c' and 's' first become int64, then keep their
// low bytes, so an integer 300 stored as 'c' becomes 44. Integer into 'f' or 'd' goes through
// double.
void storeNumericAsLetter(char letter, const Numeric& n, void* bytes)
{
    auto asInteger = [&](auto zero) {
        using I = decltype(zero);
        return n.isFloating ? integerFromDouble<I>(n.floating) : static_cast<I>(n.integer);
    };
    double asDouble = n.isFloating ? n.floating : static_cast<double>(n.integer);
    switch (letter) {
    // 'b' stores whether the value is nonzero, so 0.5 becomes true.
    case 'b': store<bool>(bytes, n.isFloating ? n.floating != 0 : n.integer != 0); break;
    case 'c': store<char>(bytes, static_cast<char>(asInteger(int64_t(0)))); break;
    case 's': store<int16_t>(bytes, static_cast<int16_t>(asInteger(int64_t(0)))); break;
    case 'i': store<int32_t>(bytes, asInteger(int32_t(0))); break;
    case 'f': store<float>(bytes, static_cast<float>(asDouble)); break;
    default: store<double>(bytes, asDouble); break;
    }
}

// Answers null unless the index is in range, the storage copies its elements and each element is
// entry-sized, so no caller reads a foreign storage as entries.
QFMethodArgumentEntry* entryAt(QFStorage* arguments, int32_t index)
{
    if (!arguments || index < 0 || index >= arguments->getCount() || arguments->isReferringToElements()
        || arguments->getElementSize() != static_cast<int32_t>(sizeof(QFMethodArgumentEntry)))
        return nullptr;
    return static_cast<QFMethodArgumentEntry*>(arguments->getElementAtIndex(index));
}

// Answers false for the case where the raise returns because no handler frame is in place, so
// callers can write return refuse(...).
bool refuse(const char* reason, int32_t index)
{
    QFExceptionRaise(QFSTR("QFInvalidArgumentException"), reason, index);
    return false;
}

// The type letter of the value a type stands for; a size is 'S' here, unlike in an entry.
char valueLetterOfType(QFArgumentType type)
{
    return type == QFArgumentType::size ? 'S' : letterOfType(type);
}

// A character from a number's int or a 'c' value; strings do not convert.
void convertToCharacter(QFObject* object, void* value)
{
    if (object && object->isMemberOfClassWithName(QFSTR("QFNumber")))
        store<char>(value, static_cast<char>(static_cast<QFNumber*>(object)->getIntValue()));
    else
        store<char>(value, QFGetCharFromObject(object));
}

// A scalar from the object of an '@' entry: QFNumber, QFValue or QFString. Whatever the object
// cannot become (another class, a value of another type, a number beyond the parameter) is the
// argument's fault, so it is refused under the invocation's own exception name.
bool convertObject(QFArgumentType type, QFObject* object, void* value, int32_t index)
{
    bool converted = false;
    // The empty handler swallows any exception the conversion raises and leaves converted false,
    // so every failure ends in the one refusal below.
    QFGuard([&] {
        if (type == QFArgumentType::character) {
            convertToCharacter(object, value);
            converted = true;
        } else {
            converted = QFConvertObjectToTypeLetter(valueLetterOfType(type), object, value);
        }
    },
            [](QFException*) {});
    return converted || refuse("Argument %d cannot become the parameter's type", index);
}

// Makes the object an '@' entry stores: a char becomes a QFValue, an object goes in as it is, and
// any other type is converted by its value letter, a size under 'S'.
QFObject* box(QFArgumentType type, const void* value)
{
    switch (type) {
    case QFArgumentType::character: return QFValue::createWithChar(load<char>(value));
    case QFArgumentType::object:
    case QFArgumentType::pointer: return load<QFObject*>(value);
    default: return QFCreateObjectForTypeLetter(valueLetterOfType(type), value);
    }
}

// The type a type text names; false for a text outside the list.
bool typeOfText(const char* text, QFArgumentType* type)
{
    static constexpr struct {
        std::string_view text;
        QFArgumentType type;
    } kTypes[] {
        { "bool", QFArgumentType::boolean }, { "char", QFArgumentType::character },
        { "int", QFArgumentType::integer },  { "float", QFArgumentType::floating },
        { "double", QFArgumentType::doubleFloat }, { "QFRect", QFArgumentType::rect },
        { "QFSize", QFArgumentType::size },  { "QFPoint", QFArgumentType::point },
        { "QFRange", QFArgumentType::range },
    };
    if (!text)
        return false;
    // Any text with '*' counts as a pointer before the table is searched; other texts must equal a
    // name exactly, so "unsigned int" is refused.
    if (std::strchr(text, '*')) {
        *type = QFArgumentType::pointer;
        return true;
    }
    for (const auto& row : kTypes) {
        if (row.text == text) {
            *type = row.type;
            return true;
        }
    }
    return false;
}

// Whether a type text with "*" points to an object ("QFString *") rather than to plain memory
// ("char *", "const void *"): what it points to is named by a class, not by a C type.
bool pointsToObject(const char* text)
{
    static constexpr std::string_view kPlainTypes[] { "char", "signed", "unsigned", "void", "bool", "short",
                                                      "int", "long", "float", "double", "size_t", "uint8_t",
                                                      "int8_t", "uint16_t", "int16_t", "uint32_t", "int32_t",
                                                      "uint64_t", "int64_t", "intptr_t", "uintptr_t" };
    // Walks the words left to right, skipping spaces, stars, const and volatile; the first other
    // word decides. "const QFString *" answers true, "unsigned char *" false, and a text of only
    // stars and qualifiers false.
    std::string_view rest(text);
    for (;;) {
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '*'))
            rest.remove_prefix(1);
        const size_t end = rest.find_first_of(" *");
        const std::string_view word = rest.substr(0, end);
        if (word.empty())
            return false;
        if (word != "const" && word != "volatile")
            return std::find(std::begin(kPlainTypes), std::end(kPlainTypes), word) == std::end(kPlainTypes);
        rest.remove_prefix(word.size());
    }
}

} // namespace

// Fills value with the argument at index, converted to type. Pointer and object types copy a
// pointer entry, an '@' entry is unboxed, numbers convert between numeric letters, and otherwise
// only an equal letter copies bytes. The value is zeroed first, so a refusal that returns leaves
// zeros.
bool QFReadMethodArgument(QFArgumentType type, int32_t index, QFStorage* arguments, void* value)
{
    const size_t size = sizeOfType(type);
    std::memset(value, 0, size);
    QFMethodArgumentEntry* entry = entryAt(arguments, index);
    if (!entry || entry->type == 'v')
        return refuse("No argument at index %d", index);
    const char letter = entry->type;
    if (type == QFArgumentType::object || type == QFArgumentType::pointer) {
        // An object type accepts only an '@' entry, while a pointer type takes any pointer entry,
        // '@' included.
        if (letter == '@' || (type == QFArgumentType::pointer && isPointerLetter(letter))) {
            std::memcpy(value, entry->room, size);
            return true;
        }
        return refuse("Argument %d is not a pointer", index);
    }
    if (letter == '@')
        return convertObject(type, load<QFObject*>(entry->room), value, index);
    // An 'i' entry holding 7 read as a double gives 7.0; a 'd' entry holding 1e12 read as an int
    // saturates to 2147483647.
    if (isNumericType(type) && QFIsNumericTypeLetter(letter)) {
        storeNumericAsLetter(letterOfType(type), numericOfLetter(letter, entry->room), value);
        return true;
    }
    // Other types copy only from their own letter: a range from 'C', a point or a size from 'P', a
    // rect from 'R'.
    if (letter == letterOfType(type)) {
        std::memcpy(value, entry->room, size);
        return true;
    }
    return refuse("Argument %d has another type", index);
}

// Stores a caller's value into the entry at index, converting in the same ways as
// QFReadMethodArgument but toward the entry's letter. At index 0, the result, a missing or 'v'
// entry is skipped without complaint, since such a method gives the value nowhere to go.
void QFWriteMethodArgument(QFArgumentType type, int32_t index, QFStorage* arguments, const void* value)
{
    QFMethodArgumentEntry* entry = entryAt(arguments, index);
    if (index == 0 && (!entry || entry->type == 'v'))
        return; // the result has no place
    if (!entry || entry->type == 'v') {
        refuse("No argument at index %d", index);
        return;
    }
    const char letter = entry->type;
    if (letter == '@') {
        // An object entry is retained by its invocation, so a pointer that is no object (a
        // C text, raw bytes) never goes there: a getter of one read by key would crash.
        if (type == QFArgumentType::pointer)
            refuse("Argument %d takes an object", index);
        else
            store<QFObject*>(entry->room, box(type, value));
        return;
    }
    if (isPointerLetter(letter)) {
        // A bare pointer entry takes only the pointer's bytes, whether the caller names it an
        // object or a pointer, and retains nothing.
        if (type == QFArgumentType::object || type == QFArgumentType::pointer)
            std::memcpy(entry->room, value, sizeof(void*));
        else
            refuse("Argument %d takes a pointer", index);
        return;
    }
    if (QFIsNumericTypeLetter(letter) && isNumericType(type)) {
        // Converts from the caller's type into the entry's letter; a float 2.7 written into an 'i'
        // entry becomes 2.
        storeNumericAsLetter(letter, numericOfLetter(letterOfType(type), value), entry->room);
        return;
    }
    if (letter == letterOfType(type) && type != QFArgumentType::object && type != QFArgumentType::pointer) {
        std::memcpy(entry->room, value, sizeOfType(type));
        return;
    }
    refuse("Argument %d has another type", index);
}

void QFReportMethodArgumentClass(QFObject* object, int32_t index)
{
    QFExceptionRaise(QFSTR("QFInvalidArgumentException"), "Argument %d is of the wrong class: %@", index, object);
}

// Answers an address a dispatcher can read the argument from: the entry's own room when its letter
// already holds the named type, otherwise the per-thread scratch holding a converted copy. The
// next call on the same thread overwrites that scratch, so it must be read before asking again.
void* QFGetTypedMethodInvocationArgumentPointerAtIndex(const char* type, int32_t index, QFStorage* arguments)
{
    // Without a storage the assertion fails and, when it returns, zeroed scratch is answered.
    QFAssertOr(arguments, std::memset(tConversionScratch, 0, sizeof tConversionScratch); return tConversionScratch);
    QFArgumentType kind = QFArgumentType::pointer;
    QFMethodArgumentEntry* entry = entryAt(arguments, index);
    // An entry whose letter holds the type's bytes unchanged is answered itself, as is any entry
    // for a text outside the list: its room holds the largest value, so no read overruns it.
    if (entry && (!typeOfText(type, &kind) || (kind == QFArgumentType::pointer && isPointerLetter(entry->type))
                  || (kind != QFArgumentType::pointer && entry->type == letterOfType(kind))))
        return entry->room;
    // Cleared first, so a refused read or a missing entry leaves zeros for the dispatcher.
    std::memset(tConversionScratch, 0, sizeof tConversionScratch);
    if (!entry)
        refuse("No argument at index %d", index);
    else
        QFReadMethodArgument(kind, index, arguments, tConversionScratch);
    return tConversionScratch;
}

void QFSetTypedMethodInvocationArgumentPointerAtIndex(const char* type, int32_t index, QFStorage* arguments, const void* value)
{
    QFAssertOr(arguments && value, return);
    QFArgumentType kind = QFArgumentType::pointer;
    if (!typeOfText(type, &kind)) {
        // The value's width is unknown, so no byte of it is read.
        QFLog("QFSetTypedMethodInvocationArgumentPointerAtIndex() failed.");
        return;
    }
    // A text with "*" names an object or a pointer. Only an object goes into an object entry:
    // plain memory there would be retained as if it were one.
    const QFMethodArgumentEntry* entry = entryAt(arguments, index);
    // "QFString *" into an '@' entry is written as an object; "char *" stays a pointer and is
    // refused there.
    if (kind == QFArgumentType::pointer && entry && entry->type == '@' && pointsToObject(type))
        kind = QFArgumentType::object;
    QFWriteMethodArgument(kind, index, arguments, value);
}

// The invocation.

QFMethodInvocation* QFMethodInvocation::createWithTargetAndArguments(QFObject* target, const char* selector, const char* signature,
                                                                     std::span<const QFInvocationArgument> values)
{
    return QFAutorelease(newWithTargetAndArguments(target, selector, signature, values));
}

QFMethodInvocation* QFMethodInvocation::newWithTargetAndArguments(QFObject* target, const char* selector, const char* signature,
                                                                  std::span<const QFInvocationArgument> values)
{
    // A null target, selector or signature fails its assertion and answers null when no handler
    // frame catches.
    QFAssertOr(target, return nullptr);
    QFAssertOr(selector, return nullptr);
    QFAssertOr(signature, return nullptr);
    QFMethodInvocation* invocation = QFNew<QFMethodInvocation>();
    // Released if a value raises, so nothing leaks on the way out.
    struct Owner {
        QFMethodInvocation* invocation;
        ~Owner()
        {
            if (invocation)
                invocation->release();
        }
    } owner { invocation };
    invocation->setSelector(selector);
    invocation->setTarget(target);
    invocation->setMethodSignature(signature);
    // A signature that failed its checks builds no entries, so the invocation is answered without
    // taking any value.
    if (!invocation->_arguments)
        return std::exchange(owner.invocation, nullptr);
    // One value per letter that stores one, the result's included.
    size_t next = 0;
    const int32_t count = invocation->_arguments->getCount();
    // Values fill entries in signature order, skipping 'v' letters. If values run out first, the
    // remaining entries keep their zero bytes; surplus values are left over and fail the assertion
    // below.
    for (int32_t i = 0; i < count && next < values.size(); i++) {
        // i - 1 because setArgumentAtIndex counts the result as -1: for "vi" the 'v' result is
        // skipped and the first value goes to entry 1, argument 0.
        if (invocation->_entryAtIndex(i)->type != 'v')
            invocation->setArgumentAtIndex(values[next++], i - 1);
    }
    QFAssert(next == values.size());
    // Clearing the owner hands the invocation to the caller instead of releasing it.
    return std::exchange(owner.invocation, nullptr);
}

QFClassDescription* QFMethodInvocation::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFMethodInvocation", "QFObject", &QFMakeBare<QFMethodInvocation> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

// Renders one entry: an object by its own description, a range, point, rect or raw pointer only by
// a fixed name, 'b' and 'c' values 0 and 1 as "000" and "001", other characters as themselves.
static QFString* describeArgument(const QFMethodArgumentEntry& entry)
{
    const unsigned char* room = entry.room;
    switch (entry.type) {
    case '@': {
        QFObject* object = load<QFObject*>(room);
        return object ? object->getObjectDescription() : QFSTR("NULL");
    }
    case 'C': return QFSTR("QFCharacterRange");
    case 'P': return QFSTR("QFPoint");
    case 'R': return QFSTR("QFRect");
    case '^': return QFSTR("PTR");
    case 'b':
    case 'c': {
        char c = load<char>(room);
        if (c == 0)
            return QFSTR("000");
        if (c == 1)
            return QFSTR("001");
        return QFString::createWithFormat("%c", c);
    }
    case 'f': return QFString::createWithFormat("%f", static_cast<double>(load<float>(room)));
    case 'd': return QFString::createWithFormat("%f", load<double>(room));
    case 'i': return QFString::createWithFormat("%i", load<int32_t>(room));
    case 's': return QFString::createWithFormat("%i", static_cast<int32_t>(load<int16_t>(room)));
    default: return QFSTR("?");
    }
}

QFString* QFMethodInvocation::getObjectDescription()
{
    // Any missing part falls back to the plain object description.
    if (!_hasSelector || !_hasSignature || !_target || !_arguments)
        return QFObject::getObjectDescription();
    QFString* text = QFNew<QFString>();
    text->autorelease();
    text->appendFormat("%s->%s(", _target->getObjectDescription()->getCString(), _selector.c_str());
    const int32_t count = _arguments->getCount();
    // Starts at 1 because entry 0 is the result; a target described as D with "_setPitch" and an
    // 'i' of 60 gives "D->_setPitch(60);".
    for (int32_t i = 1; i < count; i++) {
        if (i > 1)
            text->appendCString(", ");
        text->appendString(describeArgument(*_entryAtIndex(i)));
    }
    text->appendCString(");");
    return text;
}

void QFMethodInvocation::releaseObjects()
{
    // Each '@' entry's object is released, and its room nulled, before the storage itself goes.
    if (_arguments) {
        const int32_t count = _arguments->getCount();
        for (int32_t i = 0; i < count; i++)
            _releaseEntryObject(_entryAtIndex(i));
    }
    QFRelease(_arguments);
    QFRelease(_target);
    QFRelease(_archivedValues);
    QFRelease(_archivedObjects);
    QFObject::releaseObjects();
}

void QFMethodInvocation::setSelector(const char* selector)
{
    // Null is kept as no selector, apart from an empty one, so getSelector answers null and invoke
    // makes no call.
    _hasSelector = selector != nullptr;
    _selector = selector ? selector : "";
}

const char* QFMethodInvocation::getSelector()
{
    return _hasSelector ? _selector.c_str() : nullptr;
}

void QFMethodInvocation::setTarget(QFObject* target)
{
    QFAssign(_target, target);
}

QFObject* QFMethodInvocation::getTarget()
{
    return _target;
}

void QFMethodInvocation::setMethodSignature(const char* signature)
{
    // A signature is set once. Every letter is checked before anything is built, so an unknown
    // letter leaves the invocation without entries.
    QFAssertOr(!_hasSignature, return);
    QFAssertOr(signature && signature[0], return);
    for (const char* letter = signature; *letter; letter++) {
        if (QFMethodArgumentSize(*letter) < 0) {
            QFFatalError("QFMethodInvocation::setMethodSignature: Unknown type %c", *letter);
            return;
        }
    }
    const auto count = static_cast<int32_t>(std::strlen(signature));
    _arguments = QFNew<QFStorage>();
    // Entries are copied into the storage, which entryAt requires of every argument storage.
    _arguments->setRefersToElements(false);
    _arguments->setElementSize(static_cast<int32_t>(sizeof(QFMethodArgumentEntry)));
    _arguments->ensureCapacity(count);
    // Each letter becomes one zeroed entry with its width; the first is the result.
    for (int32_t i = 0; i < count; i++) {
        QFMethodArgumentEntry entry {};
        entry.type = signature[i];
        entry.size = QFMethodArgumentSize(signature[i]);
        _arguments->addElement(&entry);
    }
    _signature = signature;
    _hasSignature = true;
}

const char* QFMethodInvocation::getMethodSignature()
{
    return _hasSignature ? _signature.c_str() : nullptr;
}

QFMethodArgumentEntry* QFMethodInvocation::_entryAtIndex(int32_t index)
{
    return static_cast<QFMethodArgumentEntry*>(_arguments->getElementAtIndex(index));
}

void QFMethodInvocation::_retainEntryObject(QFMethodArgumentEntry* entry)
{
    if (entry->type == '@')
        QFRetain(load<QFObject*>(entry->room));
}

void QFMethodInvocation::_releaseEntryObject(QFMethodArgumentEntry* entry)
{
    // Nulls the room before releasing, so the entry never holds an object it no longer owns.
    if (entry->type != '@')
        return;
    QFObject* object = load<QFObject*>(entry->room);
    store<QFObject*>(entry->room, nullptr);
    if (object)
        object->release();
}

// Index -1 is the result and 0 the first argument, hence the shift by one. The value's kind must
// suit the entry's letter, with numbers converting between numeric letters; any other pairing
// raises.
void QFMethodInvocation::setArgumentAtIndex(const QFInvocationArgument& value, int32_t index)
{
    QFAssertOr(_hasSignature, return);
    QFAssertOr(_arguments, return);
    QFAssertOr(index >= -1, return);
    // Signature "vi" has two entries, so indexes -1 and 0 pass and 1 fails.
    QFAssertOr(_arguments->getCount() > index + 1, return);
    QFMethodArgumentEntry* entry = _entryAtIndex(index + 1);
    using Kind = QFInvocationArgument::Kind;
    const bool isNumber = value.kind == Kind::integer || value.kind == Kind::floating;
    const char letter = entry->type;
    if (letter == '@' && value.kind == Kind::object) {
        // Retained before the old object is released, so storing the object already held never
        // lets its count reach zero.
        QFRetain(value.object);
        _releaseEntryObject(entry);
        store<QFObject*>(entry->room, value.object);
    } else if (isPointerLetter(letter) && letter != '@'
               && (value.kind == Kind::pointer || value.kind == Kind::cString || value.kind == Kind::object)) {
        // '^' and '*' take a raw pointer, a C string or an object's address, none of them
        // retained.
        const void* pointer = value.kind == Kind::object ? static_cast<const void*>(value.object)
                            : value.kind == Kind::cString ? static_cast<const void*>(value.cString)
                                                          : value.pointer;
        store<const void*>(entry->room, pointer);
    } else if (QFIsNumericTypeLetter(letter) && isNumber) {
        Numeric n { value.kind == Kind::floating, value.kind == Kind::integer ? value.integer : 0,
                    value.kind == Kind::floating ? value.floating : 0 };
        storeNumericAsLetter(letter, n, entry->room);
    } else if (letter == 'C' && value.kind == Kind::range) {
        store(entry->room, value.range);
    } else if (letter == 'P' && value.kind == Kind::point) {
        store(entry->room, value.point);
    } else if (letter == 'R' && value.kind == Kind::rect) {
        store(entry->room, value.rect);
    } else {
        // The letter in the message is the entry's, not the value's.
        QFExceptionRaise(QFSTR("QFInvalidArgumentException"), "QFMethodInvocation::setArgumentAtIndex: argument %d cannot take a value of type '%c'",
                         index, letter);
    }
}

intptr_t QFMethodInvocation::invoke()
{
    // A missing target or selector answers 0 without calling.
    if (!_target || !_hasSelector)
        return 0;
    QFAssertOr(_hasSignature, return 0);
    QFAssertOr(_arguments, return 0);
    // The call may drop the last other reference to this invocation (an undo step whose setter
    // truncates the history it came from); the result is still stored here afterwards.
    QFScopedRelease<QFMethodInvocation> keep(QFRetain(this));
    QFMethodArgumentEntry* result = _entryAtIndex(0);
    // The old result object is released before the call writes over it; the new one is retained
    // after it, so the entry owns whatever it holds.
    _releaseEntryObject(result);
    // The target reads its arguments from and writes its result into the same entries this
    // invocation owns.
    intptr_t answer = _target->invokeSelectorWithArguments(_selector.c_str(), _arguments);
    result = _entryAtIndex(0);
    _retainEntryObject(result);
    // An object result is what the entry holds, also where the method answered a number that
    // the entry boxed.
    return result->type == '@' ? reinterpret_cast<intptr_t>(load<QFObject*>(result->room)) : answer;
}
