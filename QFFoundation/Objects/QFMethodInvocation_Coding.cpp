/*
 * Archives a QFMethodInvocation and restores it from an archive. encodeWithCoder writes the
 * selector and signature as zero-terminated byte blocks, then the target, then a storage of
 * 16-byte big-endian scalar values and a list of objects, with one slot for each entry including
 * the result. initWithCoder checks the texts and letters, sets selector, target and signature, and
 * parks the decoded storage and list in _archivedValues and _archivedObjects.
 * awakeAfterUnarchiving runs once the graph is complete: it feeds the parked values back through
 * setArgumentAtIndex and drops them. Encoding reuses the parked pair while its contents match the
 * entries.
 */
#include "QFFoundation/Objects/QFMethodInvocation.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Strings/QFString.h"

#include <bit>
#include <cstring>
#include <memory>
#include <utility>

// An invocation's entries hold addresses (objects, pointers, texts) that mean nothing in
// another run, so the archive keeps the values apart from the objects: a storage of the scalar
// values, numbers big-endian, and a list of the objects, one slot per entry.

namespace {

// Archives below this version held addresses, so only the target, selector and signature of such
// an archive are restored.
constexpr int32_t kVersion = 1;
// Matches the size of an entry's room; 'R', the widest letter, fills it with four 32-bit numbers.
constexpr int32_t kValueSize = 16;

struct FreeBlock {
    void operator()(void* block) const { QFFreeMemory(block); }
};
using Block = std::unique_ptr<char, FreeBlock>;

// Writes the low size bytes, most significant first: value 0x0102 with size 2 gives 01 02.
void putBigEndian(unsigned char* out, uint64_t value, int32_t size)
{
    for (int32_t i = 0; i < size; i++)
        out[i] = static_cast<unsigned char>(value >> (8 * (size - 1 - i)));
}

// The reverse of putBigEndian: bytes 01 02 with size 2 give 0x0102.
uint64_t getBigEndian(const unsigned char* in, int32_t size)
{
    uint64_t value = 0;
    for (int32_t i = 0; i < size; i++)
        value = (value << 8) | in[i];
    return value;
}

// The value of a scalar entry in its archived form: each number of the letter's type in turn.
void archiveValue(const QFMethodArgumentEntry& entry, unsigned char* out)
{
    switch (entry.type) {
    case 'b':
    case 'c':
        out[0] = entry.room[0];
        break;
    // Going through uint16_t keeps only the two bytes of a negative short: -1 becomes FF FF.
    case 's': {
        int16_t value;
        std::memcpy(&value, entry.room, sizeof value);
        putBigEndian(out, static_cast<uint16_t>(value), 2);
        break;
    }
    case 'd': {
        double value;
        std::memcpy(&value, entry.room, sizeof value);
        // bit_cast carries the double's exact bits, so nothing is rounded.
        putBigEndian(out, std::bit_cast<uint64_t>(value), 8);
        break;
    }
    case 'i':
    case 'f':
    // 'C' and 'P' hold two 32-bit numbers and 'R' holds four, so size / 4 gives 2, 2 or 4 words;
    // 'i' and 'f' give 1. Each word is swapped on its own.
    case 'C':
    case 'P':
    case 'R':
        // 32-bit integers and floats, one or more.
        for (int32_t i = 0; i < entry.size / 4; i++) {
            uint32_t value;
            std::memcpy(&value, entry.room + i * 4, sizeof value);
            putBigEndian(out + i * 4, value, 4);
        }
        break;
    default:
        break; // 'v' and addresses
    }
}

QFInvocationArgument restoreValue(char letter, const unsigned char* in)
{
    // The cast back to int32_t restores the sign: FF FF FF FF reads as -1.
    auto int32At = [&](int32_t i) { return static_cast<int32_t>(getBigEndian(in + i * 4, 4)); };
    auto floatAt = [&](int32_t i) { return std::bit_cast<float>(static_cast<uint32_t>(getBigEndian(in + i * 4, 4))); };
    switch (letter) {
    case 'b':
        return QFInvocationArgument(in[0] != 0);
    case 'c':
        return QFInvocationArgument(static_cast<char>(in[0]));
    case 's':
        // The int16_t cast restores the sign, so 0xFFFF reads as -1.
        return QFInvocationArgument(static_cast<int16_t>(getBigEndian(in, 2)));
    case 'i':
        return QFInvocationArgument(int32At(0));
    case 'f':
        return QFInvocationArgument(floatAt(0));
    case 'd':
        return QFInvocationArgument(std::bit_cast<double>(getBigEndian(in, 8)));
    case 'C':
        return QFInvocationArgument(QFRange { int32At(0), int32At(1) });
    case 'P':
        return QFInvocationArgument(QFPoint { floatAt(0), floatAt(1) });
    case 'R':
        return QFInvocationArgument(QFRect { floatAt(0), floatAt(1), floatAt(2), floatAt(3) });
    default:
        return QFInvocationArgument(nullptr);
    }
}

// A decoded text: zero-terminated, with no other zero inside; an empty block stands for none.
bool isWholeText(const char* bytes, int32_t length)
{
    // An empty block passes. Otherwise the first zero must be the last byte: "ab\0" of length 3
    // passes, "a\0b" fails, and a block with no zero fails because strnlen then returns the whole
    // length.
    return bytes && (length == 0 || static_cast<int32_t>(strnlen(bytes, size_t(length))) == length - 1);
}

} // namespace

void QFMethodInvocation::encodeWithCoder(QFCoder* coder)
{
    QFObject::encodeWithCoder(coder);
    coder->setVersionForClassname(QFSTR("QFMethodInvocation"), kVersion);
    const char* selector = getSelector();
    const char* signature = getMethodSignature();
    // The length counts the terminator so that isWholeText can check it; a missing text is written
    // as an empty block and decodes as null.
    coder->encodeBytes(selector ? selector : "", selector ? static_cast<int32_t>(std::strlen(selector)) + 1 : 0);
    coder->encodeBytes(signature ? signature : "", signature ? static_cast<int32_t>(std::strlen(signature)) + 1 : 0);
    coder->encodeObject(_target);

    // Made afresh each time, but the kept form is written while it says the same, so that
    // both passes of an archiver meet the same objects.
    QFStorage* values = QFAutorelease(QFNew<QFStorage>());
    values->setRefersToElements(false);
    values->setElementSize(kValueSize);
    QFList* objects = QFAutorelease(QFNew<QFList>());
    objects->setNilObjectsAllowed(true);
    // Entry 0, the result, is archived along with the arguments.
    const int32_t count = _arguments ? _arguments->getCount() : 0;
    for (int32_t i = 0; i < count; i++) {
        const QFMethodArgumentEntry& entry = *_entryAtIndex(i);
        // Zeroed so that letters with no archived value leave identical bytes, which keeps the
        // memcmp below stable.
        unsigned char value[kValueSize] = {};
        archiveValue(entry, value);
        values->addElement(value);
        QFObject* object = nullptr;
        // Only '@' entries supply an object; every other slot holds null, which
        // setNilObjectsAllowed permits.
        if (entry.type == '@')
            std::memcpy(&object, entry.room, sizeof object);
        objects->addObject(object);
    }
    // Shape and element size are checked before memcmp so the raw bytes are comparable. Objects
    // are compared below by identity.
    const bool same = _archivedValues && _archivedObjects && _archivedValues->getCount() == count
        && _archivedObjects->getCount() == count && !_archivedValues->isReferringToElements()
        && _archivedValues->getElementSize() == kValueSize
        && (count == 0 || std::memcmp(_archivedValues->getBytes(), values->getBytes(), size_t(count) * kValueSize) == 0);
    bool sameObjects = same;
    for (int32_t i = 0; sameObjects && i < count; i++)
        sameObjects = _archivedObjects->getObjectAtIndex(i) == objects->getObjectAtIndex(i);
    // The parked pair is replaced only when it differs, so a second archiver pass encodes the same
    // storage and list objects.
    if (!sameObjects) {
        QFAssign(_archivedValues, values);
        QFAssign(_archivedObjects, objects);
    }
    coder->encodeObject(_archivedValues);
    coder->encodeObject(_archivedObjects);
}

void QFMethodInvocation::initWithCoder(QFCoder* coder)
{
    QFObject::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(QFSTR("QFMethodInvocation"));
    int32_t selectorLength = 0;
    int32_t signatureLength = 0;
    Block selector(static_cast<char*>(coder->decodeBytesWithReturnedLength(&selectorLength)));
    Block signature(static_cast<char*>(coder->decodeBytesWithReturnedLength(&signatureLength)));
    QFObject* target = coder->decodeObject();
    QFStorage* values = QFDecodeObjectOfClass<QFStorage>(coder, "QFStorage");
    QFList* objects = QFDecodeObjectOfClass<QFList>(coder, "QFList");
    // After a decoding error nothing is set, and the invocation keeps no target, selector or
    // signature.
    if (coder->getError())
        return;
    if (!isWholeText(selector.get(), selectorLength) || !isWholeText(signature.get(), signatureLength)) {
        coder->recordFailure("An invocation without a readable selector or signature.");
        return;
    }
    // The letters without the terminator: "v@" arrives as a block of length 3, giving 2.
    const int32_t count = signatureLength > 0 ? signatureLength - 1 : 0;
    for (int32_t i = 0; i < count; i++) {
        // Unknown letters are turned away here because setMethodSignature treats one as a fatal
        // error.
        if (QFMethodArgumentSize(signature.get()[i]) < 0) {
            coder->recordFailure("An invocation's signature holds the unknown type %c.", signature.get()[i]);
            return;
        }
    }
    setSelector(selectorLength > 0 ? selector.get() : nullptr);
    setTarget(target);
    // An empty signature block sets no signature and builds no entries.
    if (count > 0)
        setMethodSignature(signature.get());
    if (version < kVersion) {
        // The first form stored the entries with their addresses; only the call itself survives.
        QFLog("QFMethodInvocation::initWithCoder() cannot restore the arguments of %s", selector.get());
        return;
    }
    if (!values || !objects) {
        coder->recordFailure("An invocation without its arguments.");
        return;
    }
    // Both are read once the whole graph is decoded, when they hold their elements.
    QFAssign(_archivedValues, values);
    QFAssign(_archivedObjects, objects);
}

void QFMethodInvocation::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFObject::awakeAfterUnarchiving(unarchiverOrLoader);
    // Nothing is parked after an older archive, a failed decode, or an invocation not made by
    // decoding.
    if (!_archivedValues)
        return;
    // exchange clears the fields, so a second awake applies nothing, and the scoped releases drop
    // the pair on every return.
    QFScopedRelease<QFStorage> values(std::exchange(_archivedValues, nullptr));
    QFScopedRelease<QFList> objects(std::exchange(_archivedObjects, nullptr));
    const int32_t count = _arguments ? _arguments->getCount() : 0;
    // The counts must equal the entries built by setMethodSignature, or indices would run past one
    // side.
    if (values->isReferringToElements() || values->getElementSize() != kValueSize || values->getCount() != count
        || objects->getCount() != count) {
        QFRecordDecodingFailure(unarchiverOrLoader, "An invocation's arguments do not match its signature.");
        return;
    }
    for (int32_t i = 0; i < count; i++) {
        const char letter = _entryAtIndex(i)->type;
        // No value is archived for these letters, so their entries stay zero or null.
        if (letter == 'v' || letter == '^' || letter == '*')
            continue;
        // Storage index i is entry i, while setArgumentAtIndex counts the result as -1, hence i -
        // 1; an object entry retains its object.
        if (letter == '@')
            setArgumentAtIndex(QFInvocationArgument(objects->getObjectAtIndex(i)), i - 1);
        else
            setArgumentAtIndex(restoreValue(letter, static_cast<const unsigned char*>(values->getElementAtIndex(i))), i - 1);
    }
}
